#pragma once

#include "network/NetPacket.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

// The packets that keep a connection alive and reliable: heartbeat and
// response (liveness, ping, cumulative acknowledgement), resend request and
// control acknowledgement (out of band), MTU test and fragment. Layouts,
// offsets from the packet's start (payload at 16), all little-endian:
//   HeartbeatPacket          16 TimeStamp u32                        (20)
//   HeartbeatResponsePacket  16 Remote, 20 Local Timestamp, 24 Ack   (28)
//   RequestResendPacket      16 First, 20 Last Sequence Requested    (24)
//   LinkControlAckPacket     16 Ack Sequence Number                  (20)
//   LinkMTUTestPacket        16 Payload byte list                    (20 + n)
//   FragmentPacket           16 Count, 20 Number, 24 Payload list    (28 + n)
// A byte list whose count runs past the packet's end marks the packet
// malformed, its payload left empty. Plain values; one thread at a time.

// The layout of every packet that carries one u32 at offset 16, shared by
// the classes that have it.
unsigned PrepareSingleNumberPacket(NetPacket& packet, uint32_t value);
void CopySingleNumberPacket(NetPacket& packet, uint8_t const* data, int size, uint32_t& value);

class HeartbeatPacket : public NetPacket
{
public:
    HeartbeatPacket();
    HeartbeatPacket(HeartbeatPacket const& other);
    HeartbeatPacket& operator=(HeartbeatPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    // The sender's machine time when it sent the heartbeat.
    uint32_t TimeStamp = 0;
};

class HeartbeatResponsePacket : public NetPacket
{
public:
    HeartbeatResponsePacket();
    HeartbeatResponsePacket(HeartbeatResponsePacket const& other);
    HeartbeatResponsePacket& operator=(HeartbeatResponsePacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    // The answered heartbeat's TimeStamp, unchanged.
    uint32_t RemoteTimestamp = 0;
    // The responder's machine time when it answered.
    uint32_t LocalTimestamp = 0;
    // The last sequence number the responder delivered in order.
    uint32_t AckSequenceNumber = 0;
};

class RequestResendPacket : public NetPacket
{
public:
    RequestResendPacket();
    RequestResendPacket(RequestResendPacket const& other);
    RequestResendPacket& operator=(RequestResendPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    // Whether the sequence number lies strictly between the two bounds.
    bool IsRequested(uint32_t sequenceNumber) const
    {
        return sequenceNumber > FirstSequenceNumberRequested && sequenceNumber < LastSequenceNumberRequested;
    }

    uint32_t FirstSequenceNumberRequested = 0;
    uint32_t LastSequenceNumberRequested = 0;
};

class LinkControlAckPacket : public NetPacket
{
public:
    LinkControlAckPacket();
    LinkControlAckPacket(LinkControlAckPacket const& other);
    LinkControlAckPacket& operator=(LinkControlAckPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t AckSequenceNumber = 0;
};

class LinkMTUTestPacket : public NetPacket
{
public:
    LinkMTUTestPacket();
    LinkMTUTestPacket(LinkMTUTestPacket const& other);
    LinkMTUTestPacket& operator=(LinkMTUTestPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    std::vector<uint8_t> Payload;
};

class FragmentPacket : public NetPacket
{
public:
    // Header, count, number and the payload's count.
    static constexpr unsigned kOverhead = 28;

    FragmentPacket();
    FragmentPacket(FragmentPacket const& other);
    FragmentPacket& operator=(FragmentPacket const& other);

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;
    unsigned GetOverhead() const { return kOverhead; }

    // A whole packet's serialised bytes cut for a link of that MTU: ceil(n /
    // (mtu - 28)) fragments in order, each carrying the whole packet's
    // sequence number and host id from its header. None when the MTU leaves
    // no room for payload.
    static std::vector<std::unique_ptr<FragmentPacket>> MakeFragments(uint8_t const* bytes, unsigned size,
                                                                      unsigned mtu);

    uint32_t FragmentCount = 0;
    uint32_t FragmentNumber = 0;
    std::vector<uint8_t> Payload;
};

} // namespace GAME
