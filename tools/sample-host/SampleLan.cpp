#include "tools/sample-host/SampleLan.h"

#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleStranger.h"

#include "core/ABBox.h"
#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Frustum.h"
#include "core/ObjectManager.h"
#include "core/Sphere.h"
#include "core/TestClock.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "core/WorldVec3.h"
#include "network/ClientConnectionManager.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEntityList.h"
#include "network/NetworkEvents.h"
#include "network/ServerConnectionManager.h"
#include "network/SessionPackets.h"
#include "network/SpawnActorPacket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/QuietNetworkController.h"
#include "world/Actor.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

using namespace GAME;

namespace {

// The engine messages of the session that each side prints: the link's own
// lines, which start with its number, by a part anywhere in them; the rest
// by their start. Each is a kind of its own to the log rate.
struct NotedMessage
{
    char const* text;
    bool anywhere;
};
constexpr NotedMessage kNotedMessages[] = {
    {"again: the peer has not answered on this link yet", true},
    {"Sending Server connect request", false},
    {"Received Server Connect Ack Packet", false},
    {"Client is assigned hostID", false},
    {"Sending ConnectionVerifyPacket", false},
    {"Connection Rejected", false},
    {"The server is busy", false},
    {"The server answered on the connection", false},
    {"The server has not answered on the connection", false},
    {"Enabled Host", false},
    {"Lost Connection to Host", false},
    {"Disconnecting Host", false},
    {"Received LAN Query", false},
    {"Sent Server Response Packet", false},
    {"Rejecting connection from client", false},
    {"Sending Connection Ack packet", false},
    {"Answered a connect request", false},
    {"Final connection to host", false},
    {"^ySending Packet of Type: RemoveClientPacket", false},
    {"The server acknowledged the disconnect", false},
    {"The server did not acknowledge the disconnect", false},
    // The handshake's own summaries of what it did not log one by one.
    {"ServerConnectionManager: ", false},
};

std::vector<std::string> NotedKinds()
{
    std::vector<std::string> kinds;
    for (NotedMessage const& noted : kNotedMessages)
        kinds.emplace_back(noted.text);
    return kinds;
}

// The noted message's index, or none.
std::optional<size_t> FindNoted(std::string const& message)
{
    for (size_t i = 0; i < std::size(kNotedMessages); ++i) {
        std::string_view const text = kNotedMessages[i].text;
        if (kNotedMessages[i].anywhere ? message.find(text) != std::string::npos : message.rfind(text, 0) == 0)
            return i;
    }
    return std::nullopt;
}

// How far around the client's viewer the server looks for what to send it.
constexpr float kViewRadius = 100.0f;
// A frame at sixty frames a second.
constexpr int kNominalFrameMilliseconds = 16;

std::string Narrow(std::wstring const& text)
{
    return std::string(text.begin(), text.end());
}

char const* RoleName(Arguments const& arguments)
{
    if (arguments.lanServe)
        return "server";
    return arguments.lanStranger.empty() ? "client" : "stranger";
}

// Whether standard input has ended, read to its end on a thread of its own
// from the first call on. The thread is left to the process: while the input
// lasts it waits in its read.
bool HasInputEnded()
{
    static std::atomic<bool> ended{false};
    static std::once_flag started;
    std::call_once(started, [] {
        std::thread([] {
            while (std::fgetc(stdin) != EOF) {
            }
            ended = true;
        }).detach();
    });
    return ended;
}

} // namespace

