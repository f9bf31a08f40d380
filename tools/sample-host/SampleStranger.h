#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
class Engine;
class IPVNetworkAddress;
class NetworkKeyHolder;
struct SessionDescription;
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
// asking.
//
// As a flood instead, it asks from many addresses of 127.1.0.0/16, each on a
// beat of its own and under a new tag every time (or holding two tags, each
// asked again at its beat and renamed now and then), as a game the server
// admits; it reads the answers and counts them, and with `followCookies`
// asks again under each cookie a loaded server answers with, as a stranger
// who knows the server would. It ends only with its host. Main thread.
class SampleStranger
{
public:
    // A flood's addresses and beat; no addresses: the four of the plain
    // stranger.
    struct Flood
    {
        int addresses = 0;
        int everyMilliseconds = 1000;
        bool followCookies = false;
        // Above 0: each address holds kHeldTags tags, one a port of its
        // own, asking again under each at its beat (a waiting link kept
        // alive) and renaming it after this long.
        int holdMilliseconds = 0;
    };
    static constexpr int kHeldTags = 2;

    // Attempts of each admitted address that are to be acknowledged.
    static constexpr int kAcknowledgedAttempts = 3;
    // Each admitted address asks again, under a new tag, this often: below
    // the new key pairs a server gives one address a second, so that every
    // request is answered.
    static constexpr int kAskEvery = 500;

    // Requests go to the server's control port at `server` (numeric IPv4);
    // what happens is told to `report`, a line at a time, the first answer of
    // each kind per address only.
    SampleStranger(GAME::Engine& engine, std::string const& server, std::function<void(std::string const&)> report,
                   Flood const& flood);
    ~SampleStranger();
    SampleStranger(SampleStranger const&) = delete;
    SampleStranger& operator=(SampleStranger const&) = delete;

    // Asks what is due, then reads the answers.
    void Frame();
    // The refusal came and every admitted address had its attempts
    // acknowledged (a flood: at once), or a request could not be sent.
    bool IsDone() const;
    // Done, and every answer was one its request could have (a flood: it
    // opened its addresses and sent).
    bool Succeeded() const;
    // Tells what each address asked and was answered, a line each.
    void ReportTotals() const;

private:
    struct Source;

    bool Open();
    // A source at `address` asking the server as a player of `level` with
    // the keys, its tags not set yet; null (and told) when it cannot send.
    std::unique_ptr<Source> OpenSource(std::string const& address, GAME::IPVNetworkAddress const& server,
                                       GAME::SessionDescription const& self, uint32_t level,
                                       GAME::NetworkKeyHolder const& keys);
    bool Ask(Source& source);
    // Sends the source's request as it stands; false when it could not go.
    bool Send(Source& source);
    void Read(Source& source);
    void OnRefusal(Source& source, std::string const& reason);
    bool OpenFlood();
    void FloodFrame();
    void ReadFlood(Source& source);
    // The flood's totals, as one line.
    std::string DescribeFlood() const;

    GAME::Engine& m_engine;
    std::string m_server;
    std::function<void(std::string const&)> m_report;
    std::vector<std::unique_ptr<Source>> m_sources;
    bool m_opened = false;
    bool m_failed = false;
    bool m_toldDone = false;
    int m_nextAsk = 0;
    Flood m_flood;
    // A flood's totals: requests sent, acknowledged, refused with a cookie,
    // asked again under one, and otherwise refused; and when they were
    // last told.
    uint64_t m_floodSent = 0;
    uint64_t m_floodAcknowledged = 0;
    uint64_t m_floodCookies = 0;
    uint64_t m_floodFollowed = 0;
    uint64_t m_floodRefused = 0;
    uint64_t m_floodUnsent = 0;
    // Acknowledgements under a key the source had not been answered with:
    // the key pairs the server made for the flood, since it opened.
    uint64_t m_floodKeys = 0;
    int m_floodOpenedAt = 0;
    int m_floodToldAt = 0;
};
