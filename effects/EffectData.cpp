/*
 * Gives access to single fields of an emitter definition by emitter index and slot, and keeps the
 * list of definitions in step with the list of names. The field calls go straight to the chosen
 * definition without a range check. Entry i of one list belongs to entry i of the other, so
 * adding, removing and clearing must change both.
 */
#include "effects/EffectData.h"

#include "effects/EmitterData.h"

namespace GAME {

EffectData::EffectData() = default;

// Defined here because the header only declares EmitterData, and destroying the unique_ptr list
// needs the complete type.
EffectData::~EffectData() = default;

std::string EffectData::GetString(int emitter, int slot) const
{
    return m_definitions[emitter]->GetString(slot);
}

bool EffectData::GetBoolean(int emitter, int slot) const
{
    return m_definitions[emitter]->GetBoolean(slot);
}

int32_t EffectData::GetInteger(int emitter, int slot) const
{
    return m_definitions[emitter]->GetInteger(slot);
}

float EffectData::GetFloat(int emitter, int slot) const
{
    return m_definitions[emitter]->GetFloat(slot);
}

void EffectData::SetString(int emitter, int slot, std::string const& value)
{
    m_definitions[emitter]->SetString(slot, value);
}

void EffectData::SetBoolean(int emitter, int slot, bool value)
{
    m_definitions[emitter]->SetBoolean(slot, value);
}

void EffectData::SetInteger(int emitter, int slot, int32_t value)
{
    m_definitions[emitter]->SetInteger(slot, value);
}

void EffectData::SetFloat(int emitter, int slot, float value)
{
    m_definitions[emitter]->SetFloat(slot, value);
}

bool EffectData::GetLoop(int emitter) const
{
    return m_definitions[emitter]->GetLoop();
}

void EffectData::SetLoop(int emitter, bool loop)
{
    m_definitions[emitter]->SetLoop(loop);
}

void EffectData::ImageLoad(int emitter, std::string const& name)
{
    m_definitions[emitter]->SetTextureName(name);
}

void EffectData::ShaderLoad(int emitter, std::string const& name)
{
    m_definitions[emitter]->SetShaderName(name);
}

void EffectData::DropDecalLoad(int emitter, std::string const& name)
{
    m_definitions[emitter]->SetDropDecalName(name);
}

void EffectData::AddEmitterData(EmitterData* definition)
{
    if (definition == nullptr)
        return;
    m_definitions.emplace_back(definition);
    m_names.emplace_back("New Emitter");
}

EmitterData* EffectData::RemoveEmitterData(int index)
{
    if (index < 0 || static_cast<size_t>(index) >= m_definitions.size())
        return nullptr;
    // Ownership is released before the erase; otherwise erasing the entry would destroy the
    // definition about to be returned.
    EmitterData* const definition = m_definitions[index].release();
    m_definitions.erase(m_definitions.begin() + index);
    m_names.erase(m_names.begin() + index);
    return definition;
}

void EffectData::Clear()
{
    m_definitions.clear();
    m_names.clear();
}

uint32_t EffectData::GetAllocatedSize() const
{
    // This counts the lists' own storage by capacity; the loops below add what the names and
    // definitions hold.
    size_t bytes = m_names.capacity() * sizeof(std::string) + m_definitions.capacity() * sizeof(EmitterData*);
    for (std::string const& name : m_names)
        bytes += name.capacity();
    for (auto const& definition : m_definitions)
        bytes += sizeof(EmitterData) + definition->GetAllocatedSize();
    return static_cast<uint32_t>(bytes);
}

} // namespace GAME
