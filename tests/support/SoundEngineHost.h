#pragma once

#include "engine/WinWindow.h"
#include "platform/ThreadControl.h"
#include "resources/FileSystem.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SoundControl.h"
#include "tests/support/TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace GAME {
class Resource;
}

namespace GAME::Test {

class ArzWriter;

// An engine started as a game starts it, over the headless render device and
// sound module with every volume at full, reading its database and files
// from a folder of its own: for tests of what plays sounds from records.
class SoundEngineHost
{
public:
    SoundEngineHost();
    ~SoundEngineHost();
    SoundEngineHost(SoundEngineHost const&) = delete;
    SoundEngineHost& operator=(SoundEngineHost const&) = delete;

    // Writes a 16-bit mono WAV of `samples` samples at 44100 Hz into the
    // folder.
    bool WriteWav(std::string const& name, uint32_t samples) const;
    // Writes a file of the data folder, making its folders.
    bool WriteFile(std::string const& name, std::vector<uint8_t> const& bytes) const;
    // Writes the database, then starts the engine.
    bool Start(ArzWriter const& database);
    // Loads a resource on the calling thread rather than waiting for the
    // loader's.
    void Load(Resource const* resource) const;
    // Shuts the engine down (also done by the destructor).
    void Stop();

    RecordingEngine& GetEngine() { return *m_engine; }
    SoundControl const& GetControl() const { return m_control; }

private:
    TempDir m_dir;
    FileSystem m_fileSystem;
    WinWindow m_window;
    SoundControl m_control;
    std::unique_ptr<RecordingEngine> m_engine;
    ProcessorSet m_affinity;
};

} // namespace GAME::Test
