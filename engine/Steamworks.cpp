/*
 * Wraps the Steam client behind a single object. Initialize starts the client and fetches the
 * statistics and controller interfaces, Update delivers callbacks and drives the controller
 * device, and Shutdown undoes this in an order that keeps the client alive until its handles are
 * given back. The cloud methods ask for the storage interface on each call and keep nothing in the
 * object. The controller methods share the handle array that ControllerIsConnected fills, so that
 * call has to come before input is read or an action set is activated.
 */
#include "engine/Steamworks.h"

#include "core/Log.h"
#include "core/MD5.h"
#include "core/PathUtils.h"
#include "engine/SteamControllerDevice.h"
#include "platform/ISteamRemoteStorage.h"
#include "platform/SystemInfo.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

namespace GAME {

Steamworks* Steamworks::s_instance = nullptr;

// Creation takes no lock, so the first call must be finished before another thread asks for the
// object.
Steamworks* Steamworks::Get()
{
    if (s_instance == nullptr)
        s_instance = new Steamworks();
    return s_instance;
}

// Deleting does not stop the client; Shutdown is a separate step that belongs before this one.
// With no object made, it does nothing.
void Steamworks::Destroy()
{
    delete s_instance;
    s_instance = nullptr;
}

// Registered for the object's whole life, not in Initialize, so starting and stopping the client
// repeatedly does not register the callbacks again.
Steamworks::Steamworks()
{
    SteamAPI_RegisterCallback(&m_statsReceived, kSteamCallbackUserStatsReceived);
    SteamAPI_RegisterCallback(&m_statsStored, kSteamCallbackUserStatsStored);
    SteamAPI_RegisterCallback(&m_achievementStored, kSteamCallbackUserAchievementStored);
}

Steamworks::~Steamworks()
{
    SteamAPI_UnregisterCallback(&m_statsReceived);
    SteamAPI_UnregisterCallback(&m_statsStored);
    SteamAPI_UnregisterCallback(&m_achievementStored);
    // Does nothing after Shutdown, which has already set the request to 0.
    m_serverListResponse.Release();
}

namespace {

void LogSteamWarning(int severity, char const* text)
{
    LogPriority const priority = severity == 0 ? LogPriority(0) : severity == 1 ? LogPriority(2) : LogPriority(1);
    // The text goes through "%s" so that a percent sign in it is not read as a format.
    Log(priority, "%s", text != nullptr ? text : "");
}

} // namespace

void Steamworks::ServerListResponse::RefreshComplete(ServerListRequestHandle request, int)
{
    // A completion for some other request must not release the one held here.
    if (request == m_request)
        Release();
}

// Reached from RefreshComplete, Shutdown and the destructor. Setting the handle to 0 makes
// whichever comes later a no-op, so a request is not released twice.
void Steamworks::ServerListResponse::Release()
{
    if (m_request == 0)
        return;
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
        servers->ReleaseRequest(m_request);
    m_request = 0;
}

bool Steamworks::Initialize()
{
    m_initialized = SteamAPI_Init();
    if (!m_initialized)
        return false;
    if (ISteamUtils* utils = SteamUtils())
        m_gameId = utils->GetAppID() & 0xFFFFFFu;
    if (ISteamClient* client = SteamClient())
        client->SetWarningMessageHook(&LogSteamWarning);
    m_userStats = SteamUserStats();
    // Only starts the request. The answer arrives in OnUserStatsReceived once Update runs the
    // callbacks, and is matched there against the m_gameId set above.
    if (m_userStats != nullptr)
        m_userStats->RequestCurrentStats();
    m_controller = SteamController();
    if (m_controller != nullptr)
        m_controller->Init();
    m_controllerDevice = std::make_unique<SteamControllerDevice>();
    // A request still held from an earlier call is kept, because overwriting its handle would
    // leave nothing to release it with.
    if (m_serverListResponse.m_request == 0) {
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            m_serverListResponse.m_request = servers->RequestLANServerList(GetAppId(), &m_serverListResponse);
    }
    return m_initialized;
}

void Steamworks::Update(int frameTime)
{
    if (m_initialized)
        SteamAPI_RunCallbacks();
    // The device exists only between a successful Initialize and Shutdown, so the pointer is
    // tested apart from m_initialized.
    if (m_controllerDevice != nullptr)
        m_controllerDevice->Update(frameTime);
}

// The device goes first, while the controller interface it works through is still there. The
// interface pointers are cleared after the client has stopped, so later calls take their null
// branches instead of using a dead interface, and the zeroed handles make ControllerSetActionSet
// refuse until a controller is found again.
void Steamworks::Shutdown()
{
    m_initialized = false;
    m_statsAvailable = false;
    m_controllerDevice.reset();
    if (m_controller != nullptr)
        m_controller->Shutdown();
    // The client forgets its requests when it stops; a handle kept would
    // release another client's request later.
    m_serverListResponse.Release();
    SteamAPI_Shutdown();
    m_userStats = nullptr;
    m_controller = nullptr;
    std::fill(std::begin(m_controllers), std::end(m_controllers), 0);
}

// This only ever sets the flag: a failed answer after a good one leaves the statistics available,
// and Shutdown is what clears it.
void Steamworks::OnUserStatsReceived(void const* data)
{
    auto const* received = static_cast<SteamUserStatsReceived const*>(data);
    // A failed request leaves the statistics unreadable; only success makes them available.
    if (received->gameId == m_gameId && received->result == kSteamResultOK)
        m_statsAvailable = true;
}

// No user interface at all counts as offline too.
bool Steamworks::IsInOfflineMode()
{
    ISteamUser* user = SteamUser();
    return user == nullptr || !user->BLoggedOn();
}

uint64_t Steamworks::GetSteamIdAsUInt64()
{
    ISteamUser* user = SteamUser();
    return user != nullptr ? user->GetSteamID() : 0;
}

std::string Steamworks::GetSteamIdAsString()
{
    ISteamUser* user = SteamUser();
    if (user == nullptr)
        return std::string();
    // The largest 64-bit number has 20 digits, so 24 bytes hold it with its terminator.
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, user->GetSteamID());
    return text;
}

