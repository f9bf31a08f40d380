/*
 * Writes packet payloads field by field and reads them back under bounds checks. The writer
 * gathers fields in a growing vector, and Done then puts the header in front and copies both into
 * the packet. The reader moves a cursor through the received bytes; its first failure marks it
 * malformed, which makes the reads after it fail too. Fields carry no tags, so each Add must match
 * its Remove in order, width and condition. Composite values are built from the simpler ones, and
 * entity records hand the same buffer to the entity for its own data.
 */
#include "network/NetPacketBuffer.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "core/WideText.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "engine/EngineAccess.h"
#include "network/NetPacket.h"
#include "network/NetworkAddress.h"
#include "network/SmartObjectId.h"
#include "world/Entity.h"
#include "world/World.h"

#include <cstring>

namespace GAME {

// Vec3 is copied as raw memory, so padding or an extra member would shift every field after it and
// break the sizes below.
static_assert(sizeof(Vec3) == 12, "a Vec3 travels as three floats");

namespace {

constexpr uint32_t kNoRegion = 0xFFFFFFFFu;
// 4 bytes of region index plus 12 of coordinates.
constexpr size_t kWorldVec3Size = 16;
// 16 bytes of origin plus three axes of 12 bytes each.
constexpr size_t kWorldCoordsSize = 52;

} // namespace

// ---------------------------------------------------------------- writing

NetPacketOutBuffer::NetPacketOutBuffer(NetPacket& packet) : m_packet(&packet) {}

NetPacketOutBuffer::NetPacketOutBuffer() = default;

void NetPacketOutBuffer::AddBytes(void const* data, size_t size)
{
    // Plain values arrive here as their in-memory bytes, so the little-endian wire form relies on
    // a little-endian host.
    auto const* bytes = static_cast<uint8_t const*>(data);
    m_payload.insert(m_payload.end(), bytes, bytes + size);
}

void NetPacketOutBuffer::Add(bool value)
{
    uint8_t const byte = value ? 1 : 0;
    AddBytes(&byte, 1);
}

void NetPacketOutBuffer::Add(Name const& name)
{
    uint32_t const digest = name.GetDigest();
    Add(&digest);
}

void NetPacketOutBuffer::Add(std::string const& text)
{
    uint32_t const length = static_cast<uint32_t>(text.size());
    Add(&length);
    AddBytes(text.data(), text.size());
}

void NetPacketOutBuffer::Add(std::vector<uint8_t> const& bytes)
{
    uint32_t const count = static_cast<uint32_t>(bytes.size());
    Add(&count);
    AddBytes(bytes.data(), bytes.size());
}

void NetPacketOutBuffer::Add(std::vector<uint32_t> const& values)
{
    uint32_t const count = static_cast<uint32_t>(values.size());
    Add(&count);
    for (uint32_t value : values)
        Add(&value);
}

void NetPacketOutBuffer::AddRaw(std::string const& text)
{
    Add(text);
}

void NetPacketOutBuffer::Add(std::wstring const& text)
{
    // The count is taken after conversion, because it means UTF-16 units and not characters: one
    // character outside the basic plane counts as 2 and takes 4 bytes.
    std::u16string const units = ToUTF16(text);
    uint32_t const count = static_cast<uint32_t>(units.size());
    Add(&count);
    std::string bytes;
    AppendUTF16LE(units, bytes);
    AddBytes(bytes.data(), bytes.size());
}

void NetPacketOutBuffer::AddFileName(std::string const& name)
{
    // Both ends compare file names in this one form.
    std::string normal = name;
    NormalizeFileName(normal);
    Add(normal);
}

void NetPacketOutBuffer::Add16Bit(int value)
{
    // Higher bits are dropped without notice: 70000 is sent as 4464. A value of -1 becomes 0xFFFF
    // and is restored by the signed read.
    uint16_t const low = static_cast<uint16_t>(value);
    Add(&low);
}

void NetPacketOutBuffer::Add16Bit(unsigned value)
{
    uint16_t const low = static_cast<uint16_t>(value);
    Add(&low);
}

void NetPacketOutBuffer::Add(WorldVec3 const& position)
{
    // Stays at this value when there is no region, no world, or the world does not know the
    // region. The coordinates are still written then, so the encoding is always 16 bytes.
    uint32_t index = kNoRegion;
    Vec3 local;
    if (position.GetRegion() != nullptr) {
        local = position.GetRegionPosition();
        World* world = CurrentWorld();
        int const found = world != nullptr ? world->GetRegionIndex(position.GetRegion()) : -1;
        if (found >= 0)
            index = static_cast<uint32_t>(found);
    }
    Add(&index);
    Add(&local.x);
    Add(&local.y);
    Add(&local.z);
}

void NetPacketOutBuffer::Add(WorldCoords const& coords)
{
    Add(coords.GetOrigin());
    Add(&coords.GetXAxis());
    Add(&coords.GetYAxis());
    Add(&coords.GetZAxis());
}

void NetPacketOutBuffer::Add(IPVNetworkAddress const& address)
{
    AddBytes(address.GetStorage().bytes, sizeof(address.GetStorage().bytes));
}

// An id without a replicated entity takes 5 bytes. The flag reflects whether an entity was really
// found, not just whether replication was asked for, so the reader never expects a record that was
// not written.
void NetPacketOutBuffer::Add(SmartObjectId const& id)
{
    uint32_t const objectId = id.GetObjectId();
    Add(&objectId);
    Entity* entity = id.ShouldReplicate() ? id.GetEntity() : nullptr;
    Add(entity != nullptr);
    if (entity == nullptr)
        return;
    AddFileName(entity->GetObjectName());
    Add(entity->GetCoords());
    bool const moving = entity->GetPhysicsSimulation() == PHYSICS_SIMULATION_DYNAMIC;
    Add(moving);
    if (moving)
        Add(&entity->GetMotion());
    // No length precedes this data, so the entity's WriteReplicationData and ReadReplicationData
    // must agree byte for byte, or whatever follows in the packet is misread.
    entity->WriteReplicationData(*this);
}

unsigned NetPacketOutBuffer::Done(bool unused)
{
    if (m_packet == nullptr)
        return 0;
    unsigned const size = static_cast<unsigned>(m_payload.size()) + NetPacketHeader::kSize;
    NetPacketHeader& header = m_packet->GetHeader();
    // The size must be set before Serialize runs, since Serialize copies it into the wire header.
    // A 5-byte payload gives 21.
    header.PacketSize = static_cast<int32_t>(size);
    m_packet->CreateOutBuffer(size);
    uint8_t* out = m_packet->GetOutBufferForWriting();
    std::memcpy(out, header.Serialize(unused), NetPacketHeader::kSize);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!m_payload.empty())
        std::memcpy(out + NetPacketHeader::kSize, m_payload.data(), m_payload.size());
    return size;
}

