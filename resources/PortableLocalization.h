#pragma once

#include "resources/LocalizationManager.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

class BinaryReader;

// Wide texts addressed by number rather than by tag, for a host program:
// filled from a binary block holding the texts of several languages, or
// from a text file of a community language pack, one text per line.
class PortableLocalization
{
public:
    // What GetText gives for an index out of range.
    static std::wstring const noTag;
    // Texts are cut to this many UTF-16 units (the format's 4,096 with the
    // terminator).
    static constexpr size_t kMaxTextUnits = 4095;

    // Reads the block's language count, then its language blocks (each a
    // portable language name, a u32 count and that many UTF-8 strings) up to
    // and including the first of `language`'s portable name, whose texts it
    // keeps; the reader then stands after that block. False when no block
    // matches or the data ends early.
    bool Read(BinaryReader& reader, Language language);
    bool Read(BinaryReader& reader, std::string_view portableName);
    // Appends every line of the pack's text file for `fileName`: the part of
    // it between the last '/' and the last '.', with ".txt", taken from the
    // enabled expansion's folder of the pack when it has one. False when the
    // name has no such part or the pack has no such non-empty entry.
    bool Read(std::string const& packFile, std::string const& fileName);

    std::wstring const& GetText(int index) const;
    size_t GetCount() const { return m_texts.size(); }
    uint32_t GetLanguageCount() const { return m_languageCount; }

private:
    std::vector<std::wstring> m_texts;
    uint32_t m_languageCount = 0;
};

} // namespace GAME
