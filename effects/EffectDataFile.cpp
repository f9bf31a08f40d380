// The effect file: reading it from bytes or the file system, writing it back.

#include "core/Log.h"
#include "effects/EffectData.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "effects/EmitterData.h"
#include "platform/Dialogs.h"
#include "resources/File.h"
#include "resources/FileSystem.h"

#include <cerrno>
#include <cstring>

namespace GAME {
namespace {

constexpr size_t kInitialBufferBytes = 1024;

void CouldNotOpen(char const* path, char const* purpose)
{
    std::string const text = std::string("Could not open: ") + path + "  for " + purpose + ".";
    ShowMessageBox("ERROR", text.c_str());
}

} // namespace

bool EffectData::BufferLoad(void const* bytes, uint32_t length)
{
    Clear();
    BinaryReader reader(bytes, length);
    if (reader.GetRemaining() < sizeof(uint32_t) || reader.ReadUInt32() != kVersion) {
        Log(LOG_ERROR, "LOAD_EFFECT:Wrong Version or Incompatible File.");
        return false;
    }
    while (reader.GetRemaining() > 0) {
        std::string name;
        // A name over the limit or past the end stays empty; its bytes are
        // then read as the emitter block.
        bool const hasLength = reader.GetRemaining() >= sizeof(uint32_t);
        if (hasLength)
            reader.ReadString(name);
        auto definition = std::make_unique<EmitterData>();
        if (!hasLength || !definition->BinaryRead(reader)) {
            // The rest cannot be told apart from damage: keep the emitters
            // read so far and nothing of this one.
            Log(LOG_ERROR, "LOAD_EFFECT:Emitter %u is cut short or damaged; the effect ends before it.",
                GetNumEmitters());
            return false;
        }
        m_definitions.push_back(std::move(definition));
        m_names.push_back(std::move(name));
    }
    return true;
}

bool EffectData::Load(char const* path, FileSystem* fileSystem)
{
    File* file = fileSystem ? fileSystem->OpenFile(path, FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        CouldNotOpen(path, "loading");
        return false;
    }
    uint32_t const length = file->GetLength();
    bool loaded = false;
    if (length == 0) {
        loaded = BufferLoad(nullptr, 0);
    } else if (void const* bytes = file->Lock(0, length)) {
        loaded = BufferLoad(bytes, length);
        file->Unlock();
    } else {
        Log(LOG_ERROR, "LOAD_EFFECT:Could not read '%s'.", path);
    }
    fileSystem->CloseFile(file);
    return loaded;
}

void EffectData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    for (size_t i = 0; i < m_definitions.size(); ++i) {
        writer.WriteString(m_names[i]);
        m_definitions[i]->BinaryWrite(writer);
    }
}

bool EffectData::Save(char const* path, FileSystem* fileSystem) const
{
    BinaryWriter writer(kInitialBufferBytes);
    BinaryWrite(writer);
    // A buffer with a hole in it is never written over a good file.
    if (writer.HasFailed())
        return false;

    File* file = nullptr;
    if (fileSystem != nullptr) {
        std::string fullPath;
        if (fileSystem->FindFullFilePath(path, fullPath))
            file = fileSystem->OpenFileWithCheck(path, fullPath.c_str(), FILE_MODE_WRITE);
        else
            file = fileSystem->OpenFullFilePath(path, FILE_MODE_WRITE);
    }
    if (file == nullptr) {
        Log(LOG_ERROR, "SAVE_EFFECT:'%s' cannot be opened for writing: %s", path,
            fileSystem != nullptr ? std::strerror(errno) : "there is no file system");
        CouldNotOpen(path, "saving");
        return false;
    }
    // A write or commit that fails is said once, with its reason, by the file.
    bool const written =
        file->Write(0, writer.GetBuffer(), static_cast<uint32_t>(writer.GetLength())) && file->Commit();
    fileSystem->CloseFile(file);
    return written;
}

} // namespace GAME
