/*
 * Feeds text and graph lines to a statistics widget, renders it on a recorded canvas and compares
 * the rectangles and counts that come out. The widget's style is read from a database record built
 * in memory and its font from a file written to the test's data folder, so both must exist before
 * the style is first asked for. Lines wait in the widget until Render takes them; the last-drawn
 * getters then tell what that frame held. Expected positions are worked out from text widths
 * measured with the same style.
 */
#include "engine/StatisticsWidget.h"

#include "core/ObjectManager.h"
#include "core/Rect.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderVertexDeclaration.h"
#include "graphics/StyleManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/LocalizationManager.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/FntxWriter.h"
#include "tests/support/Threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GAME::Test {
namespace {

constexpr int kFontSize = 12;

// The widget over the fixture's canvas, with the engine's utility font style
// in a lent database and its font in the data folder.
class StatisticsWidgetTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // Styles are scaled by the interface scale; at 0.5 they keep their size.
        GetOptions().SetFloat(Options::uiScale, 0.5f);
        ArzWriter writer(true);
        writer.AddRecord(m_engine.GetUtilityFontStyle(), "FontStyle")
            .String("fontName", {"fonts/default.fnt"})
            .Int("fontSize", {kFontSize});
        // The bytes stay in a member declared before the archive, so they outlive it whichever way
        // Load holds them.
        m_records = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_records.data(), uint32_t(m_records.size())));
        m_engine.SetDatabaseArchive(&m_archive);
        // The font covers 0x20 to 0x7E, 95 characters, with '?' as the default, which is enough
        // for the strings these tests draw.
        FntxFont font;
        std::u16string printable;
        for (char16_t c = 0x20; c < 0x7F; ++c)
            printable.push_back(c);
        font.styles.push_back(MakeFntxStyle(kFontSize, printable, 5, 8, 2));
        font.styles[0].defaultCharacter = '?';
        std::filesystem::create_directories(m_dir.File("data/fonts"));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/fonts/default.fnt"), MakeFntx(font)));
        m_style = StyleManager::GetStyle(m_engine.GetUtilityFontStyle());
        ASSERT_NE(m_style->font, nullptr);
        m_style->font->EnsureAvailable();
        ASSERT_EQ(m_style->size, kFontSize);
        // Drops whatever the set-up drew, so that a test counts its own draws alone.
        m_control.ClearDrawLog(m_device);
    }
    void TearDown() override
    {
        // Styles and objects go while the engine still has the archive; the archive is then
        // withdrawn, since it dies with this object.
        Singleton<StyleManager>::Destroy();
        ObjectManager::Destroy();
        LocalizationManager::DestroyInstance();
        m_engine.SetDatabaseArchive(nullptr);
        CanvasFixture::TearDown();
    }

    // Measures with the style's own font and flags, so the expected columns follow the font
    // instead of being fixed numbers.
    int TextWidth(std::string const& text) const
    {
        int width = 0, height = 0;
        m_style->font->GetTextExtent(text, kFontSize, m_style->flags, width, height, FONT_LAYOUT_LINE_BOX);
        return width;
    }

    std::vector<uint8_t> m_records;
    DatabaseArchive m_archive;
    FontStyle* m_style = nullptr;
    StatisticsWidget m_widget{m_engine};
};

// Rows are 16 high and start at y 50, 66 and 82. The box reaches 4 beyond them: it starts at 46,
// is 3 * 16 + 8 = 56 high and ends 46 short of the canvas's right edge, since (widest + 54) -
// (widest + 8) is 46.
TEST_F(StatisticsWidgetTest, BoxSitsLeftOfTheWidestLineAtTheTop)
{
    m_widget.AddText("fps 60");
    m_widget.AddText("a longer statistics line");
    m_widget.AddText("x");
    m_widget.Render(*m_canvas);
    EXPECT_EQ(m_widget.GetLastDrawnCount(), 3u);
    EXPECT_EQ(m_widget.GetLastDrawnTexts(), (std::vector<std::string>{"fps 60", "a longer statistics line", "x"}));

    int const widest = TextWidth("a longer statistics line");
    std::vector<Rect> const boxes = RectsOfColor(Color(0, 0, 0, 0.5f));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].x, float(kWidth - widest - 54));
    EXPECT_EQ(boxes[0].y, 46.0f);
    EXPECT_EQ(boxes[0].width, float(widest + 8));
    EXPECT_EQ(boxes[0].height, float(3 * (kFontSize + 4) + 8));
}

