#include "tools/sample-host/SampleSteam.h"

#include "tools/sample-host/SampleHostEngine.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/TestClock.h"
#include "network/AddressResolver.h"
#include "network/ClientConnectionManager.h"
#include "network/EntityPackets.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEvents.h"
#include "network/ServerBrowser.h"
#include "network/ServerConnectionManager.h"
#include "network/SessionPackets.h"
#include "network/SteamAuth.h"
#include "platform/SteamStandIn.h"
#include "tests/support/QuietNetworkController.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

using namespace GAME;

namespace {

constexpr SteamId kServerUser = 76561197960287950ull;
constexpr SteamId kClientUser = 76561197960287951ull;
// Game frames on the showing's own clock; the join and a few heartbeats fit
// well inside the bound.
constexpr int kFrameMilliseconds = 16;
constexpr int kMostFrames = 1000;
constexpr int kHeartbeatMilliseconds = 250;
constexpr uint64_t kHeartbeatsToMeasure = 3;

// The steps of the join as the two managers log them, in their order.
struct JoinStep
{
    char const* name;
    char const* message;
};
constexpr JoinStep kJoinSteps[] = {
    {"request", "Sending connect request from STEAM:"},
    {"acknowledgement", "Sending Connection Ack packet to steam user"},
    {"verify", "Connected to steam user.  Waiting for authorization request."},
    {"ticket", "Initiating authorization session."},
    {"ready", "Host    1 is not authorized by steam yet"},
    {"Steam's OK", "ServerConnectionManager: Completing steam authorization."},
};

void Print(std::string const& line)
{
    std::printf("sample-host: steam join: %s\n", line.c_str());
    std::fflush(stdout);
}

// The game's side of both managers: Steam's verdicts reach the client, chat
// lines either side, and the join's problems.
class SteamShowController final : public Test::QuietNetworkController, public EventHandlerInterface
{
public:
    SteamShowController()
    {
        EventManager::Get()->Register(NetworkProblemEvent::kKind, this);
        EventManager::Get()->Register(NetworkLostEvent::kKind, this);
    }
    ~SteamShowController() override
    {
        EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this);
        EventManager::Get()->UnRegister(NetworkLostEvent::kKind, this);
    }
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == NetworkProblemEvent::kKind)
            problems.push_back(static_cast<NetworkProblemEvent const*>(event)->text);
        else
            problems.push_back("lost " + static_cast<NetworkLostEvent const*>(event)->text);
    }
    char const* GetHandlerTypeName() const override { return "SampleSteam"; }
    void HandlePacket(NetPacket* packet) override
    {
        if (auto const* response = dynamic_cast<SteamAuthResponsePacket const*>(packet)) {
            authorised = response->AuthResult && response->SteamId == kClientUser;
        } else if (auto const* chat = dynamic_cast<ChatPacket const*>(packet)) {
            // The server hears its client as host 1, the client its server
            // as host 0.
            std::string const text(chat->Message.begin(), chat->Message.end());
            (packet->GetHeader().HostID == 0 ? chatAtClient : chatAtServer) = text;
        }
    }

    bool authorised = false;
    std::string chatAtServer;
    std::string chatAtClient;
    std::vector<std::string> problems;
};

