#pragma once

#include <string>
#include <string_view>

namespace GAME {

// The plain-text clipboard. There is no desktop session here, so it is kept in
// the process: what the engine puts there can be read back by the host and by
// tests. Any thread may call these.
void SetClipboardText(std::string_view text);
std::string GetClipboardText();

} // namespace GAME
