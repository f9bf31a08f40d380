/*
 * Turns session packets into bytes and back; a packet's writer and reader have to handle the same
 * fields in the same order. Packets with a single string share the three helpers at the top, while
 * chat and character action packets lay out their own fields. A chat packet's attached entity is
 * handled in two stages: the read only stores its record name and raw state, and
 * FinishObjectProcessing builds the entity later, so that call has to follow CopyInbound.
 * Character actions write a common part, then pass the same buffer to a virtual hook for the
 * subclass's fields.
 */
#include "network/SessionPackets.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "network/LinkPackets.h"
#include "network/NetPacketBuffer.h"
#include "network/NetPacketDescriber.h"
#include "world/Entity.h"

namespace GAME {

namespace {

// The layout of the packets that carry one string at offset 16.
unsigned PrepareSingleTextPacket(NetPacket& packet, std::string const& text)
{
    NetPacketOutBuffer out(packet);
    out.Add(text);
    return out.Done(false);
}

void CopySingleTextPacket(NetPacket& packet, uint8_t const* data, int size, std::string& text)
{
    NetPacketInBuffer in(packet, data, size);
    in.Remove(text);
}

std::string DescribeSingleTextPacket(NetPacket& packet, bool verbose, char const* label, std::string const& text)
{
    NetPacketDescriber describer(packet, verbose);
    describer.Describe(label, text, 0);
    return describer.GetDescription();
}

} // namespace

// EmptySessionPacket

EmptySessionPacket::EmptySessionPacket(PACKET_TYPE type) : NetPacket(type)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned EmptySessionPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    return out.Done(false);
}

void EmptySessionPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
}

std::string EmptySessionPacket::GetPacketDescription(bool verbose)
{
    return NetPacketDescriber(*this, verbose).GetDescription();
}

// DisconnectClientPacket

DisconnectClientPacket::DisconnectClientPacket() : NetPacket(PACKET_TYPE_DISCONNECT_CLIENT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned DisconnectClientPacket::PrepareOutBuffer()
{
    return PrepareSingleTextPacket(*this, DisconnectReason);
}

void DisconnectClientPacket::CopyInbound(uint8_t const* data, int size)
{
    CopySingleTextPacket(*this, data, size, DisconnectReason);
}

std::string DisconnectClientPacket::GetPacketDescription(bool verbose)
{
    return DescribeSingleTextPacket(*this, verbose, "Disconnect Reason: ", DisconnectReason);
}

// RemoveClientPacket

RemoveClientPacket::RemoveClientPacket() : NetPacket(PACKET_TYPE_REMOVE_CLIENT)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned RemoveClientPacket::PrepareOutBuffer()
{
    return PrepareSingleNumberPacket(*this, ClientHostID);
}

void RemoveClientPacket::CopyInbound(uint8_t const* data, int size)
{
    CopySingleNumberPacket(*this, data, size, ClientHostID);
}

std::string RemoveClientPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Client HostID: ", static_cast<unsigned>(ClientHostID), 0);
    return describer.GetDescription();
}

// DebugMessagePacket

DebugMessagePacket::DebugMessagePacket() : NetPacket(PACKET_TYPE_DEBUG_MESSAGE)
{
    SetPacketClass(PACKET_CLASS_CONNECTION);
}

unsigned DebugMessagePacket::PrepareOutBuffer()
{
    return PrepareSingleTextPacket(*this, Message);
}

void DebugMessagePacket::CopyInbound(uint8_t const* data, int size)
{
    CopySingleTextPacket(*this, data, size, Message);
}

std::string DebugMessagePacket::GetPacketDescription(bool verbose)
{
    return DescribeSingleTextPacket(*this, verbose, "Message: ", Message);
}

// ChatPacket

ChatPacket::ChatPacket() : NetPacket(PACKET_TYPE_CHAT) {}

// Keeps pointer and id in step: a null entity gives id 0, with which PrepareOutBuffer writes no
// entity data. Assigning AttachedEntityId directly leaves the pointer as it was.
void ChatPacket::SetAttachedEntity(Entity* entity)
{
    m_attachedEntity = entity;
    AttachedEntityId = entity != nullptr ? entity->GetObjectId() : 0;
}

