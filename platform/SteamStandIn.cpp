#include "platform/SteamStandIn.h"

#include "platform/FolderRemoteStorage.h"
#include "platform/SteamAPI.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <variant>

namespace GAME {
namespace {

using PendingCallback =
    std::variant<SteamUserStatsReceived, SteamUserStatsStored, SteamUserAchievementStored, SteamPersonaStateChange>;

int CallbackIdOf(PendingCallback const& callback)
{
    static constexpr int kIds[] = {kSteamCallbackUserStatsReceived, kSteamCallbackUserStatsStored,
                                   kSteamCallbackUserAchievementStored, kSteamCallbackPersonaStateChange};
    return kIds[callback.index()];
}

using PendingServerCallback = std::variant<SteamServersConnected, SteamServerConnectFailure, SteamServersDisconnected,
                                           SteamPolicyResponse, SteamValidateAuthTicketResponse>;

int ServerCallbackIdOf(PendingServerCallback const& callback)
{
    static constexpr int kIds[] = {kSteamCallbackServersConnected, kSteamCallbackServerConnectFailure,
                                   kSteamCallbackServersDisconnected, kSteamCallbackPolicyResponse,
                                   kSteamCallbackValidateAuthTicketResponse};
    return kIds[callback.index()];
}

// A user ticket: a mark, the issuing user and a serial number.
constexpr uint8_t kTicketMark[4] = {'M', 'V', 'T', 'K'};
constexpr size_t kTicketSize = 16;

using PendingP2PCallback = std::variant<SteamP2PSessionRequest, SteamP2PSessionConnectFail>;

// A peer-to-peer callback and the local user it is for.
struct PendingP2P
{
    SteamId user = 0;
    PendingP2PCallback data;
};

struct P2PPacket
{
    SteamId from = 0;
    SteamId to = 0;
    int channel = 0;
    std::vector<uint8_t> bytes;
};

// (local user, peer) pairs.
using UserPairs = std::set<std::pair<SteamId, SteamId>>;

struct ServerListRequest
{
    ServerListRequestHandle handle = 0;
    ISteamMatchmakingServerListResponse* response = nullptr;
    // An internet, friends' or history list: reports its servers once, then
    // keeps their details until released. A LAN list finds none.
    bool listsServers = false;
    bool reported = false;
    std::vector<SteamServerDetails> servers;
};

struct RulesQuery
{
    ServerQueryHandle handle = -1;
    ISteamMatchmakingRulesResponse* response = nullptr;
    SteamStandInServer server;
};

struct StandInState
{
    std::mutex mutex;
    bool turnedOn = false;
    bool running = false;
    SteamStandInSettings settings;
    // Lives as long as the process: the save thread may still hold the
    // interface when the client is shut down, and must then get failures,
    // not a freed object.
    FolderRemoteStorage remoteStorage;

    SteamWarningHook warningHook = nullptr;
    std::vector<std::pair<SteamCallbackBase*, int>> callbacks;
    std::vector<PendingCallback> pending;
    std::vector<ServerListRequest> serverLists;
    ServerListRequestHandle lastServerList = 0;
    std::vector<RulesQuery> rulesQueries;
    ServerQueryHandle lastRulesQuery = -1;

    // The user's statistics, readable once requested.
    bool statsReceived = false;
    bool achievementsChanged = false;
    std::map<std::string, int32_t> stats;
    std::set<std::string> achievements;
    SteamStandInRecord record;

    // The peer-to-peer bus between the local users.
    SteamId actingUser = 0;
    std::map<SteamCallbackBase*, SteamId> registeredFor;
    std::deque<P2PPacket> p2pPackets;
    UserPairs sessions;
    UserPairs sessionRequests;
    UserPairs failuresReported;
    std::vector<PendingP2P> p2pPending;