std::string Steamworks::GetAnonymousId()
{
    ISteamUser* user = SteamUser();
    if (user == nullptr)
        return std::string();
    uint64_t const id = user->GetSteamID();
    uint8_t bytes[8];
    // Shifting fixes the byte order whatever the host's: 0x0110000100000001 is hashed as 01 00 00
    // 00 01 00 10 01, so the same user gets the same text on every machine.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    return ComputeMD5(bytes, sizeof(bytes)).ToString();
}

uint32_t Steamworks::GetAppId()
{
    ISteamUtils* utils = SteamUtils();
    return utils != nullptr ? utils->GetAppID() : 0;
}

bool Steamworks::InBigPictureMode()
{
    return GetEnvironmentVariable("SteamTenfoot") != nullptr;
}

void Steamworks::AchievementUnlock(std::string const& name)
{
    if (m_userStats == nullptr)
        return;
    // SetAchievement changes only the client's local copy; StoreStats is what sends it on.
    if (m_userStats->SetAchievement(name.c_str()))
        m_userStats->StoreStats();
    else
        Log(LogPriority(1), "Steamworks failed to unlock achievement '%s'", name.c_str());
}

bool Steamworks::AchievementIsUnlocked(std::string const& name)
{
    // Starts as false, so without the client an achievement reads as locked.
    bool achieved = false;
    if (m_userStats != nullptr)
        m_userStats->GetAchievement(name.c_str(), &achieved);
    return achieved;
}

void Steamworks::AchievementReset()
{
    // The argument true extends the reset to achievements; the call clears all statistics as well,
    // not achievements alone.
    if (m_userStats != nullptr)
        m_userStats->ResetAllStats(true);
}

// The value stays in the client's memory until StatsCommit, so several can be set and sent
// together.
void Steamworks::StatsSet(std::string const& name, int value)
{
    if (m_userStats != nullptr)
        m_userStats->SetStat(name.c_str(), value);
}

int Steamworks::StatsGet(std::string const& name)
{
    // A result of 0 can be a stored zero or a missing client; the caller cannot tell them apart.
    int32_t value = 0;
    if (m_userStats != nullptr)
        m_userStats->GetStat(name.c_str(), &value);
    return value;
}

void Steamworks::StatsCommit()
{
    if (m_userStats != nullptr)
        m_userStats->StoreStats();
}

bool Steamworks::CloudFileExists(char const* name)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage != nullptr && storage->FileExists(name);
}

uint32_t Steamworks::CloudGetFileSize(char const* name)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    // A negative size is raised to 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    return storage != nullptr ? static_cast<uint32_t>(std::max(storage->GetFileSize(name), 0)) : 0;
}

int64_t Steamworks::CloudGetFileTime(char const* name)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage != nullptr ? storage->GetFileTimestamp(name) : 0;
}

