#pragma once

#include <cstdint>
#include <string>

namespace GAME {

class HostTable;
class ServerConnectRequestPacket;

// What a server's game is, as a joining client must match it, and what a
// client says of itself when it asks to join. Filled by the engine from its
// game description. Plain value.
struct SessionDescription
{
    uint32_t numPlayers = 0;
    uint32_t maxPlayers = 0;
    std::wstring password;
    uint32_t playerLevel = 0;
    uint32_t levelRange = 0;
    bool hardcore = false;
    std::wstring modName;
    std::wstring mapName;
    uint32_t mapChecksum = 0;
    uint32_t databaseChecksum = 0;
    bool eventInProgress = false;
};

// The reason a server refuses a connect request, or empty when it admits it.
// The rules are tried in a fixed order and the first that fails names the
// reason, whatever else is wrong. The banned test compares the player ids
// the client sent, which it chooses itself: it keeps out only a client that
// does not change them. A Steam join is also banned by its Steam user, which
// the caller has checked is the request's sender.
std::string CheckConnectRequest(ServerConnectRequestPacket const& request, SessionDescription const& game,
                                HostTable const& hosts);

} // namespace GAME