    // The game server.
    bool serving = false;
    bool serverLoggedOn = false;
    std::vector<PendingServerCallback> serverPending;
    std::set<SteamId> authSessions;
    std::set<uint32_t> tickets;
    uint32_t lastTicket = 0;
};

void StopServing(StandInState& state)
{
    state.serving = false;
    state.serverLoggedOn = false;
    state.serverPending.clear();
    state.authSessions.clear();
}

void ClearPeerToPeer(StandInState& state)
{
    state.p2pPackets.clear();
    state.sessions.clear();
    state.sessionRequests.clear();
    state.failuresReported.clear();
    state.p2pPending.clear();
}

SteamId ActingUserOf(StandInState const& state)
{
    return state.actingUser != 0 ? state.actingUser : state.settings.userId;
}

bool IsLocalUser(StandInState const& state, SteamId user)
{
    auto const& others = state.settings.otherLocalUsers;
    return user != 0 &&
           (user == state.settings.userId || std::find(others.begin(), others.end(), user) != others.end());
}

// The next packet for the acting user on the channel from a peer it has a
// session with.
std::deque<P2PPacket>::iterator FindP2PPacket(StandInState& state, int channel)
{
    SteamId const me = ActingUserOf(state);
    return std::find_if(state.p2pPackets.begin(), state.p2pPackets.end(), [&](P2PPacket const& packet) {
        return packet.to == me && packet.channel == channel && state.sessions.count({me, packet.from}) != 0;
    });
}

StandInState& State()
{
    static StandInState state;
    return state;
}

// Attaches the remote storage to what the settings give while the game is
// connected, and detaches it otherwise. The caller holds the state's lock.
void UpdateRemoteStorage(StandInState& state)
{
    if (state.running)
        state.remoteStorage.Attach(state.settings.remoteStorageFolder, state.settings.remoteStorageQuota);
    else
        state.remoteStorage.Detach();
}

uint64_t GameIdOf(SteamStandInSettings const& settings)
{
    return settings.appId & 0xFFFFFFu;
}

SteamStandInFriend const* FindFriend(StandInState const& state, SteamId user)
{
    for (SteamStandInFriend const& entry : state.settings.friends) {
        if (entry.id == user)
            return &entry;
    }
    return nullptr;
}

bool HasAvatar(SteamStandInFriend const& entry)
{
    uint64_t const bytes = uint64_t(entry.avatarWidth) * entry.avatarHeight * 4;
    return entry.avatarWidth > 0 && entry.avatarHeight > 0 && entry.avatarRGBA.size() == bytes;
}

bool NameIs(std::string const& name, char const* wanted)
{
    return wanted != nullptr && name == wanted;
}

// The handle of the named action of that kind: its index plus one, or 0.
uint64_t ActionHandle(StandInState const& state, char const* name, bool analog)
{
    auto const& actions = state.settings.controller.actions;
    for (size_t i = 0; i < actions.size(); ++i) {
        if (actions[i].analog == analog && NameIs(actions[i].name, name))
            return i + 1;
    }
    return 0;
}

// The action behind a handle when the controller is there; null otherwise.
SteamStandInAction const* ActionOf(StandInState const& state, ControllerHandle controller, uint64_t handle, bool analog)
{
    auto const& actions = state.settings.controller.actions;
    if (!state.settings.controller.connected || controller != 1 || handle == 0 || handle > actions.size())
        return nullptr;
    SteamStandInAction const& action = actions[handle - 1];
    return action.analog == analog ? &action : nullptr;
}

int OriginsOf(StandInState const& state, ControllerHandle controller, ControllerActionSetHandle set, uint64_t handle,
              bool analog, int32_t* origins)
{
    SteamStandInAction const* action = ActionOf(state, controller, handle, analog);
    if (action == nullptr || origins == nullptr || set == 0 || set > state.settings.controller.actionSets.size())
        return 0;
    size_t const count = std::min<size_t>(action->origins.size(), kSteamMaxActionOrigins);
    std::copy_n(action->origins.begin(), count, origins);
    return static_cast<int>(count);
}

// Runs `body` under the lock while the game is connected; `refused` otherwise.
template <class Result, class Body> Result WhileRunning(Result refused, Body body)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.running)
        return refused;
    return body(state);
}

template <class Interface> Interface* WhenRunning(Interface& instance)
{
    return WhileRunning<Interface*>(nullptr, [&](StandInState&) { return &instance; });
}

// Runs every receiver registered for the callback's number, each looked up
// again first: receivers run without the lock, call the client back, and may
// unregister themselves or others.
template <class Callback> void Deliver(StandInState& state, int id, Callback const& callback)
{
    std::vector<SteamCallbackBase*> receivers;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        for (auto const& [receiver, receiverId] : state.callbacks) {
            if (receiverId == id)
                receivers.push_back(receiver);
        }
    }
    for (SteamCallbackBase* receiver : receivers) {
        bool registered = false;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            registered = std::any_of(state.callbacks.begin(), state.callbacks.end(),
                                     [&](auto const& entry) { return entry.first == receiver; });
        }
        if (registered)
            std::visit([&](auto const& data) { receiver->Run(id, &data); }, callback);
    }
}

ISteamClient gClient;
ISteamUser gUser;
ISteamUtils gUtils;
ISteamUserStats gUserStats;
ISteamController gController;
ISteamFriends gFriends;
ISteamMatchmakingServers gMatchmakingServers;
ISteamNetworking gNetworking;
ISteamGameServer gGameServer;

// Runs `body` under the lock while the game server runs; `refused` otherwise.
template <class Result, class Body> Result WhileServing(Result refused, Body body)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.turnedOn || !state.serving)
        return refused;
    return body(state);
}

std::string TextOf(char const* text)
{
    return text != nullptr ? text : "";
}

} // namespace

void SteamStandIn::TurnOn(SteamStandInSettings const& settings)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.turnedOn = true;
    state.settings = settings;
    UpdateRemoteStorage(state);
}

void SteamStandIn::TurnOff()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.turnedOn = false;
    state.running = false;
    state.settings = SteamStandInSettings();
    state.warningHook = nullptr;
    state.pending.clear();
    state.serverLists.clear();
    state.rulesQueries.clear();
    StopServing(state);
    state.tickets.clear();
    state.statsReceived = false;
    state.achievementsChanged = false;
    state.stats.clear();
    state.achievements.clear();
    state.record = SteamStandInRecord();
    state.actingUser = 0;
    ClearPeerToPeer(state);
    UpdateRemoteStorage(state);
}

SteamId SteamStandIn::ActAs(SteamId user)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    SteamId const previous = state.actingUser;
    state.actingUser = user;
    return previous;
}

bool SteamStandIn::IsTurnedOn()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.turnedOn;
}

SteamStandInSettings SteamStandIn::GetSettings()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.settings;
}

