/*
 * Packs fields of many kinds into one test packet and reads them back, so that a single packet
 * exercises many forms of the network buffers. FillSample sets known values, PrepareOutBuffer
 * writes them and CopyInbound reads them on the other side. MakeAllFieldsPacketBytes runs the
 * first two and returns the bytes, while AllFieldsPacketCreator makes the empty packet for a
 * received type.
 */
#include "tests/support/AllFieldsPacket.h"

#include "network/EnginePacketCreator.h"
#include "network/NetPacketBuffer.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetPacketDescriber.h"

namespace GAME::Test {

// The order of these calls is the layout of the packet. CopyInbound must take the fields in the
// same order and with the matching form, so a new field goes at the same place in both.
unsigned AllFieldsPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&integer);
    out.Add(&number);
    out.Add(&real);
    out.Add(&steamId);
    out.Add(&shortNumber);
    out.Add(&vector);
    out.Add(&byte);
    out.Add(flag);
    out.Add16Bit(signedHalf);
    out.Add16Bit(unsignedHalf);
    out.Add(name);
    out.Add(text);
    out.AddRaw(rawText);
    out.Add(wideText);
    out.AddFileName(fileName);
    out.Add(position);
    out.Add(coords);
    out.Add(address);
    out.Add(object);
    return out.Done(false);
}

void AllFieldsPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(integer);
    in.Remove(number);
    in.Remove(real);
    in.Remove(steamId);
    in.Remove(shortNumber);
    in.Remove(vector);
    in.Remove(byte);
    in.Remove(flag);
    in.Remove16Bit(signedHalf);
    in.Remove16Bit(unsignedHalf);
    in.Remove(name);
    in.Remove(text);
    in.RemoveRaw(rawText);
    in.Remove(wideText);
    // The one field whose two calls differ in name: what AddFileName writes must be readable by
    // the plain Remove.
    in.Remove(fileName);
    in.Remove(position);
    in.Remove(coords);
    in.Remove(address);
    in.Remove(object);
}

std::string AllFieldsPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Integer: ", static_cast<int>(integer), 0);
    describer.Describe("Number: ", static_cast<unsigned>(number), 0);
    describer.Describe("Real: ", real, 0);
    describer.Describe("Byte: ", byte, 0);
    describer.Describe("Flag: ", flag, 0);
    describer.Describe("Text: ", text, 0);
    describer.Describe("Wide: ", wideText, 0);
    describer.Describe("File: ", fileName, 0);
    describer.Describe("Vector: ", vector, 0);
    describer.Describe("Position: ", position, 0);
    describer.Describe("Coords: ", coords, 0);
    describer.Describe("Address: ", address.ToString(), 0);
    describer.Describe("Object: ", object, 0);
    return describer.GetDescription();
}

void AllFieldsPacket::FillSample()
{
    integer = -123456;
    number = 0xC0FFEEu;
    real = 2.5f;
    steamId = 0x0110000100000001ull;
    shortNumber = 0xBEEF;
    vector = Vec3(1.0f, -2.0f, 3.5f);
    byte = 'q';
    flag = true;
    signedHalf = -2;
    // Above 32767 on purpose: read back as a signed 16-bit value it would be -25536.
    unsignedHalf = 40000;
    name = Name::Create("attach_hand");
    text = "abc";
    // The explicit length keeps the zero byte in the middle; built from the literal alone, the
    // string would end after the "r".
    rawText = std::string("r\0w", 3);
    wideText = L"h\u00e9llo";
    fileName = "Records\\Creatures\\Boss.DBR";
    coords = WorldCoords(WorldVec3(nullptr, Vec3()), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0));
    address = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.0.2.7", 0x3412);
    object = SmartObjectId(0x10000005u);
}

NetPacket* AllFieldsPacketCreator::CreatePacket(PACKET_TYPE type)
{
    // The test's own type is tested first; all other types go to the engine, so its packets can
    // still be created through this class.
    if (static_cast<uint32_t>(type) == AllFieldsPacket::kType)
        return new AllFieldsPacket;
    return NewEnginePacket(type);
}

std::vector<uint8_t> MakeAllFieldsPacketBytes()
{
    AllFieldsPacket packet;
    packet.FillSample();
    unsigned const size = packet.PrepareOutBuffer();
    // The bytes are copied out because the buffer is reached through the local packet, which ends
    // here. PrepareOutBuffer has to run first, as it fills the buffer and gives the size.
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

} // namespace GAME::Test
