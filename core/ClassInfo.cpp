/*
 * Keeps class records linked both ways: m_parent leads upwards for the is-a tests, m_children
 * downwards for creation by name. Register copies the name and links the record under its parent,
 * so CreateByName on an ancestor reaches a class only after that link exists. A record owns its
 * name copy and its child array, but not the child records.
 */
#include "core/ClassInfo.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace GAME {

RTTI_ClassInfo::~RTTI_ClassInfo()
{
    std::free(m_name);
    std::free(m_children);
}

void RTTI_ClassInfo::Register(char const* name)
{
    std::free(m_name);
    m_name = nullptr;
    if (name != nullptr) {
        size_t const size = std::strlen(name) + 1;
        m_name = static_cast<char*>(std::malloc(size));
        if (m_name != nullptr)
            std::memcpy(m_name, name, size);
    }
    // AddChild does not look for duplicates, so a record registered twice is listed twice under
    // its parent.
    if (m_parent != nullptr)
        m_parent->AddChild(this);
}

bool RTTI_ClassInfo::IsDerivedFrom(RTTI_ClassInfo const* other) const
{
    for (RTTI_ClassInfo const* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->m_parent)
    {
        if (ancestor == other)
            return true;
    }
    return false;
}

bool RTTI_ClassInfo::IsA(RTTI_ClassInfo const* other) const
{
    return this == other || m_parent == other || (m_parent != nullptr && m_parent->IsDerivedFrom(other));
}

void* RTTI_ClassInfo::CreateByName(char const* className) const
{
    if (className == nullptr)
        return nullptr;
    // A match without a factory returns null, which the loop one level up takes as no match before
    // trying the next child.
    if (m_name != nullptr && std::strcmp(m_name, className) == 0)
        return m_factory ? m_factory() : nullptr;
    for (int i = 0; i < m_childCount; ++i)
    {
        if (void* created = m_children[i]->CreateByName(className))
            return created;
    }
    return nullptr;
}

void RTTI_ClassInfo::AddChild(RTTI_ClassInfo* child)
{
    size_t const newCount = static_cast<size_t>(m_childCount) + 1;
    if (newCount > SIZE_MAX / sizeof(RTTI_ClassInfo*))
        return;
    auto** grown = static_cast<RTTI_ClassInfo**>(std::malloc(newCount * sizeof(RTTI_ClassInfo*)));
    if (grown == nullptr)
        return;
    if (m_childCount > 0)
        std::memcpy(grown, m_children, static_cast<size_t>(m_childCount) * sizeof(RTTI_ClassInfo*));
    grown[m_childCount] = child;
    // The old array is freed only after its entries are copied; when the allocation above fails,
    // the list stays as it was.
    std::free(m_children);
    m_children = grown;
    ++m_childCount;
}

RTTI_ClassInfo const* RTTI_ClassInfo::GetChild(int index) const
{
    if (index < 0 || index >= m_childCount)
        return nullptr;
    return m_children[index];
}

} // namespace GAME
