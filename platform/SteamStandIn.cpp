#include "platform/SteamStandIn.h"

#include "platform/FolderRemoteStorage.h"
#include "platform/SteamAPI.h"

#include <mutex>

namespace GAME {
namespace {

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
};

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
    UpdateRemoteStorage(state);
}

bool SteamStandIn::IsTurnedOn()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.turnedOn;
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
    UpdateRemoteStorage(state);
}

bool SteamAPI_IsRunning()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    return state.running;
}

ISteamRemoteStorage* SteamRemoteStorage()
{
    StandInState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (!state.running || state.settings.remoteStorageFolder.empty())
        return nullptr;
    return &state.remoteStorage;
}

} // namespace GAME