// The host game's side of the network: what the engine delivers and asks to
// send, for either role.
class SampleLan::Controller final : public Test::QuietNetworkController, public EventHandlerInterface
{
public:
    Controller(SampleLan& lan, SampleHostEngine& engine) : m_lan(lan), m_engine(engine)
    {
        EventManager::Get()->Register(NetworkProblemEvent::kKind, this);
        EventManager::Get()->Register(NetworkLostEvent::kKind, this);
    }
    ~Controller() override
    {
        EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this);
        EventManager::Get()->UnRegister(NetworkLostEvent::kKind, this);
    }

    void HandlePacket(NetPacket* packet) override
    {
        int const host = packet->GetHeader().HostID;
        ++delivered;
        if (auto* view = dynamic_cast<Test::AllFieldsPacket*>(packet)) {
            Region* region = view->position.GetRegion();
            if (region == nullptr)
                return;
            Vec3 const at = view->position.GetRegionPosition();
            if (!m_lan.m_placed)
                m_lan.PlaceActor(view->position);
            ABBox const box(at, Vec3(kViewRadius, kViewRadius, kViewRadius));
            m_engine.UpdateFrustum(host, WorldFrustum(region, GetBoxFrustum(box)), Sphere(at, kViewRadius));
            ++views;
        } else if (auto* chat = dynamic_cast<ChatPacket*>(packet)) {
            OnChat(*chat, host);
        } else if (auto* spawn = dynamic_cast<SpawnActorPacket*>(packet)) {
            Entity* entity = spawn->ActorObjectId.GetEntity();
            if (entity == nullptr ||
                std::find(actorIds.begin(), actorIds.end(), entity->GetObjectId()) != actorIds.end())
                return;
            actorIds.push_back(entity->GetObjectId());
            // Whose actor it is shows in its id: the server's, this side's
            // own, or another client's that the server passed on.
            int const maker = static_cast<int>(entity->GetObjectId() >> 28);
            ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
            if (maker == 0 && replicated == nullptr)
                replicated = entity;
            else if (maker != 0 && manager != nullptr && maker != manager->GetLocalHostID())
                ++othersActors;
            WorldVec3 const at = entity->GetCoords().GetOrigin();
            char line[256];
            std::snprintf(line, sizeof(line), "entity %s (id %08x) replicated from host %d at (%.1f, %.1f, %.1f)",
                          entity->GetObjectName(), entity->GetObjectId(), host, at.GetRegionPosition().x,
                          at.GetRegionPosition().y, at.GetRegionPosition().z);
            m_lan.AddLine(line);
        }
    }
    void HostDisconnected(int hostId) override
    {
        // A seat that a request took and no verify claimed held nobody: anyone
        // may send a request. Only a player's departure counts.
        ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
        HostTable::HostEntry const* entry = manager != nullptr ? manager->GetHostTable().FindHost(hostId) : nullptr;
        if (m_lan.m_arguments.lanServe && (entry == nullptr || !entry->verified)) {
            m_lan.AddLine("the controller was told host " + std::to_string(hostId) +
                          " left before it verified: its seat held no player");
            return;
        }
        ++departedPlayers;
        m_lan.AddLine("the controller was told host " + std::to_string(hostId) + " left");
    }
    void SendEntityToClient(int hostId, Entity* entity) override
    {
        ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
        NetworkEntityList* list = m_engine.GetNetworkEntityList();
        if (manager == nullptr || list == nullptr || dynamic_cast<Actor*>(entity) == nullptr)
            return;
        SpawnActorPacket spawn;
        spawn.ActorObjectId = SmartObjectId(entity->GetObjectId(), true);
        if (!manager->SendPacketToHost(spawn, hostId))
            return;
        // The link is reliable: what it takes arrives.
        list->AddEntity(hostId, entity, -1);
        m_lan.AddLine(std::string("sent ") + entity->GetObjectName() + " to host " + std::to_string(hostId) +
                      " (made by host " + std::to_string(entity->GetObjectId() >> 28) + ")");
    }

    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == NetworkProblemEvent::kKind) {
            auto const* problem = static_cast<NetworkProblemEvent const*>(event);
            m_lan.AddLine("event 58 \"" + problem->text + "\" flag " + (problem->flag ? "true" : "false"));
            if (problem->flag)
                rejection = problem->text.empty() ? "(time-out)" : problem->text;
        } else if (event->kind == NetworkLostEvent::kKind) {
            auto const* lost = static_cast<NetworkLostEvent const*>(event);
            m_lan.AddLine("event 29 \"" + lost->text + "\"");
            lostConnection = true;
        }
    }
    char const* GetHandlerTypeName() const override { return "SampleLan"; }

    int delivered = 0;
    int views = 0;
    int chats = 0;
    int chatEntities = 0;
    int echoes = 0;
    // Players (verified hosts) the server saw leave.
    int departedPlayers = 0;
    // The server's actor, once it came; the ids of every actor that came,
    // and how many of them other clients made.
    Entity* replicated = nullptr;
    std::vector<uint32_t> actorIds;
    int othersActors = 0;
    std::string rejection;
    bool lostConnection = false;

