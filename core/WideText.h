#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GAME {

// Conversions at the boundaries where wide text leaves memory. In memory wide
// text is std::wstring (32-bit wchar_t here); files, packets and plug-in
// records store UTF-16 code units, little-endian on disk, and UTF-8 is the
// narrow form of the system's text. Characters that cannot be represented
// (lone surrogates, values above U+10FFFF, malformed UTF-8) become U+FFFD.
// Pure functions: any thread may call them.

std::u16string ToUTF16(std::wstring const& text);
std::wstring FromUTF16(char16_t const* units, size_t count);
inline std::wstring FromUTF16(std::u16string const& units)
{
    return FromUTF16(units.data(), units.size());
}

// `unitCount` UTF-16LE units starting at `bytes` (2 x unitCount bytes).
std::wstring FromUTF16LE(uint8_t const* bytes, size_t unitCount);
// Appends the UTF-16LE bytes of `units` to `out`.
void AppendUTF16LE(std::u16string const& units, std::string& out);

// Fills `out` with the UTF-8 form of `text`.
void WideToUTF8(std::wstring const& text, std::string& out);
// Fills `out` with the wide form of UTF-8 `text`; returns the number of
// characters written.
int UTF8ToWide(std::string const& text, std::wstring& out);
// As UTF8ToWide, but false when `text` holds a malformed sequence (which
// still comes out as U+FFFD).
bool UTF8ToWideStrict(std::string_view text, std::wstring& out);
// Cuts `text` after its last whole character that keeps its UTF-16 form
// within `maxUnits` units; returns the units left.
size_t CutToUTF16Units(std::wstring& text, size_t maxUnits);

} // namespace GAME
