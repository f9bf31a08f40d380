#pragma once

#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "tests/graphics/GraphicsEngineFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestResource.h"

#include <filesystem>
#include <string>
#include <vector>

namespace GAME::Test {

// A graphics engine on the headless device, lent to the recording engine so
// that resources find it, with a data folder mounted in the file system and
// a loader whose thread is not started: resources load on first use.
class GraphicsResourceFixture : public GraphicsEngineFixture
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.File("data"));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.File("data").c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
        m_engine.LendGraphicsEngine(&m_graphics);
        GetOptions().SetInt2(Options::resolution, {64, 32});
        ASSERT_TRUE(m_graphics.CreateDevice(&m_window, HeadlessSettings()));
        ASSERT_TRUE(m_graphics.Initialize(&m_window, HeadlessSettings(), &m_loader));
        m_device = m_graphics.GetRenderDevice();
        ResourceHooksScope::SetFrame(1000);
    }
    void TearDown() override
    {
        m_loader.StopThreads();
        m_engine.LendGraphicsEngine(nullptr);
        m_engine.SetFileSystem(nullptr);
    }

    void WriteDataFile(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/" + name), bytes));
    }

    HeadlessCounters Counters() const { return m_control.GetCounters(m_device); }
    HeadlessState State() const { return m_control.GetState(m_device); }
    void SetKnobs(void (*change)(HeadlessKnobs&))
    {
        HeadlessKnobs knobs = m_control.GetKnobs(m_device);
        change(knobs);
        m_control.SetKnobs(m_device, knobs);
    }

    FileSystem m_fileSystem;
    ResourceHooksScope m_hooks;
    ResourceLoader m_loader{1};
    TestGraphicsEngine m_graphics;
    RenderDevice* m_device = nullptr;
};

} // namespace GAME::Test