private:
    void OnChat(ChatPacket& chat, int host)
    {
        ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
        if (host == 0 && m_engine.IsNetworkClient()) {
            ++echoes;
            return;
        }
        ++chats;
        // The line's entity was made when the manager finished the packet,
        // as it was handed here; the host game owns it now.
        if (Entity* made = chat.TakeAttachedEntity()) {
            ++chatEntities;
            m_lan.AddLine("chat \"" + Narrow(chat.Message) + "\" from host " + std::to_string(host) + " came with " +
                          made->GetObjectName());
            ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
        } else {
            m_lan.AddLine("chat \"" + Narrow(chat.Message) + "\" from host " + std::to_string(host));
        }
        // A chat server repeats each line to everyone.
        ChatPacket echo;
        echo.Message = chat.Message;
        if (manager != nullptr)
            manager->SendPacket(echo);
    }

    SampleLan& m_lan;
    SampleHostEngine& m_engine;
};

SampleLan::SampleLan(SampleHostEngine& engine, Arguments const& arguments)
    : m_engine(engine), m_arguments(arguments), m_role(RoleName(arguments)),
      m_password(arguments.lanPassword.begin(), arguments.lanPassword.end()), m_logRate(NotedKinds())
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    // This sample plays on this machine only: a client's LAN query goes to
    // the address it joins (a relay's, maybe), and a server behind a relay
    // names the relay's address to its clients.
    settings.localAddress = "127.0.0.1";
    settings.lanBroadcastAddress = arguments.lanJoin.empty() ? "127.0.0.1" : arguments.lanJoin;
    settings.reachableAddress = arguments.lanReachableAt;
    if (arguments.netHeartbeatInterval > 0)
        settings.heartbeatInterval = arguments.netHeartbeatInterval;
    SetNetworkConnectionSettings(settings);
    if (arguments.lanClockStep > 0)
        m_clock = std::make_unique<TestClock>();
    m_controller = std::make_unique<Controller>(*this, engine);
    engine.SetNetworkController(m_controller.get());
    engine.SetMessageListener([this](std::string const& message) { Note(message); });

    GameInfo& game = engine.GetGameInfo();
    game.SetGameName(L"Sample LAN game");
    game.SetPlayerLevel(static_cast<uint32_t>(arguments.lanPlayerLevel));
    game.SetLevelRange(15);
    game.SetIsMultiPlayer(true);
    if (arguments.lanServe) {
        game.SetIsServer(true);
        game.SetPassword(m_password);
        game.SetMaxPlayers(static_cast<uint32_t>(arguments.lanMaxPlayers));
        game.SetNumOfPlayers(1);
        engine.SetAsNetworkServer(false);
        ConnectionManager* manager = engine.GetNetworkConnectionManager();
        manager->Initialize(NETWORK_MODE_LAN);
        // Seats for as many as the game has players: its own and its clients.
        manager->SetMaxHosts(std::clamp(arguments.lanMaxPlayers, 1, HostTable::kHostIdCount));
        manager->GlobalEnableNetwork();
        // Its sends go to the log, so that the departures it announces show.
        manager->SetNetworkLogging(true);
        AddLine("serving on 127.0.0.1 port " + std::to_string(manager->GetListeningPort()));
    } else if (!arguments.lanStranger.empty()) {
        // No manager of its own: a stranger needs no session to send requests.
        // Its lines are bounded: the first answer of each kind an address has,
        // then its totals.
        SampleStranger::Flood flood;
        flood.addresses = arguments.lanFloodAddresses;
        flood.everyMilliseconds = std::max(arguments.lanFloodEvery, 1);
        flood.followCookies = arguments.lanFloodFollowsCookies;
        flood.holdMilliseconds = arguments.lanFloodHolds;
        m_stranger = std::make_unique<SampleStranger>(
            engine, arguments.lanStranger, [this](std::string const& line) { AddLine(line); }, flood);
    } else {
        engine.SetAsNetworkClient();
        ConnectionManager* manager = engine.GetNetworkConnectionManager();
        manager->Initialize(NETWORK_MODE_LAN);
        AddLine("listening on 127.0.0.1 port " + std::to_string(manager->GetListeningPort()));
    }
}

