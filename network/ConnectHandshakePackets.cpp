/*
 * Packs, unpacks and describes the packets two peers trade while a client joins a server. Each
 * packet type follows the same pattern: PrepareOutBuffer writes the fields through a
 * NetPacketOutBuffer, CopyInbound reads them through a NetPacketInBuffer, and the two must name
 * the fields in the same order because nothing on the wire labels them. Each constructor sets the
 * packet type and the connection class, and copying goes through the assignment operator, which
 * lists the fields by hand. A new field therefore has to be added to the write, the read and the
 * assignment together, and normally to the description as well. Number lists, key bytes and the
 * password go through the helpers at the top.
 */
#include "network/ConnectHandshakePackets.h"

#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"

namespace GAME {

namespace {

// Writes a 32-bit count and then the numbers, the form RemoveNumberList reads back. The list {7,
// 9} goes out as 2, 7, 9, which is 12 bytes; an empty list is just a zero count in 4 bytes.
void AddNumberList(NetPacketOutBuffer& out, std::vector<uint32_t> const& numbers)
{
    // Add takes integers by pointer, so the count needs a named variable of exactly the width that
    // goes on the wire.
    uint32_t const count = static_cast<uint32_t>(numbers.size());
    out.Add(&count);
    for (uint32_t const& number : numbers)
        out.Add(&number);
}

// Appends the listed numbers; a count the bytes left cannot hold marks the
// packet malformed before anything is allocated.
bool RemoveNumberList(NetPacketInBuffer& in, std::vector<uint32_t>& numbers)
{
    uint32_t count = 0;
    if (!in.Remove(count))
        return false;
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing: in 32 bits 0x40000001 * 4 wraps to 4 and would pass. With 10 bytes left, 10 / 4
    // is 2, so a count of 2 is accepted and a count of 3 is refused.
    if (in.GetRemaining() / 4 < count) {
        in.MarkMalformed();
        return false;
    }
    // The existing size is included because the numbers are appended to whatever the list already
    // holds.
    numbers.reserve(numbers.size() + count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t number = 0;
        // The result can be ignored here, since the check above has shown that the bytes for every
        // number are present.
        in.Remove(number);
        numbers.push_back(number);
    }
    return true;
}

// Prints one line for each byte under the same literal label, so a byte's index is its place in
// the log. The cast makes the byte print as a number and not as a character.
void DescribeKey(NetPacketDescriber& describer, std::vector<uint8_t> const& key)
{
    describer.Heading("Key:", 0);
    for (uint8_t byte : key)
        describer.Describe("    k[n]: ", static_cast<unsigned>(byte), 0);
}

// The password is a secret: the log shows a mask of the same byte accounting,
// so the verbose offsets of the lines after it stay true.
void DescribePassword(NetPacketDescriber& describer, std::wstring const& password)
{
    // An empty password holds no secret and is shown as it is. Otherwise the mask is given the
    // length the real string takes: a 4-byte count and 2 bytes a character, so 6 characters count
    // as 2 * 6 + 4 = 16 bytes. The mask itself has a fixed width and does not reveal the
    // password's length.
    if (password.empty())
        describer.Describe("Password: ", password, 0);
    else
        describer.InsertDescription("Password: ", "****", 2 * static_cast<int>(password.size()) + 4, 0);
}

} // namespace

// ServerConnectRequestPacket

ServerConnectRequestPacket::ServerConnectRequestPacket() : NetPacket(PACKET_TYPE_SERVER_CONNECT_REQUEST)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

// Delegates to the default constructor first, so the packet type and class are set before the
// assignment copies the header and the fields.
ServerConnectRequestPacket::ServerConnectRequestPacket(ServerConnectRequestPacket const& other)
    : ServerConnectRequestPacket()
{
    *this = other;
}

// Copies field by field, so a member left out of this list would keep its old value in the copy
// without any error.
ServerConnectRequestPacket& ServerConnectRequestPacket::operator=(ServerConnectRequestPacket const& other)
{
    CopyHeaderFrom(other);
    ClientControlPort = other.ClientControlPort;
    ClientAddress = other.ClientAddress;
    ClientTag = other.ClientTag;
    Password = other.Password;
    NetworkVersion = other.NetworkVersion;
    DatabaseChecksum = other.DatabaseChecksum;
    UniqueId = other.UniqueId;
    ClientSteamId = other.ClientSteamId;
    ClientSteamPort = other.ClientSteamPort;
    KeyParams = other.KeyParams;
    Key = other.Key;
    ModName = other.ModName;
    MapName = other.MapName;
    MapChecksum = other.MapChecksum;
    PlayerLevel = other.PlayerLevel;
    PlayerHardcore = other.PlayerHardcore;
    return *this;
}

// Rebuilds the buffer from the current fields and returns what Done reports, which senders use as
// the packet's size. With empty strings, no ids, 264 bytes of key params and a 132-byte key, the
// size is 152 up to the password, 28 for the password count through the Steam port, 268 and 136
// for the two byte lists, and 17 for the rest: 601.
unsigned ServerConnectRequestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&ClientControlPort);
    out.Add(ClientAddress);
    out.Add(&ClientTag);
    out.Add(Password);
    out.Add(&NetworkVersion);
    out.Add(&DatabaseChecksum);
    AddNumberList(out, UniqueId);
    out.Add(&ClientSteamId);
    out.Add(&ClientSteamPort);
    out.Add(KeyParams);
    out.Add(Key);
    out.Add(ModName);
    out.Add(MapName);
    out.Add(&MapChecksum);
    out.Add(&PlayerLevel);
    out.Add(PlayerHardcore);
    return out.Done(false);
}

void ServerConnectRequestPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(ClientControlPort);
    in.Remove(ClientAddress);
    in.Remove(ClientTag);
    in.Remove(Password);
    in.Remove(NetworkVersion);
    in.Remove(DatabaseChecksum);
    // The result is not tested because a bad list has already marked the packet malformed. Whoever
    // receives the packet must look at that mark before using any field, as the fields may be only
    // partly filled.
    RemoveNumberList(in, UniqueId);
    in.Remove(ClientSteamId);
    in.Remove(ClientSteamPort);
    in.Remove(KeyParams);
    in.Remove(Key);
    in.Remove(ModName);
    in.Remove(MapName);
    in.Remove(MapChecksum);
    in.Remove(PlayerLevel);
    in.Remove(PlayerHardcore);
}

std::string ServerConnectRequestPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client Control Port: ", static_cast<unsigned>(ClientControlPort), 0);
    describer.Describe("Client Address: ", ClientAddress.ToString(), 0);
    describer.Describe("Client Tag: ", static_cast<unsigned>(ClientTag), 0);
    DescribePassword(describer, Password);
    describer.Describe("Network Version: ", static_cast<unsigned>(NetworkVersion), 0);
    describer.Describe("Database Checksum: ", static_cast<unsigned>(DatabaseChecksum), 0);
    describer.Describe("Map Checksum: ", static_cast<unsigned>(MapChecksum), 0);
    describer.Heading("Unique Id:", 0);
    for (uint32_t id : UniqueId)
        describer.Describe("    Id: ", static_cast<unsigned>(id), 0);
    describer.Heading("Key Params:", 0);
    for (uint8_t byte : KeyParams)
        describer.InsertDescription("    Param: ", std::to_string(byte), 4, 0);
    DescribeKey(describer, Key);
    describer.Describe("Mod Name: ", ModName, 0);
    describer.Describe("Map Name: ", MapName, 0);
    describer.Describe("Player Level: ", static_cast<unsigned>(PlayerLevel), 0);
    describer.Describe("Player hardcore:", PlayerHardcore, 0);
    return describer.GetDescription();
}

// ServerConnectAckPacket

ServerConnectAckPacket::ServerConnectAckPacket() : NetPacket(PACKET_TYPE_SERVER_CONNECT_ACK)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

ServerConnectAckPacket::ServerConnectAckPacket(ServerConnectAckPacket const& other) : ServerConnectAckPacket()
{
    *this = other;
}

