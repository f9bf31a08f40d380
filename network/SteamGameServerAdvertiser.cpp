/*
 * Presents a hosted game to Steam through the game-server interface. Initialize picks a query
 * port, starts the server and begins an anonymous logon, whose outcome arrives later in Run.
 * Publish sends the player limit, map and tags, then forces a refresh of the key-value rules,
 * which Update repeats periodically while also running Steam's callbacks. Update does nothing
 * until Publish has been called once. The game's details are asked of m_game afresh each time, not
 * kept between calls.
 */
#include "network/SteamGameServerAdvertiser.h"

#include "core/Log.h"
#include "core/Singleton.h"
#include "network/ConnectionManager.h"
#include "network/DiscoveryPackets.h"
#include "network/PublicAddressQuery.h"
#include "network/RouterServices.h"
#include "platform/IpSockets.h"

#include <algorithm>
#include <string>
#include <utility>

namespace GAME {

namespace {

char const* Flag(bool value)
{
    return value ? "1" : "0";
}

} // namespace

SteamGameServerAdvertiser::Listener::Listener(SteamGameServerAdvertiser& owner, int callbackId) : m_owner(owner)
{
    // Steam is given this object's own address, so the listener must stay where it is until its
    // destructor unregisters it.
    SteamAPI_RegisterCallback(this, callbackId);
}

SteamGameServerAdvertiser::Listener::~Listener()
{
    SteamAPI_UnregisterCallback(this);
}

SteamGameServerAdvertiser::SteamGameServerAdvertiser(AdvertisedGameSource game, std::function<void()> loggedOn)
    : m_game(std::move(game)), m_loggedOn(std::move(loggedOn))
{
}

SteamGameServerAdvertiser::~SteamGameServerAdvertiser()
{
    if (!m_initialized)
        return;
    // Heartbeats and logon end before SteamGameServer_Shutdown, which takes the interface away.
    if (ISteamGameServer* server = SteamGameServer()) {
        server->EnableHeartbeats(false);
        server->LogOff();
    }
    SteamGameServer_Shutdown();
}

bool SteamGameServerAdvertiser::Initialize(IPVNetworkAddress const& gameAddress)
{
    RouterServices& router = *Singleton<RouterServices>::Get();
    m_queryPort = kQueryPort;
    // The fixed port is preferred, then whichever one the router maps at random. When that gives
    // 0, the fixed port is used without a mapping, so a router that refuses does not stop the
    // server from starting.
    if (!router.MapPort(UPnP::BOTH, kQueryPort)) {
        m_queryPort = router.MapRandomPort(UPnP::BOTH);
        if (m_queryPort == 0)
            m_queryPort = kQueryPort;
    }
    // The byte swap is its own inverse: this reads the port in host order.
    m_initialized = SteamGameServer_Init(0, kSteamPort, HostToNetwork16(gameAddress.GetPort()), m_queryPort, 2,
                                         "1.0.0.0");
    ISteamGameServer* server = m_initialized ? SteamGameServer() : nullptr;
    if (server == nullptr) {
        // Cleared so that the destructor does not shut down a server that never became usable.
        m_initialized = false;
        Log(LOG_NORMAL, gLogRelease, "Steam Server initialization failed (port %d)", m_queryPort);
        return false;
    }
    AnnouncedGame game;
    if (m_game)
        m_game(game);
    // Steam expects the product and description to be set before the logon, so the order of these
    // calls matters.
    server->SetModDir("morvane");
    server->SetProduct(std::to_string(GetPublicAddressEchoSettings().applicationId).c_str());
    server->SetGameDescription("Morvane");
    server->SetServerName(game.info.GetGameNameAsStr().c_str());
    // Only starts the logon: returning true below does not mean that Steam has accepted the server
    // yet.
    server->LogOnAnonymous();
    Log(LOG_NORMAL, gLogRelease, "Steam Server initialization succeeded (port %d)", m_queryPort);
    return true;
}

void SteamGameServerAdvertiser::SetActive(bool on)
{
    if (on == m_heartbeatsOn)
        return;
    m_heartbeatsOn = on;
    if (ISteamGameServer* server = SteamGameServer())
        server->EnableHeartbeats(on);
}

void SteamGameServerAdvertiser::Publish()
{
    AnnouncedGame game;
    if (m_game)
        m_game(game);
    GameInfo const& info = game.info;
    if (ISteamGameServer* server = SteamGameServer()) {
        server->SetMaxPlayerCount(static_cast<int>(info.GetMaxPlayers()));
        server->SetPasswordProtected(!info.GetPassword().empty());
        server->SetMapName(info.GetLevelName().c_str());
        std::string tags;
        // Joins the pairs with commas and puts none before the first: no mod, mode 1 and
        // difficulty 2 begin "cp=1,sl=1,df=2". With one-digit values, all nine pairs make 9 * 4 +
        // 8 = 44 characters.
        auto const add = [&tags](char const* key, std::string const& value) {
            tags += (tags.empty() ? "" : ",") + std::string(key) + "=" + value;
        };
        add("cp", Flag(info.GetModName().empty()));
        add("sl", Flag(info.GetMode() == 1));
        // A difficulty above 2 gets no tag, though RefreshRules still writes its number; the
        // challenge below is treated likewise above 1.
        if (info.GetDifficulty() <= 2)
            add("df", std::to_string(info.GetDifficulty()));
        if (info.GetChallenge() <= 1)
            add("cm", std::to_string(info.GetChallenge()));
        add("pv", Flag(info.GetPvP()));
        add("hc", Flag(info.GetHardcore()));
        add("ap", Flag(info.GetAutoParty()));
        add("in", Flag(info.GetInstancedLoot()));
        // Tells only whether a password is set, not what it is.
        add("pw", Flag(!info.GetPassword().empty()));
        server->SetGameData(tags.c_str());
        server->SetGameTags(tags.c_str());
    }
    // Set before PublishNow, since Update returns at once while this is false.
    m_published = true;
    PublishNow();
}

void SteamGameServerAdvertiser::Update(int elapsedMs)
{
    if (!m_published)
        return;
    m_rulesTimer -= elapsedMs;
    // The timer restarts from the full period, dropping any overshoot: 10 ms left and 30 ms
    // elapsed gives -20, one refresh, then a whole period again.
    if (m_rulesTimer < 1) {
        RefreshRules();
        m_rulesTimer = kRulesPeriodMs;
    }
    // Runs on each update once published, not just when the rules are refreshed, so Steam's
    // callbacks do not wait for the timer.
    SteamGameServer_RunCallbacks();
}

void SteamGameServerAdvertiser::PublishNow()
{
    // A timer of 0 is below 1 even with no time elapsed, so Update(0) refreshes the rules now and
    // restarts the period.
    m_rulesTimer = 0;
    Update(0);
}

void SteamGameServerAdvertiser::RefreshRules()
{
    ISteamGameServer* server = SteamGameServer();
    if (server == nullptr)
        return;
    AnnouncedGame game;
    if (m_game)
        m_game(game);
    GameInfo const& info = game.info;
    ISteamUser* user = SteamUser();
    std::vector<std::pair<std::string, std::string>> rules = {
        {"mn", info.GetModName()},
        {"md", std::to_string(info.GetMode())},
    };
    // Flags a reader defaults to off are written only when on.
    if (info.GetAutoParty())
        rules.emplace_back("ap", "1");
    rules.emplace_back("df", std::to_string(info.GetDifficulty()));
    rules.emplace_back("cm", std::to_string(info.GetChallenge()));
    rules.emplace_back("el", std::to_string(info.GetGameStartTime()));
    rules.emplace_back("pl", std::to_string(info.GetPlayerLevel()));
    rules.emplace_back("lv", std::to_string(info.GetLevelRange()));
    if (info.GetPvP())
        rules.emplace_back("pv", "1");
    if (info.GetHardcore())
        rules.emplace_back("hc", "1");
    // The id of the Steam user on this machine, or 0 when there is no user interface to ask.
    rules.emplace_back("si", std::to_string(user != nullptr ? user->GetSteamID() : 0));
    rules.emplace_back("vr", ServerAnnouncePacket::kVersionText);
    rules.emplace_back("cp", Flag(info.GetModName().empty()));
    rules.emplace_back("sl", Flag(info.GetMode() == 1));
    // Full once the players reach the limit: 4 of 4 writes "1", 3 of 4 writes "0".
    rules.emplace_back("fl", Flag(info.GetNumOfPlayers() >= info.GetMaxPlayers()));
    rules.emplace_back("ip", Flag(info.GetEventInProgress()));
    // Levels above 2 are written as 2.
    rules.emplace_back("ex", std::to_string(std::min<uint32_t>(game.expansionLevel, 2)));
    for (auto& pair : PlayerEntryPairs(info))
        rules.push_back(std::move(pair));

    // Clearing comes first because flags that are off are left out: a "pv" sent earlier would
    // otherwise stay after PvP was turned off.
    server->ClearAllKeyValues();
    for (auto const& [key, value] : rules)
        server->SetKeyValue(key.c_str(), value.c_str());
}

void SteamGameServerAdvertiser::Run(int callbackId, void const* data)
{
    if (callbackId == kSteamCallbackServersConnected) {
        ISteamGameServer* server = SteamGameServer();
        // The connected callback alone is not enough: m_loggedOn is told only when the interface
        // confirms the logon.
        if (server == nullptr || !server->BLoggedOn())
            return;
        Log(LOG_NORMAL, "Successfully logged on to steam server.");
        if (m_loggedOn)
            m_loggedOn();
    } else if (callbackId == kSteamCallbackServerConnectFailure) {
        // The callback id settles what `data` points to, so the cast belongs inside this branch. A
        // failure is logged and m_loggedOn is not called.
        auto const& failure = *static_cast<SteamServerConnectFailure const*>(data);
        Log(LOG_ERROR, "Failed to connect to steam server.  Error %d.", failure.result);
    }
}

} // namespace GAME
