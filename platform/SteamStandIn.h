#pragma once

#include "platform/SteamAPI.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {

// One friend of the stand-in's user.
struct SteamStandInFriend
{
    SteamId id = 0;
    std::string personaName{}; // UTF-8
    int personaState = 0;
    // The game the friend plays (application id in the low 24 bits); 0 none.
    uint64_t gameId = 0;
    uint32_t gameIP = 0; // host byte order
    uint16_t gamePort = 0;
    // The small avatar, R, G, B, A a pixel; none when empty.
    uint32_t avatarWidth = 0;
    uint32_t avatarHeight = 0;
    std::vector<uint8_t> avatarRGBA{};
};

// A server the stand-in's internet lists report, with the rules it answers.
struct SteamStandInServer
{
    SteamServerDetails details{};
    std::vector<std::pair<std::string, std::string>> rules{};
    // False: the rules query fails.
    bool answersRules = true;
};

// One action of the stand-in's controller, found by its name.
struct SteamStandInAction
{
    std::string name{};
    bool analog = false;
    bool state = false; // digital: held down
    float x = 0.0f;     // analog
    float y = 0.0f;
    std::vector<int32_t> origins{}; // at most 8 are reported
};

struct SteamStandInController
{
    bool connected = false;
    std::vector<std::string> actionSets{};
    std::vector<SteamStandInAction> actions{};
};

// What the stand-in Steam client provides once turned on. Each of the
// client's services takes its settings from here.
struct SteamStandInSettings
{
    // The folder that holds the user's remote storage; empty means the game
    // has no remote storage. Created when missing.
    std::string remoteStorageFolder{};
    int32_t remoteStorageQuota = 256 * 1024 * 1024;

    SteamId userId = 76561197960287930ull;
    bool loggedOn = true;
    uint32_t appId = 1;
    // The result code the statistics request is answered with.
    int32_t statsResult = kSteamResultOK;
    // What the user typed into the gamepad text input; none when empty.
    std::string gamepadText{};
    SteamStandInController controller{};
    std::vector<SteamStandInFriend> friends{};
    // Further users signed in on this machine, whom peer-to-peer packets
    // reach like the user (see SteamStandIn::ActAs).
    std::vector<SteamId> otherLocalUsers{};
    // The game server: whether it starts and logs on (else callback 102 with
    // the result), its public address (host byte order).
    bool gameServerStarts = true;
    bool gameServerLogsOn = true;
    int32_t gameServerLogOnFailure = 3;
    uint32_t gameServerPublicIP = 0x7f000001u;
    // How a ticket validation is answered, by user (OK when not listed).
    std::vector<std::pair<SteamId, int32_t>> authResponses{};
    // False: user tickets cannot be made.
    bool ticketsAvailable = true;
    // What every internet, friends' and history list reports, in order.
    std::vector<SteamStandInServer> servers{};
};

// What the game asked of the stand-in, for tests.
struct SteamStandInRecord
{
    ControllerActionSetHandle activeActionSet = 0;
    int bindingPanelShown = 0;
    int controllerInits = 0;
    int controllerShutdowns = 0;
    int gamepadInputMode = -1;
    int gamepadLineMode = -1;
    std::string gamepadDescription;
    uint32_t gamepadMaxCharacters = 0;
    std::string gamepadExistingText;
    std::string overlayDialog;
    int serverListRequests = 0;
    int serverListReleases = 0;
    // The filters of each internet, friends' or history request, in order,
    // and which list it asked for (0 internet, 1 friends, 2 history).
    std::vector<std::vector<std::pair<std::string, std::string>>> serverListFilters;
    std::vector<int> serverListKinds;
    int rulesQueries = 0;
    int rulesQueriesCancelled = 0;

    // User tickets made and cancelled.
    int ticketsIssued = 0;
    int ticketsCancelled = 0;

    // The game server's start (ports, mode, version) and what it was told.
    int gameServerInits = 0;
    int gameServerShutdowns = 0;
    int gameServerDispatches = 0;
    uint16_t gameServerSteamPort = 0;
    uint16_t gameServerGamePort = 0;
    uint16_t gameServerQueryPort = 0;
    int gameServerMode = -1;
    std::string gameServerVersion;
    std::string modDir;
    std::string product;
    std::string gameDescription;
    std::string serverName;
    int logOns = 0;
    int logOffs = 0;
    bool heartbeats = false;
    int maxPlayerCount = -1;
    bool passwordProtected = false;
    std::string mapName;
    std::string gameData;
    std::string gameTags;
    int keyValueClears = 0;
    std::vector<std::pair<std::string, std::string>> keyValues;
    // Users whose auth sessions began (with a started validation) and ended.
    std::vector<SteamId> authSessionsBegun;
    std::vector<SteamId> authSessionsEnded;
};

// The in-process stand-in for the Steam client, which is not present on this
// platform. It is off unless a host or a test turns it on; the engine then
// reaches it through the usual entry points (SteamAPI.h). The user's
// statistics and achievements live from TurnOn to TurnOff. Main thread only.
class SteamStandIn
{
public:
    // Turns the client on with these settings; a game already connected
    // sees the new settings at once.
    static void TurnOn(SteamStandInSettings const& settings);
    // Turns the client off, disconnecting the game; interfaces held from
    // before then refuse every call. Pending callbacks are dropped and
    // callbacks registered stay registered.
    static void TurnOff();
    static bool IsTurnedOn();
    // The settings in force (defaults while off).
    static SteamStandInSettings GetSettings();

    // Sets a controller action's digital state or analog position.
    static void SetAction(std::string const& name, bool state, float x = 0.0f, float y = 0.0f);
    static void SetControllerConnected(bool connected);
    // Queues a persona-state change for the next SteamAPI_RunCallbacks.
    static void PostPersonaStateChange(SteamId user, int changeFlags);
    // Passes a message to the warning hook the game installed, if any.
    static void Warn(int severity, char const* text);

    // Makes the client act for another local user (0: the settings' user):
    // the user's id is that user's, the peer-to-peer calls send and read as
    // that user, and callbacks
    // registered meanwhile hear that user's peer-to-peer callbacks, which
    // run while the client acts for it. Returns the user acted for before.
    static SteamId ActAs(SteamId user);

    static SteamStandInRecord GetRecord();
    static int32_t GetStat(std::string const& name);
    static bool IsAchieved(std::string const& name);
};

// Acts for a user for the lifetime of the object.
class SteamStandInActingUser
{
public:
    explicit SteamStandInActingUser(SteamId user) : m_previous(SteamStandIn::ActAs(user)) {}
    ~SteamStandInActingUser() { SteamStandIn::ActAs(m_previous); }
    SteamStandInActingUser(SteamStandInActingUser const&) = delete;
    SteamStandInActingUser& operator=(SteamStandInActingUser const&) = delete;

private:
    SteamId m_previous;
};

} // namespace GAME
