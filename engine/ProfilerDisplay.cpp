/*
 * Keeps a ring of 200 captured frames and turns it into bars and text for three parts of the
 * screen. Update() fills the next slot and selects it unless frozen, while Update(int) and
 * HandleKeyEvent change the selection, scrolling, sorting and freezing. Render hands the canvas
 * and font sizes to the Layout methods and draws what they return. The two tables get sums from
 * CombineTimes and CombineThreads and divide them by the number of frames; the graph reads the
 * slots directly. While hidden, nothing is captured and keys have no effect.
 */
#include "engine/ProfilerDisplay.h"

#include "core/AsciiCase.h"
#include "core/MainThread.h"
#include "engine/Engine.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/StyleManager.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace GAME {
namespace {

// Cuts the result at 511 characters. The argument types have to match the format, and strings must
// be passed as char pointers.
std::string ProfilerFormat(char const* format, auto... arguments)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, arguments...);
    return text;
}

} // namespace

// The returned reader refers to the engine and must not be called after the engine is gone. It
// asks for the device at each call, so a device that comes or goes later is noticed.
ProfilerDisplay::ButtonReader ProfilerDisplay::EngineButtons(Engine& engine)
{
    return [&engine](InputDevice::Button button) {
        InputDevice* device = engine.GetInputDevice();
        return device != nullptr && device->IsButtonDown(button);
    };
}

ProfilerDisplay::ProfilerDisplay(Engine& engine)
    : ProfilerDisplay(engine, &ThreadMonitor::TakeProcessSnapshot, EngineButtons(engine))
{}

// The ring has its full length from the start, so slots can be read before they are captured; such
// a slot holds zero times and empty lists.
ProfilerDisplay::ProfilerDisplay(Engine& engine, ThreadMonitor::SnapshotSource threads, ButtonReader buttons)
    : m_engine(engine), m_buttons(std::move(buttons)), m_samples(kNumSamples), m_threadMonitor(std::move(threads))
{
    Profile::Enable(false);
}

ProfilerDisplay::~ProfilerDisplay() = default;

void ProfilerDisplay::Update()
{
    if (!m_shown)
        return;
    // The timer and the thread monitor keep running while frozen, so that the first capture
    // afterwards covers one frame and not the whole pause.
    m_captureTimer.Update(false);
    m_threadMonitor.Update();
    if (m_frozen)
        return;
    // Moves on before writing, so the first capture goes to slot 1, and slot 199 is followed by 0.
    // Selecting the new slot undoes a step made with the bracket keys, unless the display is
    // frozen.
    m_head = (m_head + 1) % kNumSamples;
    m_selected = m_head;
    Sample& sample = m_samples[m_head];
    sample.frameTime = m_captureTimer.GetElapsedTime();
    sample.frameNumber = m_engine.GetFrameCount();
    sample.times.clear();
    Profile::GetTimeInfo(sample.times);
    m_threadMonitor.GetThreadInfos(sample.threads);
}

// The time passed in is unused: bracket keys repeat by m_keyTimer, and the page keys scroll 20
// pixels per call, so faster at a higher frame rate.
void ProfilerDisplay::Update(int)
{
    if (!m_shown)
        return;
    auto const down = [this](InputDevice::Button button) { return m_buttons && m_buttons(button); };
    m_keyTimer.Update(false);
    if (m_keyTimer.GetTotalElapsedTime() > kKeyRepeatInterval) {
        m_keyTimer.Reset();
        if (down(InputDevice::ButtonRightBracket)) {
            // Stepping forward from the newest frame wraps to the oldest.
            m_selected = (m_selected + 1) % kNumSamples;
            m_scrollOffset = 0.0f;
        } else if (down(InputDevice::ButtonLeftBracket)) {
            m_selected = SlotBefore(m_selected, 1);
            m_scrollOffset = 0.0f;
        }
    }
    if (down(InputDevice::ButtonPageUp))
        m_scrollOffset -= kScrollStep;
    if (down(InputDevice::ButtonPageDown))
        m_scrollOffset += kScrollStep;
    m_scrollOffset = std::max(m_scrollOffset, 0.0f);
}

bool ProfilerDisplay::HandleKeyEvent(InputDevice::ButtonEvent const& event)
{
    if (!m_shown || event.released != 0)
        return false;
    if (event.button == InputDevice::ButtonSpace)
        m_frozen = !m_frozen;
    else if (event.button == InputDevice::ButtonA)
        m_sortByName = !m_sortByName;
    // False even for Space and A, so the caller is not told that the key was used.
    return false;
}

