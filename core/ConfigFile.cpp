/*
 * Turns a text file into a map from key to text, and converts a value only when a typed getter
 * asks for it. Reading goes from the file's bytes through the parser to AddLine, line by line; the
 * typed getters go through GetValue, which does the locking. Pairs are added but never changed or
 * removed, and lookups rely on that.
 */
#include "core/ConfigFile.h"

#include "core/BasicTextParser.h"
#include "core/FileUtils.h"
#include "core/NumberText.h"

#include <cstring>
#include <vector>

namespace GAME {

bool ConfigFile::Initialize(char const* path)
{
    CriticalSectionLock lock(m_lock);
    std::vector<uint8_t> bytes;
    if (!path || !ReadWholeFile(path, bytes))
        return false;
    BasicTextParser<char> parser(reinterpret_cast<char const*>(bytes.data()), bytes.size());
    // Enters m_lock a second time, which works because the lock is re-entrant.
    return Initialize(parser);
}

bool ConfigFile::Initialize(BasicTextParser<char>& parser)
{
    CriticalSectionLock lock(m_lock);
    std::string line;
    while (!parser.AtEnd()) {
        parser.NextLine(line);
        AddLine(line);
    }
    return true;
}

void ConfigFile::AddLine(std::string const& line)
{
    BasicTextParser<char> tokenizer(line.data(), line.size());
    tokenizer.SetStripQuotes(true);
    // Key, "=", and a value of one or two tokens; what follows is ignored.
    // An empty quoted value counts as a token.
    std::string tokens[4];
    int count = 0;
    while (count < 4 && !tokenizer.AtEnd())
        tokenizer.NextToken(tokens[count++]);
    // Drops a line such as "key =", which has no value token, without reporting it.
    if (count < 3 || tokens[1] != "=")
        return;
    std::string value = tokens[2];
    if (count == 4)
        value += ' ' + tokens[3];
    m_values.emplace(tokens[0], std::move(value));
}

char const* ConfigFile::GetValue(char const* key) const
{
    CriticalSectionLock lock(m_lock);
    // The returned pointer outlives the lock: map nodes stay put when the table grows, and no held
    // value is overwritten. A null key looks up the empty key.
    auto const found = m_values.find(key ? key : "");
    return found == m_values.end() ? nullptr : found->second.c_str();
}

bool ConfigFile::GetValueAsInt(char const* key, int& value) const
{
    char const* text = GetValue(key);
    if (!text)
        return false;
    value = TextToInt(text);
    return true;
}

bool ConfigFile::GetValueAsInt2(char const* key, int& first, int& second) const
{
    char const* text = GetValue(key);
    if (!text)
        return false;
    // Scanned into locals, so that a value with only one integer leaves both arguments untouched.
    int a = 0;
    int b = 0;
    if (!ScanInt(text, a) || !ScanInt(text, b))
        return false;
    first = a;
    second = b;
    return true;
}

bool ConfigFile::GetValueAsBool(char const* key, bool& value) const
{
    char const* text = GetValue(key);
    if (!text)
        return false;
    // Other texts, "1" and "TRUE" included, give false, while the return value still reports the
    // key as found.
    value = std::strcmp(text, "true") == 0;
    return true;
}

bool ConfigFile::GetValueAsStr(char const* key, std::string& value) const
{
    char const* text = GetValue(key);
    if (!text)
        return false;
    value = text;
    return true;
}

bool ConfigFile::GetValueAsfloat(char const* key, float& value) const
{
    char const* text = GetValue(key);
    if (!text)
        return false;
    value = static_cast<float>(TextToDouble(text));
    return true;
}

} // namespace GAME
