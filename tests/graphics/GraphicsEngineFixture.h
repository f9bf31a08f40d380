#pragma once

#include "engine/Options.h"
#include "engine/WinWindow.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "platform/WindowSystem.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {

// A recording engine that also keeps the categorised messages, with its
// settings files in a temporary folder.
class GraphicsTestEngine : public RecordingEngine
{
public:
    explicit GraphicsTestEngine(TempDir const& dir)
    {
        SetDefaultSettingsPath(dir.File("default.txt"));
        SetNormalSettingsPath(dir.File("settings/options.txt"));
    }

    void Log(LogPriority priority, uint32_t, char const* format, ...) const override
        __attribute__((format(printf, 4, 5)))
    {
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof(text), format, arguments);
        va_end(arguments);
        RecordingEngine::Log(priority, "%s", text);
    }
    using RecordingEngine::Log;
};

// A graphics engine whose device is set up by the test before it is used,
// and whose waits between surface attempts are only counted.
class TestGraphicsEngine : public GraphicsEngine
{
public:
    // Runs once the device exists; the argument is the device.
    std::function<void(RenderDevice*)> onDeviceCreated;
    int waits = 0;

protected:
    void WaitBeforeRetry(unsigned) override { ++waits; }
    void OnDeviceCreated() override
    {
        if (onDeviceCreated)
            onDeviceCreated(GetRenderDevice());
    }
};

class GraphicsEngineFixture : public ::testing::Test
{
protected:
    GraphicsEngineFixture()
    {
        WindowSystem::SetMonitors({});
        EXPECT_TRUE(m_window.Initialize("Graphics", 10, 20, 640, 480, nullptr, EWindow::StyleFixed, nullptr));
    }
    ~GraphicsEngineFixture() override { WindowSystem::SetMonitors({}); }

    // Settings for the headless device with a size of their own.
    static GraphicsEngineSettings HeadlessSettings(int width = 320, int height = 200)
    {
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = width;
        settings.height = height;
        return settings;
    }

    Options& GetOptions() { return *m_engine.GetOptions(); }

    TempDir m_dir;
    GraphicsTestEngine m_engine{m_dir};
    WinWindow m_window;
    HeadlessControl m_control{"headless"};
};

} // namespace GAME::Test
