/*
 * Converts text between wide strings, UTF-16 and UTF-8 by way of single code points. Each input
 * form has a decoder that takes one character at an index and moves the index on, and each output
 * form has an appender that encodes one code point. The public functions pair a decoder with an
 * appender. Bad input turns into U+FFFD instead of stopping the conversion, and the size of
 * wchar_t is settled at compile time, so the same code serves 16-bit and 32-bit wide characters.
 */
#include "core/WideText.h"

#include <string_view>

namespace GAME {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

// Both appenders pass through here, so a surrogate or an oversized value held in a 32-bit wchar_t
// cannot reach the encoded output.
char32_t ValidCodePoint(char32_t c)
{
    return (c > 0x10FFFF || IsSurrogate(c)) ? kReplacement : c;
}

void AppendUnits(char32_t c, std::u16string& out)
{
    c = ValidCodePoint(c);
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // The 20 bits left are split into two halves of ten: U+1F600 leaves 0xF600, which gives 0xD83D
    // and then 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// Decodes one character from UTF-16 units; advances `i` past what it used.
template <class UnitAt> char32_t DecodeUTF16(UnitAt unitAt, size_t count, size_t& i)
{
    char32_t const first = unitAt(i++);
    if (!IsSurrogate(first))
        return first;
    // A low surrogate with nothing before it, or a high one at the end of the text, has no
    // partner.
    if (first >= 0xDC00 || i >= count)
        return kReplacement;
    char32_t const second = unitAt(i);
    // The second unit is not consumed here, so it is decoded in its own right next: 0xD800 0x0041
    // gives U+FFFD and then "A".
    if (second < 0xDC00 || second > 0xDFFF)
        return kReplacement;
    ++i;
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
}

template <class UnitAt> std::wstring DecodeAll(UnitAt unitAt, size_t count)
{
    std::wstring out;
    // Enough for either wchar_t size, since no unit yields more than one wide character.
    out.reserve(count);
    for (size_t i = 0; i < count;) {
        char32_t const c = DecodeUTF16(unitAt, count, i);
        if constexpr (sizeof(wchar_t) >= 4) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            std::u16string units;
            AppendUnits(c, units);
            out.append(units.begin(), units.end());
        }
    }
    return out;
}

void AppendUTF8(char32_t c, std::string& out)
{
    c = ValidCodePoint(c);
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Four, six and six bits: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Decodes one UTF-8 character; a malformed sequence yields U+FFFD, clears
// `valid` and consumes one byte, so decoding always moves on.
char32_t DecodeUTF8(std::string_view text, size_t& i, bool& valid)
{
    auto byteAt = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t const lead = byteAt(i++);
    if (lead < 0x80)
        return lead;
    // Cleared before the checks so that every early return below reports a malformed sequence;
    // only the full path at the end sets it again.
    valid = false;
    size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    // C0 and C1 are left out because they could only start overlong forms of characters below
    // 0x80; 80 to BF are continuation bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        c = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        c = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        c = lead & 0x07;
        minimum = 0x10000;
    } else {
        return kReplacement;
    }
    if (i + extra > text.size())
        return kReplacement;
    for (size_t k = 0; k < extra; ++k) {
        uint8_t const next = byteAt(i + k);
        if ((next & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. As the index still
    // stands just after the lead byte, the two continuation bytes are then rejected one by one,
    // and the sequence gives three U+FFFD.
    if (c < minimum || c > 0x10FFFF || IsSurrogate(c))
        return kReplacement;
    i += extra;
    valid = true;
    return c;
}

// Decodes the whole text; false when a sequence was malformed.
bool DecodeAllUTF8(std::string_view text, std::wstring& out)
{
    out.clear();
    out.reserve(text.size());
    bool allValid = true;
    std::u16string units;
    for (size_t i = 0; i < text.size();) {
        bool valid = true;
        char32_t const c = DecodeUTF8(text, i, valid);
        // Decoding goes on after a bad sequence, so `out` is complete even when the result is
        // false.
        allValid = allValid && valid;
        if constexpr (sizeof(wchar_t) >= 4) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            units.clear();
            AppendUnits(c, units);
            out.append(units.begin(), units.end());
        }
    }
    return allValid;
}

// The characters of a wide string, joining UTF-16 pairs where wchar_t is 16-bit.
template <class Visit> void ForEachCharacter(std::wstring const& text, Visit visit)
{
    if constexpr (sizeof(wchar_t) >= 4) {
        for (wchar_t c : text)
            visit(static_cast<char32_t>(c));
    } else {
        // The step through char16_t keeps a unit within 16 bits, with no sign extension should
        // wchar_t be signed.
        auto unitAt = [&](size_t k) { return static_cast<char32_t>(static_cast<char16_t>(text[k])); };
        for (size_t i = 0; i < text.size();)
            visit(DecodeUTF16(unitAt, text.size(), i));
    }
}

} // namespace

std::u16string ToUTF16(std::wstring const& text)
{
    std::u16string out;
    out.reserve(text.size());
    ForEachCharacter(text, [&](char32_t c) { AppendUnits(c, out); });
    return out;
}

std::wstring FromUTF16(char16_t const* units, size_t count)
{
    return DecodeAll([units](size_t k) { return static_cast<char32_t>(units[k]); }, count);
}

std::wstring FromUTF16LE(uint8_t const* bytes, size_t unitCount)
{
    return DecodeAll(
        [bytes](size_t k) {
            // Built from single bytes, low one first, so neither the alignment of `bytes` nor the
            // byte order of the machine matters: 3D D8 gives 0xD83D.
            return static_cast<char32_t>(bytes[2 * k] | (static_cast<char32_t>(bytes[2 * k + 1]) << 8));
        },
        unitCount);
}

void AppendUTF16LE(std::u16string const& units, std::string& out)
{
    out.reserve(out.size() + 2 * units.size());
    for (char16_t unit : units) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
}

void WideToUTF8(std::wstring const& text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    ForEachCharacter(text, [&](char32_t c) { AppendUTF8(c, out); });
}

int UTF8ToWide(std::string const& text, std::wstring& out)
{
    DecodeAllUTF8(text, out);
    // Counts wchar_t elements, so a surrogate pair counts as two where wchar_t is 16-bit.
    return static_cast<int>(out.size());
}

bool UTF8ToWideStrict(std::string_view text, std::wstring& out)
{
    return DecodeAllUTF8(text, out);
}

size_t CutToUTF16Units(std::wstring& text, size_t maxUnits)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        char32_t const c = static_cast<char32_t>(text[i]);
        // The wide characters of this character and its UTF-16 units; a
        // surrogate pair of a 16-bit wchar_t stays whole or goes whole.
        size_t length = 1;
        size_t width = 1;
        // Values above U+10FFFF count as one unit because ToUTF16 turns them into U+FFFD.
        if constexpr (sizeof(wchar_t) >= 4)
            width = (c > 0xFFFF && c <= 0x10FFFF) ? 2 : 1;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size())
            length = width = 2;
        // With 32-bit wchar_t, "a" followed by U+1F600 and a limit of 2 stops here at 1 + 2 > 2,
        // leaving "a" and returning 1.
        if (units + width > maxUnits) {
            text.resize(i);
            break;
        }
        units += width;
        i += length;
    }
    return units;
}

} // namespace GAME