// ---------------------------------------------------------------- reading

NetPacketInBuffer::NetPacketInBuffer(NetPacketHeader& header, uint8_t const* data, int size)
{
    // A negative size or null data counts as no bytes, which keeps the end pointer valid and leads
    // into the short-packet branch.
    size_t const length = size > 0 && data != nullptr ? static_cast<size_t>(size) : 0;
    m_position = data;
    m_end = data + length;
    if (length < static_cast<size_t>(NetPacketHeader::kSize)) {
        m_position = m_end;
        m_malformed = true;
        return;
    }
    header.Deserialize(data);
    m_position += NetPacketHeader::kSize;
}

NetPacketInBuffer::NetPacketInBuffer(NetPacket& packet, uint8_t const* data, int size)
    : NetPacketInBuffer(packet.GetHeader(), data, size)
{
    m_packet = &packet;
    // The delegated constructor ran before m_packet was set, so its result is passed on here. This
    // also clears a mark left on the packet by an earlier parse.
    packet.SetMalformed(m_malformed);
}

NetPacketInBuffer::NetPacketInBuffer(void const* data, size_t size)
    : m_position(static_cast<uint8_t const*>(data)), m_end(static_cast<uint8_t const*>(data) + (data ? size : 0))
{}

NetPacketInBuffer::~NetPacketInBuffer() = default;

void NetPacketInBuffer::MarkMalformed()
{
    m_malformed = true;
    // Moving to the end makes GetRemaining report 0, so code that sizes its work by what is left
    // finds nothing.
    m_position = m_end;
    if (m_packet != nullptr)
        m_packet->SetMalformed(true);
}

