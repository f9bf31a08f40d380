#pragma once

#include <cstdint>

namespace GAME {

class ISteamRemoteStorage;

// The entry points and interfaces of the Steam client library that the
// engine calls. On this platform they reach the in-process stand-in
// (SteamStandIn.h): while it is off, SteamAPI_Init fails and every interface
// accessor returns null. Called from the main thread, but for remote storage,
// which any thread may use (the save thread does); an interface held after
// the client stopped refuses every call.

// A Steam user or account id: the account number in the low 32 bits.
using SteamId = uint64_t;
// A controller, action set or action; 0 means none.
using ControllerHandle = uint64_t;
using ControllerActionSetHandle = uint64_t;
using ControllerDigitalActionHandle = uint64_t;
using ControllerAnalogActionHandle = uint64_t;
// A pending server-list request; 0 means none.
using ServerListRequestHandle = uint64_t;
// A running query of one server's rules; -1 means none.
using ServerQueryHandle = int;

// The client's callback numbers the engine listens for.
constexpr int kSteamCallbackUserStatsReceived = 1101;
constexpr int kSteamCallbackUserStatsStored = 1102;
constexpr int kSteamCallbackUserAchievementStored = 1103;
constexpr int kSteamCallbackPersonaStateChange = 304;
// Another user sent this user a peer-to-peer packet while they had no session.
constexpr int kSteamCallbackP2PSessionRequest = 1202;
// A peer-to-peer session to another user could not be made.
constexpr int kSteamCallbackP2PSessionConnectFail = 1203;

// How SendP2PPacket sends: the engine only sends unreliably.
constexpr int kSteamP2PSendUnreliable = 0;
// The session error of a user who cannot be reached (not running the game).
constexpr uint8_t kSteamP2PSessionErrorNotRunningApp = 1;

// The client's result code for success.
constexpr int kSteamResultOK = 1;

// The game server's callbacks: delivered only by SteamGameServer_RunCallbacks.
constexpr int kSteamCallbackServersConnected = 101;
constexpr int kSteamCallbackServerConnectFailure = 102;
constexpr int kSteamCallbackServersDisconnected = 103;
constexpr int kSteamCallbackPolicyResponse = 115;
constexpr int kSteamCallbackValidateAuthTicketResponse = 143;

// BeginAuthSession's answers: 0 the validation started; otherwise why not.
constexpr int kSteamBeginAuthOK = 0;
constexpr int kSteamBeginAuthInvalidTicket = 1;
constexpr int kSteamBeginAuthDuplicateRequest = 2;
// A ticket validation's answer: 0 the user is authorised; otherwise denied.
constexpr int kSteamAuthResponseOK = 0;
constexpr int kSteamAuthResponseDenied = 1;

// Bits of a persona-state change.
constexpr int kSteamPersonaChangeName = 0x1;
constexpr int kSteamPersonaChangeStatus = 0x2;
constexpr int kSteamPersonaChangeComeOnline = 0x4;
constexpr int kSteamPersonaChangeGoneOffline = 0x8;

// Which friends GetFriendCount and GetFriendByIndex walk.
constexpr int kSteamFriendFlagImmediate = 0x4;

constexpr int kSteamMaxControllers = 16;
constexpr int kSteamMaxActionOrigins = 8;

struct SteamUserStatsReceived
{
    uint64_t gameId = 0;
    int32_t result = 0;
    SteamId user = 0;
};

struct SteamUserStatsStored
{
    uint64_t gameId = 0;
    int32_t result = 0;
};

struct SteamUserAchievementStored
{
    uint64_t gameId = 0;
    char achievementName[128] = {};
};

struct SteamPersonaStateChange
{
    SteamId user = 0;
    int32_t changeFlags = 0;
};

struct SteamP2PSessionRequest
{
    SteamId remote = 0;
};

// Nine bytes, as the client lays the record out.
#pragma pack(push, 1)
struct SteamP2PSessionConnectFail
{
    SteamId remote = 0;
    uint8_t error = 0;
};
#pragma pack(pop)
static_assert(sizeof(SteamP2PSessionConnectFail) == 9);

struct SteamServersConnected
{
};

struct SteamServerConnectFailure
{
    int32_t result = 0;
    bool stillRetrying = false;
};

struct SteamServersDisconnected
{
    int32_t result = 0;
};

struct SteamPolicyResponse
{
    uint8_t secure = 0;
};

struct SteamValidateAuthTicketResponse
{
    SteamId user = 0;
    int32_t response = kSteamAuthResponseOK;
    SteamId owner = 0;
};

struct SteamFriendGameInfo
{
    uint64_t gameId = 0;
    // Host byte order; 0 when the friend plays without a server.
    uint32_t gameIP = 0;
    uint16_t gamePort = 0;
    uint16_t queryPort = 0;
};

struct SteamControllerDigitalData
{
    bool state = false;
    bool active = false;
};

struct SteamControllerAnalogData
{
    int32_t mode = 0;
    float x = 0.0f;
    float y = 0.0f;
    bool active = false;
};

// Receives the callbacks of one number; see SteamAPI_RegisterCallback.
class SteamCallbackBase
{
public:
    virtual ~SteamCallbackBase() = default;
    // `data` points to the callback's structure (above) for its number.
    virtual void Run(int callbackId, void const* data) = 0;
};

// Told of a server-list request's progress, inside SteamAPI_RunCallbacks.
class ISteamMatchmakingServerListResponse
{
public:
    virtual ~ISteamMatchmakingServerListResponse() = default;
    virtual void ServerResponded(ServerListRequestHandle request, int server) = 0;
    virtual void ServerFailedToRespond(ServerListRequestHandle request, int server) = 0;
    // `response`: 0 servers responded, 1 the list held none, 2 none responded.
    virtual void RefreshComplete(ServerListRequestHandle request, int response) = 0;
};

// One filter of a server-list request.
struct MatchMakingKeyValuePair
{
    char key[256] = {};
    char value[256] = {};
};

// What the client knows of a listed server.
struct SteamServerDetails
{
    uint32_t appId = 0;
    // Host byte order.
    uint32_t ip = 0;
    uint16_t connectionPort = 0;
    uint16_t queryPort = 0;
    int ping = 0;
    bool password = false;
    int players = 0;
    int maxPlayers = 0;
    SteamId steamId = 0;
    // The client will not refresh this server again.
    bool doNotRefresh = false;
    char name[64] = {};
    char map[32] = {};
};

// Told of one server's rules, inside SteamAPI_RunCallbacks.
class ISteamMatchmakingRulesResponse
{
public:
    virtual ~ISteamMatchmakingRulesResponse() = default;
    virtual void RulesResponded(char const* key, char const* value) = 0;
    virtual void RulesFailedToRespond() = 0;
    virtual void RulesRefreshComplete() = 0;
};

using SteamWarningHook = void (*)(int severity, char const* text);

class ISteamClient
{
public:
    void SetWarningMessageHook(SteamWarningHook hook);
};

class ISteamUser
{
public:
    bool BLoggedOn();
    SteamId GetSteamID();
    // A ticket proving this user to a game server: at most `capacity` bytes
    // go to `ticket`, `size` gets how many. 0 when none could be made.
    uint32_t GetAuthSessionTicket(void* ticket, int capacity, uint32_t* size);
    void CancelAuthTicket(uint32_t ticket);
};

// The game server this process runs, once SteamGameServer_Init succeeded.
class ISteamGameServer
{
public:
    void SetModDir(char const* folder);
    void SetProduct(char const* product);
    void SetGameDescription(char const* description);
    void SetServerName(char const* name);
    // Answered by callback 101, or 102 when Steam cannot be reached.
    void LogOnAnonymous();
    void LogOff();
    bool BLoggedOn();
    // Host byte order; 0 until logged on.
    uint32_t GetPublicIP();
    void EnableHeartbeats(bool on);
    void SetMaxPlayerCount(int players);
    void SetPasswordProtected(bool protectedByPassword);
    void SetMapName(char const* map);
    void SetGameData(char const* data);
    void SetGameTags(char const* tags);
    void ClearAllKeyValues();
    void SetKeyValue(char const* key, char const* value);
    // Starts validating the user's ticket (answered by callback 143); one of
    // the kSteamBeginAuth results.
    int BeginAuthSession(void const* ticket, int size, SteamId user);
    void EndAuthSession(SteamId user);
};

class ISteamUtils
{
public:
    uint32_t GetAppID();
    // Images are numbered from 1; false for an unknown image.
    bool GetImageSize(int image, uint32_t* width, uint32_t* height);
    // Fills `size` bytes (at least width * height * 4) with the image's
    // pixels, R, G, B, A a pixel, row by row.
    bool GetImageRGBA(int image, uint8_t* rgba, int size);
    // inputMode 0 normal, 1 password; lineMode 0 single, 1 multiple lines.
    bool ShowGamepadTextInput(int inputMode, int lineMode, char const* description, uint32_t maxCharacters,
                              char const* existingText);
    // False when nothing was entered or it does not fit with its terminator.
    bool GetEnteredGamepadTextInput(char* text, uint32_t size);
};

class ISteamUserStats
{
public:
    // Answered by callback 1101.
    bool RequestCurrentStats();
    bool SetAchievement(char const* name);
    bool GetAchievement(char const* name, bool* achieved);
    bool ResetAllStats(bool achievementsToo);
    bool SetStat(char const* name, int32_t value);
    bool GetStat(char const* name, int32_t* value);
    // Answered by callback 1102 (and 1103 when achievements changed).
    bool StoreStats();
};

class ISteamController
{
public:
    bool Init();
    bool Shutdown();
    // Fills at most 16 handles; returns how many there are.
    int GetConnectedControllers(ControllerHandle* handles);
    ControllerActionSetHandle GetActionSetHandle(char const* name);
    void ActivateActionSet(ControllerHandle controller, ControllerActionSetHandle set);
    ControllerDigitalActionHandle GetDigitalActionHandle(char const* name);
    ControllerAnalogActionHandle GetAnalogActionHandle(char const* name);
    SteamControllerDigitalData GetDigitalActionData(ControllerHandle controller, ControllerDigitalActionHandle action);
    SteamControllerAnalogData GetAnalogActionData(ControllerHandle controller, ControllerAnalogActionHandle action);
    // Fills at most 8 origins; returns how many.
    int GetDigitalActionOrigins(ControllerHandle controller, ControllerActionSetHandle set,
                                ControllerDigitalActionHandle action, int32_t* origins);
    int GetAnalogActionOrigins(ControllerHandle controller, ControllerActionSetHandle set,
                               ControllerAnalogActionHandle action, int32_t* origins);
    bool ShowBindingPanel(ControllerHandle controller);
};

class ISteamFriends
{
public:
    int GetFriendCount(int flags);
    SteamId GetFriendByIndex(int index, int flags);
    // UTF-8; empty for an unknown user. Valid until the client's settings change.
    char const* GetFriendPersonaName(SteamId user);
    // 0 offline, 1 online, 2 busy, 3 away, 4 snooze, 5 looking to trade, 6 looking to play.
    int GetFriendPersonaState(SteamId user);
    bool GetFriendGamePlayed(SteamId user, SteamFriendGameInfo* game);
    // An image for ISteamUtils, 0 when the user has none.
    int GetSmallFriendAvatar(SteamId user);
    void ActivateGameOverlay(char const* dialog);
};

class ISteamMatchmakingServers
{
public:
    // The response is told inside SteamAPI_RunCallbacks; it must live until
    // the request completes or is released.
    ServerListRequestHandle RequestLANServerList(uint32_t appId, ISteamMatchmakingServerListResponse* response);
    // The internet, friends' and history lists of the application's servers
    // that pass every filter.
    ServerListRequestHandle RequestInternetServerList(uint32_t appId, MatchMakingKeyValuePair const* filters,
                                                      uint32_t filterCount,
                                                      ISteamMatchmakingServerListResponse* response);
    ServerListRequestHandle RequestFriendsServerList(uint32_t appId, MatchMakingKeyValuePair const* filters,
                                                     uint32_t filterCount,
                                                     ISteamMatchmakingServerListResponse* response);
    ServerListRequestHandle RequestHistoryServerList(uint32_t appId, MatchMakingKeyValuePair const* filters,
                                                     uint32_t filterCount,
                                                     ISteamMatchmakingServerListResponse* response);
    // Null for an unknown request or index; valid until the request is released.
    SteamServerDetails const* GetServerDetails(ServerListRequestHandle request, int server);
    int GetServerCount(ServerListRequestHandle request);
    void ReleaseRequest(ServerListRequestHandle request);
    // Asks a server (IPv4 address in host byte order) for its rules; the
    // response must live until it completes or the query is cancelled.
    ServerQueryHandle ServerRules(uint32_t ip, uint16_t queryPort, ISteamMatchmakingRulesResponse* response);
    void CancelServerQuery(ServerQueryHandle query);
};

// Datagrams between users, by channel. A user's first packet to another
// asks the other for a session (callback 1202); that user sees the packets
// once it accepts, or once it sends back. A user who cannot be reached is
// reported once by callback 1203.
class ISteamNetworking
{
public:
    bool SendP2PPacket(SteamId remote, void const* data, uint32_t size, int sendType, int channel);
    // The size of the next packet waiting on the channel, if any.
    bool IsP2PPacketAvailable(uint32_t* size, int channel);
    // Takes the next packet of the channel: at most `capacity` bytes are
    // stored, `size` gets how many, `remote` the sender.
    bool ReadP2PPacket(void* data, uint32_t capacity, uint32_t* size, SteamId* remote, int channel);
    // False unless the user asked for a session or one is open.
    bool AcceptP2PSessionWithUser(SteamId remote);
    bool CloseP2PSessionWithUser(SteamId remote);
};

// Connects to the client; false when it is not running.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
// True between a successful SteamAPI_Init and SteamAPI_Shutdown.
bool SteamAPI_IsRunning();
// Delivers every pending callback, and server-list progress, on the calling
// thread. Nothing is delivered anywhere else.
void SteamAPI_RunCallbacks();
// The callback is called for every callback of that number until it is
// unregistered; registering again moves it to the new number.
void SteamAPI_RegisterCallback(SteamCallbackBase* callback, int callbackId);
void SteamAPI_UnregisterCallback(SteamCallbackBase* callback);

// Starts the game server: `ip` host byte order (0 any), `serverMode` 2 asks
// its players for authentication. False when it could not start.
bool SteamGameServer_Init(uint32_t ip, uint16_t steamPort, uint16_t gamePort, uint16_t queryPort, int serverMode,
                          char const* version);
void SteamGameServer_Shutdown();
// Delivers the game server's pending callbacks on the calling thread.
void SteamGameServer_RunCallbacks();
// Null unless the game server runs.
ISteamGameServer* SteamGameServer();

// Null unless the client is running (and, for remote storage, has it for
// this game).
ISteamClient* SteamClient();
ISteamUser* SteamUser();
ISteamUtils* SteamUtils();
ISteamUserStats* SteamUserStats();
ISteamController* SteamController();
ISteamFriends* SteamFriends();
ISteamMatchmakingServers* SteamMatchmakingServers();
ISteamNetworking* SteamNetworking();
ISteamRemoteStorage* SteamRemoteStorage();

} // namespace GAME
