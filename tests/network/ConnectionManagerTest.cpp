#include "network/ConnectionManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

TEST(ConnectionManagerTest, OnlyErrorsOtherThanTheTransientOnesAreFatal)
{
    struct Case
    {
        std::vector<int> errors;
        bool fatal;
    };
    Case const cases[] = {
        {{}, false},     {{10035, 10036, 10037, 10047, 10055, 11002}, false},
        {{10054}, true}, {{10035, 10035, 10040}, true},
        {{0}, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ConnectionManager::IsSocketErrorFatal(c.errors), c.fatal) << ::testing::PrintToString(c.errors);
}

} // namespace
} // namespace GAME