void SteamStandIn::SetAction(std::string const& name, bool pressed, float x, float y)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    for (SteamStandInAction& action : state.settings.controller.actions) {
        if (action.name == name) {
            action.state = pressed;
            action.x = x;
            action.y = y;
        }
    }
}

void SteamStandIn::SetControllerConnected(bool connected)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.settings.controller.connected = connected;
}

void SteamStandIn::PostPersonaStateChange(SteamId user, int changeFlags)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.running)
        state.pending.push_back(SteamPersonaStateChange{user, changeFlags});
}

void SteamStandIn::Warn(int severity, char const* text)
{
    SteamWarningHook const hook =
        WhileRunning<SteamWarningHook>(nullptr, [](StandInState& state) { return state.warningHook; });
    if (hook != nullptr)
        hook(severity, text);
}

SteamStandInRecord SteamStandIn::GetRecord()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.record;
}

int32_t SteamStandIn::GetStat(std::string const& name)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    auto const found = state.stats.find(name);
    return found != state.stats.end() ? found->second : 0;
}

bool SteamStandIn::IsAchieved(std::string const& name)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.achievements.count(name) != 0;
}

bool SteamAPI_Init()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.running = state.turnedOn;
    UpdateRemoteStorage(state);
    return state.running;
}

void SteamAPI_Shutdown()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.running = false;
    state.warningHook = nullptr;
    state.pending.clear();
    state.serverLists.clear();
    state.rulesQueries.clear();
    ClearPeerToPeer(state);
    UpdateRemoteStorage(state);
}

bool SteamAPI_IsRunning()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.running;
}

void SteamAPI_RunCallbacks()
{
    StandInState& state = State();
    std::vector<PendingCallback> pending;
    std::vector<ServerListRequest> completed;
    std::vector<RulesQuery> rulesQueries;
    std::vector<PendingP2P> p2pPending;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (!state.running)
            return;
        pending.swap(state.pending);
        p2pPending.swap(state.p2pPending);
        completed = state.serverLists;
        rulesQueries = state.rulesQueries;
    }
    for (PendingCallback const& callback : pending)
        Deliver(state, CallbackIdOf(callback), callback);
    // A peer-to-peer callback goes to the receivers registered for its user,
    // each run while the client acts for that user.
    for (PendingP2P const& callback : p2pPending) {
        int const id =
            callback.data.index() == 0 ? kSteamCallbackP2PSessionRequest : kSteamCallbackP2PSessionConnectFail;
        std::vector<SteamCallbackBase*> receivers;
        {
            std::lock_guard<std::mutex> guard(state.mutex);
            for (auto const& [receiver, receiverId] : state.callbacks) {
                auto const user = state.registeredFor.find(receiver);
                if (receiverId == id && user != state.registeredFor.end() && user->second == callback.user)
                    receivers.push_back(receiver);
            }
        }
        for (SteamCallbackBase* receiver : receivers) {
            bool registered = false;
            SteamId previous = 0;
            {
                std::lock_guard<std::mutex> guard(state.mutex);
                registered = state.registeredFor.count(receiver) != 0;
                previous = state.actingUser;
                state.actingUser = callback.user;
            }
            if (registered)
                std::visit([&](auto const& data) { receiver->Run(id, &data); }, callback.data);
            std::lock_guard<std::mutex> guard(state.mutex);
            state.actingUser = previous;
        }
    }
    // A LAN request completes at once with an empty list; the other lists
    // report their canned servers once. A response released meanwhile hears
    // nothing more.
    auto const requestPending = [&](ServerListRequestHandle handle) {
        return WhileRunning<bool>(false, [&](StandInState& current) {
            return std::any_of(current.serverLists.begin(), current.serverLists.end(),
                               [&](ServerListRequest const& entry) { return entry.handle == handle; });
        });
    };
    for (ServerListRequest const& request : completed) {
        if (request.reported)
            continue;
        if (request.listsServers) {
            for (size_t index = 0; index < request.servers.size(); ++index) {
                if (requestPending(request.handle))
                    request.response->ServerResponded(request.handle, static_cast<int>(index));
            }
            WhileRunning<int>(0, [&](StandInState& current) {
                for (ServerListRequest& entry : current.serverLists) {
                    if (entry.handle == request.handle)
                        entry.reported = true;
                }
                return 0;
            });
        }
        if (requestPending(request.handle))
            request.response->RefreshComplete(request.handle, request.servers.empty() ? 1 : 0);
    }
    auto const queryPending = [&](ServerQueryHandle handle) {
        return WhileRunning<bool>(false, [&](StandInState& current) {
            return std::any_of(current.rulesQueries.begin(), current.rulesQueries.end(),
                               [&](RulesQuery const& entry) { return entry.handle == handle; });
        });
    };
    auto const endQuery = [&](ServerQueryHandle handle) {
        return WhileRunning<bool>(false, [&](StandInState& current) {
            return std::erase_if(current.rulesQueries,
                                 [&](RulesQuery const& entry) { return entry.handle == handle; }) != 0;
        });
    };
    // A query cancelled by one of its own answers hears nothing more.
    for (RulesQuery const& query : rulesQueries) {
        if (!query.server.answersRules) {
            if (endQuery(query.handle))
                query.response->RulesFailedToRespond();
            continue;
        }
        for (auto const& [key, value] : query.server.rules) {
            if (queryPending(query.handle))
                query.response->RulesResponded(key.c_str(), value.c_str());
        }
        if (endQuery(query.handle))
            query.response->RulesRefreshComplete();
    }
}

