/*
 * Turns a failed assertion into one report line and a decision whether to break into the debugger.
 * ReportAssert sends the line to the debugger output, then to the host's callback, and last either
 * asks ShowAssertDialog or marks the site as ignored. The callback and the dialog switch are
 * atomics and the log path has its own mutex, so the host may change them while other threads
 * report.
 */
#include "core/AssertReport.h"

#include "core/PathUtils.h"
#include "platform/Clipboard.h"
#include "platform/Debugger.h"
#include "platform/Dialogs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace GAME {

namespace {

std::atomic<AssertCallback> s_callback{nullptr};
std::atomic<bool> s_showDialog{true};
std::mutex s_logPathLock;
std::string s_logPath;

char const* OrEmpty(char const* text)
{
    return text ? text : "";
}

// The file name without its folders; sources name them with either slash.
char const* FileNameOf(char const* path)
{
    char const* name = OrEmpty(path);
    // The name restarts after each separator: "src/core/Ray.cpp" ends as "Ray.cpp". The result
    // points into `path` and lives no longer than it.
    for (char const* p = name; *p; ++p) {
        if (IsPathSeparator(*p))
            name = p + 1;
    }
    return name;
}

// Measures with a first snprintf, then writes into a string with one extra byte for the
// terminator, which the last resize drops. An empty result or a formatting error gives an empty
// string. The arguments go through C varargs, so strings must be passed as char pointers.
std::string Format(char const* format, auto... args)
{
    int const length = std::snprintf(nullptr, 0, format, args...);
    if (length <= 0)
        return std::string();
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format, args...);
    text.resize(static_cast<size_t>(length));
    return text;
}

} // namespace

void SetAssertHandler(AssertCallback callback, bool showDialog)
{
    s_callback.store(callback);
    s_showDialog.store(showDialog);
}

void SetAssertLogPath(std::string const& path)
{
    std::lock_guard<std::mutex> lock(s_logPathLock);
    s_logPath = path;
}

std::string GetAssertLogPath()
{
    std::lock_guard<std::mutex> lock(s_logPathLock);
    // The copy is made while the lock is held, so a later SetAssertLogPath does not touch the
    // caller's string.
    return s_logPath;
}

bool ReportAssert(char const* expression, char const* message, char const* file, int line, std::atomic<bool>& ignore)
{
    // Saved before anything else runs, since the formatting, the callback and the dialog may all
    // change errno.
    int const savedErrno = errno;

    char report[kAssertReportSize];
    // At most 1023 characters are kept, and a line that is cut also loses its closing newline.
    std::snprintf(report, sizeof(report), "%s(%i) : [Assert] (%s) %s\n", OrEmpty(file), line, OrEmpty(expression),
                  OrEmpty(message));
    OutputDebugText(report);
    // Loaded once into a local, so the pointer tested is the one called even if the host replaces
    // it meanwhile.
    if (AssertCallback callback = s_callback.load())
        callback(report);

    bool result = false;
    if (s_showDialog.load())
        result = ShowAssertDialog(expression, message, file, line, ignore);
    else
        ignore.store(true);

    errno = savedErrno;
    return result;
}

bool ShowAssertDialog(char const* expression, char const* message, char const* file, int line,
                      std::atomic<bool>& ignore)
{
    char const* const program = program_invocation_short_name;
    char const* const fileName = FileNameOf(file);
    std::string const lineText = std::to_string(line);

    // What the dialog puts on the clipboard when it opens; the host's
    // callback gets the same text.
    std::string const report = Format("Application: %s\r\nFilename: %s (%s)\r\nExpression: %s\r\nMessage: %s\r\n",
                                      program, fileName, lineText.c_str(), OrEmpty(expression), OrEmpty(message));
    SetClipboardText(report);

    std::string const caption = Format("Assert Failed: %s", program);
    // The fields and the request hold plain pointers into the strings above, which must stay alive
    // until ShowDialog returns.
    DialogField const fields[] = {
        {"Filename:", fileName},
        {"Line:", lineText.c_str()},
        {"Expression:", OrEmpty(expression)},
        {"Message:", OrEmpty(message)},
    };
    static DialogButton const buttons[] = {
        {kAssertDebug, "Debug"},
        {kAssertIgnore, "Ignore"},
        {kAssertIgnoreAlways, "Ignore Always"},
        {kAssertExit, "Exit"},
    };
    DialogRequest request;
    request.caption = caption.c_str();
    request.text = report.c_str();
    request.icon = DialogIcon::Error;
    request.fields = fields;
    request.buttons = buttons;
    request.defaultResult = kAssertIgnore;

    switch (ShowDialog(request)) {
    case kAssertIgnoreAlways:
        ignore.store(true);
        return false;
    case kAssertIgnore:
        return false;
    case kAssertExit:
        // A failed assertion that ends the program is a failure.
        std::exit(EXIT_FAILURE);
    default:
        return true;
    }
}

} // namespace GAME
