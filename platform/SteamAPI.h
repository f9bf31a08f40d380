#pragma once

namespace GAME {

class ISteamRemoteStorage;

// The entry points of the Steam client library that the engine calls. On
// this platform they reach the in-process stand-in (SteamStandIn.h): while it
// is off, SteamAPI_Init fails and every interface accessor returns null.
// Called from the main thread; the interfaces say which threads may use them.

// Connects to the client; false when it is not running.
bool SteamAPI_Init();
void SteamAPI_Shutdown();
// True between a successful SteamAPI_Init and SteamAPI_Shutdown.
bool SteamAPI_IsRunning();

// Null unless the client is running and has remote storage for this game.
ISteamRemoteStorage* SteamRemoteStorage();

} // namespace GAME
