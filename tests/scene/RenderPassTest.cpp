/*
 * Checks that a render pass keeps its own text for its name, so that changing the source string or
 * destroying the copied pass leaves it intact.
 */
#include "scene/RenderPass.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace GAME {
namespace {

TEST(RenderPass, ACopyOwnsItsName)
{
    std::string name = "reflection pass with a name longer than any short-string buffer";
    auto original = std::make_unique<RenderPass>(name);
    name.assign("changed");
    EXPECT_EQ(original->GetName(), "reflection pass with a name longer than any short-string buffer");
    RenderPass const copy(*original);
    RenderPass assigned("other");
    assigned = *original;
    // Destroying the source first makes any text still shared with it dangle.
    original.reset();
    EXPECT_EQ(copy.GetName(), "reflection pass with a name longer than any short-string buffer");
    EXPECT_EQ(assigned.GetName(), copy.GetName());
}

} // namespace
} // namespace GAME