void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callbackId)
{
    if (callback == nullptr)
        return;
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    state.registeredFor[callback] = ActingUserOf(state);
    for (auto& entry : state.callbacks) {
        if (entry.first == callback) {
            entry.second = callbackId;
            return;
        }
    }
    state.callbacks.emplace_back(callback, callbackId);
}

void SteamAPI_UnregisterCallback(SteamCallbackBase* callback)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    std::erase_if(state.callbacks, [&](auto const& entry) { return entry.first == callback; });
    state.registeredFor.erase(callback);
}

ISteamClient* SteamClient()
{
    return WhenRunning(gClient);
}

ISteamUser* SteamUser()
{
    return WhenRunning(gUser);
}

ISteamUtils* SteamUtils()
{
    return WhenRunning(gUtils);
}

ISteamUserStats* SteamUserStats()
{
    return WhenRunning(gUserStats);
}

ISteamController* SteamController()
{
    return WhenRunning(gController);
}

ISteamFriends* SteamFriends()
{
    return WhenRunning(gFriends);
}

ISteamMatchmakingServers* SteamMatchmakingServers()
{
    return WhenRunning(gMatchmakingServers);
}

ISteamNetworking* SteamNetworking()
{
    return WhenRunning(gNetworking);
}

ISteamRemoteStorage* SteamRemoteStorage()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.running || state.settings.remoteStorageFolder.empty())
        return nullptr;
    return &state.remoteStorage;
}

void ISteamClient::SetWarningMessageHook(SteamWarningHook hook)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        state.warningHook = hook;
        return 0;
    });
}

bool ISteamUser::BLoggedOn()
{
    return WhileRunning<bool>(false, [](StandInState& state) { return state.settings.loggedOn; });
}

SteamId ISteamUser::GetSteamID()
{
    return WhileRunning<SteamId>(0, [](StandInState& state) { return ActingUserOf(state); });
}

uint32_t ISteamUtils::GetAppID()
{
    return WhileRunning<uint32_t>(0, [](StandInState& state) { return state.settings.appId; });
}

bool ISteamUtils::GetImageSize(int image, uint32_t* width, uint32_t* height)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        auto const& friends = state.settings.friends;
        if (image < 1 || static_cast<size_t>(image) > friends.size() || !HasAvatar(friends[image - 1]) ||
            width == nullptr || height == nullptr)
            return false;
        *width = friends[image - 1].avatarWidth;
        *height = friends[image - 1].avatarHeight;
        return true;
    });
}

bool ISteamUtils::GetImageRGBA(int image, uint8_t* rgba, int size)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        auto const& friends = state.settings.friends;
        if (image < 1 || static_cast<size_t>(image) > friends.size() || !HasAvatar(friends[image - 1]) ||
            rgba == nullptr || size < 0)
            return false;
        std::vector<uint8_t> const& pixels = friends[image - 1].avatarRGBA;
        if (static_cast<size_t>(size) < pixels.size())
            return false;
        std::memcpy(rgba, pixels.data(), pixels.size());
        return true;
    });
}

bool ISteamUtils::ShowGamepadTextInput(int inputMode, int lineMode, char const* description, uint32_t maxCharacters,
                                       char const* existingText)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        state.record.gamepadInputMode = inputMode;
        state.record.gamepadLineMode = lineMode;
        state.record.gamepadDescription = description != nullptr ? description : "";
        state.record.gamepadMaxCharacters = maxCharacters;
        state.record.gamepadExistingText = existingText != nullptr ? existingText : "";
        return true;
    });
}

bool ISteamUtils::GetEnteredGamepadTextInput(char* text, uint32_t size)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        std::string const& entered = state.settings.gamepadText;
        if (entered.empty() || text == nullptr || entered.size() >= size)
            return false;
        std::memcpy(text, entered.c_str(), entered.size() + 1);
        return true;
    });
}

bool ISteamUserStats::RequestCurrentStats()
{
    return WhileRunning<bool>(false, [](StandInState& state) {
        state.statsReceived = state.settings.statsResult == kSteamResultOK;
        state.pending.push_back(
            SteamUserStatsReceived{GameIdOf(state.settings), state.settings.statsResult, state.settings.userId});
        return true;
    });
}

bool ISteamUserStats::SetAchievement(char const* name)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (!state.statsReceived || name == nullptr || *name == '\0')
            return false;
        state.achievementsChanged |= state.achievements.insert(name).second;
        return true;
    });
}

bool ISteamUserStats::GetAchievement(char const* name, bool* achieved)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (!state.statsReceived || name == nullptr || achieved == nullptr)
            return false;
        *achieved = state.achievements.count(name) != 0;
        return true;
    });
}

bool ISteamUserStats::ResetAllStats(bool achievementsToo)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (!state.statsReceived)
            return false;
        state.stats.clear();
        if (achievementsToo)
            state.achievements.clear();
        return true;
    });
}

bool ISteamUserStats::SetStat(char const* name, int32_t value)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (!state.statsReceived || name == nullptr || *name == '\0')
            return false;
        state.stats[name] = value;
        return true;
    });
}

