#pragma once

#include "network/NetPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// Entity removal, Steam authentication and voice packets. Layouts, offsets
// from the packet's start (payload at 16), little-endian:
//   RemoveEntityPacket (20)        16 Entity IDs u32 list
//   SteamAuthRequestPacket (16)    16 Auth Ticket byte list, Steam id u64
//   SteamAuthResponsePacket (17)   16 Auth Result bool, 17 Reject Reason
//                                  string, Steam id u64
//   VoiceChatPacket (217)          16 Host Id u32, 20 Target Ids u32 list,
//                                  Voice Data byte list
// A Steam id holds the account id in its low 32 bits, then the instance (20
// bits), the account type (4) and the universe (the top byte). A count
// beyond the packet's end marks it malformed. One thread at a time.

class RemoveEntityPacket : public NetPacket
{
public:
    RemoveEntityPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    std::vector<uint32_t> EntityIDs;
};

// The client's ticket. The Steam id is what the client says it is: the
// server checks it against the peer before trusting it.
class SteamAuthRequestPacket : public NetPacket
{
public:
    SteamAuthRequestPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    std::vector<uint8_t> AuthTicket;
    uint64_t SteamId = 0;
};

class SteamAuthResponsePacket : public NetPacket
{
public:
    static constexpr char const* kRejectReason = "SteamAuth";

    SteamAuthResponsePacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    bool AuthResult = false;
    std::string RejectReason;
    uint64_t SteamId = 0;
};

class VoiceChatPacket : public NetPacket
{
public:
    VoiceChatPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t HostId = 0;
    std::vector<uint32_t> TargetIds;
    std::vector<uint8_t> VoiceData;
};

} // namespace GAME
