#pragma once

#include <cstdint>
#include <string>

namespace GAME {

// A C run-time locale for one language's text: the case of wide characters
// and the format of the time of day. It owns its locale handle and frees it.
// Const members may be called from any thread at once.
class TextLocale
{
public:
    // The "C" locale.
    TextLocale();
    // The locale of that name for all categories; an empty name is the
    // system's default (the environment's). A name the system does not have
    // gives the "C" locale (IsFallback).
    explicit TextLocale(std::string const& name);
    ~TextLocale();
    TextLocale(TextLocale&& other) noexcept;
    TextLocale& operator=(TextLocale&& other) noexcept;
    TextLocale(TextLocale const&) = delete;
    TextLocale& operator=(TextLocale const&) = delete;

    // The name asked for.
    std::string const& GetName() const { return m_name; }
    bool IsFallback() const { return m_fallback; }

    // Defined for every value: a character the locale has no other case of
    // comes back unchanged.
    wchar_t ToUpper(wchar_t c) const;
    wchar_t ToLower(wchar_t c) const;

    // The local time of `unixTime` (seconds since 1970, UTC) in the locale's
    // time-of-day format, as its bytes (UTF-8 for the UTF-8 locales). False
    // when the time cannot be converted or formatted.
    bool FormatTimeOfDay(uint32_t unixTime, std::string& out) const;

private:
    void Release();

    std::string m_name;
    // A locale_t; null only once moved from, when the case functions give
    // characters back unchanged and no time is formatted.
    void* m_handle = nullptr;
    bool m_fallback = false;
};

} // namespace GAME
