/*
 * Collects debug lines from any thread and draws them once as a right-hand column. Add puts lines
 * into a list under the lock; Render swaps that list for an empty one and then measures and draws
 * without holding the lock. The box is as wide as the widest line, so all lines are measured
 * before the first is drawn. Lines taken by a Render are gone even if it cannot draw them.
 */
#include "engine/StatisticsWidget.h"

#include "core/Name.h"
#include "core/Rect.h"
#include "engine/Engine.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/StyleManager.h"

#include <algorithm>
#include <utility>

namespace GAME {

namespace {

// The layout of the box: its distance from the top, the margin around the
// text column and the gap between the column and the screen's right edge.
constexpr float kBoxTop = 46.0f;
// Half of kBoxMargin below the box's top, so the margin is split evenly above and below the lines.
constexpr float kFirstLineY = 50.0f;
constexpr int kBoxMargin = 8;
constexpr int kLineGap = 4;
constexpr int kColumnFromRight = 50;
constexpr float kTextIndent = 2.0f;

} // namespace

StatisticsWidget::StatisticsWidget(Engine& engine) : m_engine(engine) {}

StatisticsWidget::~StatisticsWidget() = default;

// A full list drops the new line without notice and keeps the older ones. Render empties the list,
// so the cap applies to what gathers between two Renders.
void StatisticsWidget::Add(Entry&& entry)
{
    CriticalSectionLock lock(m_lock);
    if (m_entries.size() < kMaxEntries)
        m_entries.push_back(std::move(entry));
}

void StatisticsWidget::AddText(std::string const& text)
{
    // A value of 0 draws no bar, so the colour given here is never used.
    Add(Entry{0.0f, Color(), text});
}

void StatisticsWidget::AddGraph(std::string const& name, float value, Color const& color)
{
    Add(Entry{value, color, name});
}

// Returns a copy made under the lock, since other threads may change the list at any moment.
std::vector<std::string> StatisticsWidget::GetPendingTexts() const
{
    CriticalSectionLock lock(m_lock);
    std::vector<std::string> texts;
    for (Entry const& entry : m_entries)
        texts.push_back(entry.text);
    return texts;
}

void StatisticsWidget::Render(GraphicsCanvas& canvas)
{
    // Taken out first: other threads keep adding while the frame draws, and
    // what they add now belongs to the next frame.
    std::vector<Entry> entries;
    {
        CriticalSectionLock lock(m_lock);
        entries.swap(m_entries);
    }
    // Reset before the early returns, so a Render that draws nothing reports 0 lines.
    m_lastDrawn.store(0, std::memory_order_relaxed);
    m_lastDrawnTexts.clear();
    GraphicsEngine* graphics = m_engine.GetGraphicsEngine();
    FontStyle* style = StyleManager::GetStyle(m_engine.GetUtilityFontStyle());
    if (entries.empty() || graphics == nullptr || style == nullptr || style->font == nullptr)
        return;
    style->font->EnsureAvailable();
    if (!style->font->IsAvailable())
        return;

    // A negative size would turn into a huge unsigned one, hence the floor at 0.
    unsigned const size = unsigned(std::max(style->size, 0));
    int const lineStep = int(size) + kLineGap;
    int widest = 0;
    for (Entry const& entry : entries) {
        int width = 0, height = 0;
        style->font->GetTextExtent(entry.text, size, style->flags, width, height, FONT_LAYOUT_LINE_BOX);
        widest = std::max(widest, width);
    }
    float const screenWidth = float(graphics->GetWidth());
    // On a screen 1920 wide with a widest line of 200 the column starts at 1670, and the box runs
    // from 1666 to 1874. Three lines of size 16 step by 20 and make the box 3 * 20 + 8 = 68 high.
    float const column = screenWidth - float(widest) - float(kColumnFromRight);
    canvas.RenderRect(
        Rect(column - 4.0f, kBoxTop, float(widest + kBoxMargin), float(lineStep * int(entries.size()) + kBoxMargin)),
        Color(0, 0, 0, 0.5f));

    static Name const normalStyle = Name::Create("normal");
    Color const white(1, 1, 1, 1);
    float y = kFirstLineY;
    for (Entry const& entry : entries) {
        // Drawn before the text, which starts in the same column and so lies on top of the bar.
        if (entry.value > 0.0f)
            canvas.RenderStyledRect(Rect(column, y, entry.value, float(size + 2)), normalStyle, entry.color);
        canvas.RenderText2dBox(column + kTextIndent, y, Color(0, 0, 0, 0), entry.text, style->font, size, false, &white,
                               style->flags, FONT_LAYOUT_LINE_BOX);
        y += float(lineStep);
        m_lastDrawnTexts.push_back(entry.text);
    }
    m_lastDrawn.store(entries.size(), std::memory_order_relaxed);
}

} // namespace GAME
