#pragma once

#include "core/CriticalSection.h"
#include "core/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace GAME {

class GraphicsShader2;
class GraphicsTexture;
class LoadTable;

// The shared look of one kind of stamped decal: its size, texture and
// shader, made from its record. Shared by reference count through
// DecalTypeMgr; registered as "DecalType" under "Object". Loaded on the main
// or the level-loading thread; read by any thread while referenced.
class DecalType : public Object
{
    RTTI_DECLARE_CLASS(DecalType)

public:
    DecalType() = default;

    void Load(LoadTable const& table) override;

    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    GraphicsTexture const* GetTexture() const { return m_texture; }
    GraphicsShader2 const* GetShader() const { return m_shader; }

protected:
    ~DecalType() override;

private:
    float m_width = 1.0f;
    float m_height = 1.0f;
    GraphicsTexture const* m_texture = nullptr;
    GraphicsShader2 const* m_shader = nullptr;
};

// The process-wide registry of decal types by record name, each counted by
// the loads and references not yet unloaded. Any thread; one lock guards
// every lookup, insertion and count change, and is never held while a
// record is read or a type is created or destroyed.
class DecalTypeMgr
{
public:
    static DecalTypeMgr& Get();

    // Null for an empty name or a record that makes no decal type.
    DecalType const* LoadDecalType(std::string const& name);
    // False, and nothing taken, for a type the registry does not hold.
    bool ReferenceDecalType(DecalType const* type);
    void UnloadDecalType(DecalType const* type);

    // The loads and references of a registered type not yet unloaded; 0 for
    // one the registry does not hold.
    unsigned GetReferenceCount(DecalType const* type);
    size_t GetNumTypes();

    DecalTypeMgr(DecalTypeMgr const&) = delete;
    DecalTypeMgr& operator=(DecalTypeMgr const&) = delete;

private:
    struct Entry
    {
        uint32_t referenceCount = 0;
        DecalType* type = nullptr;
    };

    DecalTypeMgr() = default;
    ~DecalTypeMgr();

    std::unordered_map<std::string, Entry*> m_byName;
    std::unordered_map<DecalType const*, Entry*> m_byType;
    CriticalSection m_lock;
};

} // namespace GAME
