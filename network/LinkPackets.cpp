/*
 * Turns each link-level packet into bytes, back into fields, and into readable text.
 * PrepareOutBuffer writes the fields through a NetPacketOutBuffer, and CopyInbound takes them off
 * a NetPacketInBuffer in the same order, so the two must be changed together. Packets holding one
 * u32 share a pair of helpers. The packet type and class come from the default constructor, which
 * the copy constructors run before assigning. MakeFragments stands apart: it cuts an already
 * serialised packet into FragmentPackets that are still to be serialised themselves.
 */
#include "network/LinkPackets.h"

#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"

#include <algorithm>
#include <string>

namespace GAME {

namespace {

// Adds one entry per byte under the heading, so the text grows with the payload; an empty payload
// leaves the heading alone. Each byte is passed as a char, not as a number.
void DescribePayload(NetPacketDescriber& describer, std::vector<uint8_t> const& payload)
{
    describer.Heading("Payload: ", 0);
    for (uint8_t byte : payload)
        describer.Describe(": ", static_cast<char>(byte), 0);
}

} // namespace

// The counterpart of CopySingleNumberPacket. The value is taken by copy, so the address given to
// Add is that of the parameter and not of the packet's field.
unsigned PrepareSingleNumberPacket(NetPacket& packet, uint32_t value)
{
    NetPacketOutBuffer out(packet);
    out.Add(&value);
    return out.Done(false);
}

// Fills the caller's field through the reference; callers pass a member of the same packet they
// pass as the first argument.
void CopySingleNumberPacket(NetPacket& packet, uint8_t const* data, int size, uint32_t& value)
{
    NetPacketInBuffer in(packet, data, size);
    in.Remove(value);
}

// HeartbeatPacket

HeartbeatPacket::HeartbeatPacket() : NetPacket(PACKET_TYPE_HEARTBEAT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

// Delegating to the default constructor gives the base its packet type and class before the
// assignment copies the header and fields. The other copy constructors here work the same way.
HeartbeatPacket::HeartbeatPacket(HeartbeatPacket const& other) : HeartbeatPacket()
{
    *this = other;
}

HeartbeatPacket& HeartbeatPacket::operator=(HeartbeatPacket const& other)
{
    CopyHeaderFrom(other);
    TimeStamp = other.TimeStamp;
    return *this;
}

unsigned HeartbeatPacket::PrepareOutBuffer()
{
    return PrepareSingleNumberPacket(*this, TimeStamp);
}

void HeartbeatPacket::CopyInbound(uint8_t const* data, int size)
{
    CopySingleNumberPacket(*this, data, size, TimeStamp);
}

std::string HeartbeatPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("TimeStamp: ", static_cast<unsigned>(TimeStamp), 0);
    return describer.GetDescription();
}

// HeartbeatResponsePacket

HeartbeatResponsePacket::HeartbeatResponsePacket() : NetPacket(PACKET_TYPE_HEARTBEAT_RESPONSE)
{
    // Leaves IsOutOfBand at the header's default, unlike the resend request and the control
    // acknowledgement, which set it.
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

HeartbeatResponsePacket::HeartbeatResponsePacket(HeartbeatResponsePacket const& other) : HeartbeatResponsePacket()
{
    *this = other;
}

HeartbeatResponsePacket& HeartbeatResponsePacket::operator=(HeartbeatResponsePacket const& other)
{
    CopyHeaderFrom(other);
    RemoteTimestamp = other.RemoteTimestamp;
    LocalTimestamp = other.LocalTimestamp;
    AckSequenceNumber = other.AckSequenceNumber;
    return *this;
}

unsigned HeartbeatResponsePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The order of the Add calls is the wire layout: the two timestamps land at 16 and 20, the
    // acknowledgement at 24. CopyInbound has to remove them in this order, since all three are u32
    // and a swap would go unnoticed.
    out.Add(&RemoteTimestamp);
    out.Add(&LocalTimestamp);
    out.Add(&AckSequenceNumber);
    return out.Done(false);
}

void HeartbeatResponsePacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(RemoteTimestamp);
    in.Remove(LocalTimestamp);
    in.Remove(AckSequenceNumber);
}

