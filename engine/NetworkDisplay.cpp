/*
 * Keeps a ring of the last 200 frames' network traffic and turns it into an overlay of coloured
 * bars and text lines. Data comes in through Update(), which asks the traffic source for the
 * frame's figures and hands them to TakeSample. Update(int) and HandleKeyEvent change only what is
 * looked at: mode, selection, scroll, pause and sort order. Render then has the two const layout
 * methods build rectangles and texts from the selected sample and draws them. The two sides meet
 * in the sample ring and its indices, m_newest and m_selected.
 */
#include "engine/NetworkDisplay.h"

#include "core/AsciiCase.h"
#include "core/Clock.h"
#include "engine/Engine.h"
#include "engine/ProfilerDisplay.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/StyleManager.h"
#include "network/ConnectionManager.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace GAME {
namespace {

char const kNetworkDisplayFontStyle[] = "normal";

// Text beyond 511 characters is cut off. The arguments go on as C varargs, so each must match its
// format letter exactly, and a std::string has to be passed as c_str().
std::string NetworkDisplayFormat(char const* format, auto... arguments)
{
    char text[512];
    std::snprintf(text, sizeof(text), format, arguments...);
    return text;
}

NetworkDisplay::TrafficSource EngineTraffic(Engine& engine)
{
    return [&engine](NetworkFrameStats& frame, uint32_t& totalSocketErrors) {
        ConnectionManager* manager = engine.GetNetworkConnectionManager();
        // The manager is asked for at each call rather than kept, so one that is replaced or gone
        // is noticed on the next frame. The engine itself is held by reference and must outlive
        // the returned function.
        if (manager == nullptr)
            return false;
        manager->SetNetworkStatisticsGathering(true);
        frame = manager->GetNetworkFrameStats();
        totalSocketErrors = manager->GetNetworkTotalFrameStats().errors;
        return true;
    };
}

} // namespace

NetworkDisplay::NetworkDisplay(Engine& engine)
    : NetworkDisplay(engine, EngineTraffic(engine), ProfilerDisplay::EngineButtons(engine))
{}

// The ring gets its full size here and is never resized, so an index taken modulo kNumSamples is
// valid even before the first sample.
NetworkDisplay::NetworkDisplay(Engine& engine, TrafficSource traffic, ButtonReader buttons)
    : m_engine(engine), m_traffic(std::move(traffic)), m_buttons(std::move(buttons)), m_samples(kNumSamples)
{}

NetworkDisplay::~NetworkDisplay() = default;

// Pause, sort order, selection and scroll survive hiding and showing. Showing a display that the
// mode key had cycled to strip only or to nothing puts it back to mode 1.
void NetworkDisplay::Show(bool show)
{
    m_enabled = show;
    m_mode = show ? 1 : 0;
}

void NetworkDisplay::Update()
{
    if (!m_enabled || !m_traffic)
        return;
    NetworkFrameStats frame;
    uint32_t totalSocketErrors = 0;
    // The source is called before the pause is looked at, so the manager's statistics stay
    // switched on while the history is frozen.
    if (!m_traffic(frame, totalSocketErrors) || m_paused)
        return;
    TakeSample(frame, totalSocketErrors);
}