bool ISteamUserStats::GetStat(char const* name, int32_t* value)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (!state.statsReceived || name == nullptr || value == nullptr)
            return false;
        auto const found = state.stats.find(name);
        if (found == state.stats.end())
            return false;
        *value = found->second;
        return true;
    });
}

bool ISteamUserStats::StoreStats()
{
    return WhileRunning<bool>(false, [](StandInState& state) {
        if (!state.statsReceived)
            return false;
        uint64_t const gameId = GameIdOf(state.settings);
        state.pending.push_back(SteamUserStatsStored{gameId, kSteamResultOK});
        if (state.achievementsChanged)
            state.pending.push_back(SteamUserAchievementStored{gameId, {}});
        state.achievementsChanged = false;
        return true;
    });
}

bool ISteamController::Init()
{
    return WhileRunning<bool>(false, [](StandInState& state) {
        ++state.record.controllerInits;
        return true;
    });
}

bool ISteamController::Shutdown()
{
    return WhileRunning<bool>(false, [](StandInState& state) {
        ++state.record.controllerShutdowns;
        return true;
    });
}

int ISteamController::GetConnectedControllers(ControllerHandle* handles)
{
    return WhileRunning<int>(0, [&](StandInState& state) {
        if (!state.settings.controller.connected)
            return 0;
        if (handles != nullptr)
            handles[0] = 1;
        return 1;
    });
}

ControllerActionSetHandle ISteamController::GetActionSetHandle(char const* name)
{
    return WhileRunning<ControllerActionSetHandle>(0, [&](StandInState& state) -> ControllerActionSetHandle {
        auto const& sets = state.settings.controller.actionSets;
        for (size_t i = 0; i < sets.size(); ++i) {
            if (NameIs(sets[i], name))
                return i + 1;
        }
        return 0;
    });
}

void ISteamController::ActivateActionSet(ControllerHandle controller, ControllerActionSetHandle set)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        if (controller == 1 && state.settings.controller.connected)
            state.record.activeActionSet = set;
        return 0;
    });
}

ControllerDigitalActionHandle ISteamController::GetDigitalActionHandle(char const* name)
{
    return WhileRunning<uint64_t>(0, [&](StandInState& state) { return ActionHandle(state, name, false); });
}

ControllerAnalogActionHandle ISteamController::GetAnalogActionHandle(char const* name)
{
    return WhileRunning<uint64_t>(0, [&](StandInState& state) { return ActionHandle(state, name, true); });
}

SteamControllerDigitalData ISteamController::GetDigitalActionData(ControllerHandle controller,
                                                                  ControllerDigitalActionHandle action)
{
    return WhileRunning<SteamControllerDigitalData>({}, [&](StandInState& state) {
        SteamStandInAction const* found = ActionOf(state, controller, action, false);
        return found != nullptr ? SteamControllerDigitalData{found->state, true} : SteamControllerDigitalData{};
    });
}

SteamControllerAnalogData ISteamController::GetAnalogActionData(ControllerHandle controller,
                                                                ControllerAnalogActionHandle action)
{
    return WhileRunning<SteamControllerAnalogData>({}, [&](StandInState& state) {
        SteamStandInAction const* found = ActionOf(state, controller, action, true);
        // Mode 3: the stand-in's sticks are joysticks.
        return found != nullptr ? SteamControllerAnalogData{3, found->x, found->y, true} : SteamControllerAnalogData{};
    });
}

int ISteamController::GetDigitalActionOrigins(ControllerHandle controller, ControllerActionSetHandle set,
                                              ControllerDigitalActionHandle action, int32_t* origins)
{
    return WhileRunning<int>(
        0, [&](StandInState& state) { return OriginsOf(state, controller, set, action, false, origins); });
}

int ISteamController::GetAnalogActionOrigins(ControllerHandle controller, ControllerActionSetHandle set,
                                             ControllerAnalogActionHandle action, int32_t* origins)
{
    return WhileRunning<int>(
        0, [&](StandInState& state) { return OriginsOf(state, controller, set, action, true, origins); });
}

bool ISteamController::ShowBindingPanel(ControllerHandle controller)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        if (controller != 1 || !state.settings.controller.connected)
            return false;
        ++state.record.bindingPanelShown;
        return true;
    });
}

int ISteamFriends::GetFriendCount(int flags)
{
    return WhileRunning<int>(0, [&](StandInState& state) {
        if ((flags & kSteamFriendFlagImmediate) == 0)
            return 0;
        return static_cast<int>(std::min<size_t>(state.settings.friends.size(), INT32_MAX));
    });
}

SteamId ISteamFriends::GetFriendByIndex(int index, int flags)
{
    return WhileRunning<SteamId>(0, [&](StandInState& state) -> SteamId {
        auto const& friends = state.settings.friends;
        if ((flags & kSteamFriendFlagImmediate) == 0 || index < 0 || static_cast<size_t>(index) >= friends.size())
            return 0;
        return friends[static_cast<size_t>(index)].id;
    });
}

char const* ISteamFriends::GetFriendPersonaName(SteamId user)
{
    return WhileRunning<char const*>("", [&](StandInState& state) {
        SteamStandInFriend const* entry = FindFriend(state, user);
        return entry != nullptr ? entry->personaName.c_str() : "";
    });
}