// Shared by CloudWrite and CloudCopy. For an asynchronous write, true means the client accepted
// the request, not that the write has finished. The blocking call takes a signed length, so
// anything above 2147483647 is refused before the cast could make it negative.
bool Steamworks::CloudStore(ISteamRemoteStorage* storage, char const* name, void const* data, uint32_t length,
                            bool asynchronous)
{
    if (storage == nullptr)
        return false;
    if (asynchronous)
        return storage->FileWriteAsync(name, data, length) != k_uAPICallInvalid;
    return length <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
           storage->FileWrite(name, data, static_cast<int32_t>(length));
}

bool Steamworks::CloudWrite(char const* name, void const* data, uint32_t length, bool asynchronous)
{
    return CloudStore(SteamRemoteStorage(), name, data, length, asynchronous);
}

bool Steamworks::CloudRead(char const* name, void* buffer, uint32_t length)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return false;
    // Only a full read succeeds: asking for 100 bytes of a 60-byte file returns false, though the
    // buffer may already have been written to.
    return storage->FileRead(name, buffer, static_cast<int32_t>(length)) == static_cast<int32_t>(length);
}

// Holds the whole file in memory and writes the destination only after a complete read. A missing
// or empty source returns false.
bool Steamworks::CloudCopy(char const* source, char const* destination, bool asynchronous)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr)
        return false;
    int32_t const size = storage->GetFileSize(source);
    if (size <= 0)
        return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A source that shrank since its size was read would copy a cut file.
    if (storage->FileRead(source, bytes.data(), size) != size)
        return false;
    return CloudStore(storage, destination, bytes.data(), static_cast<uint32_t>(size), asynchronous);
}

bool Steamworks::CloudDelete(char const* name)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage != nullptr && storage->FileDelete(name);
}

bool Steamworks::CloudClear()
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr)
        return false;
    // Names are copied before anything is deleted, since a deletion can shift the indexes:
    // removing file 0 of three would move the next one to 0, and a loop going on to 1 would pass
    // over it.
    std::vector<std::string> names;
    int32_t const count = storage->GetFileCount();
    for (int32_t i = 0; i < count; ++i) {
        if (char const* name = storage->GetFileNameAndSize(i, nullptr))
            names.emplace_back(name);
    }
    bool cleared = true;
    // The deletion stands left of && so that it still runs after an earlier one has failed;
    // swapped, the first failure would stop the rest.
    for (std::string const& name : names)
        cleared = storage->FileDelete(name.c_str()) && cleared;
    return cleared;
}

bool Steamworks::CloudGetStorageSpace(int& available, int& total)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr)
        return false;
    int32_t totalBytes = 0;
    int32_t availableBytes = 0;
    // GetQuota takes the total first, the reverse of this method's own parameters. Without storage
    // the caller's variables are left untouched.
    bool const known = storage->GetQuota(&totalBytes, &availableBytes);
    total = totalBytes;
    available = availableBytes;
    return known;
}

uint32_t Steamworks::CloudGetNumFiles()
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    return storage != nullptr ? static_cast<uint32_t>(std::max(storage->GetFileCount(), 0)) : 0;
}

char const* Steamworks::CloudGetFileByIndex(uint32_t index, int* size)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    // A larger index would turn negative in the cast. On this early return *size is not written.
    if (storage == nullptr || index > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return nullptr;
    int32_t fileSize = 0;
    char const* name = storage->GetFileNameAndSize(static_cast<int32_t>(index), &fileSize);
    if (size != nullptr)
        *size = fileSize;
    return name;
}

bool Steamworks::CloudGetFileNames(std::string const& prefix, std::vector<std::string>& names)
{
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    if (storage == nullptr)
        return false;
    std::string normalizedPrefix = prefix;
    NormalizeFileName(normalizedPrefix);
    int32_t const count = storage->GetFileCount();
    for (int32_t i = 0; i < count; ++i) {
        char const* name = storage->GetFileNameAndSize(i, nullptr);
        if (name == nullptr)
            continue;
        std::string normalized = name;
        NormalizeFileName(normalized);
        // A name shorter than the prefix compares unequal, so no length test is needed. The name
        // is added as the client spells it, not normalised, so it can be passed back to the other
        // cloud calls.
        if (normalized.compare(0, normalizedPrefix.size(), normalizedPrefix) == 0)
            names.emplace_back(name);
    }
    return true;
}

// Besides answering, this refreshes m_controllers, whose first entry the other controller methods
// use. The array is cleared first because the client fills in only the controllers it finds, and
// an old handle would otherwise look connected.
bool Steamworks::ControllerIsConnected()
{
    if (m_controller == nullptr)
        return false;
    std::fill(std::begin(m_controllers), std::end(m_controllers), 0);
    m_controller->GetConnectedControllers(m_controllers);
    return m_controllers[0] != 0;
}

