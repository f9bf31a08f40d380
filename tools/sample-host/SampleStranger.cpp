#include "tools/sample-host/SampleStranger.h"

#include "core/Clock.h"
#include "engine/Engine.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/NetworkKeyExchange.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"

#include <algorithm>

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
};

SampleStranger::SampleStranger(Engine& engine, std::string const& server,
                               std::function<void(std::string const&)> report)
    : m_engine(engine), m_server(server), m_report(std::move(report))
{}

SampleStranger::~SampleStranger() = default;

void SampleStranger::Frame()
{
    if (m_failed)
        return;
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
    uint32_t tag = kFirstTag;
    for (char const* address : kAddresses) {
        auto source = std::make_unique<Source>();
        source->address = address;
        source->refused = m_sources.empty();
        source->socket = std::make_unique<UdpSocket>(1, kControlSocketMTU);
        IPVNetworkAddress const from(NETWORK_ADDRESS_IPV4, address, 0);
        if (!source->socket->Bind(from) || !source->socket->Connect(server)) {
            m_report(std::string("could not send from ") + address);
            return false;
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
        // One level past what a game of this player's level admits.
        packet.PlayerLevel = source->refused ? self.playerLevel + self.levelRange + 1 : self.playerLevel;
        // One key pair for every attempt: the server makes its own for each.
        NetworkKeyHolder const keys;
        keys.WriteKeyParams(packet.KeyParams);
        keys.WriteKey(packet.Key);
        source->firstTag = tag;
        tag += kTagsPerAddress;
        m_sources.push_back(std::move(source));
    }
    return true;
}

bool SampleStranger::Ask(Source& source)
{
    ServerConnectRequestPacket& packet = source.request;
    // A new tag names a new attempt: nothing the server made for the last
    // one answers it.
    packet.ClientTag = source.firstTag + static_cast<uint32_t>(source.asked);
    unsigned const size = packet.PrepareOutBuffer();
    if (source.socket->SendDatagram(packet.GetOutBuffer(), static_cast<int>(size), 0) <= 0) {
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
    return m_failed || (!m_sources.empty() && std::all_of(m_sources.begin(), m_sources.end(), [](auto const& source) {
               return source->refused ? !source->reason.empty() : source->acknowledged >= kAcknowledgedAttempts;
           }));
}

bool SampleStranger::Succeeded() const
{
    return !m_failed && IsDone() && m_sources.size() == std::size(kAddresses) &&
           std::none_of(m_sources.begin(), m_sources.end(), [](auto const& source) { return source->unexpected > 0; });
}

void SampleStranger::ReportTotals() const
{
    for (auto const& source : m_sources) {
        if (source->refused)
            continue;
        int const unanswered = source->asked - source->acknowledged - source->refusedFull - source->unexpected;
        m_report(source->address + " asked under " + std::to_string(source->asked) + " tags: " +
                 std::to_string(source->acknowledged) + " acknowledged, " + std::to_string(source->refusedFull) +
                 " refused with \"GameFull\", " + std::to_string(unanswered) + " not answered yet; none verified");
    }
}
