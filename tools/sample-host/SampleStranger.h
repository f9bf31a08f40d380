#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
class Engine;
} // namespace GAME

// A stranger at a LAN server's control port, as anyone on the network may
// be, each of its requests from an address of its own on 127.0.0.x: it asks
// once to join as a player whose level the game does not admit, and from
// three other addresses again and again as a player the game admits, under a
// new tag every time and never sending the verify that would seat it. A
// request costs the server no seat: each is acknowledged while the game has
// one free, and refused as full once players took them all. Its work is done
// when the refusal came and each of the three had a few attempts
// acknowledged; until then, or for as long as its host keeps it, it goes on
// asking. Main thread.
class SampleStranger
{
public:
    // Attempts of each admitted address that are to be acknowledged.
    static constexpr int kAcknowledgedAttempts = 3;
    // Each admitted address asks again, under a new tag, this often: below
    // the new key pairs a server gives one address a second, so that every
    // request is answered.
    static constexpr int kAskEvery = 500;

    // Requests go to the server's control port at `server` (numeric IPv4);
    // what happens is told to `report`, a line at a time, the first answer of
    // each kind per address only.
    SampleStranger(GAME::Engine& engine, std::string const& server, std::function<void(std::string const&)> report);
    ~SampleStranger();
    SampleStranger(SampleStranger const&) = delete;
    SampleStranger& operator=(SampleStranger const&) = delete;

    // Asks what is due, then reads the answers.
    void Frame();
    // The refusal came and every admitted address had its attempts
    // acknowledged, or a request could not be sent.
    bool IsDone() const;
    // Done, and every answer was one its request could have.
    bool Succeeded() const;
    // Tells what each address asked and was answered, a line each.
    void ReportTotals() const;

private:
    struct Source;

    bool Open();
    bool Ask(Source& source);
    void Read(Source& source);
    void OnRefusal(Source& source, std::string const& reason);

    GAME::Engine& m_engine;
    std::string m_server;
    std::function<void(std::string const&)> m_report;
    std::vector<std::unique_ptr<Source>> m_sources;
    bool m_opened = false;
    bool m_failed = false;
    bool m_toldDone = false;
    int m_nextAsk = 0;
};
