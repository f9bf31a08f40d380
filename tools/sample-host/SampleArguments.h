#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// The sample host's command line and the folders it names. Main thread.
struct Arguments
{
    std::string dataFolder;
    std::string workFolder;
    std::string map;
    int frames = 100;
    bool echo = false;
    bool window = false;
    bool glow = false;
    bool stats = false;
    bool multithreaded = false;
    bool netLoopback = false;
    // Show the network display (with --window).
    bool netDisplay = false;
    // With --net-loopback: the seed of the datagrams' loss (0: none), and the
    // heartbeat period in milliseconds (0: the setting's).
    uint32_t netLossSeed = 0;
    int netHeartbeatInterval = 0;
    // A LAN session: --serve hosts one, --join joins the server at the
    // address (both on 127.0.0.1); the rest shape the game and the run.
    bool lanServe = false;
    std::string lanJoin;
    std::string lanPassword;
    int lanPlayerLevel = 10;
    int lanMaxPlayers = 4;
    int lanClockStep = 0;
    int lanChatLines = 3;
    // The clients of the session: a server serves until that many have left,
    // a client stays until the actors of the others have come.
    int lanClients = 1;
    // With --join: milliseconds between the client's views (0: every frame).
    int lanViewInterval = 0;
    // With --join: the refusal the client is to get. With --serve: the one
    // client is to be refused so, and the session ends once it was and
    // standard input has ended.
    std::string lanExpectReject;
    // A stranger's connect requests to the LAN server at this address: one
    // refused, three never verified (see SampleStranger).
    std::string lanStranger;
    // With --stranger: a flood of renamed requests instead, from this many
    // addresses each every so many milliseconds, asking again under each
    // cookie answer when told to (see SampleStranger).
    int lanFloodAddresses = 0;
    int lanFloodEvery = 1000;
    bool lanFloodFollowsCookies = false;
    // With --flood: each address holds two tags instead, one a port of its
    // own, asking again under each at its beat and renaming it after this
    // many milliseconds; 0 renames at every beat.
    int lanFloodHolds = 0;
    // The LAN session is not over before standard input ends: a driver holds
    // it open for as long as the session is to last.
    bool untilInputEnds = false;
    // With --serve: the address the server names to joining clients (a
    // relay's), instead of its own.
    std::string lanReachableAt;
    // A join over the Steam stand-in inside the host, before the frames.
    bool steamJoin = false;
    // Stops the frames after this many seconds of the run (0: no bound).
    int seconds = 0;
    std::string soundWav;
    // A sound of the data (as the data names it) whose load is to be on its
    // way as the run ends, as one asked for late would be: the end check
    // meets it loading (see ShutDownSampleRun).
    std::string holdLoad;
    // Whether the host runs on its own sample data, written to the work folder.
    bool embedded = false;
};

// Reads the command line and makes the work folder, and the embedded data in
// it when no data folder is given. False when the host is to stop at once,
// with the code to exit with (0 after the usage was asked for).
bool ReadSampleArguments(int argc, char** argv, Arguments& arguments, int& exitCode);

// The stand-in sound module the sounds play on with a window: the one that
// mixes into a WAV file when one is asked for.
std::string SampleSoundPlugin(Arguments const& arguments);

} // namespace GAME