// Returns 0 when there is no controller interface, as do the two action lookups below.
ControllerActionSetHandle Steamworks::ControllerGetActionSet(std::string const& name)
{
    return m_controller != nullptr ? m_controller->GetActionSetHandle(name.c_str()) : 0;
}

ControllerDigitalActionHandle Steamworks::ControllerGetDigitalHandle(std::string const& name)
{
    return m_controller != nullptr ? m_controller->GetDigitalActionHandle(name.c_str()) : 0;
}

ControllerAnalogActionHandle Steamworks::ControllerGetAnalogHandle(std::string const& name)
{
    return m_controller != nullptr ? m_controller->GetAnalogActionHandle(name.c_str()) : 0;
}

// Relies on the handle found by the last ControllerIsConnected. True means the activation was
// passed on; the client's call reports no result.
bool Steamworks::ControllerSetActionSet(ControllerActionSetHandle set)
{
    if (m_controller == nullptr || m_controllers[0] == 0)
        return false;
    m_controller->ActivateActionSet(m_controllers[0], set);
    return true;
}

// Without the interface this gives default-constructed data, so callers need no null test of their
// own.
SteamControllerDigitalData Steamworks::ControllerGetDigitalData(ControllerDigitalActionHandle action)
{
    return m_controller != nullptr ? m_controller->GetDigitalActionData(m_controllers[0], action)
                                   : SteamControllerDigitalData();
}

SteamControllerAnalogData Steamworks::ControllerGetAnalogData(ControllerAnalogActionHandle action)
{
    return m_controller != nullptr ? m_controller->GetAnalogActionData(m_controllers[0], action)
                                   : SteamControllerAnalogData();
}

// The digital and analog variants both end here, which is why the action is a plain 64-bit number.
// m_origins is scratch space reused by each call.
bool Steamworks::ControllerGlyphs(ControllerActionSetHandle set, uint64_t action, bool analog,
                                  std::vector<int32_t>& origins)
{
    if (m_controller == nullptr)
        return false;
    std::fill(std::begin(m_origins), std::end(m_origins), 0);
    int const count = analog ? m_controller->GetAnalogActionOrigins(m_controllers[0], set, action, m_origins)
                             : m_controller->GetDigitalActionOrigins(m_controllers[0], set, action, m_origins);
    // Clamping the count keeps the copied range inside m_origins, even for a negative or oversized
    // answer. True is returned also when no origin was added.
    origins.insert(origins.end(), m_origins, m_origins + std::clamp(count, 0, kSteamMaxActionOrigins));
    return true;
}

bool Steamworks::ControllerGetDigitalGlyphs(ControllerActionSetHandle set, ControllerDigitalActionHandle action,
                                            std::vector<int32_t>& origins)
{
    return ControllerGlyphs(set, action, false, origins);
}

bool Steamworks::ControllerGetAnalogGlyphs(ControllerActionSetHandle set, ControllerAnalogActionHandle action,
                                           std::vector<int32_t>& origins)
{
    return ControllerGlyphs(set, action, true, origins);
}

void Steamworks::ControllerConfigure()
{
    if (m_controller == nullptr)
        return;
    // Looks for a controller if none has been found yet, so the panel can open before any other
    // code has checked the connection.
    if (m_controllers[0] == 0)
        ControllerIsConnected();
    m_controller->ShowBindingPanel(m_controllers[0]);
}

// Returns once the client has agreed to show the input, not when the user is done; the text is
// fetched later with ControllerGetTextInput. A negative character limit becomes 0.
bool Steamworks::ControllerShowTextInput(bool password, bool multiline, std::string const& description,
                                         int maxCharacters, std::string const& existingText)
{
    ISteamUtils* utils = SteamUtils();
    return utils != nullptr &&
           utils->ShowGamepadTextInput(password ? 1 : 0, multiline ? 1 : 0, description.c_str(),
                                       static_cast<uint32_t>(std::max(maxCharacters, 0)), existingText.c_str());
}

std::string Steamworks::ControllerGetTextInput()
{
    ISteamUtils* utils = SteamUtils();
    // Holds at most 255 bytes and a terminator. The last byte is set to zero after the call so
    // that building the string cannot run past the buffer.
    char text[256] = {};
    if (utils == nullptr || !utils->GetEnteredGamepadTextInput(text, sizeof(text)))
        return std::string();
    text[sizeof(text) - 1] = '\0';
    return text;
}

} // namespace GAME
