#include "tools/sample-host/SampleStranger.h"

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
// Tags no sample client draws as its own.
constexpr uint32_t kFirstTag = 0x57A00001u;

} // namespace

struct SampleStranger::Request
{
    std::string address;
    bool refused = false;
    std::unique_ptr<UdpSocket> socket;
    // What came back: the reason of a refusal, or the host id of an
    // acknowledgement.
    bool answered = false;
    std::string reason;
    int hostId = -1;
};

SampleStranger::SampleStranger(Engine& engine, std::string const& server,
                               std::function<void(std::string const&)> report)
    : m_engine(engine), m_server(server), m_report(std::move(report))
{}

SampleStranger::~SampleStranger() = default;

void SampleStranger::Frame()
{
    if (!m_sent) {
        m_sent = true;
        Send();
        return;
    }
    for (auto& request : m_requests)
        Read(*request);
}

void SampleStranger::Send()
{
    IPVNetworkAddress const server(NETWORK_ADDRESS_IPV4, m_server.c_str(), HostToNetwork16(kServerControlPort));
    SessionDescription const self = m_engine.DescribeSession();
    uint32_t tag = kFirstTag;
    for (char const* address : kAddresses) {
        auto request = std::make_unique<Request>();
        request->address = address;
        request->refused = m_requests.empty();
        request->socket = std::make_unique<UdpSocket>(1, kControlSocketMTU);
        IPVNetworkAddress const from(NETWORK_ADDRESS_IPV4, address, 0);
        if (!request->socket->Bind(from) || !request->socket->Connect(server)) {
            m_report(std::string("could not send from ") + address);
            m_failed = true;
            return;
        }
        ServerConnectRequestPacket packet;
        packet.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
        packet.ClientAddress = IPVNetworkAddress::FromNetworkAddress(request->socket->GetLocalAddress());
        packet.ClientControlPort = HostToNetwork16(packet.ClientAddress.GetPort());
        packet.ClientTag = tag++;
        packet.DatabaseChecksum = self.databaseChecksum;
        packet.ModName = self.modName;
        packet.MapName = self.mapName;
        packet.MapChecksum = self.mapChecksum;
        packet.PlayerHardcore = self.hardcore;
        // One level past what a game of this player's level admits.
        packet.PlayerLevel = request->refused ? self.playerLevel + self.levelRange + 1 : self.playerLevel;
        NetworkKeyHolder const keys;
        keys.WriteKeyParams(packet.KeyParams);
        keys.WriteKey(packet.Key);
        unsigned const size = packet.PrepareOutBuffer();
        if (request->socket->SendDatagram(packet.GetOutBuffer(), static_cast<int>(size), 0) <= 0) {
            m_report(std::string("could not send from ") + address);
            m_failed = true;
            return;
        }
        m_report(std::string("asked to join from ") + address + " at level " + std::to_string(packet.PlayerLevel));
        m_requests.push_back(std::move(request));
    }
}

void SampleStranger::Read(Request& request)
{
    while (std::unique_ptr<NetPacket> packet{request.socket->Receive()}) {
        if (request.answered)
            continue;
        if (auto const* reject = dynamic_cast<ServerConnectRejectPacket const*>(packet.get())) {
            request.answered = true;
            request.reason = reject->Reason;
            m_report("the request from " + request.address + " was refused with \"" + reject->Reason + "\"");
        } else if (auto const* ack = dynamic_cast<ServerConnectAckPacket const*>(packet.get())) {
            request.answered = true;
            request.hostId = static_cast<int>(ack->ClientHostID);
            m_report("the request from " + request.address + " was acknowledged as host " +
                     std::to_string(request.hostId) + "; no verify follows");
        }
    }
}

bool SampleStranger::IsDone() const
{
    return m_failed || (m_sent && std::all_of(m_requests.begin(), m_requests.end(),
                                              [](auto const& request) { return request->answered; }));
}

bool SampleStranger::Succeeded() const
{
    return !m_failed && m_requests.size() == std::size(kAddresses) &&
           std::all_of(m_requests.begin(), m_requests.end(), [](auto const& request) {
               return request->answered && request->refused == !request->reason.empty() &&
                      request->refused == (request->hostId < 0);
           });
}
