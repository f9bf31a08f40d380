#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// What the stand-in Steam client provides once turned on. Each of the
// client's services takes its settings from here.
struct SteamStandInSettings
{
    // The folder that holds the user's remote storage; empty means the game
    // has no remote storage. Created when missing.
    std::string remoteStorageFolder;
    int32_t remoteStorageQuota = 256 * 1024 * 1024;
};

// The in-process stand-in for the Steam client, which is not present on this
// platform. It is off unless a host or a test turns it on; the engine then
// reaches it through the usual entry points (SteamAPI.h). Main thread only.
class SteamStandIn
{
public:
    // Turns the client on with these settings; a game already connected
    // sees the new settings at once.
    static void TurnOn(SteamStandInSettings const& settings);
    // Turns the client off, disconnecting the game; interfaces held from
    // before then refuse every call.
    static void TurnOff();
    static bool IsTurnedOn();
};

} // namespace GAME