int ISteamFriends::GetFriendPersonaState(SteamId user)
{
    return WhileRunning<int>(0, [&](StandInState& state) {
        SteamStandInFriend const* entry = FindFriend(state, user);
        return entry != nullptr ? entry->personaState : 0;
    });
}

bool ISteamFriends::GetFriendGamePlayed(SteamId user, SteamFriendGameInfo* game)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        SteamStandInFriend const* entry = FindFriend(state, user);
        if (entry == nullptr || entry->gameId == 0 || game == nullptr)
            return false;
        *game = SteamFriendGameInfo{entry->gameId, entry->gameIP, entry->gamePort, 0};
        return true;
    });
}

int ISteamFriends::GetSmallFriendAvatar(SteamId user)
{
    return WhileRunning<int>(0, [&](StandInState& state) {
        auto const& friends = state.settings.friends;
        for (size_t i = 0; i < friends.size(); ++i) {
            if (friends[i].id == user)
                return HasAvatar(friends[i]) ? static_cast<int>(i + 1) : 0;
        }
        return 0;
    });
}

void ISteamFriends::ActivateGameOverlay(char const* dialog)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        state.record.overlayDialog = dialog != nullptr ? dialog : "";
        return 0;
    });
}

ServerListRequestHandle ISteamMatchmakingServers::RequestLANServerList(uint32_t,
                                                                       ISteamMatchmakingServerListResponse* response)
{
    return WhileRunning<ServerListRequestHandle>(0, [&](StandInState& state) -> ServerListRequestHandle {
        if (response == nullptr)
            return 0;
        ++state.record.serverListRequests;
        state.serverLists.push_back({++state.lastServerList, response, false, false, {}});
        return state.lastServerList;
    });
}

namespace {

ServerListRequestHandle RequestServerList(uint32_t appId, MatchMakingKeyValuePair const* filters, uint32_t filterCount,
                                          ISteamMatchmakingServerListResponse* response, int kind)
{
    return WhileRunning<ServerListRequestHandle>(0, [&](StandInState& state) -> ServerListRequestHandle {
        if (response == nullptr || (filters == nullptr && filterCount > 0))
            return 0;
        std::vector<std::pair<std::string, std::string>> given;
        for (uint32_t index = 0; index < filterCount; ++index) {
            MatchMakingKeyValuePair const& pair = filters[index];
            given.emplace_back(std::string(pair.key, strnlen(pair.key, sizeof(pair.key))),
                               std::string(pair.value, strnlen(pair.value, sizeof(pair.value))));
        }
        state.record.serverListFilters.push_back(std::move(given));
        state.record.serverListKinds.push_back(kind);
        ServerListRequest request{++state.lastServerList, response, true, false, {}};
        // Every canned server is reported, whatever its application, so the
        // game's own checks can be seen at work.
        (void)appId;
        for (SteamStandInServer const& server : state.settings.servers)
            request.servers.push_back(server.details);
        state.serverLists.push_back(std::move(request));
        return state.lastServerList;
    });
}

} // namespace

ServerListRequestHandle ISteamMatchmakingServers::RequestInternetServerList(uint32_t appId,
                                                                            MatchMakingKeyValuePair const* filters,
                                                                            uint32_t filterCount,
                                                                            ISteamMatchmakingServerListResponse* response)
{
    return RequestServerList(appId, filters, filterCount, response, 0);
}

ServerListRequestHandle ISteamMatchmakingServers::RequestFriendsServerList(uint32_t appId,
                                                                           MatchMakingKeyValuePair const* filters,
                                                                           uint32_t filterCount,
                                                                           ISteamMatchmakingServerListResponse* response)
{
    return RequestServerList(appId, filters, filterCount, response, 1);
}

ServerListRequestHandle ISteamMatchmakingServers::RequestHistoryServerList(uint32_t appId,
                                                                           MatchMakingKeyValuePair const* filters,
                                                                           uint32_t filterCount,
                                                                           ISteamMatchmakingServerListResponse* response)
{
    return RequestServerList(appId, filters, filterCount, response, 2);
}

SteamServerDetails const* ISteamMatchmakingServers::GetServerDetails(ServerListRequestHandle request, int server)
{
    return WhileRunning<SteamServerDetails const*>(nullptr, [&](StandInState& state) -> SteamServerDetails const* {
        for (ServerListRequest const& entry : state.serverLists) {
            if (entry.handle == request && server >= 0 && static_cast<size_t>(server) < entry.servers.size())
                return &entry.servers[static_cast<size_t>(server)];
        }
        return nullptr;
    });
}

int ISteamMatchmakingServers::GetServerCount(ServerListRequestHandle request)
{
    return WhileRunning<int>(0, [&](StandInState& state) {
        for (ServerListRequest const& entry : state.serverLists) {
            if (entry.handle == request)
                return static_cast<int>(entry.servers.size());
        }
        return 0;
    });
}