// What the showing borrows from the engine and the process, given back
// however it ends.
class SteamShowScope
{
public:
    SteamShowScope(SampleHostEngine& engine, SteamShowController& controller)
        : m_engine(engine), m_controller(engine.GetNetworkController()), m_game(engine.GetGameInfo()),
          m_settings(GetNetworkConnectionSettings())
    {
        NetworkConnectionSettings settings = m_settings;
        // Both users are on this machine.
        settings.localAddress = "127.0.0.1";
        settings.heartbeatInterval = kHeartbeatMilliseconds;
        SetNetworkConnectionSettings(settings);
        engine.SetNetworkController(&controller);
        engine.SetMessageListener([this](std::string const& message) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_recording)
                return;
            for (JoinStep const& step : kJoinSteps)
                if (message.compare(0, std::char_traits<char>::length(step.message), step.message) == 0)
                    m_steps.push_back(step.name);
        });
        GameInfo& game = engine.GetGameInfo();
        game.SetGameName(L"Sample Steam game");
        game.SetIsMultiPlayer(true);
        game.SetIsServer(true);
        game.SetNumOfPlayers(1);
        game.SetMaxPlayers(4);
        game.SetPlayerLevel(10);
        game.SetLevelRange(15);
        SteamStandInSettings steam;
        steam.userId = kServerUser;
        steam.otherLocalUsers = {kClientUser};
        SteamStandIn::TurnOn(steam);
        m_steamStarted = SteamAPI_Init();
    }
    ~SteamShowScope()
    {
        {
            SteamStandInActingUser acting(kClientUser);
            if (m_client != nullptr)
                m_client->Shutdown();
        }
        m_engine.ShutdownNetwork();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        m_engine.SetMessageListener(nullptr);
        m_engine.SetNetworkController(m_controller);
        m_engine.GetGameInfo() = m_game;
        SetNetworkConnectionSettings(m_settings);
    }
    SteamShowScope(SteamShowScope const&) = delete;
    SteamShowScope& operator=(SteamShowScope const&) = delete;

    bool SteamStarted() const { return m_steamStarted; }
    // The client manager, once it is to be shut down with the scope.
    void KeepClient(ClientConnectionManager* client) { m_client = client; }
    // The join's steps are the client's from here: the server has already
    // had Steam authorise its own user.
    void RecordSteps()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_recording = true;
    }
    std::vector<std::string> Steps() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_steps;
    }

private:
    SampleHostEngine& m_engine;
    NetworkControllerBase* m_controller;
    GameInfo m_game;
    NetworkConnectionSettings m_settings;
    bool m_steamStarted = false;
    ClientConnectionManager* m_client = nullptr;
    mutable std::mutex m_lock;
    bool m_recording = false;
    std::vector<std::string> m_steps;
};

std::string JoinWords(std::vector<std::string> const& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

} // namespace

