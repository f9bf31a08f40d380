/*
 * Checks how a cursor keeps the raw bytes of its texture file next to its frames. Most tests write
 * a file into the fixture's data directory, load it through the graphics engine and compare the
 * raw image with the bytes written; the last one initializes a cursor directly from memory. Loaded
 * cursors are collected and unloaded before the base fixture is torn down.
 */
#include "graphics/GraphicsCursor.h"

#include "tests/graphics/GraphicsResourceFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/TexWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

class GraphicsCursorTest : public GraphicsResourceFixture
{
protected:
    // Waits until the cursor is available, so callers can check its result at once. A null cursor
    // is returned without being recorded, which keeps TearDown's list free of nulls.
    GraphicsCursor const* Load(std::string const& name, std::vector<uint8_t> const& bytes)
    {
        WriteDataFile(name, bytes);
        auto const* cursor = static_cast<GraphicsCursor const*>(m_graphics.LoadCursorA(name));
        if (cursor) {
            cursor->EnsureAvailable();
            m_loaded.push_back(cursor);
        }
        return cursor;
    }
    void TearDown() override
    {
        for (GraphicsCursor const* cursor : m_loaded)
            m_graphics.UnloadCursor(cursor);
        GraphicsResourceFixture::TearDown();
    }

    std::vector<GraphicsCursor const*> m_loaded;
};

TEST_F(GraphicsCursorTest, KeepsEveryFrameFromOffsetTwelve)
{
    std::vector<std::vector<uint8_t>> frames;
    // Different side lengths give the frames different sizes, so the raw image cannot match by
    // taking one frame three times.
    for (uint32_t side : {4u, 8u, 16u}) {
        DdsLayout layout;
        layout.width = layout.height = side;
        frames.push_back(MakeDds(layout));
    }
    std::vector<uint8_t> const file = MakeTex(frames, 10.0f);
    GraphicsCursor const* cursor = Load("cursors/arrow.tex", file);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->GetInitResult(), Resource::INIT_SUCCESS);
    EXPECT_EQ(cursor->GetNumFrames(), 3);
    // The raw image runs from byte 12 to the end of the file, so with three frames it covers all
    // of them and not just the first.
    ASSERT_EQ(cursor->GetTextureSize(), file.size() - 12);
    ASSERT_NE(cursor->GetTextureData(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(cursor->GetTextureData(), cursor->GetTextureData() + cursor->GetTextureSize()),
              std::vector<uint8_t>(file.begin() + 12, file.end()));
    // A single-frame file's raw image is its DDS image.
    GraphicsCursor const* single = Load("cursors/hand.tex", MakeTex({frames[0]}, 10.0f));
    ASSERT_EQ(single->GetTextureSize(), frames[0].size());
    EXPECT_EQ(std::memcmp(single->GetTextureData(), "DDS ", 4), 0);
}

TEST_F(GraphicsCursorTest, FilesWithoutARawImageAreRefused)
{
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
        bool checkerboard;
    };
    std::vector<uint8_t> const header = MakeTex({}, 10.0f);
    // With 8 bytes the file is shorter than the 12 that precede the raw image, so length - 12
    // would be -4.
    ASSERT_EQ(header.size(), 8u);
    Case const cases[] = {
        // A frame count of none would ask for length - 12 bytes.
        {"header only", header, true},
        {"bare DDS", MakeDds(DdsLayout{}), true},
        {"unknown", {'X', 'Y', 'Z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
    };
    for (Case const& c : cases) {
        GraphicsCursor const* cursor = Load(std::string("cursors/") + c.name + ".tex", c.bytes);
        // A refused file still yields a cursor object. The refusal shows in its init result, in
        // the missing raw image and in the default texture it hands out.
        ASSERT_NE(cursor, nullptr) << c.name;
        EXPECT_EQ(cursor->GetInitResult(), Resource::INIT_NOT_INITIALIZED) << c.name;
        EXPECT_EQ(cursor->GetTextureData(), nullptr) << c.name;
        EXPECT_EQ(cursor->GetTextureSize(), 0u) << c.name;
        EXPECT_EQ(cursor->GetTexture(), m_graphics.GetDefaultTexture()) << c.name;
    }
}

TEST_F(GraphicsCursorTest, DestroyFreesTheRawImage)
{
    DdsLayout layout;
    // Built on the stack and never passed to Load, so TearDown does not unload it and the test
    // calls Destroy itself.
    GraphicsCursor cursor(m_graphics.GetCursorManager(), "cursors/direct.tex");
    std::vector<uint8_t> const file = MakeTex({MakeDds(layout)}, 10.0f);
    ASSERT_EQ(cursor.Initialize("cursors/direct.tex", file.data(), int(file.size())), Resource::INIT_SUCCESS);
    EXPECT_NE(cursor.GetTextureData(), nullptr);
    cursor.Destroy();
    // Pointer and size are both reset, so no stale length remains beside a null pointer.
    EXPECT_EQ(cursor.GetTextureData(), nullptr);
    EXPECT_EQ(cursor.GetTextureSize(), 0u);
}

} // namespace
} // namespace GAME::Test
