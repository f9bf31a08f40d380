/*
 * Checks that GridBase heads a class registry of its own, apart from Object, and that its bounding
 * box is computed from the sizes a derived grid reports and then cached.
 */
#include "world/GridBase.h"

#include "core/Object.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

// A grid of a size, as the grid forms report theirs.
class SizedGrid : public GridBase
{
public:
    float GetWidth() const override { return width; }
    float GetHeight() const override { return 4.0f; }
    float GetDepth() const override { return 6.0f; }
    float width = 2.0f;
};

TEST(GridBase, IsASecondRootOfTheClassRegistry)
{
    RTTI_ClassInfo const& info = GridBase::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "GridBase");
    EXPECT_EQ(info.GetParent(), nullptr);
    EXPECT_FALSE(info.IsA(&Object::GetStaticClassInfo()));
    // Object's registry cannot find the name, so a grid has to be created through GridBase's own
    // class info.
    EXPECT_EQ(Object::GetStaticClassInfo().CreateByName("GridBase"), nullptr);
    std::unique_ptr<GridBase> made(static_cast<GridBase*>(info.CreateByName("GridBase")));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(&made->GetRTTIClassInfo(), &info);
    EXPECT_EQ(made->GetRegion(), nullptr);
    EXPECT_EQ(made->GetWidthInCells(), 0);
}

TEST(GridBase, TheBoxSpansFromTheOriginAndFollowsInvalidation)
{
    SizedGrid grid;
    ABBox box = grid.GetBoundingBox();
    EXPECT_EQ(box.center, Vec3(1, 2, 3));
    EXPECT_EQ(box.half, Vec3(1, 2, 3));
    // The cached half width of 2 / 2 = 1 survives the change. Only after invalidation does it
    // become 8 / 2 = 4.
    grid.width = 8.0f;
    EXPECT_EQ(grid.GetBoundingBox().half.x, 1.0f) << "kept until invalidated";
    grid.InvalidateBoundingBox();
    EXPECT_EQ(grid.GetBoundingBox().half.x, 4.0f);
}

} // namespace
} // namespace GAME
