/*
 * Turns a packet into readable text: the constructor writes the header's lines, and callers add
 * further fields through the Describe overloads. An overload turns its value into text and states
 * how many packet bytes it took; InsertDescription lays out the line, moves the byte offset on
 * and, in verbose mode, puts the line's index numbers in front. The offset is a running sum, so
 * fields must be described in packet order and with their true byte counts. A carried packet's
 * finished description is merged by shifting its offsets to the place where it starts here.
 */
#include "network/NetPacketDescriber.h"

#include "core/Coords.h"
#include "core/CriticalSection.h"
#include "core/Plane.h"
#include "core/StringUtils.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "engine/EngineAccess.h"
#include "network/NetworkUtils.h"
#include "network/SmartObjectId.h"
#include "resources/LocalizationManager.h"
#include "world/Region.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace GAME {

namespace {

std::string Vec3Text(Vec3 const& v)
{
    return FloatToString(v.x) + ", " + FloatToString(v.y) + ", " + FloatToString(v.z);
}

// Reads a decimal number at `pos` up to the next ','; false when there is
// none, so a damaged index is taken as plain text.
bool ReadIndexNumber(std::string const& text, size_t& pos, int& value)
{
    size_t const comma = text.find(',', pos);
    // Eleven characters hold the longest 32-bit number, "-2147483648". An empty number, as between
    // two commas, is refused as well.
    if (comma == std::string::npos || comma == pos || comma - pos > 11)
        return false;
    std::string const digits = text.substr(pos, comma - pos);
    char* end = nullptr;
    long const parsed = std::strtol(digits.c_str(), &end, 10);
    // strtol stops at the first character that does not belong to the number, so "12x" ends early
    // and is refused. `pos` and `value` are still untouched at this point.
    if (end != digits.c_str() + digits.size())
        return false;
    value = static_cast<int>(parsed);
    pos = comma + 1;
    return true;
}

} // namespace

NetPacketDescriber::NetPacketDescriber(NetPacket& packet, bool verbose) : m_packet(&packet), m_verbose(verbose)
{
    NetPacketHeader const& header = packet.GetHeader();
    Heading("PacketHeader:", 0);
    Describe("PacketSize: ", static_cast<int>(header.PacketSize), 1);
    Describe("PacketType: ", header.PacketType, 1);
    Describe("HostID: ", static_cast<int>(header.HostID), 1);
    Describe("Sequence Number: ", static_cast<unsigned>(header.SequenceNumber), 1);
    Describe("IsOutOfBand: ", header.IsOutOfBand, 1);
    Describe("Auth0: ", static_cast<unsigned>(header.Auth0), 0);
    Describe("Auth1: ", static_cast<unsigned>(header.Auth1), 0);
    Heading("", 0);
}

// The third header line, "    HostID: 5", shows the numbers: 4 spaces and 8 label characters put
// the value at column 12, the line is 15 long with its line end, and the field covers bytes 8 to
// 12. Its index is "15,12,8,15,12,".
void NetPacketDescriber::InsertDescription(std::string const& label, std::string const& valueText, int byteCount,
                                           int indent)
{
    std::string line(static_cast<size_t>(indent > 0 ? indent : 0) * 4, ' ');
    line += label;
    int valueColumn = static_cast<int>(line.size());
    line += valueText;
    line += "\r\n";
    m_text += line;

    int const lineLength = static_cast<int>(line.size());
    int start = -1;
    int end = -1;
    int valueEnd = -1;
    // Empty value text marks a heading: `byteCount` is ignored, the offset stays, and the four
    // numbers besides the length remain -1.
    if (!valueText.empty()) {
        start = m_byteOffset;
        end = start + byteCount;
        m_byteOffset = end;
        // The value's end includes the "\r\n", so it equals the line length.
        valueEnd = lineLength;
    } else {
        valueColumn = -1;
    }
    if (m_verbose) {
        std::string const index = std::to_string(lineLength) + "," + std::to_string(end) + "," + std::to_string(start) +
                                  "," + std::to_string(valueEnd) + "," + std::to_string(valueColumn) + ",";
        m_text.insert(0, index);
        m_indexCount += 5;
    }
}

void NetPacketDescriber::Describe(std::string const& label, int value, int indent)
{
    InsertDescription(label, IntToString(value), 4, indent);
}