std::string HeartbeatResponsePacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Remote Timestamp: ", static_cast<unsigned>(RemoteTimestamp), 0);
    describer.Describe("Local Timestamp: ", static_cast<unsigned>(LocalTimestamp), 0);
    // Wrapping subtraction read as signed: a responder whose clock is behind
    // gives a negative figure rather than four billion.
    int const ping = static_cast<int>(LocalTimestamp - RemoteTimestamp);
    // The subtraction also holds across a wrap of the clock: remote 4294967290 and local 10 give
    // 16. With remote 1200 and local 1000 it gives -200.
    describer.InsertDescription("Ping (calculated, not part of packet): ", std::to_string(ping), 0, 0);
    describer.Describe("Ack Sequence Number: ", static_cast<unsigned>(AckSequenceNumber), 0);
    return describer.GetDescription();
}

// RequestResendPacket

RequestResendPacket::RequestResendPacket() : NetPacket(PACKET_TYPE_REQUEST_RESEND)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
    // Set at construction, so whoever makes a request need not remember it. A later assignment
    // copies the header from its source.
    GetHeader().IsOutOfBand = true;
}

RequestResendPacket::RequestResendPacket(RequestResendPacket const& other) : RequestResendPacket()
{
    *this = other;
}

RequestResendPacket& RequestResendPacket::operator=(RequestResendPacket const& other)
{
    CopyHeaderFrom(other);
    FirstSequenceNumberRequested = other.FirstSequenceNumberRequested;
    LastSequenceNumberRequested = other.LastSequenceNumberRequested;
    return *this;
}

unsigned RequestResendPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&FirstSequenceNumberRequested);
    out.Add(&LastSequenceNumberRequested);
    return out.Done(false);
}

void RequestResendPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(FirstSequenceNumberRequested);
    in.Remove(LastSequenceNumberRequested);
}

std::string RequestResendPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    // Both printed numbers are exclusive bounds, as IsRequested reads them: 4 and 8 ask for 5, 6
    // and 7.
    describer.Describe("First Sequence Number Requested: ", static_cast<unsigned>(FirstSequenceNumberRequested), 0);
    describer.Describe("Last Sequence Number Requested: ", static_cast<unsigned>(LastSequenceNumberRequested), 0);
    return describer.GetDescription();
}

// LinkControlAckPacket

LinkControlAckPacket::LinkControlAckPacket() : NetPacket(PACKET_TYPE_LINK_CONTROL_ACK)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
    GetHeader().IsOutOfBand = true;
}

LinkControlAckPacket::LinkControlAckPacket(LinkControlAckPacket const& other) : LinkControlAckPacket()
{
    *this = other;
}

LinkControlAckPacket& LinkControlAckPacket::operator=(LinkControlAckPacket const& other)
{
    CopyHeaderFrom(other);
    AckSequenceNumber = other.AckSequenceNumber;
    return *this;
}

unsigned LinkControlAckPacket::PrepareOutBuffer()
{
    return PrepareSingleNumberPacket(*this, AckSequenceNumber);
}

void LinkControlAckPacket::CopyInbound(uint8_t const* data, int size)
{
    CopySingleNumberPacket(*this, data, size, AckSequenceNumber);
}

std::string LinkControlAckPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Ack Sequence Number: ", static_cast<unsigned>(AckSequenceNumber), 0);
    return describer.GetDescription();
}

// LinkMTUTestPacket

LinkMTUTestPacket::LinkMTUTestPacket() : NetPacket(PACKET_TYPE_LINK_MTU_TEST)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

LinkMTUTestPacket::LinkMTUTestPacket(LinkMTUTestPacket const& other) : LinkMTUTestPacket()
{
    *this = other;
}

LinkMTUTestPacket& LinkMTUTestPacket::operator=(LinkMTUTestPacket const& other)
{
    CopyHeaderFrom(other);
    Payload = other.Payload;
    return *this;
}

