/*
 * Builds and reads the matchmaking datagrams. The writers share a begin and finish pair: the first
 * lays down the header with an empty length, the second copies the buffer and fills the length in.
 * List replies are inflated and read through a bounded reader, while advertiser replies are read
 * at fixed offsets after a size check. Failure shows as an empty vector or false.
 */
#include "network/MatchmakingMessages.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/MurmurHash3.h"
#include "core/Rand.h"
#include "network/PublicAddressQuery.h"

#include <zlib.h>

namespace GAME {

namespace {

// Kind, length, marker and application id; the length is written once the
// message is whole.
void BeginServiceMessage(BinaryWriter& writer, MatchmakingMessageKind kind)
{
    PublicAddressEchoSettings const& settings = GetPublicAddressEchoSettings();
    writer.WriteByte(kind);
    writer.WriteUInt16(0);
    writer.WriteUInt32(settings.protocolMarker);
    writer.WriteUInt32(settings.applicationId);
}

std::vector<uint8_t> FinishServiceMessage(BinaryWriter const& writer)
{
    std::vector<uint8_t> message(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    // Checked before the length is patched, since a larger size would not survive the cut to 16
    // bits.
    if (message.size() > kMaxMatchmakingMessage || writer.HasFailed())
        return {};
    // Low byte first: a 300-byte message (0x012C) stores 2C, then 01.
    message[1] = static_cast<uint8_t>(message.size());
    message[2] = static_cast<uint8_t>(message.size() >> 8);
    return message;
}

uint32_t ReadWordAt(uint8_t const* data, size_t offset)
{
    // Reading byte by byte works at unaligned offsets such as 7 and on either byte order. The
    // caller must have checked that four bytes follow the offset.
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

} // namespace

uint32_t HashMatchmakingField(std::string const& key)
{
    return MurmurHash3_x86_32(key, kMatchmakingFieldHashSeed);
}

uint32_t DrawMatchmakingToken(uint32_t previous)
{
    for (;;) {
        // Scales the draw to 32 bits in floating point. With a maximum of 32767, a draw of 1 gives
        // 131076, and a draw of 0 gives 0, which is rejected and drawn again.
        uint32_t const token =
            static_cast<uint32_t>(static_cast<double>(Rand()) / kRandMax * static_cast<double>(UINT32_MAX));
        if (token != 0 && token != previous)
            return token;
    }
}

std::vector<uint8_t> WriteServerListRequest(uint32_t token, std::string const& filter)
{
    BinaryWriter writer(size_t(64) + filter.size());
    BeginServiceMessage(writer, MATCHMAKING_LIST_REQUEST);
    writer.WriteUInt32(token);
    writer.WriteString(filter);
    return FinishServiceMessage(writer);
}

std::vector<uint8_t> WriteAdvertiserMessage(MatchmakingMessageKind kind, uint32_t first, uint32_t second)
{
    BinaryWriter writer(32);
    BeginServiceMessage(writer, kind);
    writer.WriteUInt32(first);
    if (kind != MATCHMAKING_ADD)
        writer.WriteUInt32(second);
    return FinishServiceMessage(writer);
}

std::vector<uint8_t> WriteFieldUpdate(uint32_t serverId, uint32_t token, std::string const& key,
                                      std::string const& value)
{
    // Turns away oversized text before a buffer is allocated for it. The header, ids and string
    // lengths add 27 bytes, so 65520 bytes of text pass here but are refused by
    // FinishServiceMessage at 65547.
    if (key.size() + value.size() > kMaxMatchmakingMessage)
        return {};
    BinaryWriter writer(size_t(64) + key.size() + value.size());
    BeginServiceMessage(writer, MATCHMAKING_FIELD_UPDATE);
    writer.WriteUInt32(serverId);
    writer.WriteUInt32(token);
    writer.WriteString(key);
    writer.WriteString(value);
    return FinishServiceMessage(writer);
}

bool ReadServerListReply(uint8_t const* datagram, size_t size, std::vector<uint8_t>& inflated, uint32_t marker,
                         ServerListReply& reply)
{
    inflated.resize(kMaxMatchmakingReplyInflated);
    // In: the room in the buffer. Out: the bytes produced, which bound the reader so that
    // leftovers of an earlier reply are not read.
    uLongf inflatedSize = static_cast<uLongf>(inflated.size());
    // More output than the buffer holds is an error here, not a cut reply.
    if (uncompress(inflated.data(), &inflatedSize, datagram, static_cast<uLong>(size)) != Z_OK)
        return false;
    BinaryReader reader(inflated.data(), inflatedSize);
    uint8_t const kind = reader.ReadByte();
    reader.Skip(2);
    uint32_t const replyMarker = reader.ReadUInt32();
    reply.token = reader.ReadUInt32();
    reply.entryPresent = reader.ReadUInt32() != 0;
    if (reader.HasOverrun() || kind != MATCHMAKING_LIST_REPLY || replyMarker != marker)
        return false;
    if (!reply.entryPresent)
        return true;
    uint32_t const count = reader.ReadUInt32();
    // Each pair holds at least its two lengths.
    if (reader.HasOverrun() || !reader.HasRecords(count, 8))
        return false;
    // Reserving only after the record check keeps the count bounded by the inflated bytes: at
    // eight bytes a pair, no more than 32768 pairs.
    reply.pairs.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!reader.ReadString(key) || !reader.ReadString(value))
            return false;
        reply.pairs.emplace_back(std::move(key), std::move(value));
    }
    return true;
}

bool ReadAdvertiserReply(uint8_t const* datagram, size_t size, AdvertiserReply& reply)
{
    if (size == 0)
        return false;
    // Words that this kind does not carry read as zero instead of keeping an earlier answer's
    // values.
    reply = AdvertiserReply();
    reply.kind = datagram[0];
    // Kinds without fields of their own need just the kind byte; the others need everything up to
    // the end of their last field, so 15 covers the word at 11.
    size_t needed = 1;
    switch (reply.kind) {
    case MATCHMAKING_ACTIVATION:
    case MATCHMAKING_ADDED:
        needed = 19;
        break;
    case MATCHMAKING_ADD_REFUSED:
        needed = 15;
        break;
    case MATCHMAKING_FIELD_RESULT:
        needed = 16;
        break;
    default:
        break;
    }
    if (size < needed)
        return false;
    if (needed >= 15) {
        reply.word7 = ReadWordAt(datagram, 7);
        reply.word11 = ReadWordAt(datagram, 11);
    }
    if (needed == 19)
        reply.word15 = ReadWordAt(datagram, 15);
    // Also true for the 19-byte kinds, where this byte is the lowest one of word15.
    if (needed >= 16)
        reply.byte15 = datagram[15];
    return true;
}

} // namespace GAME
