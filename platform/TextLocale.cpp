/*
 * Wraps a C run-time locale handle for changing the case of characters and formatting a time.
 * Construction opens the handle, with "C" standing in for a name that cannot be opened. The const
 * methods pass the handle to the `_l` functions, so the process's global locale plays no part.
 * Moving hands the handle over, and Release frees whatever is still held.
 */
#include "platform/TextLocale.h"

#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <utility>
#include <wctype.h>

namespace GAME {
namespace {

locale_t NewLocale(char const* name)
{
    return newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
}

locale_t AsLocale(void* handle)
{
    return static_cast<locale_t>(handle);
}

} // namespace

TextLocale::TextLocale() : m_name("C"), m_handle(NewLocale("C")) {}

TextLocale::TextLocale(std::string const& name) : m_name(name)
{
    m_handle = NewLocale(name.c_str());
    if (m_handle == nullptr) {
        m_handle = NewLocale("C");
        m_fallback = true;
    }
}

TextLocale::~TextLocale()
{
    Release();
}

TextLocale::TextLocale(TextLocale&& other) noexcept
    : m_name(std::move(other.m_name)), m_handle(std::exchange(other.m_handle, nullptr)), m_fallback(other.m_fallback)
{}

TextLocale& TextLocale::operator=(TextLocale&& other) noexcept
{
    if (this != &other) {
        // The old handle goes to `other`, whose destructor frees it, so nothing is freed here.
        std::swap(m_name, other.m_name);
        std::swap(m_handle, other.m_handle);
        std::swap(m_fallback, other.m_fallback);
    }
    return *this;
}

void TextLocale::Release()
{
    if (m_handle != nullptr)
        freelocale(AsLocale(m_handle));
    m_handle = nullptr;
}

wchar_t TextLocale::ToUpper(wchar_t c) const
{
    // A negative character would turn into a huge wint_t, outside what towupper_l accepts, so it
    // comes back as it is.
    if (m_handle == nullptr || c < 0)
        return c;
    return static_cast<wchar_t>(towupper_l(static_cast<wint_t>(c), AsLocale(m_handle)));
}

wchar_t TextLocale::ToLower(wchar_t c) const
{
    if (m_handle == nullptr || c < 0)
        return c;
    return static_cast<wchar_t>(towlower_l(static_cast<wint_t>(c), AsLocale(m_handle)));
}

bool TextLocale::FormatTimeOfDay(uint32_t unixTime, std::string& out) const
{
    out.clear();
    if (m_handle == nullptr)
        return false;
    time_t const seconds = static_cast<time_t>(unixTime);
    struct tm local = {};
    if (localtime_r(&seconds, &local) == nullptr)
        return false;
    char const* format = nl_langinfo_l(T_FMT, AsLocale(m_handle));
    // A locale may define no time format, and formatting with an empty one would yield nothing.
    if (format == nullptr || *format == '\0')
        format = "%H:%M:%S";
    char buffer[256];
    size_t const length = strftime_l(buffer, sizeof(buffer), format, &local, AsLocale(m_handle));
    // strftime_l gives 0 when the text does not fit, and the buffer's contents are then
    // unspecified.
    if (length == 0)
        return false;
    out.assign(buffer, length);
    return true;
}

} // namespace GAME