ServerConnectAckPacket& ServerConnectAckPacket::operator=(ServerConnectAckPacket const& other)
{
    CopyHeaderFrom(other);
    ClientHostID = other.ClientHostID;
    ServerAddress = other.ServerAddress;
    ClientTag = other.ClientTag;
    Key = other.Key;
    return *this;
}

// The key goes last because its length varies: the three fields before it keep fixed offsets.
unsigned ServerConnectAckPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&ClientHostID);
    out.Add(ServerAddress);
    out.Add(&ClientTag);
    out.Add(Key);
    return out.Done(false);
}

// Reads in the order PrepareOutBuffer writes. The key's length comes from the sender, so code
// using the key must not assume a size.
void ServerConnectAckPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(ClientHostID);
    in.Remove(ServerAddress);
    in.Remove(ClientTag);
    in.Remove(Key);
}

std::string ServerConnectAckPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client HostID: ", static_cast<unsigned>(ClientHostID), 0);
    describer.Describe("Server Address: ", ServerAddress.ToString(), 0);
    describer.Describe("Client Tag: ", static_cast<unsigned>(ClientTag), 0);
    DescribeKey(describer, Key);
    return describer.GetDescription();
}

// ServerConnectRejectPacket

ServerConnectRejectPacket::ServerConnectRejectPacket() : NetPacket(PACKET_TYPE_SERVER_CONNECT_REJECT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

ServerConnectRejectPacket::ServerConnectRejectPacket(ServerConnectRejectPacket const& other)
    : ServerConnectRejectPacket()
{
    *this = other;
}

ServerConnectRejectPacket& ServerConnectRejectPacket::operator=(ServerConnectRejectPacket const& other)
{
    CopyHeaderFrom(other);
    ClientTag = other.ClientTag;
    Reason = other.Reason;
    return *this;
}

// The tag comes before the variable-length reason, so it sits at a fixed offset whatever the text
// is.
unsigned ServerConnectRejectPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&ClientTag);
    out.Add(Reason);
    return out.Done(false);
}

void ServerConnectRejectPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(ClientTag);
    in.Remove(Reason);
}

std::string ServerConnectRejectPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client Tag: ", static_cast<unsigned>(ClientTag), 0);
    describer.Describe("Reason for connect rejection: ", Reason, 0);
    return describer.GetDescription();
}

// ConnectionVerifyPacket

ConnectionVerifyPacket::ConnectionVerifyPacket() : NetPacket(PACKET_TYPE_CONNECTION_VERIFY)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

ConnectionVerifyPacket::ConnectionVerifyPacket(ConnectionVerifyPacket const& other) : ConnectionVerifyPacket()
{
    *this = other;
}

ConnectionVerifyPacket& ConnectionVerifyPacket::operator=(ConnectionVerifyPacket const& other)
{
    CopyHeaderFrom(other);
    ClientTag = other.ClientTag;
    ClientIPAddress = other.ClientIPAddress;
    return *this;
}

// Writes 4 bytes of tag, 128 of address and 8 reserved after the 16-byte header: 16 + 4 + 128 + 8
// = 156, the value of kSize. The reserved field has no member behind it, but leaving it out would
// change the packet's length.
unsigned ConnectionVerifyPacket::PrepareOutBuffer()
{
    uint64_t const reserved = 0;
    NetPacketOutBuffer out(*this);
    out.Add(&ClientTag);
    out.Add(ClientIPAddress);
    out.Add(&reserved);
    return out.Done(false);
}

void ConnectionVerifyPacket::CopyInbound(uint8_t const* data, int size)
{
    uint64_t reserved = 0;
    NetPacketInBuffer in(*this, data, size);
    in.Remove(ClientTag);
    in.Remove(ClientIPAddress);
    // The value is read only to consume its 8 bytes, so that a packet ending before them counts as
    // malformed; it is then dropped.
    in.Remove(reserved);
}

std::string ConnectionVerifyPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client Tag: ", static_cast<unsigned>(ClientTag), 0);
    describer.Describe("Client IP Address: ", ClientIPAddress.ToString(), 0);
    return describer.GetDescription();
}

} // namespace GAME