// Starts from the selected slot and adds matching scopes from the slots before it: 2, 3 and 4 ms
// over three frames come back as 9. A scope missing from the selected frame is left out even if
// earlier frames have it.
mem::vector<Profile::TimeInfo> ProfilerDisplay::CombineTimes(unsigned frames) const
{
    mem::vector<Profile::TimeInfo> combined = m_samples[m_selected].times;
    for (unsigned k = 1; k < frames; ++k) {
        for (Profile::TimeInfo const& earlier : m_samples[SlotBefore(m_selected, k)].times) {
            // The names are char pointers compared by address, so equal text stored in two places
            // counts as two scopes.
            auto const same = std::find_if(combined.begin(), combined.end(), [&earlier](Profile::TimeInfo const& info) {
                return info.name == earlier.name;
            });
            if (same != combined.end()) {
                same->time += earlier.time;
                same->calls += earlier.calls;
            }
        }
    }
    auto const byTime = [](Profile::TimeInfo const& a, Profile::TimeInfo const& b) { return a.time > b.time; };
    if (m_sortByName) {
        // Names that differ only in case tie and go by time, longest first; full ties keep the
        // order of the selected slot.
        std::stable_sort(combined.begin(), combined.end(),
                         [&byTime](Profile::TimeInfo const& a, Profile::TimeInfo const& b) {
                             int const order = CompareIgnoringCase(a.name, b.name);
                             return order != 0 ? order < 0 : byTime(a, b);
                         });
    } else {
        std::stable_sort(combined.begin(), combined.end(), byTime);
    }
    return combined;
}

// Matches by thread id, drops threads missing from the selected slot and keeps that slot's order.
mem::vector<ThreadMonitor::ThreadInfo> ProfilerDisplay::CombineThreads(unsigned frames) const
{
    mem::vector<ThreadMonitor::ThreadInfo> combined = m_samples[m_selected].threads;
    for (unsigned k = 1; k < frames; ++k) {
        for (ThreadMonitor::ThreadInfo const& earlier : m_samples[SlotBefore(m_selected, k)].threads) {
            for (ThreadMonitor::ThreadInfo& thread : combined) {
                if (thread.threadId != earlier.threadId)
                    continue;
                thread.kernelTime += earlier.kernelTime;
                thread.userTime += earlier.userTime;
                thread.kernelDelta += earlier.kernelDelta;
                thread.userDelta += earlier.userDelta;
            }
        }
    }
    return combined;
}

ProfilerDisplay::Layout ProfilerDisplay::LayoutScopeTable(unsigned fontSize) const
{
    unsigned const frames = GetAveragedFrames();
    float const size = static_cast<float>(fontSize);
    Layout layout;
    unsigned row = 0;
    for (Profile::TimeInfo const& info : CombineTimes(frames)) {
        // The divisor is five while running, even before five frames are captured: a first frame
        // of 10 ms shows as 2 ms, a bar of 40 pixels.
        float const time = info.time / static_cast<float>(frames);
        if (time < 0.1f)
            continue;
        // Skipped scopes do not advance the row, so they leave no gap. At size 12 the third row
        // lies at 14 * 2 + 15 = 43, less the scroll offset.
        float const y = (size + 2.0f) * static_cast<float>(row) + 15.0f - m_scrollOffset;
        layout.bars.push_back({Rect(15.0f, y, time * 20.0f, size), Color(0, 0, 1, 1)});
        layout.texts.push_back({15.0f, y,
                                ProfilerFormat("%s (%0.1fms %0.1f calls)", info.name, static_cast<double>(time),
                                               static_cast<double>(info.calls) / frames)});
        ++row;
    }
    return layout;
}

ProfilerDisplay::Layout ProfilerDisplay::LayoutThreadTable(int height, unsigned fontSize) const
{
    unsigned const frames = GetAveragedFrames();
    float const size = static_cast<float>(fontSize);
    unsigned const mainThread = GetMainThreadKernelId();
    Layout layout;
    unsigned row = 0;
    for (ThreadMonitor::ThreadInfo const& thread : CombineThreads(frames)) {
        // 100 ns units to milliseconds, per frame.
        float const user = static_cast<float>(static_cast<double>(thread.userDelta) * 0.0001 / frames);
        float const kernel = static_cast<float>(static_cast<double>(thread.kernelDelta) * 0.0001 / frames);
        if (user + kernel <= 0.1f)
            continue;
        float const y = static_cast<float>(row) * (size + 2.0f) + static_cast<float>(height - 220) + 5.0f;
        // User time comes first and kernel time continues where it ends. For example, 50000 units
        // over five frames are 1 ms per frame, or 10 pixels.
        layout.bars.push_back({Rect(15.0f, y, user * 10.0f, size), Color(0, 0.5f, 0, 1)});
        layout.bars.push_back({Rect(15.0f + user * 10.0f, y, kernel * 10.0f, size), Color(0, 0.75f, 0, 1)});
        layout.texts.push_back({15.0f, y,
                                ProfilerFormat(thread.threadId == mainThread ? "Main thread(%s) 0x%04x (%0.1fms)"
                                                                             : "Thread(%s) 0x%04x (%0.1fms)",
                                               ThreadMonitor::GetPriorityText(thread.priority), thread.threadId,
                                               static_cast<double>(user + kernel))});
        ++row;
    }
    return layout;
}