// A bar is as wide as its value, 20 here, and sits in its own row at 50 + 2 * 16 = 82. The rows of
// the zero and the negative value still count as drawn, and their labels still take part in
// finding the widest line.
TEST_F(StatisticsWidgetTest, OnlyValuesAboveZeroDrawABar)
{
    Color const red(1, 0, 0, 1), green(0, 1, 0, 1), blue(0, 0, 1, 1);
    m_widget.AddGraph("zero", 0.0f, red);
    m_widget.AddGraph("negative", -3.0f, green);
    m_widget.AddGraph("twenty", 20.0f, blue);
    m_widget.Render(*m_canvas);
    EXPECT_EQ(m_widget.GetLastDrawnCount(), 3u);
    EXPECT_TRUE(RectsOfColor(red).empty());
    EXPECT_TRUE(RectsOfColor(green).empty());
    std::vector<Rect> const bars = RectsOfColor(blue);
    ASSERT_EQ(bars.size(), 1u);
    int const widest = std::max({TextWidth("zero"), TextWidth("negative"), TextWidth("twenty")});
    // The third line, in the text column.
    EXPECT_EQ(bars[0], Rect(float(kWidth - widest - 50), 50.0f + 2 * (kFontSize + 4), 20.0f, kFontSize + 2.0f));
}

TEST_F(StatisticsWidgetTest, FiftyLinesAFrameAndEachFrameStartsEmpty)
{
    for (int i = 0; i < 51; ++i)
        m_widget.AddText("line " + std::to_string(i));
    std::vector<std::string> const pending = m_widget.GetPendingTexts();
    ASSERT_EQ(pending.size(), StatisticsWidget::kMaxEntries);
    EXPECT_EQ(pending.back(), "line 49") << "the 51st line is dropped";
    m_widget.Render(*m_canvas);
    EXPECT_EQ(m_widget.GetLastDrawnCount(), 50u);

    m_control.ClearDrawLog(m_device);
    // Nothing was added since the last Render, which emptied the list, so not even the box is
    // drawn.
    m_widget.Render(*m_canvas);
    EXPECT_EQ(m_widget.GetLastDrawnCount(), 0u);
    EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(StatisticsWidgetTest, WithoutAUsableFontNothingIsDrawnAndTheLinesGoAllTheSame)
{
    // Without its record the style falls back to a font the data lacks.
    m_engine.SetDatabaseArchive(nullptr);
    // Drops the style and font that SetUp loaded, so that Render has to look the style up again
    // without the database.
    Singleton<StyleManager>::Destroy();
    ObjectManager::Destroy();
    m_widget.AddText("unseen");
    m_widget.Render(*m_canvas);
    EXPECT_EQ(m_widget.GetLastDrawnCount(), 0u);
    EXPECT_TRUE(m_widget.GetPendingTexts().empty());
}

// Lines come from many threads while the main thread draws; each frame draws
// what was taken at its start and no line is drawn twice.
TEST_F(StatisticsWidgetTest, ThreadsAddWhileTheMainThreadRenders)
{
    constexpr int kThreads = 8;
    constexpr int kLinesEach = 200;
    // Holds the threads back until all of them exist, so that they start adding together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t, &go] {
            while (!go.load())
                std::this_thread::yield();
            // Odd turns add graphs, and an odd i modulo 30 lies between 1 and 29, so each graph
            // has a bar to draw.
            for (int i = 0; i < kLinesEach; ++i) {
                if (i % 2 == 0)
                    m_widget.AddText("thread " + std::to_string(t));
                else
                    m_widget.AddGraph("value", float(i % 30), Color(0, 1, 0, 1));
            }
        });
    }
    go = true;
    size_t drawn = 0;
    for (int frame = 0; frame < 200; ++frame) {
        m_control.ClearDrawLog(m_device);
        m_widget.Render(*m_canvas);
        EXPECT_LE(m_widget.GetLastDrawnCount(), StatisticsWidget::kMaxEntries);
        drawn += m_widget.GetLastDrawnCount();
    }
    // After the join no line can arrive, so one more Render must leave nothing pending.
    for (std::thread& thread : threads)
        thread.join();
    m_widget.Render(*m_canvas);
    drawn += m_widget.GetLastDrawnCount();
    // Lines that arrive while 50 are waiting are dropped, so the total may fall short of 8 * 200 =
    // 1600. It can't be 0, since lines no frame took are still there for the last Render.
    EXPECT_LE(drawn, size_t(kThreads * kLinesEach));
    EXPECT_GT(drawn, 0u);
    EXPECT_TRUE(m_widget.GetPendingTexts().empty());
}

} // namespace
} // namespace GAME::Test