void NetworkDisplay::TakeSample(NetworkFrameStats const& frame, uint32_t totalSocketErrors)
{
    m_totalSocketErrors = totalSocketErrors;
    // The index moves before the slot is written, so the very first sample lands in slot 1. The
    // selection follows each new sample, which is why stepping through the history holds only
    // while it is paused.
    m_newest = (m_newest + 1) % kNumSamples;
    m_selected = m_newest;
    Sample& sample = m_samples[m_newest];
    sample.frameNumber = m_engine.GetFrameCount();
    sample.packetsSent = frame.packetsTransmitted;
    sample.packetsReceived = frame.packetsReceived;
    sample.bytesSent = frame.bytesTransmitted;
    sample.wireBytesSent = frame.bytesTransmittedOnWire;
    sample.bytesReceived = frame.bytesReceived;
    sample.wireBytesReceived = frame.bytesReceivedOnWire;
    sample.socketErrors = frame.errors;
    // The machine clock rather than the system's, so that a test clock
    // decides what the last second is.
    sample.time = GetMachineTime();

    sample.lastSecondSent = 0;
    sample.lastSecondWireSent = 0;
    sample.lastSecondReceived = 0;
    sample.lastSecondWireReceived = 0;
    // The new sample counts itself at age 0, so its byte counts and time must be set before this
    // loop. With samples at 4000, 4500 and 5000 ms, the one at 5000 sums the last two: an age of
    // exactly 1000 is already outside. Slots not yet filled hold zero bytes and add nothing.
    for (Sample const& other : m_samples) {
        int const age = MachineTimeElapsed(other.time, sample.time);
        if (age < 0 || age >= kRateSpanMs)
            continue;
        sample.lastSecondSent += other.bytesSent;
        sample.lastSecondWireSent += other.wireBytesSent;
        sample.lastSecondReceived += other.bytesReceived;
        sample.lastSecondWireReceived += other.wireBytesReceived;
    }

    // The map joins both directions of a type into one record and yields the records in type
    // order.
    std::map<PACKET_TYPE, TypeTraffic> types;
    for (auto const& [type, entry] : frame.transmittedByType)
        types[type] = TypeTraffic{type, entry.name, entry.average, entry.total, 0, entry.count, 0};
    for (auto const& [type, entry] : frame.receivedByType) {
        auto const [found, added] = types.try_emplace(type, TypeTraffic{type, entry.name, entry.average, 0, 0, 0, 0});
        TypeTraffic& record = found->second;
        // A type seen both ways gets the plain mean of its two averages, not weighted by packets:
        // 100 sent and 50 received give 75. A type only received already has its average from the
        // insertion.
        if (!added)
            record.averageSize = (record.averageSize + entry.average) / 2;
        record.receivedBytes = entry.total;
        record.receivedPackets = entry.count;
    }
    // The slot still holds the types of the sample taken 200 samples earlier.
    sample.types.clear();
    for (auto& [type, record] : types)
        sample.types.push_back(std::move(record));
}

void NetworkDisplay::Update(int)
{
    if (!m_enabled)
        return;
    auto const down = [this](InputDevice::Button button) { return m_buttons && m_buttons(button); };
    if (down(kModeKey)) {
        // The mode changes when the key is let go, so holding it down counts once.
        m_modeKeyHeld = true;
    } else if (m_modeKeyHeld) {
        m_modeKeyHeld = false;
        // Runs 1, 2, 0, 1. Mode 0 reached this way leaves m_enabled set, so sampling goes on and
        // the key can bring the overlay back.
        m_mode = (m_mode + 1) % 3;
    }
    if (m_mode == 0)
        return;
    m_stepTimer.Update(false);
    if (m_stepTimer.GetTotalElapsedTime() > kStepInterval) {
        // The timer restarts whether or not a key is down, so a held key moves one sample per
        // interval instead of one per frame.
        m_stepTimer.Reset();
        if (down(kNextKey)) {
            m_selected = (m_selected + 1) % kNumSamples;
            m_scroll = 0.0f;
        } else if (down(kPreviousKey)) {
            // Adding kNumSamples - 1 steps back without going below zero: 0 becomes 199, where an
            // unsigned 0 - 1 taken modulo 200 would give 95.
            m_selected = (m_selected + kNumSamples - 1) % kNumSamples;
            m_scroll = 0.0f;
        }
    }
    // Scrolling is not paced by the timer: it moves 5 pixels at each update while the key is held.
    if (down(kScrollUpKey))
        m_scroll -= kScrollStep;
    else if (down(kScrollDownKey))
        m_scroll += kScrollStep;
    m_scroll = std::max(m_scroll, 0.0f);
}

