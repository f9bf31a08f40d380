/*
 * Writes, reads and describes the packets field by field through the out buffer, the in buffer and
 * the describer. In each class PrepareOutBuffer and CopyInbound mirror each other: the order of
 * the Add calls is the layout, so a field added, dropped or moved in one must change in the other
 * too. The constructors for Steam authentication and voice also set the connection packet class,
 * while RemoveEntityPacket keeps what NetPacket gives it.
 */
#include "network/EntityPackets.h"

#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"

namespace GAME {

namespace {

// Cuts the id apart by shift and mask and leaves out the instance, bits 32 to 51. For example
// 0x0110000100000005 gives account 5, type 1 and universe 1.
void DescribeSteamId(NetPacketDescriber& describer, uint64_t steamId)
{
    describer.Describe("Steam id account: ", static_cast<unsigned>(steamId & 0xFFFFFFFFu), 0);
    describer.Describe("Steam id type: ", static_cast<unsigned>((steamId >> 52) & 0xFu), 0);
    // The top byte goes through int8_t and so prints signed: 0xFF shows as -1, not 255.
    describer.Describe("Steam id universe: ", static_cast<int>(static_cast<int8_t>(steamId >> 56)), 0);
}

} // namespace

// RemoveEntityPacket

RemoveEntityPacket::RemoveEntityPacket() : NetPacket(PACKET_TYPE_REMOVE_ENTITY) {}

unsigned RemoveEntityPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(EntityIDs);
    return out.Done(false);
}

// Returns nothing, so a caller learns of a malformed count from the packet, which the reader is
// given along with the bytes.
void RemoveEntityPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(EntityIDs);
}

std::string RemoveEntityPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Heading("Entity IDs: ", 0);
    // An empty list leaves just the heading in the text.
    for (uint32_t id : EntityIDs)
        describer.Describe("ID: ", static_cast<unsigned>(id), 0);
    return describer.GetDescription();
}

// SteamAuthRequestPacket

SteamAuthRequestPacket::SteamAuthRequestPacket() : NetPacket(PACKET_TYPE_STEAM_AUTH_REQUEST)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned SteamAuthRequestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(AuthTicket);
    out.Add(&SteamId);
    return out.Done(false);
}

void SteamAuthRequestPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    // The ticket has to come off first: its length decides where the Steam id starts.
    in.Remove(AuthTicket);
    in.Remove(SteamId);
}

std::string SteamAuthRequestPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    // The describer is handed the ticket's size, not its bytes.
    describer.Describe("Auth ticket size: ", static_cast<unsigned>(AuthTicket.size()), 0);
    DescribeSteamId(describer, SteamId);
    return describer.GetDescription();
}

// SteamAuthResponsePacket

SteamAuthResponsePacket::SteamAuthResponsePacket() : NetPacket(PACKET_TYPE_STEAM_AUTH_RESPONSE)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned SteamAuthResponsePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(AuthResult);
    // Written for a success as well, so CopyInbound can remove it without looking at AuthResult.
    out.Add(RejectReason);
    out.Add(&SteamId);
    return out.Done(false);
}

void SteamAuthResponsePacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(AuthResult);
    in.Remove(RejectReason);
    in.Remove(SteamId);
}

std::string SteamAuthResponsePacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Auth result: ", AuthResult, 0);
    describer.Describe("Reject reason: ", RejectReason, 0);
    DescribeSteamId(describer, SteamId);
    return describer.GetDescription();
}

// VoiceChatPacket

VoiceChatPacket::VoiceChatPacket() : NetPacket(PACKET_TYPE_VOICE_CHAT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned VoiceChatPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&HostId);
    out.Add(TargetIds);
    out.Add(VoiceData);
    return out.Done(false);
}

void VoiceChatPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(HostId);
    // Two lists of varying length follow each other, so the voice data can be found only once the
    // targets have been read.
    in.Remove(TargetIds);
    in.Remove(VoiceData);
}

std::string VoiceChatPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Host Id: ", static_cast<unsigned>(HostId), 0);
    // Without a heading, a packet with no targets shows no target line at all.
    for (uint32_t target : TargetIds)
        describer.Describe("Target Id: ", static_cast<unsigned>(target), 0);
    describer.Describe("Data Size: ", static_cast<unsigned>(VoiceData.size()), 0);
    return describer.GetDescription();
}

} // namespace GAME
