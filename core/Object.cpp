/*
 * Gives the root class its defaults: Load reads nothing, and a name and its hash change together.
 */
#include "core/Object.h"

#include "core/Name.h"

namespace GAME {

constinit RTTI_ClassInfo Object::classInfo{nullptr, &Object::RTTI_new};

Object::~Object() = default;

void Object::Load(LoadTable const&) {}

unsigned Object::CalculateMemoryUsage() const
{
    // The sizeof is Object's own, whatever the derived type; the virtual call adds the heap.
    return static_cast<unsigned>(sizeof(*this)) + CalculateAllocatedMemory();
}

unsigned Object::CalculateAllocatedMemory() const
{
    return static_cast<unsigned>(m_objectName.capacity());
}

void Object::SetObjectName(std::string const& name)
{
    m_objectName = name;
    m_objectNameHash = HashString(m_objectName);
}

} // namespace GAME
