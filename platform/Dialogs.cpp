/*
 * Answers each request through the host's callback or the default result, then logs the request
 * and its answer as one string.
 */
#include "platform/Dialogs.h"

#include "platform/Debugger.h"

#include <mutex>
#include <string>

namespace GAME {

namespace {

std::mutex s_callbackMutex;
DialogCallback s_callback;

char const* ButtonLabel(DialogRequest const& request, int result)
{
    for (DialogButton const& button : request.buttons) {
        if (button.result == result)
            return button.label;
    }
    // Reached when the result belongs to no button; the label goes into the log, while the caller
    // still gets the number.
    return "not shown";
}

} // namespace

void SetDialogCallback(DialogCallback callback)
{
    std::lock_guard<std::mutex> guard(s_callbackMutex);
    s_callback = std::move(callback);
}

int ShowDialog(DialogRequest const& request)
{
    DialogCallback callback;
    {
        std::lock_guard<std::mutex> guard(s_callbackMutex);
        // The copy keeps the callable alive while it runs, even if another thread replaces or
        // removes it meanwhile.
        callback = s_callback;
    }
    // Called outside the lock, so the host may answer with a dialog of its own.
    int const result = callback ? callback(request) : request.defaultResult;

    // A defaulted box logs as "[Dialog] Error: Disk full", then "[Dialog] answered by default: OK"
    // on its own line. Null strings are replaced because appending a null pointer to a string is
    // undefined.
    std::string line = "[Dialog] ";
    line += request.caption ? request.caption : "";
    line += ": ";
    line += request.text ? request.text : "";
    if (!line.empty() && line.back() != '\n')
        line += '\n';
    line += "[Dialog] answered ";
    line += callback ? "by the host: " : "by default: ";
    line += ButtonLabel(request, result);
    line += '\n';
    OutputDebugText(line.c_str());
    return result;
}

int ShowMessageBox(char const* caption, char const* text, DialogIcon icon)
{
    // Static because the request's span refers to this array without owning it.
    static DialogButton const buttons[] = {{kMessageBoxOk, "OK"}};
    DialogRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    request.defaultResult = kMessageBoxOk;
    return ShowDialog(request);
}

} // namespace GAME
