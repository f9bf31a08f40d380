/*
 * Reads, fills and prints the parameter tokens of a localised text, one class per kind. ParseToken
 * walks the optional marks after the '%' and EndWithSymbol records the end; Set then stores a
 * value, with order digits and gender tags split off where the kind has them; AppendFormat writes
 * the result onto the text being built. Two kinds lean on others: a choice asks the manager for
 * the parameter whose gender picks its wording, and the seconds word reads the number of the one
 * before it, so those need their values before formatting.
 */
#include "resources/InternalParam.h"

#include "core/NumberText.h"
#include "core/WideText.h"
#include "platform/TextLocale.h"
#include "resources/LocalizationManager.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwchar>

namespace GAME {
namespace {

// Indexed by Gender, so the order must match GENDER_MS to GENDER_NP.
constexpr wchar_t const* kGenderCodes[] = {L"ms", L"mp", L"fs", L"fp", L"ns", L"np"};

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

// Passes the digits at `position`, reading them into `value` (saturating, so
// a long run cannot overflow).
uint32_t ParseDigits(std::wstring_view text, uint32_t position, int& value, int limit)
{
    value = 0;
    while (position < text.size() && IsDigit(text[position])) {
        // Cutting at each step keeps the product small: with limit 1000, "12345" goes 1, 12, 123,
        // 1000, 1000. The remaining digits are still passed, and no digits at all give 0.
        value = std::min(value * 10 + (text[position] - L'0'), limit);
        ++position;
    }
    return position;
}

// An optional "|" and one digit: the order number; the position after them.
size_t TakeOrder(std::wstring const& value, size_t position, int32_t& order)
{
    // Just one digit is taken: "|3Axe" gives order 3 and "Axe", while "|Axe" is left whole as
    // text. Without a prefix `order` keeps its old value, which Init made 0.
    if (position + 1 < value.size() && value[position] == L'|' && IsDigit(value[position + 1])) {
        order = value[position + 1] - L'0';
        return position + 2;
    }
    return position;
}

// Takes a leading gender tag and the spaces after it off `value`.
InternalParam::Gender TakeGender(std::wstring& value)
{
    size_t end = 0;
    InternalParam::Gender const gender = InternalParam::StringToGender(value, end);
    // An unknown code, or a tag without its ']', stays in the text; "[fs] Axe" becomes "Axe".
    if (gender == InternalParam::GENDER_NONE || end == 0)
        return gender;
    while (end < value.size() && value[end] == L' ')
        ++end;
    value.erase(0, end);
    return gender;
}

// Widens ASCII digits into `out` in place: appending a char range to a wide
// string would build a temporary string first.
void AppendAscii(char const* first, char const* last, std::wstring& out)
{
    for (; first != last; ++first)
        out.push_back(static_cast<wchar_t>(*first));
}

// "%.Nf" of a float in the "C" locale, into [first, last). A float times 10^N
// for N up to 12 is exact in a double, so rounding that product to the
// nearest integer (ties to even) gives printf's digits without its general
// algorithm; other values take the general one.
char* FormatFixed(float value, int precision, char* first, char* last)
{
    static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    constexpr int kFastPrecision = 12;
    if (precision <= kFastPrecision && std::isfinite(value)) {
        double const scaled = std::fabs(static_cast<double>(value)) * kPowers[precision];
        // Below this bound the rounded product fits a uint64_t and the digit buffer.
        if (scaled < 1e18) {
            char digits[24];
            auto const written =
                std::to_chars(digits, digits + sizeof(digits), static_cast<uint64_t>(std::nearbyint(scaled)));
            size_t const count = static_cast<size_t>(written.ptr - digits);
            size_t const decimals = static_cast<size_t>(precision);
            char* out = first;
            if (std::signbit(value))
                *out++ = '-';
            // The digits are those of the scaled integer, so the point goes `decimals` places from
            // their end: -1.5 with 2 decimals is 150 and gives "-1.50".
            if (count > decimals) {
                out = std::copy(digits, digits + (count - decimals), out);
            } else {
                *out++ = '0';
            }
            if (decimals > 0) {
                *out++ = '.';
                // Too few digits are padded with zeros after the point: 0.05 with 3 decimals is
                // 50, so one zero goes before it, giving "0.050".
                size_t const shown = std::min(count, decimals);
                out = std::fill_n(out, decimals - shown, '0');
                out = std::copy(digits + (count - shown), digits + count, out);
            }
            return out;
        }
    }
    // Infinities, NaN, large values and long precisions end here. On failure nothing counts as
    // written, which the caller sees as an empty result.
    auto const result = std::to_chars(first, last, static_cast<double>(value), std::chars_format::fixed, precision);
    return result.ec == std::errc() ? result.ptr : first;
}

void UpperFirst(LocalizationManager const& manager, std::wstring& text, size_t from)
{
    // `from` is where the token's own text begins; when the token added nothing it equals the size
    // and there is no character to change.
    if (from < text.size())
        text[from] = manager.GetLocale().ToUpper(text[from]);
}

} // namespace

// Prepares a pooled parameter for a new token. ParseToken turns marks such as '+' and '_' on but
// does not turn them off, so without this they would carry over from the token before. Reset alone
// leaves the order and positions as they were.
void InternalParam::Init()
{
    m_autoSpacing = false;
    m_order = 0;
    m_startPos = 0;
    m_endPos = 0;
    m_index = 0;
    Reset();
}

std::wstring InternalParam::Format(int flags) const
{
    std::wstring out;
    AppendFormat(flags, out);
    return out;
}

// A kind that does not override a Set overload drops that value, so a float parameter handed an
// int through the base class stays unset and prints nothing.
void InternalParam::Set(int) {}

void InternalParam::Set(float) {}

bool InternalParam::Set(std::wstring const&)
{
    return false;
}

InternalParam::Gender InternalParam::StringToGender(std::wstring_view text, size_t& end)
{
    end = 0;
    if (text.empty() || text[0] != L'[')
        return GENDER_NONE;
    size_t const close = text.find(L']');
    // Set before the code is checked, so an unknown tag also reports its length: "[red]" gives
    // GENDER_NONE with `end` 5. A known code without ']' gives its gender with `end` 0, so callers
    // must test both.
    if (close != std::wstring_view::npos)
        end = close + 1;
    if (text.size() < 3)
        return GENDER_NONE;
    std::wstring_view const code = text.substr(1, 2);
    for (int gender = GENDER_MS; gender <= GENDER_NP; ++gender) {
        if (code == kGenderCodes[gender])
            return static_cast<Gender>(gender);
    }
    return GENDER_NONE;
}

uint32_t InternalParam::ParseAutoSpacing(std::wstring_view text, uint32_t position)
{
    if (position < text.size() && text[position] == L'_') {
        m_autoSpacing = true;
        return position + 1;
    }
    return position;
}

bool InternalParam::EndWithSymbol(std::wstring_view text, uint32_t position, wchar_t symbol)
{
    // A text that stops before the symbol fails here too, and the end position is then left
    // untouched.
    if (position >= text.size() || text[position] != symbol)
        return false;
    m_endPos = position + 1;
    return true;
}

// s and S

bool StringParam::ParseToken(std::wstring_view text, uint32_t position)
{
    return EndWithSymbol(text, ParseAutoSpacing(text, position), GetSymbol());
}

void StringParam::AppendFormat(int, std::wstring& out) const
{
    out += m_value;
}

bool StringParam::Set(std::wstring const& value)
{
    // The order digit must come before the gender tag: "|2[fs] Axe" gives order 2, feminine
    // singular and "Axe".
    size_t const start = TakeOrder(value, 0, m_order);
    m_value.assign(value, start);
    m_gender = TakeGender(m_value);
    return false;
}

void StringParam::Reset()
{
    m_value.clear();
    m_gender = GENDER_NONE;
}

void CapitalStringParam::AppendFormat(int flags, std::wstring& out) const
{
    // `out` already holds the text before this token, so the place to capitalise has to be noted
    // before appending.
    size_t const start = out.size();
    StringParam::AppendFormat(flags, out);
    UpperFirst(m_manager, out, start);
}

// a and A

bool ChoiceParam::ParseToken(std::wstring_view text, uint32_t position)
{
    position = ParseAutoSpacing(text, position);
    int dependency = 0;
    // For "%_1a2" this reads dependency 1 and the end falls after the 'a'; the 2 is not read here.
    // Without digits the dependency is parameter 0.
    position = ParseDigits(text, position, dependency, 1000);
    m_dependency = static_cast<uint32_t>(dependency);
    return EndWithSymbol(text, position, GetSymbol());
}

bool ChoiceParam::Set(std::wstring const& value)
{
    size_t start = 0;
    // The '$' must stand before the order prefix: "$|2[ms]le [fs]la" keeps its case, has order 2
    // and leaves "[ms]le [fs]la".
    m_keepCase = !value.empty() && value[0] == L'$';
    if (m_keepCase)
        start = 1;
    start = TakeOrder(value, start, m_order);
    m_value.assign(value, start);
    return m_order != 0;
}

void ChoiceParam::Reset()
{
    m_value.clear();
    m_dependency = 0;
    m_keepCase = false;
}

std::wstring ChoiceParam::Choose(int flags) const
{
    std::wstring result;
    // A value that does not open with a tag has no alternatives and is used whole, without looking
    // up the dependency.
    if (m_value.empty() || m_value[0] != L'[') {
        result = m_value;
    } else if (InternalParam const* dependency = m_manager.GetInternalParam(m_dependency)) {
        Gender gender = dependency->GetGender();
        // A dependency without a gender counts as masculine singular.
        if (gender == GENDER_NONE)
            gender = GENDER_MS;
        bool found = false;
        // Goes from one '[' to the next until the gender matches. With feminine singular, "[ms]le
        // [fs]la" skips the tag at 0, matches at 7 and takes the text from 11 to the end, "la".
        // When find returns npos the loop condition fails.
        for (size_t open = 0; !found && open < m_value.size(); open = m_value.find(L'[', open + 1)) {
            size_t end = 0;
            std::wstring_view const rest = std::wstring_view(m_value).substr(open);
            if (StringToGender(rest, end) != gender || end == 0)
                continue;
            size_t start = open + end;
            while (start < m_value.size() && m_value[start] == L' ')
                ++start;
            // An alternative runs to the next '[' or the end of the value, without the spaces
            // around it.
            size_t stop = std::min(m_value.find(L'[', start), m_value.size());
            while (stop > start && m_value[stop - 1] == L' ')
                --stop;
            result.assign(m_value, start, stop - start);
            found = true;
        }
        if (!found)
            result = m_value + L" - Gender not found.";
    } else {
        result = L"Invalid Dependency.." + m_value;
    }
    // Lower-casing happens before CapitalChoiceParam raises the first character; the other order
    // would undo that capital.
    if ((flags & BUILD_CAPITALIZE) && !m_keepCase) {
        TextLocale const& locale = m_manager.GetLocale();
        for (wchar_t& c : result)
            c = locale.ToLower(c);
    }
    return result;
}

void ChoiceParam::AppendFormat(int flags, std::wstring& out) const
{
    out += Choose(flags);
}

void CapitalChoiceParam::AppendFormat(int flags, std::wstring& out) const
{
    size_t const start = out.size();
    ChoiceParam::AppendFormat(flags, out);
    UpperFirst(m_manager, out, start);
}

// g and f

bool FloatParam::ParseToken(std::wstring_view text, uint32_t position)
{
    if (position < text.size() && text[position] == L'+') {
        m_plus = true;
        ++position;
    }
    // A point without digits gives precision 0, and ".99" is cut to 64. Without a point the 3 from
    // Reset stands.
    if (position < text.size() && text[position] == L'.')
        position = ParseDigits(text, position + 1, m_precision, kMaxPrecision);
    return EndWithSymbol(text, position, Symbol());
}

void FloatParam::AppendFormat(int, std::wstring& out) const
{
    if (!m_hasValue)
        return;
    // In the "C" locale whatever the process's is.
    char buffer[80 + kMaxPrecision];
    // The number is written one place in, leaving room for a '+' in front without moving it. The
    // largest float has 39 digits before its point, so with 64 decimals and a sign it still fits.
    char* first = buffer;
    char* const end = FormatFixed(m_value, m_precision, first + 1, buffer + sizeof(buffer));
    if (end == first + 1)
        return;
    // Zero also gets the plus here, unlike in IntParam.
    if (m_plus && first[1] != '-')
        *first = '+';
    else
        ++first;
    AppendAscii(first, end, out);
}

void FloatParam::Set(float value)
{
    m_value = value;
    m_hasValue = true;
}

void FloatParam::Reset()
{
    m_value = 0.0f;
    m_precision = 3;
    m_plus = false;
    m_hasValue = false;
}

void TrimmedFloatParam::AppendFormat(int flags, std::wstring& out) const
{
    size_t const start = out.size();
    FloatParam::AppendFormat(flags, out);
    size_t const size = out.size();
    // Exactly one decimal is matched: "5.0" becomes "5", but "5.00" stays. The length test keeps
    // the check within this token's own text.
    if (size - start >= 2 && out[size - 2] == L'.' && out[size - 1] == L'0')
        out.resize(size - 2);
}

// d

bool IntParam::ParseToken(std::wstring_view text, uint32_t position)
{
    if (position < text.size() && text[position] == L'+') {
        m_plus = true;
        ++position;
    }
    return EndWithSymbol(text, position, L'd');
}

void IntParam::AppendFormat(int, std::wstring& out) const
{
    if (!m_hasValue)
        return;
    // The longest int, "-2147483648", takes 11 characters.
    char buffer[16];
    char* first = buffer;
    if (m_plus && m_value > 0)
        *first++ = '+';
    auto const result = std::to_chars(first, buffer + sizeof(buffer), m_value);
    AppendAscii(buffer, result.ptr, out);
}

void IntParam::Set(int value)
{
    m_value = value;
    m_hasValue = true;
}

void IntParam::Reset()
{
    m_value = 0;
    m_plus = false;
    m_hasValue = false;
}

// t

bool TextParam::ParseToken(std::wstring_view text, uint32_t position)
{
    return EndWithSymbol(text, position, L't');
}

bool TextParam::Set(std::wstring const& value)
{
    // An order prefix is not read here, so "|2Axe" stays as it is.
    m_value = value;
    m_gender = TakeGender(m_value);
    return false;
}

// Lets a seconds word after this text judge its number.
float TextParam::GetFloat() const
{
    std::string narrow;
    WideToUTF8(m_value, narrow);
    return static_cast<float>(TextToDouble(narrow.c_str()));
}

// z

bool SecondsParam::ParseToken(std::wstring_view text, uint32_t position)
{
    return EndWithSymbol(text, position, L'z');
}

void SecondsParam::AppendFormat(int, std::wstring& out) const
{
    if (m_previous == nullptr)
        return;
    // After an integer 1 this is the singular; after 0 or 2 it is the plural.
    out += m_previous->GetFloat() == 1.0f ? m_manager.GetSecondText() : m_manager.GetSecondsText();
}

} // namespace GAME
