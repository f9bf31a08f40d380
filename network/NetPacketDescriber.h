#pragma once

#include "network/NetPacket.h"

#include <string>

namespace GAME {

struct Coords;
class WorldCoords;
class WorldVec3;
class SmartObjectId;
struct Plane;
struct Vec3;

// Builds a packet's text description for logs: one line per header and
// payload field ("    label value\r\n", four spaces per indent level). In
// verbose mode every line also gets five index numbers (line length, end
// and start of the packet bytes it came from, value end, value column; -1
// where a line has no value), newest line first, in front of the text, so a
// viewer can tie lines to bytes. GetDescription puts their count and a comma
// in front. Descriptions of carried packets nest. One thread at a time.
class NetPacketDescriber
{
public:
    // Starts with the header's lines, which account for 25 bytes.
    NetPacketDescriber(NetPacket& packet, bool verbose);

    void InsertDescription(std::string const& label, std::string const& valueText, int byteCount, int indent);
    void Heading(std::string const& label, int indent) { InsertDescription(label, std::string(), 0, indent); }

    void Describe(std::string const& label, int value, int indent);
    void Describe(std::string const& label, unsigned value, int indent);
    void Describe(std::string const& label, char value, int indent);
    void Describe(std::string const& label, bool value, int indent);
    void Describe(std::string const& label, float value, int indent);
    void Describe(std::string const& label, PACKET_TYPE value, int indent);
    void Describe(std::string const& label, IPv4Address value, int indent);
    void Describe(std::string const& label, std::string const& value, int indent);
    void Describe(std::string const& label, char const* value, int indent)
    {
        Describe(label, std::string(value), indent);
    }
    void Describe(std::string const& label, std::wstring const& value, int indent);
    void Describe(std::string const& label, Vec3 const& value, int indent);
    void Describe(std::string const& label, WorldVec3 const& value, int indent);
    void Describe(std::string const& label, Plane const& value, int indent);
    void Describe(std::string const& label, SmartObjectId const& value, int indent);
    void Describe(std::string const& label, WorldCoords const& value, int indent);
    void Describe(std::string const& label, Coords const& value, int indent);
    // Nests the description of a carried packet.
    void Describe(NetPacket& packet, bool verbose);

    // The index count, a comma, then the text.
    std::string GetDescription() const;

    int GetByteOffset() const { return m_byteOffset; }
    NetPacket& GetPacket() const { return *m_packet; }

private:
    NetPacket* m_packet;
    std::string m_text;
    int m_byteOffset = 0;
    bool m_verbose;
    int m_indexCount = 0;
};

} // namespace GAME