bool NetworkDisplay::HandleKeyEvent(InputDevice::ButtonEvent const& event)
{
    if (m_mode == 0 || event.released != 0)
        return false;
    if (event.button == kPauseKey)
        m_paused = !m_paused;
    else if (event.button == kSortKey)
        m_sortByName = !m_sortByName;
    return false;
}

// For 1280 x 720 the panel spans y 10 to 600 and the strip 610 to 710, which leaves a gap of 10
// between them.
Rect NetworkDisplay::PanelRect(int width, int height)
{
    return Rect(10.0f, 10.0f, static_cast<float>(width - 20), static_cast<float>(height - 130));
}

Rect NetworkDisplay::StripRect(int width, int height)
{
    return Rect(10.0f, static_cast<float>(height - 110), static_cast<float>(width - 20), 100.0f);
}

unsigned NetworkDisplay::BarPitch(int width)
{
    // All 200 samples fit the strip's width less its margins, the newest at
    // the right; below 220 pixels they crowd at a pitch of one.
    return width > 220 ? static_cast<unsigned>(width - 220) / kNumSamples + 1 : 1u;
}

// Sorts a copy, so the stored sample stays in type order; the stable sort keeps that order among
// equal names or equal totals.
std::vector<NetworkDisplay::TypeTraffic> NetworkDisplay::SortedTypes() const
{
    std::vector<TypeTraffic> types = m_samples[m_selected].types;
    if (m_sortByName) {
        std::stable_sort(types.begin(), types.end(), [](TypeTraffic const& a, TypeTraffic const& b) {
            return CompareIgnoringCase(a.name, b.name) < 0;
        });
    } else {
        std::stable_sort(types.begin(), types.end(), [](TypeTraffic const& a, TypeTraffic const& b) {
            return uint64_t(a.sentBytes) + a.receivedBytes > uint64_t(b.sentBytes) + b.receivedBytes;
        });
    }
    return types;
}

OverlayLayout NetworkDisplay::LayoutPanel(int width, int height, unsigned fontHeight) const
{
    float const size = static_cast<float>(fontHeight);
    Rect const panel = PanelRect(width, height);
    OverlayLayout layout;
    layout.bars.push_back({panel, Color(0, 0, 0, 0.6f)});
    unsigned row = 0;
    for (TypeTraffic const& type : SortedTypes()) {
        uint32_t const bytes = type.sentBytes + type.receivedBytes;
        if (bytes == 0)
            continue;
        // Only types with traffic take a row. At font height 12 the rows start at 15, 29 and 43,
        // less the scroll.
        float const y = 15.0f + static_cast<float>(row) * (size + 2.0f) - m_scroll;
        // Bars are one pixel per byte, received following sent: 300 sent and 120 received give
        // blue from x 15 to 315 and red from there to 435.
        float const sent = static_cast<float>(type.sentBytes);
        if (type.sentBytes > 0)
            layout.bars.push_back({Rect(15.0f, y, sent, size), Color(0, 0, 1, 1)});
        if (type.receivedBytes > 0)
            layout.bars.push_back(
                {Rect(15.0f + sent, y, static_cast<float>(type.receivedBytes), size), Color(1, 0, 0, 1)});
        layout.texts.push_back(
            {15.0f, y,
             NetworkDisplayFormat("%s (%u): %u bytes %u packets", type.name.c_str(), type.averageSize, bytes,
                                  type.sentPackets + type.receivedPackets)});
        ++row;
    }
    Sample const& selected = m_samples[m_selected];
    layout.texts.push_back(
        {15.0f, panel.y + panel.height - size - 5.0f,
         NetworkDisplayFormat("Frame %d, %d socket errors (out of %d total socket errors)",
                              static_cast<int>(selected.frameNumber), static_cast<int>(selected.socketErrors),
                              static_cast<int>(m_totalSocketErrors))});
    return layout;
}