bool ShowSampleSteamJoin(SampleHostEngine& engine)
{
    SteamShowController controller;
    SteamShowScope scope(engine, controller);
    if (!scope.SteamStarted()) {
        Print("the Steam client did not start");
        return false;
    }
    // The engine keeps one manager of each role; both serve here, each
    // reached while its role is the engine's.
    engine.SetAsNetworkClient();
    auto* client = static_cast<ClientConnectionManager*>(engine.GetNetworkConnectionManager());
    engine.SetAsNetworkServer(false);
    auto* server = static_cast<ServerConnectionManager*>(engine.GetNetworkConnectionManager());
    // Frozen time: the join runs on frames of its own, not on the machine's.
    TestClock clock;

    server->Initialize(NETWORK_MODE_INTERNET);
    server->GlobalEnableNetwork();
    SteamGameServer_RunCallbacks();
    SteamStandInRecord const presence = SteamStandIn::GetRecord();
    char line[512];
    std::snprintf(line, sizeof(line),
                  "server %llu serves \"%s\" in internet mode on Steam's control channel and UDP port %u; game "
                  "server mode %d, version %s, %s, tags \"%s\"",
                  static_cast<unsigned long long>(kServerUser), presence.serverName.c_str(),
                  static_cast<unsigned>(server->GetListeningPort()), presence.gameServerMode,
                  presence.gameServerVersion.c_str(), presence.logOns > 0 ? "logged on" : "not logged on",
                  presence.gameTags.c_str());
    Print(line);

    {
        SteamStandInActingUser acting(kClientUser);
        scope.KeepClient(client);
        scope.RecordSteps();
        client->Initialize(NETWORK_MODE_INTERNET);
        // As a Steam server list names the server: by its Steam id.
        ServerInfo listed;
        listed.serviceId = kServerUser;
        if (!client->ConnectToInternetHost(listed, L"")) {
            Print("the client could not start joining");
            return false;
        }
    }
    // The client's game says it is ready as soon as it may load, right
    // after the verify and its ticket: before Steam has answered.
    bool readySent = false;
    auto const frame = [&](int milliseconds) {
        clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        {
            SteamStandInActingUser acting(kClientUser);
            client->Update(milliseconds);
            if (!readySent && client->IsReadyForGameLoad()) {
                ClientReadyPacket ready;
                readySent = client->SendPacketToServer(ready);
            }
        }
        SteamAPI_RunCallbacks();
        server->Update(milliseconds);
        SteamGameServer_RunCallbacks();
    };
    auto const clientSends = [&](NetPacket& packet) {
        SteamStandInActingUser acting(kClientUser);
        return client->SendPacketToServer(packet);
    };
    auto const host = [&]() { return server->GetHostTable().FindActiveHost(1); };
    auto const failed = [&]() { return !controller.problems.empty(); };

    // The client's first request goes once its resend period has passed.
    frame(ClientAddressResolver::kResendInterval + 1);
    int frames = 1;
    int inGameAt = 0;
    for (; frames < kMostFrames && !failed(); ++frames) {
        HostTable::HostEntry const* entry = host();
        if (readySent && entry != nullptr && entry->linkState == HostTable::LINK_CONNECTED) {
            inGameAt = inGameAt == 0 ? frames : inGameAt;
            // The ping once a few heartbeats have been answered.
            if (entry->connection->GetAnsweredHeartbeatCount() >= kHeartbeatsToMeasure)
                break;
        }
        frame(kFrameMilliseconds);
    }
    HostTable::HostEntry const* entry = host();
    SteamAuthProvider::Entry const* verdict =
        server->GetSteamAuthProvider() != nullptr ? server->GetSteamAuthProvider()->Find(kClientUser) : nullptr;
    bool const joined = entry != nullptr && client->GetLocalHostID() == 1 && controller.authorised &&
                        verdict != nullptr && verdict->state == SteamAuthProvider::STATE_AUTHORISED &&
                        entry->linkState == HostTable::LINK_CONNECTED;
    if (!joined) {
        Print("the join did not complete in " + std::to_string(frames) + " frames" +
              (failed() ? " (\"" + controller.problems.front() + "\")" : std::string()) +
              "; steps logged: " + JoinWords(scope.Steps()));
        return false;
    }
    std::snprintf(line, sizeof(line),
                  "client %llu joined over Steam as host %d after %s in %d frames; authorised by Steam",
                  static_cast<unsigned long long>(kClientUser), client->GetLocalHostID(),
                  JoinWords(scope.Steps()).c_str(), inGameAt);
    Print(line);
    std::snprintf(line, sizeof(line),
                  "host 1 is in link state %d, ping %d ms (%llu heartbeats answered on %d ms frames)", entry->linkState,
                  entry->connection->GetPing(),
                  static_cast<unsigned long long>(entry->connection->GetAnsweredHeartbeatCount()), kFrameMilliseconds);
    Print(line);

    ChatPacket hello;
    hello.Message = L"hello over Steam";
    ChatPacket welcome;
    welcome.Message = L"welcome, host 1";
    bool const sent = clientSends(hello) && server->SendPacketToHost(welcome, 1);
    for (int chatFrames = 0;
         sent && chatFrames < 20 && (controller.chatAtServer.empty() || controller.chatAtClient.empty()); ++chatFrames)
        frame(kFrameMilliseconds);
    bool const chatted = !controller.chatAtServer.empty() && !controller.chatAtClient.empty();
    Print(chatted ? "chat \"" + controller.chatAtServer + "\" reached the server from host 1 and \"" +
                        controller.chatAtClient + "\" the client from host 0"
                  : std::string("the chat lines were not delivered"));
    return chatted;
}