bool NetPacketInBuffer::Has(size_t size)
{
    // Tested before the size, so that even a zero-byte read fails once the buffer is malformed.
    if (m_malformed)
        return false;
    if (GetRemaining() < size) {
        MarkMalformed();
        return false;
    }
    return true;
}

bool NetPacketInBuffer::RemoveBytes(void* out, size_t size)
{
    if (!Has(size))
        return false;
    if (size != 0)
        std::memcpy(out, m_position, size);
    m_position += size;
    return true;
}

bool NetPacketInBuffer::Remove(bool& value)
{
    uint8_t byte;
    if (!RemoveBytes(&byte, 1))
        return false;
    // The byte is compared instead of copied into the bool, because a bool holding anything but 0
    // or 1 is undefined behaviour.
    value = byte != 0;
    return true;
}

bool NetPacketInBuffer::Remove(Name& name)
{
    uint32_t digest;
    if (!Remove(digest))
        return false;
    name.SetDigest(digest);
    return true;
}

// The cursor moves only after both checks pass. A count of 0 still returns a non-null pointer, so
// null means failure alone. The pointer refers to the received bytes themselves, so callers copy
// from it.
uint8_t const* NetPacketInBuffer::RemoveCounted(uint32_t& length)
{
    if (!Has(4))
        return nullptr;
    std::memcpy(&length, m_position, 4);
    // The count is checked against what is left before anything is
    // touched, so a hostile count allocates nothing.
    if (GetRemaining() - 4 < length) {
        MarkMalformed();
        return nullptr;
    }
    uint8_t const* const bytes = m_position + 4;
    m_position = bytes + length;
    return bytes;
}

bool NetPacketInBuffer::RemoveString(std::string& text)
{
    uint32_t length;
    uint8_t const* const bytes = RemoveCounted(length);
    if (bytes == nullptr)
        return false;
    text.assign(reinterpret_cast<char const*>(bytes), length);
    return true;
}

bool NetPacketInBuffer::Remove(std::vector<uint8_t>& bytes)
{
    uint32_t length;
    uint8_t const* const counted = RemoveCounted(length);
    if (counted == nullptr)
        return false;
    bytes.assign(counted, counted + length);
    return true;
}

bool NetPacketInBuffer::Remove(std::vector<uint32_t>& values)
{
    if (!Has(4))
        return false;
    uint32_t count;
    std::memcpy(&count, m_position, 4);
    // Dividing what is left avoids overflow in count * 4. With 10 bytes left and a count of 2, (10
    // - 4) / 4 is 1, so the list is refused before the resize.
    if ((GetRemaining() - 4) / 4 < count) {
        MarkMalformed();
        return false;
    }
    m_position += 4;
    values.resize(count);
    // These reads cannot fail, as the check above covers all the values.
    for (uint32_t& value : values)
        Remove(value);
    return true;
}

bool NetPacketInBuffer::Remove(std::string& text)
{
    return RemoveString(text);
}

bool NetPacketInBuffer::RemoveRaw(std::string& text)
{
    return RemoveString(text);
}

bool NetPacketInBuffer::Remove(std::wstring& text)
{
    uint32_t count;
    if (!Has(4))
        return false;
    std::memcpy(&count, m_position, 4);
    // The same check for 2-byte units: with 9 bytes left and a count of 3, (9 - 4) / 2 is 2, so
    // the text is refused.
    if ((GetRemaining() - 4) / 2 < count) {
        MarkMalformed();
        return false;
    }
    m_position += 4;
    text = FromUTF16LE(m_position, count);
    // Widened before doubling, since a large 32-bit count could wrap.
    m_position += size_t{count} * 2;
    return true;
}

bool NetPacketInBuffer::Remove16Bit(int& value)
{
    int16_t low;
    if (!Remove(low))
        return false;
    // Widening from a signed 16-bit value carries the sign, so a sent 40000 comes back as -25536.
    value = low;
    return true;
}

bool NetPacketInBuffer::Remove16Bit(unsigned& value)
{
    uint16_t low;
    if (!Remove(low))
        return false;
    // Lets an all-ones 32-bit value survive the 16-bit form. The price is that 65535 cannot be
    // told from it and also reads as 0xFFFFFFFF.
    value = low == 0xFFFF ? 0xFFFFFFFFu : low;
    return true;
}