OverlayLayout NetworkDisplay::LayoutStrip(int width, int height, unsigned fontHeight) const
{
    Rect const strip = StripRect(width, height);
    float const top = strip.y;
    // Each half of the strip is 50 pixels high and shares them with its text line. Font height 12
    // leaves bars of at most 34 pixels: 500 bytes give 8.5, and 2000 or more give 34. A font
    // higher than 46 makes the scale negative, and barHeight then returns 0.
    float const scale = 46.0f - static_cast<float>(fontHeight);
    unsigned const pitch = BarPitch(width);
    auto const barHeight = [scale](uint64_t bytes) {
        return std::max(std::min(static_cast<float>(bytes) / kFullBarBytes * scale, scale), 0.0f);
    };
    OverlayLayout layout;
    layout.bars.push_back({strip, Color(0, 0, 0, 0.6f)});
    for (unsigned i = 0; i < kNumSamples; ++i) {
        // Walks back from the newest sample, drawn rightmost; with m_newest 3, i = 5 is slot 198.
        unsigned const slot = (m_newest + kNumSamples - i) % kNumSamples;
        Sample const& sample = m_samples[slot];
        float const x = static_cast<float>((kNumSamples - 1 - i) * pitch + 10);
        bool const selected = slot == m_selected;
        float const sent = barHeight(sample.bytesSent);
        float const received = barHeight(sample.bytesReceived);
        if (sent > 0.0f)
            layout.bars.push_back({Rect(x, top + 50.0f - sent, static_cast<float>(pitch), sent),
                                   selected ? Color(1, 1, 0, 1) : Color(0, 0, 1, 1)});
        if (received > 0.0f)
            layout.bars.push_back({Rect(x, top + 100.0f - received, static_cast<float>(pitch), received),
                                   selected ? Color(1, 1, 0, 1) : Color(1, 0, 0, 1)});
    }
    Sample const& selected = m_samples[m_selected];
    // The sums already cover one second, so 12500 bytes read as 100 kbps.
    auto const kilobits = [](uint64_t bytes) { return static_cast<double>(bytes) * 8.0 / 1000.0; };
    layout.texts.push_back(
        {15.0f, top + 2.0f,
         NetworkDisplayFormat("%05d Bytes sent, (%03d packets), %0.3f kbps - %0.3f kbps (comp)",
                              static_cast<int>(selected.bytesSent), static_cast<int>(selected.packetsSent),
                              kilobits(selected.lastSecondSent), kilobits(selected.lastSecondWireSent))});
    layout.texts.push_back(
        {15.0f, top + 52.0f,
         NetworkDisplayFormat("%05d Bytes recv, (%03d packets), %0.3f kbps - %0.3f kbps (comp)",
                              static_cast<int>(selected.bytesReceived), static_cast<int>(selected.packetsReceived),
                              kilobits(selected.lastSecondReceived), kilobits(selected.lastSecondWireReceived))});
    return layout;
}

void NetworkDisplay::Render(GraphicsCanvas& canvas)
{
    m_lastDrawnRects = 0;
    if (m_mode == 0)
        return;
    FontStyle const* style = StyleManager::GetStyle(kNetworkDisplayFontStyle);
    // A negative size is raised to 0 before the cast, which would otherwise make it a huge height.
    unsigned const fontHeight = style != nullptr ? static_cast<unsigned>(std::max(style->size, 0)) : 0u;
    int const width = canvas.GetWidth();
    int const height = canvas.GetHeight();
    if (m_mode == 1)
        m_lastDrawnRects += DrawOverlayLayout(canvas, PanelRect(width, height), LayoutPanel(width, height, fontHeight),
                                              kNetworkDisplayFontStyle);
    m_lastDrawnRects += DrawOverlayLayout(canvas, StripRect(width, height), LayoutStrip(width, height, fontHeight),
                                          kNetworkDisplayFontStyle);
    canvas.ClearClippingRect();
}

} // namespace GAME