ServerQueryHandle ISteamMatchmakingServers::ServerRules(uint32_t ip, uint16_t queryPort,
                                                        ISteamMatchmakingRulesResponse* response)
{
    return WhileRunning<ServerQueryHandle>(-1, [&](StandInState& state) -> ServerQueryHandle {
        if (response == nullptr)
            return -1;
        ++state.record.rulesQueries;
        // A server nobody lists never answers.
        SteamStandInServer server;
        server.answersRules = false;
        for (SteamStandInServer const& known : state.settings.servers) {
            if (known.details.ip == ip && known.details.queryPort == queryPort)
                server = known;
        }
        state.lastRulesQuery = state.lastRulesQuery < 0 ? 1 : state.lastRulesQuery + 1;
        state.rulesQueries.push_back({state.lastRulesQuery, response, std::move(server)});
        return state.lastRulesQuery;
    });
}

void ISteamMatchmakingServers::CancelServerQuery(ServerQueryHandle query)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        auto const removed =
            std::erase_if(state.rulesQueries, [&](RulesQuery const& entry) { return entry.handle == query; });
        state.record.rulesQueriesCancelled += static_cast<int>(removed);
        return 0;
    });
}

void ISteamMatchmakingServers::ReleaseRequest(ServerListRequestHandle request)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        auto const removed =
            std::erase_if(state.serverLists, [&](ServerListRequest const& entry) { return entry.handle == request; });
        state.record.serverListReleases += static_cast<int>(removed);
        return 0;
    });
}

bool ISteamNetworking::SendP2PPacket(SteamId remote, void const* data, uint32_t size, int, int channel)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        SteamId const me = ActingUserOf(state);
        if (remote == 0 || (data == nullptr && size > 0) || channel < 0)
            return false;
        if (!IsLocalUser(state, remote)) {
            if (state.failuresReported.insert({me, remote}).second)
                state.p2pPending.push_back(
                    {me, SteamP2PSessionConnectFail{remote, kSteamP2PSessionErrorNotRunningApp}});
            return true;
        }
        auto const* bytes = static_cast<uint8_t const*>(data);
        state.p2pPackets.push_back({me, remote, channel, std::vector<uint8_t>(bytes, bytes + size)});
        // Sending to a user opens the session from this side.
        state.sessions.insert({me, remote});
        if (state.sessions.count({remote, me}) == 0 && state.sessionRequests.insert({remote, me}).second)
            state.p2pPending.push_back({remote, SteamP2PSessionRequest{me}});
        return true;
    });
}

bool ISteamNetworking::IsP2PPacketAvailable(uint32_t* size, int channel)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        auto const found = FindP2PPacket(state, channel);
        if (found == state.p2pPackets.end())
            return false;
        if (size != nullptr)
            *size = static_cast<uint32_t>(found->bytes.size());
        return true;
    });
}

bool ISteamNetworking::ReadP2PPacket(void* data, uint32_t capacity, uint32_t* size, SteamId* remote, int channel)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        auto const found = FindP2PPacket(state, channel);
        if (found == state.p2pPackets.end() || (data == nullptr && capacity > 0))
            return false;
        uint32_t const stored = std::min<uint32_t>(capacity, static_cast<uint32_t>(found->bytes.size()));
        std::copy_n(found->bytes.begin(), stored, static_cast<uint8_t*>(data));
        if (size != nullptr)
            *size = stored;
        if (remote != nullptr)
            *remote = found->from;
        state.p2pPackets.erase(found);
        return true;
    });
}

bool ISteamNetworking::AcceptP2PSessionWithUser(SteamId remote)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        SteamId const me = ActingUserOf(state);
        bool const asked = state.sessionRequests.erase({me, remote}) != 0;
        if (!asked && state.sessions.count({me, remote}) == 0)
            return false;
        state.sessions.insert({me, remote});
        return true;
    });
}

bool ISteamNetworking::CloseP2PSessionWithUser(SteamId remote)
{
    return WhileRunning<bool>(false, [&](StandInState& state) {
        SteamId const me = ActingUserOf(state);
        std::erase_if(state.p2pPackets,
                      [&](P2PPacket const& packet) { return packet.to == me && packet.from == remote; });
        state.sessionRequests.erase({me, remote});
        return state.sessions.erase({me, remote}) != 0;
    });
}

uint32_t ISteamUser::GetAuthSessionTicket(void* ticket, int capacity, uint32_t* size)
{
    return WhileRunning<uint32_t>(0, [&](StandInState& state) -> uint32_t {
        if (size != nullptr)
            *size = 0;
        if (!state.settings.ticketsAvailable || ticket == nullptr || capacity < static_cast<int>(kTicketSize))
            return 0;
        uint32_t const handle = ++state.lastTicket;
        auto* bytes = static_cast<uint8_t*>(ticket);
        std::memcpy(bytes, kTicketMark, sizeof(kTicketMark));
        SteamId const user = ActingUserOf(state);
        std::memcpy(bytes + 4, &user, sizeof(user));
        std::memcpy(bytes + 12, &handle, sizeof(handle));
        if (size != nullptr)
            *size = kTicketSize;
        state.tickets.insert(handle);
        ++state.record.ticketsIssued;
        return handle;
    });
}

void ISteamUser::CancelAuthTicket(uint32_t ticket)
{
    WhileRunning<int>(0, [&](StandInState& state) {
        state.record.ticketsCancelled += static_cast<int>(state.tickets.erase(ticket));
        return 0;
    });
}