SampleLan::~SampleLan()
{
    m_engine.SetMessageListener(nullptr);
    if (m_engine.GetNetworkController() == m_controller.get())
        m_engine.SetNetworkController(nullptr);
    // No message comes any more: what the rate held back is told.
    TellHeldBack(true);
}

void SampleLan::PlaceActor(WorldVec3 const& at)
{
    // The actor the client is to see, placed where its first view is.
    Actor* actor = ObjectManager::Get()->CreateObjectFromFile<Actor>(SampleActorRecord());
    World* world = m_engine.GetWorld();
    if (actor == nullptr || world == nullptr ||
        !world->AddEntity(actor, WorldCoords(at.GetRegion(), Coords::Translation(at.GetRegionPosition())), true)) {
        if (actor != nullptr)
            ObjectManager::Get()->DestroyObjectEx(actor, __FILE__, __LINE__);
        return;
    }
    actor->SetShouldServerSpawn(true);
    m_placed = actor;
    Vec3 const position = at.GetRegionPosition();
    char line[200];
    std::snprintf(line, sizeof(line), "placed %s (id %08x) at (%.1f, %.1f, %.1f)", actor->GetObjectName(),
                  actor->GetObjectId(), position.x, position.y, position.z);
    AddLine(line);
}

void SampleLan::AddLine(std::string const& line)
{
    std::lock_guard<std::mutex> guard(m_printLock);
    Print(line);
}

void SampleLan::Print(std::string const& line) const
{
    // Live, so that whoever runs the pair sees how far each side got.
    std::printf("sample-host: lan %s: %s\n", m_role, line.c_str());
    std::fflush(stdout);
}

void SampleLan::TellHeldBack(bool all)
{
    std::vector<std::string> told;
    std::lock_guard<std::mutex> guard(m_printLock);
    m_logRate.Flush(SampleLineRate::Clock::now(), all, told);
    for (std::string const& line : told)
        Print("log: " + line);
}

void SampleLan::Note(std::string const& message)
{
    if (IsExpectedRefusal(message))
        m_refused = true;
    std::optional<size_t> const kind = FindNoted(message);
    if (!kind)
        return;
    std::string line = message;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    // A source repeating requests must not make this side print (or the
    // pair's driver read) what it sends a line at a time.
    std::vector<std::string> told;
    std::lock_guard<std::mutex> guard(m_printLock);
    bool const printed = m_logRate.Admit(*kind, SampleLineRate::Clock::now(), told);
    for (std::string const& held : told)
        Print("log: " + held);
    if (printed)
        Print("log: " + line);
}

void SampleLan::Frame(WorldVec3 const& viewer)
{
    if (m_clock != nullptr && m_frames > 0)
        m_clock->AdvanceMilliseconds(HasClientInGame() ? m_arguments.lanClockStep : kNominalFrameMilliseconds);
    ++m_frames;
    TellHeldBack(false);
    if (m_done)
        return;
    if (m_arguments.lanServe)
        ServerFrame();
    else if (m_stranger != nullptr)
        StrangerFrame();
    else
        ClientFrame(viewer);
}

// The stepped clock fast-forwards a joined client's heartbeats. Until one is
// in, it moves a nominal frame, so that a join under a busy machine keeps the
// seconds the server's half-open wait gives it.
bool SampleLan::HasClientInGame() const
{
    ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
    if (manager == nullptr)
        return false;
    for (auto const& entry : manager->GetHostTable().GetHosts()) {
        if (!entry->removed && entry->hostId != 0 && entry->linkState == HostTable::LINK_CONNECTED)
            return true;
    }
    return false;
}

