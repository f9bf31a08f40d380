/*
 * Decides whether a connect request may join the session: the checks run in a fixed order, and the
 * first one that fails names the refusal.
 */
#include "network/ConnectAdmission.h"

#include "network/ConnectHandshakePackets.h"
#include "network/HostTable.h"

#include <algorithm>

namespace GAME {

namespace {

constexpr uint32_t kHighestPlayerLevel = 200;

} // namespace

std::string CheckConnectRequest(ServerConnectRequestPacket const& request, SessionDescription const& game,
                                HostTable const& hosts)
{
    if (game.numPlayers >= game.maxPlayers)
        return "GameFull";
    // An empty session password admits a request whatever password it carries.
    if (!game.password.empty() && game.password != request.Password)
        return "Password";
    // The window is clamped to the levels a player can have; computed in
    // 64 bits so a large range cannot wrap.
    int64_t const level = game.playerLevel;
    // Both ends belong to the window: level 10 with range 15 admits 1 to 25, and level 195 with
    // range 10 admits 185 to 200.
    int64_t const lowest = std::max<int64_t>(level - game.levelRange, 1);
    int64_t const highest = std::min<int64_t>(level + game.levelRange, kHighestPlayerLevel);
    if (request.PlayerLevel < lowest || request.PlayerLevel > highest)
        return "PlayerLevel";
    if (game.hardcore != request.PlayerHardcore)
        return "PlayerHardcore";
    if (game.modName != request.ModName || game.mapName != request.MapName || game.mapChecksum != request.MapChecksum)
        return "ModOrMapMismatch";
    if (game.databaseChecksum != request.DatabaseChecksum)
        return "Database";
    if (request.NetworkVersion != ServerConnectRequestPacket::kNetworkVersion)
        return "Version";
    // A ban on either id is enough, so changing just one does not lift it.
    if (hosts.IsBanned(request.UniqueId) || hosts.IsSteamUserBanned(request.ClientSteamId))
        return "Banned";
    if (game.eventInProgress)
        return "EventInProgress";
    return std::string();
}

} // namespace GAME
