#pragma once

#include "core/Color.h"
#include "core/CriticalSection.h"
#include "engine/DisplayWidget.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace GAME {

class Engine;

// The on-screen list of debug lines at the top right of the screen: text
// lines and named values with a bar, added during a frame and forgotten once
// drawn, so each must be added again every frame. Any thread may add; Render
// belongs to the main thread.
class StatisticsWidget : public DisplayWidget
{
public:
    // Lines beyond this many in a frame are dropped.
    static constexpr size_t kMaxEntries = 50;

    // Draws with `engine`'s utility font style at its graphics engine's width.
    explicit StatisticsWidget(Engine& engine);
    virtual ~StatisticsWidget();
    StatisticsWidget(StatisticsWidget const&) = delete;
    StatisticsWidget& operator=(StatisticsWidget const&) = delete;

    void AddText(std::string const& text);
    // A value above 0 draws a bar of that many pixels before the name.
    void AddGraph(std::string const& name, float value, Color const& color);

    void Render(GraphicsCanvas& canvas) override;

    // The texts waiting for the next Render, in order.
    std::vector<std::string> GetPendingTexts() const;
    // How many lines the latest Render drew.
    size_t GetLastDrawnCount() const { return m_lastDrawn.load(std::memory_order_relaxed); }
    // The texts the latest Render drew; main thread.
    std::vector<std::string> const& GetLastDrawnTexts() const { return m_lastDrawnTexts; }

private:
    struct Entry
    {
        float value = 0.0f;
        Color color;
        std::string text;
    };

    void Add(Entry&& entry);

    Engine& m_engine;
    mutable CriticalSection m_lock;
    // Guarded by m_lock.
    std::vector<Entry> m_entries;
    std::atomic<size_t> m_lastDrawn{0};
    std::vector<std::string> m_lastDrawnTexts;
};

} // namespace GAME