bool SteamGameServer_Init(uint32_t, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort, int serverMode,
                          char const* version)
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    ++state.record.gameServerInits;
    state.record.gameServerSteamPort = steamPort;
    state.record.gameServerGamePort = gamePort;
    state.record.gameServerQueryPort = queryPort;
    state.record.gameServerMode = serverMode;
    state.record.gameServerVersion = TextOf(version);
    state.serving = state.turnedOn && state.settings.gameServerStarts;
    return state.serving;
}

void SteamGameServer_Shutdown()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (state.serving)
        ++state.record.gameServerShutdowns;
    StopServing(state);
}

void SteamGameServer_RunCallbacks()
{
    StandInState& state = State();
    std::vector<PendingServerCallback> pending;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        if (!state.turnedOn || !state.serving)
            return;
        ++state.record.gameServerDispatches;
        pending.swap(state.serverPending);
    }
    for (PendingServerCallback const& callback : pending)
        Deliver(state, ServerCallbackIdOf(callback), callback);
}

ISteamGameServer* SteamGameServer()
{
    return WhileServing<ISteamGameServer*>(nullptr, [](StandInState&) { return &gGameServer; });
}

void ISteamGameServer::SetModDir(char const* folder)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.modDir = TextOf(folder), 0; });
}

void ISteamGameServer::SetProduct(char const* product)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.product = TextOf(product), 0; });
}

void ISteamGameServer::SetGameDescription(char const* description)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.gameDescription = TextOf(description), 0; });
}

void ISteamGameServer::SetServerName(char const* name)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.serverName = TextOf(name), 0; });
}

void ISteamGameServer::LogOnAnonymous()
{
    WhileServing<int>(0, [&](StandInState& state) {
        ++state.record.logOns;
        state.serverLoggedOn = state.settings.gameServerLogsOn;
        if (state.serverLoggedOn)
            state.serverPending.emplace_back(SteamServersConnected{});
        else
            state.serverPending.emplace_back(SteamServerConnectFailure{state.settings.gameServerLogOnFailure, false});
        return 0;
    });
}

void ISteamGameServer::LogOff()
{
    WhileServing<int>(0, [&](StandInState& state) {
        ++state.record.logOffs;
        if (state.serverLoggedOn)
            state.serverPending.emplace_back(SteamServersDisconnected{kSteamResultOK});
        state.serverLoggedOn = false;
        return 0;
    });
}

bool ISteamGameServer::BLoggedOn()
{
    return WhileServing<bool>(false, [&](StandInState& state) { return state.serverLoggedOn; });
}

uint32_t ISteamGameServer::GetPublicIP()
{
    return WhileServing<uint32_t>(0, [&](StandInState& state) {
        return state.serverLoggedOn ? state.settings.gameServerPublicIP : 0u;
    });
}

void ISteamGameServer::EnableHeartbeats(bool on)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.heartbeats = on, 0; });
}

void ISteamGameServer::SetMaxPlayerCount(int players)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.maxPlayerCount = players, 0; });
}

void ISteamGameServer::SetPasswordProtected(bool protectedByPassword)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.passwordProtected = protectedByPassword, 0; });
}

void ISteamGameServer::SetMapName(char const* map)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.mapName = TextOf(map), 0; });
}

void ISteamGameServer::SetGameData(char const* data)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.gameData = TextOf(data), 0; });
}

void ISteamGameServer::SetGameTags(char const* tags)
{
    WhileServing<int>(0, [&](StandInState& state) { return state.record.gameTags = TextOf(tags), 0; });
}

void ISteamGameServer::ClearAllKeyValues()
{
    WhileServing<int>(0, [&](StandInState& state) {
        ++state.record.keyValueClears;
        state.record.keyValues.clear();
        return 0;
    });
}

void ISteamGameServer::SetKeyValue(char const* key, char const* value)
{
    WhileServing<int>(0, [&](StandInState& state) {
        state.record.keyValues.emplace_back(TextOf(key), TextOf(value));
        return 0;
    });
}

int ISteamGameServer::BeginAuthSession(void const* ticket, int size, SteamId user)
{
    return WhileServing<int>(kSteamBeginAuthInvalidTicket, [&](StandInState& state) {
        // A ticket proves only the user who fetched it.
        SteamId issuer = 0;
        auto const* bytes = static_cast<uint8_t const*>(ticket);
        if (ticket == nullptr || size != static_cast<int>(kTicketSize) ||
            std::memcmp(bytes, kTicketMark, sizeof(kTicketMark)) != 0)
            return kSteamBeginAuthInvalidTicket;
        std::memcpy(&issuer, bytes + 4, sizeof(issuer));
        if (issuer != user)
            return kSteamBeginAuthInvalidTicket;
        if (!state.authSessions.insert(user).second)
            return kSteamBeginAuthDuplicateRequest;
        state.record.authSessionsBegun.push_back(user);
        int32_t response = kSteamAuthResponseOK;
        for (auto const& [listed, answer] : state.settings.authResponses) {
            if (listed == user)
                response = answer;
        }
        state.serverPending.emplace_back(SteamValidateAuthTicketResponse{user, response, user});
        return kSteamBeginAuthOK;
    });
}

void ISteamGameServer::EndAuthSession(SteamId user)
{
    WhileServing<int>(0, [&](StandInState& state) {
        state.authSessions.erase(user);
        state.record.authSessionsEnded.push_back(user);
        return 0;
    });
}

} // namespace GAME