ProfilerDisplay::Layout ProfilerDisplay::LayoutFrameGraph(int width, int height, unsigned fontSize) const
{
    float const top = static_cast<float>(height - 110);
    unsigned const band = width > 20 ? static_cast<unsigned>(width - 20) : 0u;
    // Keeps room for the caption: at size 16 the limit is 80, so the tallest bar begins 20 pixels
    // below the top, under a caption line that spans 2 to 18.
    float const limit = std::max(96.0f - static_cast<float>(fontSize), 0.0f);
    // Below 200 pixels the band has less than a pixel a frame: the bars
    // crowd at a pitch of one instead of the difference wrapping round.
    unsigned const pitch = band >= kNumSamples ? (band - kNumSamples) / kNumSamples + 1 : 1u;
    Layout layout;
    for (unsigned i = 0; i < kNumSamples; ++i) {
        unsigned const slot = SlotBefore(m_head, i);
        // A frame of 200 ms or more reaches the limit; with a limit of 80, 16 ms gives 6.4, cut to
        // 6. The floor at 0 matters because casting a negative float to unsigned is undefined.
        float const scaled = std::max(static_cast<float>(m_samples[slot].frameTime) * 0.005f * limit, 0.0f);
        float const barHeight = static_cast<float>(static_cast<unsigned>(std::min(scaled, limit)));
        Color const color = slot == m_selected ? Color(1, 1, 0, 1) : Color(1, 0, 0, 1);
        // The newest frame is rightmost. A width of 1024 gives a band of 1004 and a pitch of 804 /
        // 200 + 1 = 5, so bars start from 10 to 199 * 5 + 10 = 1005 and are 4 pixels wide.
        layout.bars.push_back({Rect(static_cast<float>((kNumSamples - 1 - i) * pitch + 10), top - barHeight + 100.0f,
                                    static_cast<float>(pitch - 1), barHeight),
                               color});
    }
    Sample const& selected = m_samples[m_selected];
    layout.texts.push_back(
        {12.0f, top + 2.0f,
         ProfilerFormat("Frame %d (%d ms)", static_cast<int>(selected.frameNumber), selected.frameTime), true});
    return layout;
}

void ProfilerDisplay::Render(GraphicsCanvas& canvas)
{
    m_lastDrawnBars = 0;
    if (!m_shown)
        return;
    std::string const& styleName = m_engine.GetUtilityFontStyle();
    FontStyle* style = StyleManager::GetStyle(styleName);
    // Without a style the size is 0: the table bars then have no height, while the graph keeps its
    // bars.
    unsigned const fontSize = style != nullptr ? static_cast<unsigned>(std::max(style->size, 0)) : 0u;
    int const width = canvas.GetWidth();
    int const height = canvas.GetHeight();
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    // At a height of 600 the three areas span 15 to 365, 380 to 480 and 490 to 590. The Layout
    // methods use the same offsets of 220 and 110, so change both together.
    m_lastDrawnBars +=
        DrawOverlayLayout(canvas, Rect(15.0f, 15.0f, w - 30.0f, h - 250.0f), LayoutScopeTable(fontSize), styleName);
    m_lastDrawnBars += DrawOverlayLayout(canvas, Rect(10.0f, h - 220.0f, w - 20.0f, 100.0f),
                                         LayoutThreadTable(height, fontSize), styleName);
    m_lastDrawnBars += DrawOverlayLayout(canvas, Rect(10.0f, h - 110.0f, w - 20.0f, 100.0f),
                                         LayoutFrameGraph(width, height, fontSize), styleName);
    // The last clipping would otherwise stay set and cut off whatever is drawn next.
    canvas.ClearClippingRect();
}

} // namespace GAME