void SampleLan::ServerFrame()
{
    ConnectionManager& manager = *m_engine.GetNetworkConnectionManager();
    // The host table once the client's link has answered a few heartbeats:
    // the sample of 0 its ready packet put in the ping window has left it,
    // and the ping is a measured one.
    if (m_hostTableLine.empty()) {
        HostTable::HostEntry const* client = manager.GetHostTable().FindActiveHost(1);
        if (client != nullptr && client->connection != nullptr && client->linkState == HostTable::LINK_CONNECTED &&
            client->connection->GetAnsweredHeartbeatCount() >= 4) {
            std::string line = "host table:";
            for (auto const& entry : manager.GetHostTable().GetHosts()) {
                if (entry->removed || entry->connection == nullptr)
                    continue;
                line += " host " + std::to_string(entry->hostId) + " link state " + std::to_string(entry->linkState) +
                        " ping " + std::to_string(entry->connection->GetPing()) + " ms (" +
                        std::to_string(entry->connection->GetAnsweredHeartbeatCount()) + " heartbeats answered);";
            }
            m_hostTableLine = line;
            AddLine(line);
            manager.DumpHostTable();
        }
    }
    // The game counts its players as a game does, its own and the verified
    // clients in it: its browsers see them, and a full game refuses requests.
    unsigned const players = CountPlayers();
    m_engine.GetGameInfo().SetNumOfPlayers(1 + players);
    m_playerCame = m_playerCame || players > 0;
    // A server that is to refuse its one client waits for no player but for
    // that refusal, within the run's bounds: an input that ended before
    // anyone asked proves nothing. The refusal tells nothing of whom it
    // reached (anyone may ask): its driver ends its input once the client had
    // it, and the session did what it came for if no player got in meanwhile.
    if (!m_arguments.lanExpectReject.empty()) {
        if (m_refused && HasInputEnded()) {
            m_succeeded = !m_playerCame;
            m_done = true;
        }
        return;
    }
    // Otherwise the session is over once its players have gone, whichever
    // way.
    if (m_controller->departedPlayers >= std::max(1, m_arguments.lanClients) && MayEnd()) {
        m_succeeded = m_controller->views > 0;
        m_done = true;
    }
}

// Clients that proved they have the agreed key: a request alone proves
// nothing.
unsigned SampleLan::CountPlayers() const
{
    ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
    if (manager == nullptr)
        return 0;
    unsigned players = 0;
    for (auto const& entry : manager->GetHostTable().GetHosts()) {
        if (!entry->removed && entry->hostId != 0 && entry->verified)
            ++players;
    }
    return players;
}

bool SampleLan::IsExpectedRefusal(std::string const& message) const
{
    constexpr std::string_view kRefusal = "Rejecting connection from client ";
    std::string const reason = "reason: " + m_arguments.lanExpectReject;
    if (!m_arguments.lanServe || m_arguments.lanExpectReject.empty() || message.rfind(kRefusal, 0) != 0)
        return false;
    // The reason is a word: "Password" is not "PasswordExpired".
    size_t const at = message.find(reason);
    size_t const end = at + reason.size();
    return at != std::string::npos &&
           (end == message.size() || message[end] == ' ' || message[end] == '\r' || message[end] == '\n');
}

bool SampleLan::MayEnd() const
{
    return !m_arguments.untilInputEnds || HasInputEnded();
}

void SampleLan::StrangerFrame()
{
    m_stranger->Frame();
    if (m_stranger->IsDone() && MayEnd()) {
        m_stranger->ReportTotals();
        m_succeeded = m_stranger->Succeeded();
        m_done = true;
    }
}

