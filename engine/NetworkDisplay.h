#pragma once

#include "core/Color.h"
#include "core/Rect.h"
#include "core/Timer.h"
#include "engine/DisplayWidget.h"
#include "engine/OverlayLayout.h"
#include "network/NetworkLinkStats.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace GAME {

class Engine;
struct NetworkFrameStats;

// The overlay of the network traffic: a strip with a bar graph of the bytes
// sent and received in each of the last 200 frames and two text lines on a
// chosen frame, over a panel that lists that frame's traffic per packet
// type. Space freezes the history, [ and ] then step through it, A sorts the
// panel by name, Page Up and Page Down scroll it, Scroll Lock cycles the
// modes (panel and strip, strip only, nothing). Its keys are never taken, so
// the widgets under it see them too. Main thread only.
//
// While it is shown it switches the connection manager's statistics on
// every frame and never switches them off: what else gathers them keeps
// them, and hiding the display does not take them away from anyone.
class NetworkDisplay : public DisplayWidget
{
public:
    static constexpr unsigned kNumSamples = 200;
    // Held keys step the selection at this pace.
    static constexpr int kStepInterval = 80;
    static constexpr float kScrollStep = 5.0f;
    // The span of the rates of the strip's text lines.
    static constexpr int kRateSpanMs = 1000;
    // The bars reach their full height at this many bytes.
    static constexpr float kFullBarBytes = 2000.0f;

    static constexpr InputDevice::Button kPauseKey = InputDevice::ButtonSpace;
    static constexpr InputDevice::Button kModeKey = InputDevice::ButtonScrollLock;
    static constexpr InputDevice::Button kSortKey = InputDevice::ButtonA;
    static constexpr InputDevice::Button kNextKey = InputDevice::ButtonRightBracket;
    static constexpr InputDevice::Button kPreviousKey = InputDevice::ButtonLeftBracket;
    static constexpr InputDevice::Button kScrollUpKey = InputDevice::ButtonPageUp;
    static constexpr InputDevice::Button kScrollDownKey = InputDevice::ButtonPageDown;

    // A sample's totals both ways.
    struct TrafficCounts
    {
        uint64_t packetsSent = 0;
        uint64_t packetsReceived = 0;
        uint64_t bytesSent = 0;
        // After compression, as the sockets put them on the wire.
        uint64_t wireBytesSent = 0;
        uint64_t bytesReceived = 0;
        uint64_t wireBytesReceived = 0;
        uint32_t socketErrors = 0;
    };

    // One packet type's share of a frame.
    struct TypeTraffic
    {
        PACKET_TYPE type = PACKET_TYPE(0);
        std::string name;
        uint32_t averageSize = 0;
        uint32_t sentBytes = 0;
        uint32_t receivedBytes = 0;
        uint32_t sentPackets = 0;
        uint32_t receivedPackets = 0;
    };

    struct Sample : TrafficCounts
    {
        uint32_t frameNumber = 0;
        // Machine time when taken.
        int time = 0;
        // The four byte counts summed over the samples of the last second.
        uint64_t lastSecondSent = 0;
        uint64_t lastSecondWireSent = 0;
        uint64_t lastSecondReceived = 0;
        uint64_t lastSecondWireReceived = 0;
        // In packet-type order.
        std::vector<TypeTraffic> types;
    };

    // Reads the current connection manager's last frame into `frame` and its
    // socket errors so far into `totalSocketErrors`, switching its statistics
    // on; false when the engine has no current manager.
    using TrafficSource = std::function<bool(NetworkFrameStats& frame, uint32_t& totalSocketErrors)>;
    using ButtonReader = std::function<bool(InputDevice::Button)>;

    // Reads the traffic of `engine`'s current connection manager and the
    // keys held on its input device.
    explicit NetworkDisplay(Engine& engine);
    NetworkDisplay(Engine& engine, TrafficSource traffic, ButtonReader buttons);
    virtual ~NetworkDisplay();
    NetworkDisplay(NetworkDisplay const&) = delete;
    NetworkDisplay& operator=(NetworkDisplay const&) = delete;

    // Shown: mode 1 (panel and strip); hidden: mode 0, and no sampling.
    void Show(bool show);
    bool IsEnabled() const { return m_enabled; }
    int GetMode() const { return m_mode; }

    // The per-frame sample, called by the engine's update.
    void Update();
    // The display's update: the keys that are held.
    void Update(int elapsed) override;
    void Render(GraphicsCanvas& canvas) override;
    bool HandleKeyEvent(InputDevice::ButtonEvent const& event) override;

    bool IsPaused() const { return m_paused; }
    bool IsSortedByName() const { return m_sortByName; }
    unsigned GetSelectedSample() const { return m_selected; }
    unsigned GetNewestSample() const { return m_newest; }
    float GetScroll() const { return m_scroll; }
    uint32_t GetTotalSocketErrors() const { return m_totalSocketErrors; }
    Sample const& GetSample(unsigned index) const { return m_samples[index % kNumSamples]; }
    // How many rectangles the latest Render drew (none in mode 0).
    size_t GetLastDrawnRects() const { return m_lastDrawnRects; }

    // The two parts for a target of `width` x `height` and text `fontHeight`
    // pixels high; each starts with its background.
    static Rect PanelRect(int width, int height);
    static Rect StripRect(int width, int height);
    // Pixels per sample in the strip.
    static unsigned BarPitch(int width);
    OverlayLayout LayoutPanel(int width, int height, unsigned fontHeight) const;
    OverlayLayout LayoutStrip(int width, int height, unsigned fontHeight) const;
    // The selected sample's types in the panel's order.
    std::vector<TypeTraffic> SortedTypes() const;

private:
    void TakeSample(NetworkFrameStats const& frame, uint32_t totalSocketErrors);

    Engine& m_engine;
    TrafficSource m_traffic;
    ButtonReader m_buttons;
    int m_mode = 0;
    bool m_enabled = false;
    bool m_paused = false;
    bool m_modeKeyHeld = false;
    bool m_sortByName = false;
    unsigned m_selected = 0;
    unsigned m_newest = 0;
    std::vector<Sample> m_samples;
    SystemTimer m_stepTimer;
    float m_scroll = 0.0f;
    uint32_t m_totalSocketErrors = 0;
    size_t m_lastDrawnRects = 0;
};

} // namespace GAME
