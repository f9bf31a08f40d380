/*
 * Turns the command line into an Arguments record and makes sure the folders it names are usable
 * before the run starts. ReadSampleArguments drives it: a request for help is answered first, then
 * the options are parsed, then the work folder is made, and last the data folder is either checked
 * or filled with the sample data. That order matters, because the sample data goes into a folder
 * below the work folder. A failed step ends the reading with a message on standard error and an
 * exit code: 2 for a command line that is not understood, 1 for a folder or file that cannot be
 * used.
 */
#include "tools/sample-host/SampleArguments.h"

#include "platform/FileIO.h"
#include "tools/sample-host/SampleData.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <stdlib.h>

namespace GAME {
namespace {

// Prints to standard output both when help was asked for and after a parse error, whose own
// message has already gone to standard error.
void PrintUsage(char const* program)
{
    // The adjacent literals join into one printf format with a single %s, filled by the program
    // name at the end. A percent sign added to the text must be doubled, or printf would look for
    // an argument that is not passed. An option added to ParseArguments shows up here only if it
    // is written in by hand.
    std::printf(
        "usage: %s [--data <folder>] [--map <file>] [--work <folder>] [--frames <count>] [--window] "
        "[--glow] [--stats] [--mt] [--sound-wav <file>] [--net-loopback [--net-loss <seed>] [--net-heartbeat <ms>]] "
        "[--serve | --join <address> | --stranger <address> | --steam-join] [--password <text>] [--player-level <n>] "
        "[--max-players <n>] [--clock-step <ms>] [--chat-lines <n>] [--clients <n>] [--expect-reject <reason>] "
        "[--reachable-at <address>] [--view-interval <ms>] [--flood <addresses> [--flood-every <ms>] "
        "[--flood-follows-cookies]] [--until-input-ends] [--seconds <n>] [--hold-load <file>] [--verbose]\n"
        "  --data    the game's data folder (default: a sample data set written to the work folder)\n"
        "  --map     the map to load, as the data folder names it (default: the sample map of the\n"
        "            embedded data; none with --data)\n"
        "  --work    where the logs, settings and embedded data go (default: a new temporary folder)\n"
        "  --frames  frames to run (default 100)\n"
        "  --window  run with a (headless) window and the input plug-in\n"
        "  --glow    lay a blurred glow of each frame over it\n"
        "  --stats   draw the frame times in the statistics overlay (with --window)\n"
        "  --net-display  show the network display over the frames (with --window)\n"
        "  --mt      prepare the scene view's passes on the scene renderer's worker threads\n"
        "  --sound-wav  mix the sounds into this WAV file (the wavsound plug-in, with --window;\n"
        "            headlesssound otherwise)\n"
        "  --net-loopback  two UDP connections on 127.0.0.1 in this process, one packet each way a frame\n"
        "  --net-loss      with --net-loopback: drop, double and delay datagrams from this seed\n"
        "  --net-heartbeat with --net-loopback: heartbeat every this many milliseconds\n"
        "  --serve   host a LAN game on 127.0.0.1 (the listening server's own player is host 0)\n"
        "  --join    join the LAN game of the server at this address (numeric IPv4)\n"
        "  --stranger       ask the LAN server at this address (numeric IPv4) to join as a stranger\n"
        "            would, from addresses of 127.0.0.3 to .6: once at a level it refuses, and from the\n"
        "            other three every half second under a new tag, admitted but never verified; done\n"
        "            when the refusal came and each of the three had three attempts acknowledged (with\n"
        "            --until-input-ends, it asks on until its input ends)\n"
        "  --flood   with --stranger: a flood instead, from this many addresses of 127.1.0.0/16, each\n"
        "            asking under a new tag every --flood-every milliseconds (default 1000); with\n"
        "            --flood-follows-cookies each asks again under the cookie a loaded server answers with;\n"
        "            with --flood-holds <ms> each address holds two tags instead, one a port of its own,\n"
        "            asking again under each every --flood-every milliseconds and renaming it every <ms>\n"
        "  --steam-join     a client joining a server by its Steam id over the Steam stand-in, in this\n"
        "            process, before the frames\n"
        "  --password       the game's password (--serve) or the one to join with (--join)\n"
        "  --player-level   the player's level (default 10; a server admits 15 levels either side)\n"
        "  --max-players    with --serve: the most players of the game (default 4)\n"
        "  --clock-step     a test clock moves this many milliseconds a frame\n"
        "  --chat-lines     with --join: chat lines to send, one a second, before leaving (default 3)\n"
        "  --clients        the session's clients (default 1): a server serves until that many have\n"
        "            left, a client makes an actor of its own and stays until the others' have come\n"
        "  --expect-reject  with --join: succeed when the server refuses with this reason; with\n"
        "            --serve: the one client is to be refused with it: the session ends once the server\n"
        "            has refused a request so and standard input has ended, and succeeds if no player\n"
        "            got in; without that refusal within the run's --frames and --seconds it fails\n"
        "  --until-input-ends  the LAN session does not end before standard input ends\n"
        "  --view-interval  with --join: milliseconds between the views sent (default: one a frame)\n"
        "  --reachable-at   with --serve: the address (numeric IPv4) joining clients are told to connect\n"
        "            to, a relay's (tools/lossy-relay) in front of this server\n"
        "  --net-heartbeat  also the LAN session's heartbeat period\n"
        "  --seconds the most seconds the frames may take (default: no bound)\n"
        "  --hold-load  a sound the run asks for (as the data names it) whose load is still on its way\n"
        "            as the run ends: the end check meets it loading\n"
        "  --verbose echo the engine's messages\n",
        program);
}

// False (with a message) for arguments it does not understand.
bool ParseArguments(int argc, char** argv, Arguments& arguments)
{
    // Index 0 is the program's name. An option with a value steps i on to that value itself, and
    // the loop's own increment then steps past it: with "--frames 5 --glow" the option is at 1,
    // the value is read at 2 and the next turn starts at 3. Later options overwrite earlier ones
    // of the same name.
    for (int i = 1; i < argc; ++i) {
        std::string const option = argv[i];
        // True when another argument follows, whatever it looks like. An option that needs a value
        // but comes last fails its branch's test and so falls through to the unknown argument
        // message at the end of the chain.
        bool const hasValue = i + 1 < argc;
        if (option == "--data" && hasValue) {
            arguments.dataFolder = argv[++i];
        } else if (option == "--map" && hasValue) {
            arguments.map = argv[++i];
        } else if (option == "--work" && hasValue) {
            arguments.workFolder = argv[++i];
        } else if (option == "--frames" && hasValue) {
            // strtol leaves end at the first character it could not read. No digits leave it at
            // the start of the text, and trailing text such as the x of "12x" leaves it before the
            // terminator, so both are refused. A number too large for a long comes back as the
            // type's limit and fails the range check.
            char* end = nullptr;
            long const frames = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || frames < 0 || frames > 1000000) {
                std::fprintf(stderr, "sample-host: --frames wants a number from 0 to 1000000\n");
                return false;
            }
            // The range check above keeps the value within an int, so the cast loses nothing.
            arguments.frames = static_cast<int>(frames);
        } else if (option == "--window") {
            arguments.window = true;
        } else if (option == "--glow") {
            arguments.glow = true;
        } else if (option == "--sound-wav" && hasValue) {
            arguments.soundWav = argv[++i];
        } else if (option == "--hold-load" && hasValue) {
            arguments.holdLoad = argv[++i];
        } else if (option == "--stats") {
            arguments.stats = true;
        } else if (option == "--mt") {
            arguments.multithreaded = true;
        } else if (option == "--net-display") {
            arguments.netDisplay = true;
        } else if (option == "--net-loopback") {
            arguments.netLoopback = true;
        } else if ((option == "--net-loss" || option == "--net-heartbeat") && hasValue) {
            // The range starts at 1 here, unlike the other numbers, because 0 already has a
            // meaning in Arguments for both fields: no loss, and the heartbeat period of the
            // settings.
            char* end = nullptr;
            long const value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 1 || value > 1000000) {
                std::fprintf(stderr, "sample-host: %s wants a number from 1 to 1000000\n", option.c_str());
                return false;
            }
            if (option == "--net-loss")
                arguments.netLossSeed = static_cast<uint32_t>(value);
            else
                arguments.netHeartbeatInterval = static_cast<int>(value);
        } else if (option == "--serve") {
            arguments.lanServe = true;
        } else if (option == "--join" && hasValue) {
            arguments.lanJoin = argv[++i];
        } else if (option == "--stranger" && hasValue) {
            arguments.lanStranger = argv[++i];
        } else if (option == "--flood-follows-cookies") {
            arguments.lanFloodFollowsCookies = true;
        } else if (option == "--until-input-ends") {
            arguments.untilInputEnds = true;
        } else if (option == "--steam-join") {
            arguments.steamJoin = true;
        } else if (option == "--password" && hasValue) {
            arguments.lanPassword = argv[++i];
        } else if (option == "--expect-reject" && hasValue) {
            arguments.lanExpectReject = argv[++i];
        } else if (option == "--reachable-at" && hasValue) {
            arguments.lanReachableAt = argv[++i];
        } else if ((option == "--player-level" || option == "--max-players" || option == "--clock-step" ||
                    option == "--chat-lines" || option == "--clients" || option == "--view-interval" ||
                    option == "--flood" || option == "--flood-every" || option == "--flood-holds" ||
                    option == "--seconds") &&
                   hasValue) {
            // The same strict reading as for --frames, shared by the options that store a plain
            // int. Zero passes, and several of these fields give it a meaning of its own, such as
            // no bound for --seconds.
            char* end = nullptr;
            long const value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 1000000) {
                std::fprintf(stderr, "sample-host: %s wants a number from 0 to 1000000\n", option.c_str());
                return false;
            }
            // Binds the field that belongs to the option, so that one assignment serves them all.
            // The last alternative has no test: an option added to the condition above but not to
            // this chain would be stored in seconds.
            int& target = option == "--player-level"    ? arguments.lanPlayerLevel
                          : option == "--max-players"   ? arguments.lanMaxPlayers
                          : option == "--clock-step"    ? arguments.lanClockStep
                          : option == "--chat-lines"    ? arguments.lanChatLines
                          : option == "--clients"       ? arguments.lanClients
                          : option == "--view-interval" ? arguments.lanViewInterval
                          : option == "--flood"         ? arguments.lanFloodAddresses
                          : option == "--flood-every"   ? arguments.lanFloodEvery
                          : option == "--flood-holds"   ? arguments.lanFloodHolds
                                                        : arguments.seconds;
            target = static_cast<int>(value);
        } else if (option == "--verbose") {
            arguments.echo = true;
        } else {
            // Also reached by a known option whose value is missing, so "--map" as the last
            // argument is reported as unknown.
            std::fprintf(stderr, "sample-host: unknown argument \"%s\"\n", option.c_str());
            return false;
        }
    }
    // The engine's network managers serve one session at a time.
    int const roles = (arguments.lanServe ? 1 : 0) + (arguments.lanJoin.empty() ? 0 : 1) +
                      (arguments.lanStranger.empty() ? 0 : 1) + (arguments.steamJoin ? 1 : 0);
    // Counts the roles asked for: none is fine and means no such session, while --serve together
    // with --join gives 2 and is refused. The roles with an address are recognised by a non-empty
    // string, so an empty address counts as not asked for. This is the one check between options;
    // whether --net-loss comes with --net-loopback, for example, is not looked at.
    if (roles > 1) {
        std::fprintf(stderr, "sample-host: --serve, --join, --stranger and --steam-join exclude each other\n");
        return false;
    }
    return true;
}

