/*
 * Runs an engine on a temporary folder for sound tests. Start checks the window first, writes the
 * database, adds the folder as a file source, and then makes, sets up and initialises the engine;
 * Stop takes it down again. GetEngine dereferences the engine pointer, so it needs a Start that
 * returned true and no Stop since.
 */
#include "tests/support/SoundEngineHost.h"

#include "engine/Options.h"
#include "resources/LocalizationManager.h"
#include "resources/Resource.h"
#include "resources/ResourceLoader.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/WavWriter.h"

#include <filesystem>

namespace GAME::Test {

SoundEngineHost::SoundEngineHost() : m_affinity(GetCurrentThreadProcessors()) {}

SoundEngineHost::~SoundEngineHost()
{
    // The engine is shut down while the window, file system and sound control, all members, still
    // exist. The thread's processors then go back to those the constructor read.
    Stop();
    SetCurrentThreadProcessors(m_affinity);
    LocalizationManager::DestroyInstance();
}

bool SoundEngineHost::WriteWav(std::string const& name, uint32_t samples) const
{
    return WriteFileContents(m_dir.File(name), WavFileBytes(44100, 1, 16, samples));
}

bool SoundEngineHost::WriteFile(std::string const& name, std::vector<uint8_t> const& bytes) const
{
    std::filesystem::create_directories(std::filesystem::path(m_dir.File(name)).parent_path());
    return WriteFileContents(m_dir.File(name), bytes);
}

bool SoundEngineHost::Start(ArzWriter const& database)
{
    if (!m_window.Initialize("Sounds", 0, 0, 640, 480, nullptr, EWindow::StyleFixed, nullptr))
        return false;
    std::filesystem::create_directories(m_dir.Path() / "database");
    if (!database.WriteFile(m_dir.File("database/database.arz")))
        return false;
    m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().string().c_str(), nullptr, false, false, false);
    m_engine = std::make_unique<RecordingEngine>();
    SetEnginePaths(*m_engine, m_dir.Path().string(), m_dir.Path().string());
    // Set before InitializeEngine, so that the engine starts with these volumes.
    for (auto name : {Options::masterVolume, Options::ambientVolume, Options::effectsVolume})
        m_engine->GetOptions()->SetFloat(name, 1.0f);
    InitializeEngine(*m_engine, &m_fileSystem, &m_window, false, "headless", "headlesssound");
    return true;
}

void SoundEngineHost::Load(Resource const* resource) const
{
    if (resource != nullptr && m_engine != nullptr && m_engine->GetResourceLoader() != nullptr)
        m_engine->GetResourceLoader()->LoadResource(const_cast<Resource*>(resource));
}

void SoundEngineHost::Stop()
{
    if (m_engine != nullptr)
        m_engine->Shutdown();
    // Leaves the pointer null, so the destructor's call after an explicit Stop does nothing.
    m_engine.reset();
}

} // namespace GAME::Test
