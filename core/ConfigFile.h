#pragma once

#include "core/CriticalSection.h"

#include <string>
#include <unordered_map>

namespace GAME {

template <typename CharT> class BasicTextParser;

// Key and value settings read from a text file of lines "key = value" (a
// value of one or two tokens; comments, quotes and the conditional
// directives as the text parser reads them). The first value of a key stays.
// Any thread may read and look up values; walking the pairs with Begin/End
// must not overlap a read of another file.
class ConfigFile
{
public:
    using Map = std::unordered_map<std::string, std::string>;

    ConfigFile() = default;

    // False when the file cannot be read; the pairs already held then stay as
    // they were.
    bool Initialize(char const* path);
    // Adds the pairs of the parser's remaining lines. Always true.
    bool Initialize(BasicTextParser<char>& parser);

    // The value's characters, valid while this object lives; null when the
    // key is missing.
    char const* GetValue(char const* key) const;
    // Each getter is false for a missing key and then leaves its out-argument
    // unchanged.
    bool GetValueAsInt(char const* key, int& value) const;
    // True only when the value holds two integers.
    bool GetValueAsInt2(char const* key, int& first, int& second) const;
    // The bool is true only for the exact text "true".
    bool GetValueAsBool(char const* key, bool& value) const;
    bool GetValueAsStr(char const* key, std::string& value) const;
    bool GetValueAsfloat(char const* key, float& value) const;

    // Every pair, in the map's own order.
    Map::const_iterator Begin() const { return m_values.begin(); }
    Map::const_iterator End() const { return m_values.end(); }

private:
    void AddLine(std::string const& line);

    Map m_values;
    mutable CriticalSection m_lock;
};

} // namespace GAME
