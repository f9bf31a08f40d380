/*
 * Loads one language's texts as a list and serves them by index. The texts come either from binary
 * data holding one block per language, or from a text entry of a zip pack with one text per line.
 * Both ways convert UTF-8 to wide text and cut it to the same maximum length. GetText then answers
 * from that list.
 */
#include "resources/PortableLocalization.h"

#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "core/WideText.h"
#include "resources/ZipArchive.h"

namespace GAME {

namespace {

std::wstring PortableTextOf(std::string const& utf8)
{
    std::wstring text;
    UTF8ToWide(utf8, text);
    CutToUTF16Units(text, PortableLocalization::kMaxTextUnits);
    return text;
}

} // namespace

std::wstring const PortableLocalization::noTag;

bool PortableLocalization::Read(BinaryReader& reader, Language language)
{
    return Read(reader, LocalizationManager::Instance().GetPortableLanguageName(language));
}

bool PortableLocalization::Read(BinaryReader& reader, std::string_view portableName)
{
    m_languageCount = reader.ReadUInt32();
    if (reader.HasOverrun())
        return false;
    std::string name;
    std::string text;
    for (uint32_t block = 0; block < m_languageCount; ++block) {
        if (!reader.ReadString(name))
            return false;
        uint32_t const count = reader.ReadUInt32();
        // Every text takes at least its length field: a count the data
        // cannot hold is refused before anything is allocated for it.
        if (reader.HasOverrun() || !reader.HasRecords(count, sizeof(uint32_t)))
            return false;
        if (name != portableName) {
            // Another language's block is walked text by text, since only the length fields tell
            // where the next block starts.
            for (uint32_t i = 0; i < count; ++i) {
                std::string_view skipped;
                if (!reader.PeekString(skipped) || !reader.Skip(sizeof(uint32_t) + skipped.size()))
                    return false;
            }
            continue;
        }
        std::vector<std::wstring> texts(count);
        for (std::wstring& entry : texts) {
            if (!reader.ReadString(text))
                return false;
            if (!text.empty())
                entry = PortableTextOf(text);
        }
        // Stored only once the whole block has been read, so a failure part way leaves the earlier
        // texts in place.
        m_texts = std::move(texts);
        return true;
    }
    return false;
}

bool PortableLocalization::Read(std::string const& packFile, std::string const& fileName)
{
    // The name needs a folder and an extension: "text/quest.bin" looks for "quest.txt".
    size_t const slash = fileName.rfind('/');
    size_t const dot = fileName.rfind('.');
    if (slash == std::string::npos || dot == std::string::npos || dot < slash)
        return false;
    ZipArchive pack;
    if (!pack.Open(packFile))
        return false;
    std::string const entry =
        LocalizationManager::ChooseCommunityEntry(pack, fileName.substr(slash + 1, dot - slash - 1) + ".txt");
    std::string bytes;
    if (!LocalizationManager::ReadPackEntry(pack, packFile, entry, LocalizationManager::kMaxPackTextBytes, bytes))
        return false;
    BasicTextParser<char> parser(bytes.data(), bytes.size());
    std::string line;
    while (!parser.AtEnd()) {
        parser.NextLine(line);
        // Space after the last line is no text of its own.
        if (line.empty() && parser.AtEnd())
            break;
        // A blank line between others is kept as an empty text, so the indices of the following
        // lines do not shift.
        m_texts.push_back(PortableTextOf(line));
    }
    return true;
}

std::wstring const& PortableLocalization::GetText(int index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index. Anything outside
    // the list gives the shared empty text.
    return index >= 0 && static_cast<size_t>(index) < m_texts.size() ? m_texts[static_cast<size_t>(index)] : noTag;
}

} // namespace GAME
