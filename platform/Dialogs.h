#pragma once

#include <functional>
#include <span>

namespace GAME {

// Message boxes and modal dialogs. Nothing is shown on this platform and
// nothing blocks: each request is written to the debugger output and answered
// by the host's callback, or, with none installed, by the request's default
// result. Any thread may call these; the callback runs on the caller's
// thread.

// A button and the result the dialog ends with when it is pressed.
struct DialogButton
{
    int result;
    char const* label;
};

// A labelled text field the dialog shows (read-only).
struct DialogField
{
    char const* label;
    char const* value;
};

enum class DialogIcon
{
    None,
    Information,
    Warning,
    Error,
};

struct DialogRequest
{
    char const* caption = "";
    char const* text = "";
    DialogIcon icon = DialogIcon::None;
    std::span<DialogField const> fields;
    std::span<DialogButton const> buttons;
    // The answer when no host callback is installed.
    int defaultResult = 0;
};

// The host's answer to a dialog: the result of the button it chose (or any
// other number, which the caller reads as the dialog not being shown).
using DialogCallback = std::function<int(DialogRequest const&)>;

// An empty callback removes the host's.
void SetDialogCallback(DialogCallback callback);
int ShowDialog(DialogRequest const& request);

// The result of the one button of a message box.
constexpr int kMessageBoxOk = 1;

// A message box with an "OK" button, as for a fatal error.
int ShowMessageBox(char const* caption, char const* text, DialogIcon icon = DialogIcon::None);

} // namespace GAME
