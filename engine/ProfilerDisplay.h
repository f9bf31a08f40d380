#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Profile.h"
#include "core/Rect.h"
#include "core/ThreadMonitor.h"
#include "core/Timer.h"
#include "engine/DisplayWidget.h"
#include "engine/OverlayLayout.h"

#include <functional>
#include <string>

namespace GAME {

class Engine;

// The overlay of the frame profiler: a graph of the last 200 frame times, the
// profiled scopes of a chosen frame (averaged over five frames while running)
// and the process's threads with their CPU time. Space freezes the capture,
// [ and ] then step through the frames, A sorts by name, Page Up and Page
// Down scroll. The history, averaging and keys are kept apart from drawing
// (the Layout operations) so that they work without a device. Main thread
// only.
class ProfilerDisplay : public DisplayWidget
{
public:
    static constexpr unsigned kNumSamples = 200;
    static constexpr int kKeyRepeatInterval = 80;
    static constexpr float kScrollStep = 20.0f;
    // Frames averaged while running.
    static constexpr unsigned kAveragedFrames = 5;

    struct Sample
    {
        unsigned frameNumber = 0;
        int frameTime = 0;
        mem::vector<Profile::TimeInfo> times;
        mem::vector<ThreadMonitor::ThreadInfo> threads;
    };

    // What is drawn, in pixels of the canvas.
    using Bar = OverlayLayout::Bar;
    using Text = OverlayLayout::Text;
    using Layout = OverlayLayout;

    using ButtonReader = std::function<bool(InputDevice::Button)>;
    // The keys held on `engine`'s input device (none without one).
    static ButtonReader EngineButtons(Engine& engine);

    // Reads the keys from `engine`'s input device and samples the process's
    // threads; switches the profiler's recording request off.
    explicit ProfilerDisplay(Engine& engine);
    ProfilerDisplay(Engine& engine, ThreadMonitor::SnapshotSource threads, ButtonReader buttons);
    virtual ~ProfilerDisplay();
    ProfilerDisplay(ProfilerDisplay const&) = delete;
    ProfilerDisplay& operator=(ProfilerDisplay const&) = delete;

    void Show(bool show) { m_shown = show; }
    bool IsShown() const { return m_shown; }

    // The per-frame capture, called by the engine's update.
    void Update();
    // The display's update: the keys that are held.
    void Update(int elapsed) override;
    void Render(GraphicsCanvas& canvas) override;
    bool HandleKeyEvent(InputDevice::ButtonEvent const& event) override;

    // How many bars the latest Render drew (none while hidden).
    size_t GetLastDrawnBars() const { return m_lastDrawnBars; }
    bool IsFrozen() const { return m_frozen; }
    bool IsSortedByName() const { return m_sortByName; }
    unsigned GetSelectedSample() const { return m_selected; }
    unsigned GetHead() const { return m_head; }
    float GetScrollOffset() const { return m_scrollOffset; }
    Sample const& GetSample(unsigned index) const { return m_samples[index % kNumSamples]; }
    // Frames the tables show at once: one while frozen.
    unsigned GetAveragedFrames() const { return m_frozen ? 1u : kAveragedFrames; }

    // The ring slot `k` frames before `slot`.
    static unsigned SlotBefore(unsigned slot, unsigned k)
    {
        return (slot + kNumSamples - k % kNumSamples) % kNumSamples;
    }

    // The selected frame's scopes summed over `frames` frames, in table order
    // (all of them, before the 0.1 ms cut).
    mem::vector<Profile::TimeInfo> CombineTimes(unsigned frames) const;
    mem::vector<ThreadMonitor::ThreadInfo> CombineThreads(unsigned frames) const;

    // The three parts of the display for a canvas of `width` x `height` and
    // text of `fontSize`.
    Layout LayoutScopeTable(unsigned fontSize) const;
    Layout LayoutThreadTable(int height, unsigned fontSize) const;
    Layout LayoutFrameGraph(int width, int height, unsigned fontSize) const;

private:
    Engine& m_engine;
    ButtonReader m_buttons;
    bool m_shown = false;
    bool m_frozen = false;
    bool m_sortByName = false;
    unsigned m_selected = 0;
    unsigned m_head = 0;
    std::vector<Sample> m_samples;
    SystemTimer m_captureTimer;
    SystemTimer m_keyTimer;
    float m_scrollOffset = 0.0f;
    size_t m_lastDrawnBars = 0;
    ThreadMonitor m_threadMonitor;
};

} // namespace GAME
