#pragma once

#include "core/Containers.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class BinaryWriter;
class EmitterData;
class FileSystem;

// A particle effect's definition: an ordered list of named emitter
// definitions, read from an effect file (or its bytes) and written back by the
// host's effect editor. The effect file is the u32 version 101 followed, up to
// the end of the data, by one entry per emitter: its name (u32 length and
// bytes) and its emitter block.
//
// No lock: the editor and the running effects use it on the main thread; an
// EffectResource fills a new one on the loader's thread before anyone else
// sees it. Emitter indexes are used as given: callers keep them in range.
class EffectData
{
public:
    static constexpr uint32_t kVersion = 101;

    EffectData();
    ~EffectData();
    EffectData(EffectData const&) = delete;
    EffectData& operator=(EffectData const&) = delete;

    uint32_t GetNumEmitters() const { return static_cast<uint32_t>(m_definitions.size()); }
    EmitterData* GetEmitterData(int index) const { return m_definitions[index].get(); }
    void GetName(int index, std::string& name) const { name = m_names[index]; }
    void SetName(int index, std::string const& name) { m_names[index] = name; }

    std::string GetString(int emitter, int slot) const;
    bool GetBoolean(int emitter, int slot) const;
    int32_t GetInteger(int emitter, int slot) const;
    float GetFloat(int emitter, int slot) const;
    void SetString(int emitter, int slot, std::string const& value);
    void SetBoolean(int emitter, int slot, bool value);
    void SetInteger(int emitter, int slot, int32_t value);
    void SetFloat(int emitter, int slot, float value);
    bool GetLoop(int emitter) const;
    void SetLoop(int emitter, bool loop);
    // The texture, shader and drop decal names (string slots 0, 1 and 2).
    void ImageLoad(int emitter, std::string const& name);
    void ShaderLoad(int emitter, std::string const& name);
    void DropDecalLoad(int emitter, std::string const& name);

    // Appends the definition, named "New Emitter"; the list owns it from now
    // on. Null is ignored.
    void AddEmitterData(EmitterData* definition);
    // Takes the definition out of the list with its name and hands it to the
    // caller, who now owns it; null (nothing changed) for an index beyond the
    // list.
    EmitterData* RemoveEmitterData(int index);

    // The effect file's bytes: the version, then each emitter's name and
    // block.
    void BinaryWrite(BinaryWriter& writer) const;
    // Writes the effect file; when it cannot be opened a message box says so
    // and nothing is written. False when nothing (or not everything) was
    // written.
    bool Save(char const* path, FileSystem* fileSystem) const;
    // Reads an effect file; when it cannot be opened a message box says so
    // and the definition stays as it was. False then.
    bool Load(char const* path, FileSystem* fileSystem);
    // Reads effect-file bytes, replacing (and destroying) the emitters held
    // before. A wrong version is logged and leaves no emitters; an entry cut
    // short is logged and ends the list before it. True when every byte was
    // read as emitters.
    bool BufferLoad(void const* bytes, uint32_t length);

    // The lists' storage, the names and every definition with what it holds.
    uint32_t GetAllocatedSize() const;

private:
    void Clear();

    mem::vector<std::string> m_names;
    mem::vector<std::unique_ptr<EmitterData>> m_definitions;
};

} // namespace GAME
