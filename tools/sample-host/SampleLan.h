#pragma once

#include "tools/sample-host/SampleLineRate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SampleHostEngine;
class SampleStranger;

namespace GAME {
class ClientConnectionManager;
class Entity;
class TestClock;
class WorldVec3;
} // namespace GAME

namespace GAME {
struct Arguments;
}

// One side of a LAN session played by the sample host as its game: the
// server puts an actor where the client first reports its view and
// replicates it; the client finds the server with a LAN query, joins it,
// reports its view, receives the actor and chats, and makes an actor of its
// own that the server passes on to the other clients. A third role, the
// stranger (SampleStranger), only sends the server requests it never follows
// up. Only a verified player's departure ends the server's session. Each
// side prints what it saw as it happens, the session's engine messages among
// it (a few a second of each kind, the rest counted), and keeps none of it.
// Main thread, except that the engine's messages arrive on any thread.
class SampleLan
{
public:
    // As the arguments ask: --serve, --join or --stranger, and their options.
    SampleLan(SampleHostEngine& engine, GAME::Arguments const& arguments);
    ~SampleLan();
    SampleLan(SampleLan const&) = delete;
    SampleLan& operator=(SampleLan const&) = delete;

    // The side's work of one frame, before the engine's update; `viewer` is
    // where the host's camera is.
    void Frame(GAME::WorldVec3 const& viewer);
    // The side has done what it came for (or given up): the run may end.
    bool IsDone() const;
    // Shuts the session down; whether the side did what it came for.
    bool Finish();
    // An engine message (any thread): the session's lines are printed.
    void Note(std::string const& message);

    class Controller;

private:
    bool HasClientInGame() const;
    unsigned CountPlayers() const;
    // Whether an engine message is the server's refusal with the reason
    // --expect-reject names.
    bool IsExpectedRefusal(std::string const& message) const;
    // Whether the session may end now: with --until-input-ends, only once
    // standard input has.
    bool MayEnd() const;
    void ServerFrame();
    void StrangerFrame();
    void ClientFrame(GAME::WorldVec3 const& viewer);
    void AddLine(std::string const& line);
    // Prints what the log rate held back and is over; with `all`, all of it.
    void TellHeldBack(bool all);
    // The caller holds m_printLock.
    void Print(std::string const& line) const;
    void PlaceActor(GAME::WorldVec3 const& at);
    void SendOwnActor(GAME::ClientConnectionManager& client, GAME::WorldVec3 const& viewer);

    SampleHostEngine& m_engine;
    GAME::Arguments const& m_arguments;
    // "server", "client" or "stranger", for the lines it prints.
    char const* m_role;
    std::wstring m_password;
    std::unique_ptr<Controller> m_controller;
    std::unique_ptr<GAME::TestClock> m_clock;
    std::unique_ptr<SampleStranger> m_stranger;
    // Serialises printing and the log rate.
    std::mutex m_printLock;
    SampleLineRate m_logRate;
    GAME::Entity* m_placed = nullptr;
    int m_frames = 0;
    std::string m_hostTableLine;
    // A player got into the server's game at some point.
    bool m_playerCame = false;
    // The server refused a request with the reason it is to refuse with
    // (--expect-reject); set on the thread that logs it.
    std::atomic<bool> m_refused{false};
    bool m_listed = false;
    bool m_joining = false;
    bool m_readySent = false;
    bool m_actorSent = false;
    bool m_succeeded = false;
    bool m_failed = false;
    bool m_done = false;
    int m_chatSent = 0;
    int64_t m_lastChat = 0;
    int64_t m_lastView = 0;
    bool m_viewSent = false;
};