bool NetPacketInBuffer::Remove(WorldVec3& position)
{
    // Checking the whole size first makes the read all or nothing, so the results of the single
    // reads below need no test.
    if (!Has(kWorldVec3Size))
        return false;
    uint32_t index;
    Vec3 local;
    Remove(index);
    Remove(local.x);
    Remove(local.y);
    Remove(local.z);
    World* world = CurrentWorld();
    if (world == nullptr || index == kNoRegion)
        return true;
    // The index comes from the sender, so it is checked against the region count before the
    // lookup.
    Region* region =
        index < static_cast<uint32_t>(world->GetNumRegions()) ? world->GetRegion(static_cast<int>(index)) : nullptr;
    position = WorldVec3(region, local);
    return true;
}

bool NetPacketInBuffer::Remove(WorldCoords& coords)
{
    if (!Has(kWorldCoordsSize))
        return false;
    // Starts from the target's own origin because the position read may leave it unchanged; the
    // old origin then survives while the axes are replaced.
    WorldVec3 origin = coords.GetOrigin();
    Vec3 x;
    Vec3 y;
    Vec3 z;
    Remove(origin);
    Remove(x);
    Remove(y);
    Remove(z);
    coords = WorldCoords(origin, x, y, z);
    return true;
}

bool NetPacketInBuffer::Remove(IPVNetworkAddress& address)
{
    IPVNetworkAddress::ipv_storage storage;
    if (!RemoveBytes(storage.bytes, sizeof(storage.bytes)))
        return false;
    address.GetStorage() = storage;
    return true;
}

// Reads the id and flag, then for a flagged id the record in the order Add wrote it. The id and
// flag are already stored if the record later fails, so m_replicationResult is what tells a usable
// entity from a failed one.
bool NetPacketInBuffer::Remove(SmartObjectId& id)
{
    if (!Has(5))
        return false;
    uint32_t objectId = 0;
    bool flagged = false;
    Remove(objectId);
    Remove(flagged);
    id.m_objectId = objectId;
    id.m_replicate = flagged;
    id.m_replicationResult = true;
    // Drops any entity from an earlier read, so a reused id cannot pair it with the new number.
    id.m_held.reset();
    if (!flagged)
        return true;

    std::string name;
    WorldCoords coords;
    bool moving = false;
    Vec3 motion;
    // The motion is read only when the flag before it is set, matching the writer;
    // short-circuiting keeps that order and stops at the first failure.
    if (!Remove(name) || !Remove(coords) || !Remove(moving) || (moving && !Remove(motion))) {
        id.m_replicationResult = false;
        return false;
    }
    // Built from its record but neither registered nor placed: the packet
    // is not accepted yet, and only the entity's class knows how long its
    // replication data is.
    Object* made = ObjectManager::Get()->CreateObjectFromFilePartial(name);
    Entity* entity = RegistryCast<Entity>(made);
    // Either nothing was made or the object is not an entity; in the second case it is destroyed
    // here, because the id never takes it over.
    if (entity == nullptr) {
        if (made != nullptr)
            ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
        Log(LOG_ERROR, "Error creating entity (%s) in NetworkPacketSerializer", name.c_str());
        id.m_replicationResult = false;
        MarkMalformed();
        return false;
    }
    // Held before its data is read, so the failure path below can drop it with a reset.
    id.m_held.reset(entity);
    id.m_coords = coords;
    id.m_hasMotion = moving;
    id.m_motion = motion;
    entity->ReadReplicationData(*this);
    // The entity reads through this same buffer, so an overrun inside its reader shows up in this
    // flag.
    if (m_malformed) {
        id.m_replicationResult = false;
        id.m_held.reset();
        return false;
    }
    return true;
}

void NetPacketOutBuffer::Add(SmartObjectIdList const& ids)
{
    uint32_t const count = ids.Size();
    Add(&count);
    for (uint32_t i = 0; i < count; ++i)
        Add(*ids[i]);
}

bool NetPacketInBuffer::Remove(SmartObjectIdList& ids)
{
    uint32_t count;
    if (!Remove(count))
        return false;
    // Each id takes at least its 5 bytes.
    if (count > GetRemaining() / 5) {
        MarkMalformed();
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        SmartObjectId* id = ids.CreateId();
        // Added before it is read, so after a failure the list still contains the failed id along
        // with the earlier ones.
        ids.AddId(id);
        if (!Remove(*id))
            return false;
    }
    return true;
}

} // namespace GAME
