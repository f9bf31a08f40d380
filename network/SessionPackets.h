#pragma once

#include "core/WorldVec3.h"
#include "network/NetPacket.h"
#include "network/ObjectInteractionPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class Entity;
class NetPacketInBuffer;
class NetPacketOutBuffer;

// The packets of a running session. Layouts, offsets from the packet's start
// (payload at 16), little-endian:
//   ClientReadyPacket (5), ClientDisconnectPacket (9)   no payload      (16)
//   DisconnectClientPacket (6)   16 Disconnect Reason string
//   RemoveClientPacket (10)      16 Client HostID u32                   (20)
//   DebugMessagePacket (220)     16 Message string
//   ChatPacket (19)              16 Player Name wide string, Message wide
//                                string, Option Byte, Value List u32 list,
//                                Attached Entity Id u32; when that is not 0
//                                the entity's record name (string) and its
//                                replication data, to the packet's end
//   CharacterActionPacket        16 Has Position bool; when set 17 Position
//                                WorldVec3 and 33 three u32 values; then the
//                                subclass's fields (at 17 or 45)
// A count or length beyond the packet's end marks it malformed, and so does
// replication data that its entity does not read exactly. One thread at a
// time.

// A payload-less packet of one of the two types.
class EmptySessionPacket : public NetPacket
{
public:
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

protected:
    explicit EmptySessionPacket(PACKET_TYPE type);
};

// A client is ready for play.
class ClientReadyPacket : public EmptySessionPacket
{
public:
    ClientReadyPacket() : EmptySessionPacket(PACKET_TYPE_CLIENT_READY) {}
};

// A client leaves.
class ClientDisconnectPacket : public EmptySessionPacket
{
public:
    ClientDisconnectPacket() : EmptySessionPacket(PACKET_TYPE_CLIENT_DISCONNECT) {}
};

// The server drops the client it is sent to.
class DisconnectClientPacket : public NetPacket
{
public:
    DisconnectClientPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    std::string DisconnectReason;
};

// A client has left the session.
class RemoveClientPacket : public NetPacket
{
public:
    RemoveClientPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    uint32_t ClientHostID = 0;
};

class DebugMessagePacket : public NetPacket
{
public:
    DebugMessagePacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    std::string Message;
};

// A chat line, with an entity shown beside it. A received line keeps the
// entity's record name and state and makes the entity only in
// FinishObjectProcessing, once the packet is accepted; the entity is then
// the object manager's, and the host's controller takes it over with
// TakeAttachedEntity.
class ChatPacket : public NetPacket
{
public:
    ChatPacket();
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;
    void FinishObjectProcessing() override;

    Entity* GetAttachedEntity() const { return m_attachedEntity; }
    // Sets the entity to send (its id goes with it).
    void SetAttachedEntity(Entity* entity);
    // The entity made from a received line; the packet forgets it.
    Entity* TakeAttachedEntity();
    std::string const& GetAttachedRecordName() const { return m_attachedRecordName; }

    std::wstring PlayerName;
    std::wstring Message;
    // The host program's; copied as it is.
    uint8_t OptionByte = 0;
    std::vector<uint32_t> ValueList;
    uint32_t AttachedEntityId = 0;

private:
    Entity* m_attachedEntity = nullptr;
    std::string m_attachedRecordName;
    std::vector<uint8_t> m_attachedState;
};

// A character's action, with an optional position; the host program's
// subclass adds its fields through Serialize and Deserialize.
class CharacterActionPacket : public ObjectInteractionPacket
{
public:
    explicit CharacterActionPacket(PACKET_TYPE type);
    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;

    bool HasPosition = false;
    WorldVec3 Position;
    uint32_t PositionValues[3] = {};

protected:
    virtual void Serialize(NetPacketOutBuffer&) {}
    virtual void Deserialize(NetPacketInBuffer&) {}
};

} // namespace GAME