unsigned LinkMTUTestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // The list goes out as its count at 16 and its bytes from 20, which is why the packet takes 20
    // + n bytes.
    out.Add(Payload);
    return out.Done(false);
}

void LinkMTUTestPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    // An empty Payload afterwards can mean an empty list or a malformed packet, so its size alone
    // does not tell them apart.
    in.Remove(Payload);
}

std::string LinkMTUTestPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    DescribePayload(describer, Payload);
    return describer.GetDescription();
}

// FragmentPacket

FragmentPacket::FragmentPacket() : NetPacket(PACKET_TYPE_FRAGMENT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

// The declared copy operations leave the class without implicit moves, so moving a FragmentPacket
// copies its payload. MakeFragments hands out unique_ptrs, and only those pointers move.
FragmentPacket::FragmentPacket(FragmentPacket const& other) : FragmentPacket()
{
    *this = other;
}

FragmentPacket& FragmentPacket::operator=(FragmentPacket const& other)
{
    CopyHeaderFrom(other);
    FragmentCount = other.FragmentCount;
    FragmentNumber = other.FragmentNumber;
    Payload = other.Payload;
    return *this;
}

unsigned FragmentPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    // Count and number come before the payload, so they sit at the fixed offsets 16 and 20
    // whatever the payload's length.
    out.Add(&FragmentCount);
    out.Add(&FragmentNumber);
    out.Add(Payload);
    return out.Done(false);
}

void FragmentPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(FragmentCount);
    in.Remove(FragmentNumber);
    in.Remove(Payload);
}

std::string FragmentPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Fragment Count: ", static_cast<unsigned>(FragmentCount), 0);
    describer.Describe("Fragment Number: ", static_cast<unsigned>(FragmentNumber), 0);
    DescribePayload(describer, Payload);
    return describer.GetDescription();
}

std::vector<std::unique_ptr<FragmentPacket>> FragmentPacket::MakeFragments(uint8_t const* bytes, unsigned size,
                                                                           unsigned mtu)
{
    std::vector<std::unique_ptr<FragmentPacket>> fragments;
    // Must come before the subtraction below, which is unsigned: an MTU of 20 would wrap to a
    // slice of 4294967288. A null pointer with size 0 passes, and gives no fragments because the
    // count is then 0.
    if (mtu <= kOverhead || (bytes == nullptr && size > 0))
        return fragments;
    NetPacketHeader whole;
    // Deserialize gets no length, so the size is checked first. Input shorter than a header is
    // still cut up, its fragments carrying the default header's sequence number and host id.
    if (size >= static_cast<unsigned>(NetPacketHeader::kSize))
        whole.Deserialize(bytes);
    unsigned const slice = mtu - kOverhead;
    // Rounds up: an MTU of 1028 gives slices of 1000, so 2500 bytes make (2500 + 999) / 1000 = 3
    // fragments of 1000, 1000 and 500, while 2000 bytes make exactly 2.
    unsigned const count = (size + slice - 1) / slice;
    fragments.reserve(count);
    for (unsigned number = 0; number < count; ++number) {
        auto fragment = std::make_unique<FragmentPacket>();
        fragment->FragmentCount = count;
        // Numbers run from 0 to count - 1. No byte offset is sent; every fragment but the last is
        // a full slice, so the number gives the position.
        fragment->FragmentNumber = number;
        unsigned const begin = number * slice;
        unsigned const end = std::min(size, begin + slice);
        // Copies the bytes, so the fragments do not depend on the caller's buffer after the
        // return.
        fragment->Payload.assign(bytes + begin, bytes + end);
        // All fragments of one packet share this sequence number and differ only in FragmentNumber
        // and payload.
        fragment->GetHeader().SequenceNumber = whole.SequenceNumber;
        fragment->SetHostID(whole.HostID);
        fragments.push_back(std::move(fragment));
    }
    return fragments;
}

} // namespace GAME
