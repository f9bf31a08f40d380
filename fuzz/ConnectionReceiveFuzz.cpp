// Bytes of any kind as the datagrams a connection receives, one update each,
// 500 ms apart. The input is a list of datagrams, each a u16 length
// (little-endian) and its bytes; the first byte's low bit says whether the
// packets inside each datagram are signed again with the connection's key
// first, so mutations that damage only the signature still reach the
// ordering, the resend requests and the handling of link packets. Its next
// bit starts the machine clock 4 s before it wraps at 2^31 ms, so that the
// time-outs are tried across the wrap; every input starts at the same time,
// whatever ran before it, and so replays alike, and the clock goes back to
// where the input found it, so that a long run does not push the counter
// weeks further with every input. Its third bit makes the connection a
// server's link to a joining client: pointed at the client's control
// address, with an agreed key beside the built-in one, and every second
// datagram coming from the client's connection instead, where its verify and
// what follows it come from. Whatever arrives, the held packets stay inside
// the receive window, the open fragment assemblies inside their cap and
// memory bound, every packet handed on carries its received bytes, and a
// joining link hands on only what its peer or the verified address sent.

#include "core/Clock.h"
#include "core/TestClock.h"
#include "fuzz/DatagramList.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"
#include "network/NetworkPacketCreatorBase.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace GAME;

// Every packet of a datagram signed with the connection's key where its
// header says it lies within the bytes.
void SignEach(Test::RecordingConnection const& signer, std::vector<uint8_t>& datagram)
{
    size_t offset = 0;
    while (datagram.size() - offset >= static_cast<size_t>(NetPacketHeader::kSize)) {
        size_t const size = datagram[offset] | (size_t(datagram[offset + 1]) << 8);
        if (size < static_cast<size_t>(NetPacketHeader::kSize) || size > datagram.size() - offset)
            return;
        signer.SignPacket(datagram.data() + offset, static_cast<unsigned>(size), 8, 8);
        offset += size;
    }
}

// A minute after the library loaded.
constexpr int kFuzzStartTime = 60000;

// The key a joining client and the server agreed on.
constexpr uint8_t kJoiningKey[16] = {0x4A, 0x6F, 0x69, 0x6E, 0x69, 0x6E, 0x67, 0x20,
                                     0x63, 0x6C, 0x69, 0x65, 0x6E, 0x74, 0x20, 0x31};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    if (size == 0)
        return 0;
    static Test::AllFieldsPacketCreator creator;
    TestClock clock;
    int64_t const found = TestClock::ReadCounter();
    clock.SetMachineTime((data[0] & 2) != 0 ? INT32_MAX - 4000 : kFuzzStartTime);
    Test::RecordingConnection connection;
    connection.SetNetPacketCreator(&creator);
    connection.GetRecordingSocket().SetNetPacketCreator(&creator);
    connection.SetLinkLogging(false);
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    bool const sign = (data[0] & 1) != 0;
    bool const joining = (data[0] & 4) != 0;
    IPVNetworkAddress const control(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42804));
    IPVNetworkAddress const client(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42860));
    if (joining) {
        connection.GetRecordingSocket().SetPeer(control);
        connection.Connect(control);
        connection.SetKey(kJoiningKey, sizeof(kJoiningKey));
    }
    size_t index = 0;

    Test::ForEachListedDatagram(data, size, [&](std::vector<uint8_t>& datagram) {
        if (sign)
            SignEach(connection, datagram);
        if (joining)
            connection.Deliver(datagram, index++ % 2 == 0 ? control : client);
        else
            connection.Deliver(datagram);
        connection.Update();
        clock.AdvanceMilliseconds(500);
        if (connection.GetReceiveStoreSize() > settings.receiveWindow ||
            connection.GetOpenAssemblyCount() > settings.maxOpenAssemblies ||
            connection.GetAssemblyBytes() > settings.maxAssemblyBytes)
            std::abort();
        while (std::unique_ptr<NetPacket> packet = connection.GetNextPacket()) {
            if (packet->GetReceiveBuffer() == nullptr || packet->GetReceiveBufferSize() < NetPacketHeader::kSize)
                std::abort();
            IPVNetworkAddress const& source = packet->GetHeader().Address;
            if (joining && !(source == control) && !(source == client && connection.IsVerifiedSource(client)))
                std::abort();
        }
    });
    connection.TakeDatagrams();
    clock.AdvanceTicks(found - TestClock::ReadCounter());
    return 0;
}
