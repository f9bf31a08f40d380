/*
 * Keeps one string behind a mutex; reading returns a copy, so a later write can't change text a
 * caller already has.
 */
#include "platform/Clipboard.h"

#include <mutex>

namespace GAME {

namespace {
std::mutex s_clipboardMutex;
std::string s_clipboardText;
} // namespace

void SetClipboardText(std::string_view text)
{
    std::lock_guard<std::mutex> guard(s_clipboardMutex);
    s_clipboardText.assign(text);
}

std::string GetClipboardText()
{
    std::lock_guard<std::mutex> guard(s_clipboardMutex);
    return s_clipboardText;
}

} // namespace GAME
