#pragma once

#include "platform/SteamAPI.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class SteamControllerDevice;

// The engine's one wrapper of the Steam client: starts and stops it, runs
// its callbacks, says who the user is, keeps achievements and statistics,
// reads and writes the user's remote storage (cloud saves), and gives the
// Steam controller's action sets, data, glyph origins and text input. Every
// operation gives its empty result while the client is not running.
//
// Main thread, but for the remote-storage operations (Cloud*), which the
// save manager's writer thread also calls: those touch only the client.
class Steamworks
{
public:
    // The object, made on first use; made without starting the client.
    static Steamworks* Get();
    // Deletes the object; the next Get makes a new one.
    static void Destroy();

    // Starts the client; false (and nothing else done) when it is not running.
    bool Initialize();
    bool IsInitialized() const { return m_initialized; }
    // Runs the client's callbacks, then the controller device's update.
    void Update(int frameTime);
    void Shutdown();

    // User.
    bool IsInOfflineMode();
    uint64_t GetSteamIdAsUInt64();
    std::string GetSteamIdAsString();
    // The MD5 of the Steam id's 8 little-endian bytes, 32 upper-case digits.
    std::string GetAnonymousId();
    uint32_t GetAppId();
    // True when "SteamTenfoot" is in the environment, whatever its value.
    static bool InBigPictureMode();

    // Achievements and statistics.
    void AchievementUnlock(std::string const& name);
    bool AchievementIsUnlocked(std::string const& name);
    void AchievementReset();
    void StatsSet(std::string const& name, int value);
    int StatsGet(std::string const& name);
    void StatsCommit();
    bool StatsAreAvailable() const { return m_statsAvailable; }

    // Remote storage. The writes, the copy and the clear report what the
    // client did: a save that did not reach the cloud must not read as saved.
    bool CloudFileExists(char const* name);
    uint32_t CloudGetFileSize(char const* name);
    int64_t CloudGetFileTime(char const* name);
    bool CloudWrite(char const* name, void const* data, uint32_t length, bool asynchronous);
    bool CloudRead(char const* name, void* buffer, uint32_t length);
    bool CloudCopy(char const* source, char const* destination, bool asynchronous);
    bool CloudDelete(char const* name);
    // Deletes every file; false when one could not be deleted.
    bool CloudClear();
    bool CloudGetStorageSpace(int& available, int& total);
    uint32_t CloudGetNumFiles();
    // Valid until the next CloudGetNumFiles (or other listing); null outside the list.
    char const* CloudGetFileByIndex(uint32_t index, int* size);
    // Appends the stored names whose normalised form begins with the
    // normalised prefix (an empty prefix takes every file).
    bool CloudGetFileNames(std::string const& prefix, std::vector<std::string>& names);

    // Controller: always the first connected one.
    bool ControllerIsConnected();
    SteamControllerDevice* ControllerGetDevice() const { return m_controllerDevice.get(); }
    ControllerActionSetHandle ControllerGetActionSet(std::string const& name);
    ControllerDigitalActionHandle ControllerGetDigitalHandle(std::string const& name);
    ControllerAnalogActionHandle ControllerGetAnalogHandle(std::string const& name);
    bool ControllerSetActionSet(ControllerActionSetHandle set);
    SteamControllerDigitalData ControllerGetDigitalData(ControllerDigitalActionHandle action);
    SteamControllerAnalogData ControllerGetAnalogData(ControllerAnalogActionHandle action);
    // Append the action's origins to `origins` (not emptied first).
    bool ControllerGetDigitalGlyphs(ControllerActionSetHandle set, ControllerDigitalActionHandle action,
                                    std::vector<int32_t>& origins);
    bool ControllerGetAnalogGlyphs(ControllerActionSetHandle set, ControllerAnalogActionHandle action,
                                   std::vector<int32_t>& origins);
    void ControllerConfigure();
    bool ControllerShowTextInput(bool password, bool multiline, std::string const& description, int maxCharacters,
                                 std::string const& existingText);
    std::string ControllerGetTextInput();

    // The game id: the application id in its low 24 bits.
    uint64_t GetGameId() const { return m_gameId; }

private:
    // Hands one callback number to a member of the object.
    class Callback : public SteamCallbackBase
    {
    public:
        Callback(Steamworks* owner, void (Steamworks::*handler)(void const*)) : m_owner(owner), m_handler(handler) {}
        void Run(int, void const* data) override { (m_owner->*m_handler)(data); }

    private:
        Steamworks* m_owner;
        void (Steamworks::*m_handler)(void const*);
    };

    // Completes the LAN server-list request Initialize makes; the stand-in
    // finds no servers, and the engine wants none, only the request done.
    class ServerListResponse : public ISteamMatchmakingServerListResponse
    {
    public:
        void ServerResponded(ServerListRequestHandle, int) override {}
        void ServerFailedToRespond(ServerListRequestHandle, int) override {}
        void RefreshComplete(ServerListRequestHandle request, int) override;
        void Release();

        ServerListRequestHandle m_request = 0;
    };

    Steamworks();
    ~Steamworks();
    Steamworks(Steamworks const&) = delete;
    Steamworks& operator=(Steamworks const&) = delete;

    void OnUserStatsReceived(void const* data);
    void OnNothing(void const*) {}
    bool CloudStore(ISteamRemoteStorage* storage, char const* name, void const* data, uint32_t length,
                    bool asynchronous);
    bool ControllerGlyphs(ControllerActionSetHandle set, uint64_t action, bool analog, std::vector<int32_t>& origins);

    static Steamworks* s_instance;

    bool m_initialized = false;
    uint64_t m_gameId = 0;
    ISteamUserStats* m_userStats = nullptr;
    ISteamController* m_controller = nullptr;
    bool m_statsAvailable = false;
    ControllerHandle m_controllers[kSteamMaxControllers] = {};
    int32_t m_origins[kSteamMaxActionOrigins] = {};
    std::unique_ptr<SteamControllerDevice> m_controllerDevice;
    ServerListResponse m_serverListResponse;
    Callback m_statsReceived{this, &Steamworks::OnUserStatsReceived};
    Callback m_statsStored{this, &Steamworks::OnNothing};
    Callback m_achievementStored{this, &Steamworks::OnNothing};
};

} // namespace GAME