Entity* ChatPacket::TakeAttachedEntity()
{
    Entity* entity = m_attachedEntity;
    m_attachedEntity = nullptr;
    return entity;
}

unsigned ChatPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(PlayerName);
    out.Add(Message);
    out.Add(&OptionByte);
    out.Add(ValueList);
    if (AttachedEntityId != 0 && m_attachedEntity == nullptr)
        m_attachedEntity = ObjectManager::Get()->GetObject<Entity>(AttachedEntityId);
    if (AttachedEntityId != 0 && m_attachedEntity != nullptr) {
        out.Add(&AttachedEntityId);
        out.Add(std::string(m_attachedEntity->GetObjectName()));
        m_attachedEntity->WriteReplicationData(out);
    } else {
        // An id whose entity cannot be found also goes out as 0. Sending the real id would make
        // the reader expect a record name and state that are not there.
        uint32_t const none = 0;
        out.Add(&none);
    }
    return out.Done(false);
}

void ChatPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(PlayerName);
    in.Remove(Message);
    in.Remove(OptionByte);
    in.Remove(ValueList);
    in.Remove(AttachedEntityId);
    // Cleared before the early return, so a packet object read a second time cannot build an
    // entity from the previous line's name or state.
    m_attachedRecordName.clear();
    m_attachedState.clear();
    if (AttachedEntityId == 0 || !in.Remove(m_attachedRecordName))
        return;
    // Only the entity's class knows its data's length: the rest of the
    // packet is kept and read when the entity is made.
    m_attachedState.resize(in.GetRemaining());
    in.RemoveBytes(m_attachedState.data(), m_attachedState.size());
}

// Builds the attached entity from what CopyInbound stored, unless none came or one is already
// there. Using up the name makes this a one-time step: a repeated call finds it empty and returns,
// even if the first attempt failed.
void ChatPacket::FinishObjectProcessing()
{
    if (AttachedEntityId == 0 || m_attachedRecordName.empty() || m_attachedEntity != nullptr)
        return;
    std::string const name = std::move(m_attachedRecordName);
    m_attachedRecordName.clear();
    auto* entity = ObjectManager::Get()->CreateObjectFromFile<Entity>(name, 0, true);
    if (entity == nullptr)
        return;
    // This reader covers the stored bytes and is not tied to the packet, so a failed read shows in
    // `state` and has to be carried over to the packet below.
    NetPacketInBuffer state(m_attachedState.data(), m_attachedState.size());
    entity->ReadReplicationData(state);
    m_attachedState.clear();
    // Both directions of mismatch are caught: a class that wants more than was sent makes the
    // reader malformed, and one that reads 24 of 30 bytes leaves 6 over.
    if (state.IsMalformed() || state.GetRemaining() != 0) {
        Log(LOG_ERROR, "ChatPacket: replication data of the attached entity (%s) does not fit its class.",
            name.c_str());
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);
        SetMalformed(true);
        return;
    }
    entity->ApplyReplicationData();
    m_attachedEntity = entity;
}

std::string ChatPacket::GetPacketDescription(bool verbose)
{
    NetPacketDescriber describer(*this, verbose);
    describer.Describe("Player Name: ", PlayerName, 0);
    describer.Describe("Message: ", Message, 0);
    return describer.GetDescription();
}

// CharacterActionPacket

CharacterActionPacket::CharacterActionPacket(PACKET_TYPE type) : ObjectInteractionPacket(type) {}

// After the flag, a position adds 16 bytes for the vector and 3 * 4 for the values, moving the
// subclass's first field from 17 to 17 + 28 = 45.
unsigned CharacterActionPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(HasPosition);
    if (HasPosition) {
        out.Add(Position);
        for (uint32_t const& value : PositionValues)
            out.Add(&value);
    }
    Serialize(out);
    return out.Done(false);
}

void CharacterActionPacket::CopyInbound(uint8_t const* data, int size)
{
    NetPacketInBuffer in(*this, data, size);
    in.Remove(HasPosition);
    // Without the flag, Position and PositionValues keep their earlier contents, so use them only
    // when HasPosition is set.
    if (HasPosition) {
        in.Remove(Position);
        for (uint32_t& value : PositionValues)
            in.Remove(value);
    }
    Deserialize(in);
}

} // namespace GAME
