#include "world/Entity.h"

#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"

namespace GAME {

namespace {
// How long PreLoad rests after it has run.
constexpr int32_t kPreloadIntervalMs = 1000;
} // namespace

RTTI_DEFINE_CLASS(Entity, Object)

Entity::Entity() = default;

Entity::~Entity() = default;

unsigned Entity::CalculateMemoryUsage() const
{
    return static_cast<unsigned>(sizeof(*this)) + CalculateAllocatedMemory();
}

unsigned Entity::CalculateAllocatedMemory() const
{
    unsigned bytes = Object::CalculateAllocatedMemory();
    bytes += static_cast<unsigned>(m_attachedEntities.capacity() * sizeof(uint32_t));
    if (m_uniqueId)
        bytes += 4;
    return bytes;
}

bool Entity::PreLoad(bool flag)
{
    if (m_preloadCountdown > 0)
        return false;
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* attached = GetAttachedEntity(i))
            attached->PreLoad(flag);
    }
    m_preloadCountdown = kPreloadIntervalMs;
    return true;
}

void Entity::OnDestroy()
{
    if (m_uniqueId)
        UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
}

void Entity::EnsureUniqueID(bool registerId)
{
    if (m_uniqueId)
        return;
    m_uniqueId = std::make_unique<UniqueId>(UniqueId::CreateUnique());
    if (registerId)
        UniqueIdMap::Get()->AddEntity(*m_uniqueId, this);
}

UniqueId const& Entity::GetUniqueID()
{
    EnsureUniqueID(true);
    return *m_uniqueId;
}

void Entity::SetUniqueID(UniqueId const& id, bool registerId)
{
    EnsureUniqueID(false);
    *m_uniqueId = id;
    if (registerId)
        UniqueIdMap::Get()->AddEntity(*m_uniqueId, this);
}

void Entity::RemoveUniqueID()
{
    if (!m_uniqueId)
        return;
    UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
    m_uniqueId.reset();
}

Entity* Entity::GetAttachedEntity(int index) const
{
    if (index < 0 || index >= GetNumAttachedEntities())
        return nullptr;
    uint32_t const id = m_attachedEntities[static_cast<size_t>(index)];
    if (id == 0)
        return nullptr;
    return ObjectManager::Get()->GetObject<Entity>(id);
}

void Entity::Detach(Entity* attached)
{
    if (attached == nullptr)
        return;
    attached->m_parent = nullptr;
    attached->m_attachPoint = Name::noName;
    attached->m_attachByBone = false;
    uint32_t const id = attached->GetObjectId();
    for (uint32_t& slot : m_attachedEntities) {
        if (slot == id && id != 0) {
            slot = 0;
            break;
        }
    }
}

bool Entity::AttachChild(Entity* child, Name const& attachPoint, bool byBone, bool unscaled)
{
    if (child == nullptr || child->m_parent != nullptr)
        return false;
    m_attachedEntities.push_back(child->GetObjectId());
    child->m_parent = this;
    child->m_attachPoint = attachPoint;
    child->m_attachByBone = byBone;
    child->m_attachUnscaled = unscaled;
    return true;
}

} // namespace GAME