// The value is handed on as a signed number: 4294967295 goes to IntToString as -1.
void NetPacketDescriber::Describe(std::string const& label, unsigned value, int indent)
{
    InsertDescription(label, IntToString(static_cast<int>(value)), 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, char value, int indent)
{
    // Going through signed char gives the same text where plain char is unsigned: the byte 0xFF is
    // shown as -1.
    InsertDescription(label, IntToString(static_cast<signed char>(value)), 1, indent);
}

void NetPacketDescriber::Describe(std::string const& label, bool value, int indent)
{
    InsertDescription(label, value ? "true" : "false", 1, indent);
}

void NetPacketDescriber::Describe(std::string const& label, float value, int indent)
{
    InsertDescription(label, FloatToString(value), 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, PACKET_TYPE value, int indent)
{
    InsertDescription(label, GetPacketTypeAsText(value), 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, IPv4Address value, int indent)
{
    IpEndpoint endpoint;
    endpoint.family = IP_FAMILY_V4;
    // Copied byte for byte, so the address keeps its network order whatever the machine's own
    // order is.
    std::memcpy(endpoint.address, &value.value, 4);
    InsertDescription(label, FormatIpAddress(endpoint), 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, std::string const& value, int indent)
{
    // Four bytes are counted beyond the characters: "abc" accounts for 7.
    InsertDescription(label, value, static_cast<int>(value.size()) + 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, std::wstring const& value, int indent)
{
    // Sized by the conversion itself, so a text whose narrow form is longer
    // than its units is shown whole.
    std::string narrow;
    {
        // ToChar is called under LocalizationManager's own lock; the braces release it before the
        // line is built.
        CriticalSectionLock lock(LocalizationManager::criticalSection);
        narrow = LocalizationManager::ToChar(value);
    }
    // Counts two bytes per unit of the wide text plus four, whatever the narrow form's length:
    // three units account for 10 bytes.
    InsertDescription(label, narrow, 2 * static_cast<int>(value.size()) + 4, indent);
}

void NetPacketDescriber::Describe(std::string const& label, Vec3 const& value, int indent)
{
    InsertDescription(label, Vec3Text(value), 12, indent);
}

// The three outcomes count the same 16 bytes, so a position that cannot be resolved does not shift
// the offsets of the fields after it. The region is tested for null before its index is read.
void NetPacketDescriber::Describe(std::string const& label, WorldVec3 const& value, int indent)
{
    std::string text;
    if (!HasEngine())
        text = "WorldVec3 class cannot be deserialized.";
    else if (value.GetRegion() == nullptr)
        text = "Invalid Region";
    else
        text = Vec3Text(value.GetRegionPosition()) + " Region " + IntToString(value.GetRegion()->GetWorldIndex());
    InsertDescription(label, text, 16, indent);
}

void NetPacketDescriber::Describe(std::string const& label, Plane const& value, int indent)
{
    std::string const text = "(" + FloatToString(value.normal.x) + "," + FloatToString(value.normal.y) + "," +
                             FloatToString(value.normal.z) + "," + FloatToString(value.d) + ")";
    InsertDescription(label, text, 16, indent);
}

void NetPacketDescriber::Describe(std::string const& label, SmartObjectId const& value, int indent)
{
    Describe(label, static_cast<unsigned>(value.GetObjectId()), indent);
}

void NetPacketDescriber::Describe(std::string const& label, WorldCoords const& value, int indent)
{
    if (!HasEngine()) {
        // 52 bytes equal a WorldVec3 and three Vec3 lines (16 + 3 * 12), which keeps the offset in
        // step with the longer form below.
        InsertDescription(label, "WorldCoords class cannot be deserialized", 52, indent);
        return;
    }
    // The heading takes no bytes; the four indented lines below account for the value.
    Heading(label, indent);
    Describe("Origin: ", value.GetOrigin(), indent + 1);
    Describe("xAxis: ", value.GetXAxis(), indent + 1);
    Describe("yAxis: ", value.GetYAxis(), indent + 1);
    Describe("zAxis: ", value.GetZAxis(), indent + 1);
}

void NetPacketDescriber::Describe(std::string const& label, Coords const& value, int indent)
{
    Heading(label, indent);
    Describe("Origin: ", value.origin, indent + 1);
    Describe("xAxis: ", value.X, indent + 1);
    Describe("yAxis: ", value.Y, indent + 1);
    Describe("zAxis: ", value.Z, indent + 1);
}

void NetPacketDescriber::Describe(NetPacket& packet, bool verbose)
{
    std::string const nested = packet.GetPacketDescription(verbose);
    if (!verbose) {
        m_text += nested;
        return;
    }
    size_t pos = 0;
    int count = 0;
    // Text without a leading count has no index to merge, so it is appended as it stands and the
    // byte offset does not move.
    if (!ReadIndexNumber(nested, pos, count) || count < 0) {
        m_text += nested;
        return;
    }
    m_indexCount += count;
    // Taken before the loop, because m_byteOffset grows with every group while the nested offsets
    // all count from the carried packet's own start.
    int const base = m_byteOffset;
    std::string prefix;
    for (int group = 0; group < (count + 4) / 5; ++group) {
        int numbers[5] = {0, -1, -1, 0, 0};
        int const inGroup = count - group * 5 < 5 ? count - group * 5 : 5;
        bool complete = true;
        for (int i = 0; i < inGroup && complete; ++i)
            complete = ReadIndexNumber(nested, pos, numbers[i]);
        if (!complete)
            break;
        int const end = numbers[1];
        int const start = numbers[2];
        // With a base of 40, the group "15,12,8,15,12," becomes "15,52,48,15,12,". The -1 of a
        // heading is a mark and not an offset, so it is not shifted.
        if (end != -1)
            numbers[1] += base;
        if (start != -1)
            numbers[2] += base;
        for (int i = 0; i < inGroup; ++i)
            prefix += std::to_string(numbers[i]) + ",";
        // Adds the line's byte count, 4 for the group above; a heading gives -1 - -1 = 0.
        m_byteOffset += end - start;
    }
    // The nested lines are newer than those already here, so their groups go in front as one block
    // in the order they came, while the text goes to the end.
    m_text.insert(0, prefix);
    m_text += nested.substr(pos);
}

std::string NetPacketDescriber::GetDescription() const
{
    // Without verbose lines of its own or nested ones the count is 0 and the result begins with
    // "0,".
    return std::to_string(m_indexCount) + "," + m_text;
}

} // namespace GAME
