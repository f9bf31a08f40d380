#include "scene/GraphicsNoiseGen.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(GraphicsNoiseGen, CreatedOnFirstUseAndDestroyedWhole)
{
    ASSERT_FALSE(GraphicsNoiseGen::HasInstantiated());
    GraphicsNoiseGen* generator = GraphicsNoiseGen::Get();
    ASSERT_NE(generator, nullptr);
    EXPECT_EQ(GraphicsNoiseGen::Get(), generator);
    EXPECT_EQ(generator->GetNumRegisteredTextures(), 0u);
    // Without a canvas there is nothing to draw on.
    generator->Update(nullptr);
    EXPECT_EQ(generator->GetUpdateCount(), 0u);
    GraphicsNoiseGen::Destroy();
    EXPECT_FALSE(GraphicsNoiseGen::HasInstantiated());
    GraphicsNoiseGen::Destroy(); // nothing left to destroy
}

} // namespace
} // namespace GAME