// Makes a new folder of the run's own under the system's temporary folder and returns its path, or
// an empty string when that fails.
std::string MakeWorkFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sample-host-XXXXXX").string();
    // mkdtemp replaces the six X at the end of the pattern in place and creates the folder in the
    // same step, so pattern holds the real name afterwards. It needs a writable buffer, hence
    // data() rather than c_str().
    if (mkdtemp(pattern.data()) == nullptr)
        return std::string();
    return pattern;
}

} // namespace

// exitCode is written only on the paths that return false; after true it still holds what the
// caller put there. After false, arguments may be partly filled.
bool ReadSampleArguments(int argc, char** argv, Arguments& arguments, int& exitCode)
{
    // Help is recognised only as the first argument. Anywhere later it reaches ParseArguments,
    // counts as unknown and ends with exit code 2 instead of 0.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        PrintUsage(argv[0]);
        exitCode = 0;
        return false;
    }
    if (!ParseArguments(argc, argv, arguments)) {
        PrintUsage(argv[0]);
        exitCode = 2;
        return false;
    }
    // A folder given with --work is kept as it is. An empty result of MakeWorkFolder is not tested
    // here but by the next condition, which then does not call MakeFolder.
    if (arguments.workFolder.empty())
        arguments.workFolder = MakeWorkFolder();
    // Made the library's one way: a folder that another account made at the
    // name in a folder every account may write is not used, nor anything on
    // the way to it, and nothing of the run is written into it.
    if (arguments.workFolder.empty() || !MakeFolder(arguments.workFolder.c_str(), true)) {
        // errno describes the failure only when MakeFolder was the step that failed; an empty name
        // means that no temporary folder could be made, and gets a fixed text instead.
        std::fprintf(stderr, "sample-host: cannot make the work folder %s (%s)\n", arguments.workFolder.c_str(),
                     arguments.workFolder.empty() ? "no temporary folder" : DescribeFileError(errno));
        exitCode = 1;
        return false;
    }
    // Passing an error_code keeps the filesystem calls below from throwing. A path that cannot be
    // examined then makes exists return false and is reported as not existing.
    std::error_code error;
    // Has to be decided before dataFolder is filled in below, since from then on it is no longer
    // empty in either case.
    bool const embedded = arguments.dataFolder.empty();
    arguments.embedded = embedded;
    // Slashes come off one at a time, so "/games/data//" becomes "/games/data", while the size
    // test keeps a lone "/" from becoming empty.
    if (!embedded) {
        // The engine appends its own "/database/..." to the data root.
        while (arguments.dataFolder.size() > 1 && arguments.dataFolder.back() == '/')
            arguments.dataFolder.pop_back();
        if (!std::filesystem::exists(arguments.dataFolder, error)) {
            std::fprintf(stderr, "sample-host: the data folder %s does not exist\n", arguments.dataFolder.c_str());
            exitCode = 1;
            return false;
        }
        if (!std::filesystem::is_directory(arguments.dataFolder, error)) {
            std::fprintf(stderr, "sample-host: the data folder %s is not a folder\n", arguments.dataFolder.c_str());
            exitCode = 1;
            return false;
        }
    }
    // The folder need not exist yet: writing the sample files makes the folders on the way to each
    // of them.
    if (embedded) {
        arguments.dataFolder = arguments.workFolder + "/data";
        // WriteSampleData has said which file and why.
        if (!WriteSampleData(arguments.dataFolder)) {
            exitCode = 1;
            return false;
        }
    }

    return true;
}

// Goes by the WAV file alone; whether the run has a window is for the caller to consider.
std::string SampleSoundPlugin(Arguments const& arguments)
{
    return arguments.soundWav.empty() ? "headlesssound" : "wavsound";
}

} // namespace GAME
