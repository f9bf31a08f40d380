#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
class Engine;
class UdpSocket;
} // namespace GAME

// A stranger at a LAN server's control port, as anyone on the network may
// be: each from an address of its own on 127.0.0.x, it asks once to join as
// a player whose level the game does not admit, and three times as a player
// the game admits, never sending the verify that would claim the seat. Its
// work is done when every request has its answer: the refusal, and an
// acknowledgement for each of the others. Main thread.
class SampleStranger
{
public:
    // Requests go to the server's control port at `server` (numeric IPv4);
    // what happens is told to `report`, a line at a time.
    SampleStranger(GAME::Engine& engine, std::string const& server, std::function<void(std::string const&)> report);
    ~SampleStranger();
    SampleStranger(SampleStranger const&) = delete;
    SampleStranger& operator=(SampleStranger const&) = delete;

    // Sends the requests on the first call, then reads the answers.
    void Frame();
    // Every request has its answer, or one could not be sent.
    bool IsDone() const;
    // Each answer was the one its request was to have.
    bool Succeeded() const;

private:
    struct Request;

    void Send();
    void Read(Request& request);

    GAME::Engine& m_engine;
    std::string m_server;
    std::function<void(std::string const&)> m_report;
    std::vector<std::unique_ptr<Request>> m_requests;
    bool m_sent = false;
    bool m_failed = false;
};
