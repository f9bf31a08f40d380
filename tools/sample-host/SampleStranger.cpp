#include "tools/sample-host/SampleStranger.h"

#include "core/Clock.h"
#include "engine/Engine.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/JoinAdmission.h"
#include "network/NetworkKeyExchange.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <vector>

using namespace GAME;

namespace {

// The stranger's addresses: the refused request's first, then the three the
// game admits. Each its own, so that the server takes each for a joining
// client of its own.
constexpr char const* kAddresses[] = {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
// Tags no sample client draws as its own; each address counts up from its
// own.
constexpr uint32_t kFirstTag = 0x57A00001u;
constexpr uint32_t kTagsPerAddress = 0x00100000u;
// The refusal of a game whose seats players took.
constexpr char const* kGameFull = "GameFull";

} // namespace

struct SampleStranger::Source
{
    // A flood's: when it asks next, the tag it asked under last, and
    // whether it asks under a cookie now.
    int nextAsk = 0;
    uint32_t lastTag = 0;
    // A held tag's: when it was named.
    int named = 0;
    bool underCookie = false;
    std::string address;
    // Asks at a level the game refuses, once.
    bool refused = false;
    std::unique_ptr<UdpSocket> socket;
    ServerConnectRequestPacket request;
    uint32_t firstTag = 0;
    int asked = 0;
    int acknowledged = 0;
    // Refused as the game fills, or (the refused address) with its reason.
    int refusedFull = 0;
    std::string reason;
    // Answers no request of this address could have had.
    int unexpected = 0;
    // A flood's: the keys the server answered it with lately, newest last.
    // Only a link of a tag it asks under now (or renamed just before) answers
    // it again, so a few tell a repeat from a new key pair over any run.
    static constexpr size_t kKeysKept = 2 * SampleStranger::kHeldTags;
    std::deque<std::vector<uint8_t>> keys;
};

SampleStranger::SampleStranger(Engine& engine, std::string const& server,
                               std::function<void(std::string const&)> report, Flood const& flood)
    : m_engine(engine), m_server(server), m_report(std::move(report)), m_flood(flood)
{}

SampleStranger::~SampleStranger() = default;

void SampleStranger::Frame()
{
    if (m_failed)
        return;
    if (m_flood.addresses > 0) {
        FloodFrame();
        return;
    }
    if (!m_opened) {
        m_opened = true;
        m_failed = !Open();
        m_nextAsk = GetMachineTime();
    }
    if (!m_failed && MachineTimeElapsed(m_nextAsk, GetMachineTime()) >= 0) {
        for (auto& source : m_sources) {
            if ((!source->refused || source->asked == 0) && !Ask(*source)) {
                m_failed = true;
                return;
            }
        }
        // A slow frame delays the next round rather than doubling it.
        m_nextAsk = GetMachineTime() + kAskEvery;
    }
    for (auto& source : m_sources)
        Read(*source);
    if (!m_failed && !m_toldDone && IsDone()) {
        m_toldDone = true;
        m_report("the refused request had its refusal, and each admitted address had " +
                 std::to_string(kAcknowledgedAttempts) + " attempts acknowledged");
    }
}

bool SampleStranger::Open()
{
    IPVNetworkAddress const server(NETWORK_ADDRESS_IPV4, m_server.c_str(), HostToNetwork16(kServerControlPort));
    SessionDescription const self = m_engine.DescribeSession();
    // One key pair for every attempt: the server makes its own for each.
    NetworkKeyHolder const keys;
    uint32_t tag = kFirstTag;
    for (char const* address : kAddresses) {
        bool const refused = m_sources.empty();
        // One level past what a game of this player's level admits.
        uint32_t const level = refused ? self.playerLevel + self.levelRange + 1 : self.playerLevel;
        std::unique_ptr<Source> source = OpenSource(address, server, self, level, keys);
        if (source == nullptr)
            return false;
        source->refused = refused;
        source->firstTag = tag;
        tag += kTagsPerAddress;
        m_sources.push_back(std::move(source));
    }
    return true;
}

bool SampleStranger::Send(Source& source)
{
    ServerConnectRequestPacket& packet = source.request;
    unsigned const size = packet.PrepareOutBuffer();
    return source.socket->SendDatagram(packet.GetOutBuffer(), static_cast<int>(size), 0) > 0;
}

bool SampleStranger::Ask(Source& source)
{
    ServerConnectRequestPacket& packet = source.request;
    // A new tag names a new attempt: nothing the server made for the last
    // one answers it.
    packet.ClientTag = source.firstTag + static_cast<uint32_t>(source.asked);
    if (!Send(source)) {
        m_report("could not send from " + source.address);
        return false;
    }
    if (source.asked++ == 0)
        m_report("asked to join from " + source.address + " at level " + std::to_string(packet.PlayerLevel) +
                 (source.refused ? "" : ", a new tag every " + std::to_string(kAskEvery) + " ms"));
    return true;
}

void SampleStranger::Read(Source& source)
{
    while (std::unique_ptr<NetPacket> packet{source.socket->Receive()}) {
        if (auto const* reject = dynamic_cast<ServerConnectRejectPacket const*>(packet.get())) {
            OnRefusal(source, reject->Reason);
        } else if (auto const* ack = dynamic_cast<ServerConnectAckPacket const*>(packet.get())) {
            uint32_t const attempt = ack->ClientTag - source.firstTag;
            if (source.refused || attempt >= static_cast<uint32_t>(source.asked)) {
                if (source.unexpected++ == 0)
                    m_report("the request from " + source.address + " was acknowledged (tag " +
                             std::to_string(ack->ClientTag) + "): not the answer it was to have");
                continue;
            }
            if (source.acknowledged++ == 0)
                m_report("the request from " + source.address + " (tag " + std::to_string(ack->ClientTag) +
                         ") was acknowledged, host id " + std::to_string(ack->ClientHostID) +
                         " promised; no verify follows");
        }
    }
}

void SampleStranger::OnRefusal(Source& source, std::string const& reason)
{
    if (source.refused && source.reason.empty()) {
        source.reason = reason;
        m_report("the request from " + source.address + " was refused with \"" + reason + "\"");
    } else if (!source.refused && reason == kGameFull) {
        if (source.refusedFull++ == 0)
            m_report("the request from " + source.address + " was refused with \"" + reason +
                     "\": the game's seats are taken");
    } else if (source.unexpected++ == 0) {
        m_report("the request from " + source.address + " was refused with \"" + reason +
                 "\": not the answer it was to have");
    }
}

bool SampleStranger::IsDone() const
{
    return m_failed || m_flood.addresses > 0 ||
           (!m_sources.empty() && std::all_of(m_sources.begin(), m_sources.end(), [](auto const& source) {
               return source->refused ? !source->reason.empty() : source->acknowledged >= kAcknowledgedAttempts;
           }));
}

bool SampleStranger::Succeeded() const
{
    // A flood did what it came for once it sent its requests.
    if (m_flood.addresses > 0)
        return !m_failed && m_sources.size() == static_cast<size_t>(m_flood.addresses) && m_floodSent > 0;
    return !m_failed && IsDone() && m_sources.size() == std::size(kAddresses) &&
           std::none_of(m_sources.begin(), m_sources.end(), [](auto const& source) { return source->unexpected > 0; });
}

void SampleStranger::ReportTotals() const
{
    if (m_flood.addresses > 0) {
        m_report(DescribeFlood());
        return;
    }
    for (auto const& source : m_sources) {
        if (source->refused)
            continue;
        int const unanswered = source->asked - source->acknowledged - source->refusedFull - source->unexpected;
        m_report(source->address + " asked under " + std::to_string(source->asked) + " tags: " +
                 std::to_string(source->acknowledged) + " acknowledged, " + std::to_string(source->refusedFull) +
                 " refused with \"GameFull\", " + std::to_string(unanswered) + " not answered yet; none verified");
    }
}

std::unique_ptr<SampleStranger::Source> SampleStranger::OpenSource(std::string const& address,
                                                                   IPVNetworkAddress const& server,
                                                                   SessionDescription const& self, uint32_t level,
                                                                   NetworkKeyHolder const& keys)
{
    auto source = std::make_unique<Source>();
    source->address = address;
    source->socket = std::make_unique<UdpSocket>(1, kControlSocketMTU);
    IPVNetworkAddress const from(NETWORK_ADDRESS_IPV4, address.c_str(), 0);
    if (!source->socket->Bind(from) || !source->socket->Connect(server)) {
        m_report("could not send from " + address);
        return nullptr;
    }
    ServerConnectRequestPacket& packet = source->request;
    packet.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    packet.ClientAddress = IPVNetworkAddress::FromNetworkAddress(source->socket->GetLocalAddress());
    packet.ClientControlPort = HostToNetwork16(packet.ClientAddress.GetPort());
    packet.DatabaseChecksum = self.databaseChecksum;
    packet.ModName = self.modName;
    packet.MapName = self.mapName;
    packet.MapChecksum = self.mapChecksum;
    packet.PlayerHardcore = self.hardcore;
    packet.PlayerLevel = level;
    keys.WriteKeyParams(packet.KeyParams);
    keys.WriteKey(packet.Key);
    return source;
}

bool SampleStranger::OpenFlood()
{
    IPVNetworkAddress const server(NETWORK_ADDRESS_IPV4, m_server.c_str(), HostToNetwork16(kServerControlPort));
    SessionDescription const self = m_engine.DescribeSession();
    NetworkKeyHolder const keys;
    int const now = GetMachineTime();
    int const ports = m_flood.holdMilliseconds > 0 ? kHeldTags : 1;
    int const sources = m_flood.addresses * ports;
    for (int n = 0; n < sources; ++n) {
        // 127.1.x.y, y from 1 to 250.
        int const a = n / ports;
        std::string const address = "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
        std::unique_ptr<Source> source = OpenSource(address, server, self, self.playerLevel, keys);
        if (source == nullptr)
            return false;
        source->firstTag = kFirstTag + static_cast<uint32_t>(n) * 0x10000u;
        // The beats spread over one interval.
        source->nextAsk =
            now + static_cast<int>(static_cast<int64_t>(m_flood.everyMilliseconds) * n / std::max(sources, 1));
        m_sources.push_back(std::move(source));
    }
    m_report("flooding from " + std::to_string(m_flood.addresses) + " addresses of 127.1.0.0/16, each every " +
             std::to_string(m_flood.everyMilliseconds) + " ms" +
             (m_flood.holdMilliseconds > 0
                  ? " under each of " + std::to_string(kHeldTags) + " tags, one a port, renamed every " +
                        std::to_string(m_flood.holdMilliseconds) + " ms"
                  : std::string(" under a new tag")) +
             (m_flood.followCookies ? ", asking again under each cookie" : ""));
    return true;
}

void SampleStranger::FloodFrame()
{
    if (!m_opened) {
        m_opened = true;
        m_failed = !OpenFlood();
        m_floodToldAt = GetMachineTime();
        m_floodOpenedAt = m_floodToldAt;
        if (m_failed)
            return;
    }
    int const now = GetMachineTime();
    for (auto& source : m_sources) {
        ReadFlood(*source);
        if (MachineTimeElapsed(source->nextAsk, now) < 0)
            continue;
        // A slow frame delays the beat rather than bunching it.
        source->nextAsk = now + m_flood.everyMilliseconds;
        // A held tag (or the cookie it went under) is asked again until it is
        // renamed.
        bool const renamed = m_flood.holdMilliseconds <= 0 || source->asked == 0 ||
                             MachineTimeElapsed(source->named, now) >= m_flood.holdMilliseconds;
        if (renamed) {
            source->named = now;
            source->underCookie = false;
            source->request.ClientTag = source->firstTag + static_cast<uint32_t>(source->asked);
        }
        ++source->asked;
        source->lastTag = source->request.ClientTag;
        ++(Send(*source) ? m_floodSent : m_floodUnsent);
    }
    if (MachineTimeElapsed(m_floodToldAt, now) >= 10000) {
        m_floodToldAt = now;
        m_report(DescribeFlood());
    }
}

void SampleStranger::ReadFlood(Source& source)
{
    while (std::unique_ptr<NetPacket> packet{source.socket->Receive()}) {
        if (auto const* ack = dynamic_cast<ServerConnectAckPacket const*>(packet.get())) {
            ++m_floodAcknowledged;
            // A repeat is answered with its link's key; a new link has a key
            // pair of its own.
            if (std::find(source.keys.begin(), source.keys.end(), ack->Key) == source.keys.end()) {
                ++m_floodKeys;
                source.keys.push_back(ack->Key);
                if (source.keys.size() > Source::kKeysKept)
                    source.keys.pop_front();
            }
            continue;
        }
        auto const* reject = dynamic_cast<ServerConnectRejectPacket const*>(packet.get());
        if (reject == nullptr)
            continue;
        uint32_t cookie = 0;
        if (!JoinAdmission::ReadCookieReason(reject->Reason, cookie)) {
            ++m_floodRefused;
            continue;
        }
        ++m_floodCookies;
        // Once for the tag it asked under last, as a client would.
        if (!m_flood.followCookies || source.underCookie || reject->ClientTag != source.lastTag)
            continue;
        source.underCookie = true;
        source.request.ClientTag = cookie;
        source.lastTag = cookie;
        ++(Send(source) ? m_floodFollowed : m_floodUnsent);
    }
}

std::string SampleStranger::DescribeFlood() const
{
    int const seconds = std::max(MachineTimeElapsed(m_floodOpenedAt, GetMachineTime()) / 1000, 1);
    char perSecond[32];
    std::snprintf(perSecond, sizeof(perSecond), "%.1f", static_cast<double>(m_floodKeys) / seconds);
    return "flood: " + std::to_string(m_floodSent) + " requests sent, " + std::to_string(m_floodAcknowledged) +
           " acknowledged, " + std::to_string(m_floodCookies) + " answered with a cookie, " +
           std::to_string(m_floodFollowed) + " asked again under one, " + std::to_string(m_floodRefused) +
           " refused; " + std::to_string(m_floodUnsent) + " could not be sent; the server made it " +
           std::to_string(m_floodKeys) + " key pairs in " + std::to_string(seconds) + " s, " + perSecond + " a second";
}