void SampleLan::ClientFrame(WorldVec3 const& viewer)
{
    auto* client = static_cast<ClientConnectionManager*>(m_engine.GetNetworkConnectionManager());
    Controller& controller = *m_controller;
    if (!controller.rejection.empty() || controller.lostConnection) {
        m_succeeded = !m_arguments.lanExpectReject.empty() && controller.rejection == m_arguments.lanExpectReject;
        m_done = true;
        return;
    }
    NetworkServerBrowser& browser = client->GetServerBrowser();
    if (!m_listed) {
        if (browser.Size() > 0) {
            ServerInfo const& server = *browser.GetServer(0u);
            char line[256];
            std::snprintf(line, sizeof(line), "found \"%s\" at %s, version %s, ping %d ms%s",
                          Narrow(server.gameInfo.GetGameName()).c_str(), server.ToString().c_str(),
                          server.version.c_str(), server.ping, server.passwordProtected ? ", password" : "");
            AddLine(line);
            m_listed = true;
        } else if (m_frames % 20 == 1) {
            client->FindLANServer();
        }
        return;
    }
    if (!m_joining) {
        IPVNetworkAddress const server(NETWORK_ADDRESS_IPV4, m_arguments.lanJoin.c_str(), HostToNetwork16(42805));
        m_joining = client->ConnectToLANServer(server, m_password);
        if (!m_joining) {
            m_done = true;
            return;
        }
        return;
    }
    if (!client->IsConnectedToServer() || client->GetLocalHostID() == -1)
        return;
    if (!m_readySent) {
        ClientReadyPacket ready;
        m_readySent = client->SendPacketToServer(ready);
        if (m_readySent)
            AddLine("ClientReadyPacket sent as host " + std::to_string(client->GetLocalHostID()));
        return;
    }
    if (!m_actorSent)
        SendOwnActor(*client, viewer);
    int64_t const now = GetMachineTime();
    if (!m_viewSent || now - m_lastView >= m_arguments.lanViewInterval) {
        Test::AllFieldsPacket view;
        view.position = viewer;
        m_viewSent = client->SendPacketToServer(view) || m_viewSent;
        m_lastView = now;
    }
    if (controller.replicated != nullptr && m_chatSent < m_arguments.lanChatLines && now - m_lastChat >= 1000) {
        ChatPacket chat;
        chat.Message = L"hello " + std::to_wstring(m_chatSent + 1);
        chat.SetAttachedEntity(controller.replicated);
        if (client->SendPacketToServer(chat)) {
            ++m_chatSent;
            m_lastChat = now;
        }
    }
    // The others' actors come only while they are in the game: this client
    // stays until it has them.
    if (controller.replicated != nullptr && controller.echoes >= m_arguments.lanChatLines &&
        controller.othersActors >= m_arguments.lanClients - 1 && MayEnd()) {
        AddLine(std::to_string(controller.echoes) + " chat lines delivered and repeated by the server");
        client->DisconnectFromServer();
        m_succeeded = m_arguments.lanExpectReject.empty();
        m_done = true;
    }
}

void SampleLan::SendOwnActor(ClientConnectionManager& client, WorldVec3 const& viewer)
{
    // Its own actor, beside the viewer and the other clients', made under
    // this client's host id: the server takes it and passes it on to the
    // others who see it.
    if (m_placed == nullptr) {
        WorldVec3 at = viewer;
        at.Translate(Vec3(8.0f * static_cast<float>(client.GetLocalHostID()), 0.0f, 0.0f), false);
        PlaceActor(at);
        if (m_placed == nullptr) {
            m_actorSent = true;
            return;
        }
    }
    SpawnActorPacket spawn;
    spawn.ActorObjectId = SmartObjectId(m_placed->GetObjectId(), true);
    m_actorSent = client.SendPacketToServer(spawn);
    if (m_actorSent)
        AddLine(std::string("sent ") + m_placed->GetObjectName() + " to the server");
}

bool SampleLan::IsDone() const
{
    // A client that left waits for the server to acknowledge its goodbye.
    auto const* client = dynamic_cast<ClientConnectionManager const*>(m_engine.GetNetworkConnectionManager());
    return m_done && (client == nullptr || !client->IsLeavingServer());
}

bool SampleLan::Finish()
{
    ConnectionManager* manager = m_engine.GetNetworkConnectionManager();
    if (manager != nullptr && m_arguments.lanServe)
        manager->DumpHostTable();
    if (m_placed != nullptr) {
        if (World* world = m_engine.GetWorld())
            world->RemoveEntity(m_placed, true);
        ObjectManager::Get()->DestroyObjectEx(m_placed, __FILE__, __LINE__);
        m_placed = nullptr;
    }
    if (m_arguments.lanServe && !m_arguments.lanExpectReject.empty() && !m_refused)
        AddLine("no request was refused with \"" + m_arguments.lanExpectReject + "\" before the run ended");
    if (m_arguments.lanServe)
        AddLine(std::to_string(m_controller->delivered) + " packets delivered to the server's controller, " +
                std::to_string(m_controller->views) + " views, " + std::to_string(m_controller->chats) +
                " chat lines, " + std::to_string(m_controller->chatEntities) + " entities made from them");
    m_engine.ShutdownNetwork();
    return m_succeeded;
}
