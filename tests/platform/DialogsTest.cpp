/*
 * Checks who answers a dialog: the request's default when no callback is set, otherwise the
 * callback, whose result is returned as it is. The callback outlives the call that sets it, so the
 * fixture clears it after each test.
 */
#include "platform/Dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

class DialogsTest : public ::testing::Test
{
protected:
    // Runs even when a test fails midway, so no later test calls a lambda whose captured locals
    // are gone.
    void TearDown() override { SetDialogCallback(nullptr); }
};

TEST_F(DialogsTest, WithoutAHostTheDefaultAnswersAndNothingBlocks)
{
    DialogButton const buttons[] = {{10, "Retry"}, {11, "Cancel"}};
    DialogRequest request;
    request.caption = "Question";
    request.text = "Again?";
    request.buttons = buttons;
    // The second button's id, so answering with the first button would fail the test.
    request.defaultResult = 11;
    EXPECT_EQ(ShowDialog(request), 11);
    EXPECT_EQ(ShowMessageBox("Fatal Error", "No device", DialogIcon::Error), kMessageBoxOk);
}

TEST_F(DialogsTest, TheHostAnswersAndSeesTheRequest)
{
    std::string seen;
    SetDialogCallback([&](DialogRequest const& request) {
        seen = std::string(request.caption) + "|" + request.text + "|" + std::to_string(request.buttons.size()) + "|" +
               (request.icon == DialogIcon::Error ? "error" : "other");
        // Unlike kMessageBoxOk on the default path, this number can only come from the callback.
        return 42;
    });
    EXPECT_EQ(ShowMessageBox("Fatal Error", "No device", DialogIcon::Error), 42);
    EXPECT_EQ(seen, "Fatal Error|No device|1|error");

    SetDialogCallback(nullptr);
    EXPECT_EQ(ShowMessageBox("Core Info", "cores"), kMessageBoxOk);
}

TEST_F(DialogsTest, TheHostMayAnswerWithADialogOfItsOwn)
{
    SetDialogCallback([](DialogRequest const& request) {
        // The callback is entered again while the outer call is still running: the inner box gets
        // 5, and the outer one returns 5 + 1 = 6.
        if (std::string(request.caption) == "outer")
            return ShowMessageBox("inner", "nested") + 1;
        return 5;
    });
    EXPECT_EQ(ShowMessageBox("outer", "text"), 6);
}

} // namespace
} // namespace GAME
