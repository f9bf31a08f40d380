/*
 * Keeps the list of languages and two tables from tag to text, one for the current language and
 * one for overrides. Load fills the list once, with English at index 0 and the community packs
 * after it; ReloadLanguage then picks an index and LoadTags reads the tag files from the
 * language's archive or pack. Both routes meet in AddTagsFromText, which splits the bytes into
 * lines for AddTagToMap. Lookups go through FindText, which asks the override table first. One
 * static recursive lock guards this state, so public members can call each other while holding it.
 */
#include "resources/LocalizationManager.h"

#include "core/AsciiCase.h"
#include "core/BasicTextParser.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/WideText.h"
#include "platform/FolderListing.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "resources/InternalParam.h"
#include "resources/LocalizationParamBanks.h"
#include "resources/ResourceEngineLink.h"
#include "resources/ZipArchive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <utility>

namespace GAME {

// Made before any code of the library runs, so the first Instance is safe.
constinit CriticalSection LocalizationManager::criticalSection;

namespace {

// With the terminator, a tag's text holds at most 8,192 UTF-16 units, and a
// missing tag's text 512.
constexpr size_t kMaxTextUnits = 8191;
constexpr size_t kMaxMissingTagUnits = 511;

// Read without the lock on Instance's fast path, but changed only with criticalSection held.
std::atomic<LocalizationManager*> s_instance{nullptr};

// Destroys the instance when the library unloads.
struct InstanceDestroyer
{
    // Statics of one source file are destroyed in reverse order, so criticalSection, defined
    // above, still exists when DestroyInstance takes it.
    ~InstanceDestroyer() { LocalizationManager::DestroyInstance(); }
} s_instanceDestroyer;

// The program version a pack must have been made for: its first six
// characters, so any "v1.1.9" release.
constexpr std::string_view kPackVersion = "v1.1.9";
// With the terminator, a pack's separators hold at most 128 UTF-16 units.
constexpr size_t kMaxSeparatorUnits = 128;

// What a pack's "fonts" code (lower case) implies: its default locale name
// and the language's font file.
struct PackFontCode
{
    // Must be lower case: the pack's value is lowered before the comparison, this side is not.
    std::string_view code;
    std::string_view locale;
    // Empty when the code brings no font file of its own; the record's specialFontFile then stays
    // empty too.
    std::string_view fontFile;
};
// Each locale here is also a name in kPackLocaleNames, which turns it into a POSIX locale: "JA"
// gives "japanese" and "japanese.fnt", and "japanese" later gives "ja_JP.UTF-8". A new row needs
// its counterpart there, or the plain name is used as the locale.
constexpr PackFontCode kPackFontCodes[] = {
    {"bg", "bulgarian", ""},
    {"cs", "czech", ""},
    {"de", "german", ""},
    {"el", "greek", ""},
    {"es", "spanish", ""},
    {"fr", "french", ""},
    {"hu", "hungarian", ""},
    {"it", "italian", ""},
    {"nl", "dutch", ""},
    {"pl", "polish", ""},
    {"pt", "portuguese", ""},
    {"ru", "russian", ""},
    {"sk", "slovak", ""},
    {"tr", "turkish", ""},
    {"ko", "korean", "korean.fnt"},
    {"zh", "chinese", "chinese.fnt"},
    {"ja", "japanese", "japanese.fnt"},
    {"vi", "vietnamese", "vietnamese.fnt"},
    {"th", "thai", "thai.fnt"},
    {"tt", "english", "testing.fnt"},
};

// Packs name locales as the original platform's run time does, by language
// name or three-letter abbreviation; these are the POSIX locales of them.
struct PackLocaleName
{
    // Lower case, because MapCommunityLocale lowers only the name it looks for.
    std::string_view name;
    std::string_view posix;
};
constexpr PackLocaleName kPackLocaleNames[] = {
    {"english", "en_US.UTF-8"},    {"enu", "en_US.UTF-8"},    {"eng", "en_GB.UTF-8"},      {"bulgarian", "bg_BG.UTF-8"},
    {"bgr", "bg_BG.UTF-8"},        {"czech", "cs_CZ.UTF-8"},  {"csy", "cs_CZ.UTF-8"},      {"german", "de_DE.UTF-8"},
    {"deu", "de_DE.UTF-8"},        {"greek", "el_GR.UTF-8"},  {"ell", "el_GR.UTF-8"},      {"spanish", "es_ES.UTF-8"},
    {"esp", "es_ES.UTF-8"},        {"esn", "es_ES.UTF-8"},    {"french", "fr_FR.UTF-8"},   {"fra", "fr_FR.UTF-8"},
    {"hungarian", "hu_HU.UTF-8"},  {"hun", "hu_HU.UTF-8"},    {"italian", "it_IT.UTF-8"},  {"ita", "it_IT.UTF-8"},
    {"dutch", "nl_NL.UTF-8"},      {"nld", "nl_NL.UTF-8"},    {"polish", "pl_PL.UTF-8"},   {"plk", "pl_PL.UTF-8"},
    {"portuguese", "pt_PT.UTF-8"}, {"ptg", "pt_PT.UTF-8"},    {"ptb", "pt_BR.UTF-8"},      {"russian", "ru_RU.UTF-8"},
    {"rus", "ru_RU.UTF-8"},        {"slovak", "sk_SK.UTF-8"}, {"sky", "sk_SK.UTF-8"},      {"turkish", "tr_TR.UTF-8"},
    {"trk", "tr_TR.UTF-8"},        {"korean", "ko_KR.UTF-8"}, {"kor", "ko_KR.UTF-8"},      {"chinese", "zh_CN.UTF-8"},
    {"chs", "zh_CN.UTF-8"},        {"cht", "zh_TW.UTF-8"},    {"japanese", "ja_JP.UTF-8"}, {"jpn", "ja_JP.UTF-8"},
    {"vietnamese", "vi_VN.UTF-8"}, {"vit", "vi_VN.UTF-8"},    {"thai", "th_TH.UTF-8"},     {"tha", "th_TH.UTF-8"},
};

// The name after the last '/'.
std::string_view FileNameOf(std::string_view path)
{
    // The result is a view into the caller's string and must not outlive it. A path without '/'
    // comes back whole.
    size_t const slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace

LocalizationManager& LocalizationManager::Instance()
{
    // The acquire pairs with the release store below, so a thread that sees the pointer also sees
    // the finished object.
    if (LocalizationManager* instance = s_instance.load(std::memory_order_acquire))
        return *instance;
    CriticalSectionLock hold(criticalSection);
    // Looked at again under the lock, since another thread may have made the instance while this
    // one waited. The lock already orders the access, so relaxed is enough.
    LocalizationManager* instance = s_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = new LocalizationManager;
        // Stored only after the constructor has returned; published earlier, the fast path could
        // hand out a half-made manager.
        s_instance.store(instance, std::memory_order_release);
    }
    return *instance;
}

void LocalizationManager::DestroyInstance()
{
    CriticalSectionLock hold(criticalSection);
    // The pointer is cleared before the object is deleted, so an Instance call in another thread
    // finds null and waits for the lock. With no instance this deletes null, which does nothing.
    delete s_instance.exchange(nullptr, std::memory_order_acq_rel);
}

// The banks are handed this manager while it is still being built, so their constructor must not
// use members declared after m_banks.
LocalizationManager::LocalizationManager() : m_banks(std::make_unique<LocalizationParamBanks>(*this)) {}

// Defined here rather than in the header, because deleting through the unique_ptr needs the
// complete LocalizationParamBanks type.
LocalizationManager::~LocalizationManager() = default;

// The order matters: the language list must exist before ReloadLanguage searches it, and the tags
// must be loaded before the words for seconds are looked up. Later calls keep the list and only
// choose and read again.
void LocalizationManager::Load(char const* languageName)
{
    CriticalSectionLock hold(criticalSection);
    m_languageName = languageName ? languageName : "";
    ClearTagMap();
    // The built-in language comes first; languages of community packs follow.
    if (m_languages.empty()) {
        InitializeBuiltinLanguages();
        InitializeCommunityLanguages(kCommunityFolder);
    }
    // A copy, because ReloadLanguage may assign m_languageName while it still has the pointer it
    // was given.
    std::string const name = m_languageName;
    ReloadLanguage(name.c_str());
    m_second = LocalizeWithoutParams("tagSecond");
    m_seconds = LocalizeWithoutParams("tagSeconds");
}

void LocalizationManager::InitializeBuiltinLanguages()
{
    LanguageRecord english;
    english.name = "English";
    // LoadTags builds the archive name from this code: "Text_" and "EN" give "Text_EN", the name
    // LoadCommunityTags also asks for.
    english.code = "EN";
    english.portableName = "enUS";
    english.nameTag = "tagLanguage01";
    english.locale = TextLocale("");
    m_languages.push_back(std::move(english));
}

void LocalizationManager::ReloadCommunityLanguages(std::string const& folder)
{
    CriticalSectionLock hold(criticalSection);
    if (m_languages.empty())
        InitializeBuiltinLanguages();
    // Needs a list that is not empty, which the check above ensures; begin() + 1 would otherwise
    // lie past the end.
    m_languages.erase(m_languages.begin() + 1, m_languages.end());
    InitializeCommunityLanguages(folder);
    // Only the index is put right here. The tag tables keep their texts until the next Load or
    // ReloadLanguage.
    if (m_currentLanguage >= m_languages.size())
        m_currentLanguage = 0;
}

void LocalizationManager::InitializeCommunityLanguages(std::string const& folder)
{
    // Listed only where the walk of the way to it goes. The system lists a
    // folder in no set order; name order makes the language list the same on
    // every machine.
    std::vector<std::string> const names = ListFilesOnTheWay(folder.c_str(), ".zip");
    // Held over the whole loop, so other threads see the list with all of the folder's packs or
    // none. A pack that is refused adds nothing and does not stop the others.
    CriticalSectionLock hold(criticalSection);
    for (std::string const& name : names)
        InitializeCommunityLanguage(folder + "/" + name);
}

// Reads the whole definition first and fills a local record, which joins the list only once the
// name and version have passed. A refused pack thus leaves m_languages untouched.
bool LocalizationManager::InitializeCommunityLanguage(std::string const& packPath)
{
    ZipArchive pack;
    std::string definition;
    if (!pack.Open(packPath) || !ReadPackEntry(pack, packPath, "language.def", kMaxPackDefinitionBytes, definition))
        return false;
    // The definition is already in memory, so the archive need not stay open while it is parsed.
    pack.Close();

    LanguageRecord record;
    record.packFile = packPath;
    std::string version;
    std::string locale;
    std::string fontLocale;
    bool hasLocale = false;
    // The parser works on the bytes of `definition`, which must stay unchanged until the loop
    // ends.
    BasicTextParser<char> parser(definition.data(), definition.size());
    std::string_view key;
    std::string_view valueText;
    while (parser.NextKeyValue(key, valueText)) {
        std::string const value(valueText);
        if (EqualsIgnoringCase(key, "language")) {
            record.name = value;
        } else if (EqualsIgnoringCase(key, "version")) {
            version = value;
        } else if (EqualsIgnoringCase(key, "fonts")) {
            record.specialFontFolder = value;
            // Cleared so that a repeated "fonts" key does not keep the file or locale of the
            // earlier one. An unknown code keeps the folder but leaves both of these empty.
            record.specialFontFile.clear();
            fontLocale.clear();
            std::string const code = ToLowerAscii(value);
            for (PackFontCode const& font : kPackFontCodes) {
                if (font.code == code) {
                    record.specialFontFile = font.fontFile;
                    fontLocale = font.locale;
                }
            }
        } else if (EqualsIgnoringCase(key, "separators")) {
            UTF8ToWide(value, record.sentenceSeparators);
            CutToUTF16Units(record.sentenceSeparators, kMaxSeparatorUnits);
        } else if (EqualsIgnoringCase(key, "locale")) {
            locale = value;
            // Remembered apart from the value, so an explicit "locale" wins over the one implied
            // by "fonts" whichever key comes first, even when its value is empty.
            hasLocale = true;
        } else if (EqualsIgnoringCase(key, "wordmode")) {
            // The comparison is exact: "false" turns word mode off, while any other value, "False"
            // included, turns it on.
            record.wordMode = value != "false";
        }
    }
    if (record.name.empty() || version.compare(0, kPackVersion.size(), kPackVersion) != 0)
        return false;
    // With "fonts" set to "ja" and no "locale" key, fontLocale is "japanese" and the record gets
    // "ja_JP.UTF-8".
    record.locale = TextLocale(MapCommunityLocale(hasLocale ? locale : fontLocale));
    CriticalSectionLock hold(criticalSection);
    // Names are not compared with those already listed. A second language of the same name gets
    // its own index, but a search by name finds the earlier one.
    m_languages.push_back(std::move(record));
    return true;
}

std::string LocalizationManager::MapCommunityLocale(std::string const& name)
{
    std::string const lower = ToLowerAscii(name);
    for (PackLocaleName const& entry : kPackLocaleNames) {
        if (entry.name == lower)
            return std::string(entry.posix);
    }
    // Returned in its original case, not as `lower`, since the case of a POSIX locale name can
    // matter.
    return name;
}

bool LocalizationManager::ReadPackEntry(ZipArchive const& pack, std::string const& packPath, std::string const& entry,
                                        uint32_t limit, std::string& out)
{
    // The claimed size is checked before anything is unpacked, so an oversized entry costs no
    // large buffer.
    uint32_t const claimed = pack.GetFileSize(entry);
    if (claimed > limit) {
        // Callers reuse `out` from entry to entry; emptied, it cannot pass on the text of the one
        // before.
        out.clear();
        Log(LOG_WARNING, "Language pack %s: %s skipped: it claims %u bytes, more than the %u it may hold.",
            packPath.c_str(), entry.c_str(), claimed, limit);
        return false;
    }
    // The limit goes along with the read as well, so it does not rest on the claimed size alone.
    return pack.ReadEntry(entry, out, limit);
}

// Each later match replaces the earlier one. With both expansions enabled and "a.txt" in both
// folders, the result is "yelt/a.txt"; if only "drisk/" has it, "drisk/a.txt" stays.
std::string LocalizationManager::ChooseCommunityEntry(ZipArchive const& pack, std::string const& name)
{
    std::string chosen = name;
    if (IsResourceExpansionEnabled(1) && pack.Contains("drisk/" + name))
        chosen = "drisk/" + name;
    if (IsResourceExpansionEnabled(2) && pack.Contains("yelt/" + name))
        chosen = "yelt/" + name;
    // The plain name is returned without asking whether the pack has it, so the caller must still
    // expect the read to fail.
    return chosen;
}

void LocalizationManager::ReloadLanguage(char const* languageName)
{
    CriticalSectionLock hold(criticalSection);
    std::string name = languageName ? languageName : "";
    if (name == "English (US)")
        name = "English";
    Language index = 0;
    // An unknown name leaves index at 0, so the first language is loaded. The flag stays set until
    // LanguageFailedToLoad is called; a later successful load does not clear it.
    if (!IsLanguageAvailable(name.c_str(), index))
        m_languageFailed = true;
    m_currentLanguage = index;
    if (m_currentLanguage >= m_languages.size()) {
        m_currentLanguage = 0;
        if (!m_languages.empty())
            m_languageName = m_languages.front().name;
    }
    // This empties the override table too, so mod texts are gone until LoadModStrings is called
    // again.
    LoadTags(false);
}

void LocalizationManager::LoadModStrings()
{
    CriticalSectionLock hold(criticalSection);
    // The main table is left as it is; FindText lets the new override texts hide its entries.
    LoadTags(true);
}

void LocalizationManager::ClearTagMap()
{
    CriticalSectionLock hold(criticalSection);
    m_tagMap.clear();
    m_overrideTagMap.clear();
}

void LocalizationManager::LoadTags(bool override)
{
    // A full load empties both tables, as overrides kept from the previous language would hide the
    // new texts. This happens before the checks below, so a load that stops early leaves the
    // tables empty rather than stale.
    if (override)
        m_overrideTagMap.clear();
    else
        ClearTagMap();
    LanguageRecord const* record = CurrentRecord();
    FileSystem* fileSystem = GetResourceFileSystem();
    if (record == nullptr)
        return;
    // A pack's language has a packFile and no code, so the archive search further down would not
    // fit it.
    if (!record->packFile.empty()) {
        LoadCommunityTags(*record, override);
        return;
    }
    if (fileSystem == nullptr)
        return;
    // Only the archive named for the language lists its files under that
    // name: a folder source is named by its full path.
    std::vector<std::string> files;
    fileSystem->GetMatchingFiles(("Text_" + record->code).c_str(), "*.txt", true, files, false);
    // The order of the files matters: when two define the same tag, AddTagToMap keeps the first.
    for (std::string const& path : files) {
        if (!EqualsIgnoringCase(FileNameOf(path), "tags_console.txt"))
            LoadTagFile(path, override);
    }
}

void LocalizationManager::LoadCommunityTags(LanguageRecord const& record, bool override)
{
    ZipArchive pack;
    FileSystem* fileSystem = GetResourceFileSystem();
    if (!pack.Open(record.packFile) || fileSystem == nullptr)
        return;
    // The English tag files name the files a pack may translate; those it
    // lacks stay missing, without a message.
    std::vector<std::string> files;
    fileSystem->GetMatchingFiles("Text_EN", "*.txt", true, files, false);
    // Reused for each entry to save allocations. AddTagsFromText stores its own copies, so
    // overwriting it is harmless.
    std::string bytes;
    for (std::string const& path : files) {
        std::string const name(FileNameOf(path));
        if (EqualsIgnoringCase(name, "tags_console.txt"))
            continue;
        std::string const entry = ChooseCommunityEntry(pack, name);
        // A file the pack lacks is not replaced by the English one; its tags give the missing-tag
        // text.
        if (ReadPackEntry(pack, record.packFile, entry, kMaxPackTextBytes, bytes))
            AddTagsFromText(bytes.data(), bytes.size(), entry.c_str(), override);
    }
}

// Lock order: criticalSection, then the file system's sources.
void LocalizationManager::LoadTagFile(std::string const& path, bool override)
{
    FileSystem* fileSystem = GetResourceFileSystem();
    // A missing file system gives a null file and so takes the same error path as a failed open.
    File* file = fileSystem ? fileSystem->OpenFile(path.c_str(), FILE_MODE_READ) : nullptr;
    if (file == nullptr) {
        Log(LOG_ERROR, "LocalizationManager::Load could not open file - %s.", path.c_str());
        return;
    }
    uint32_t const length = file->GetLength();
    if (length > 0) {
        // The bytes may be used only until Unlock, which is enough because AddTagsFromText copies
        // what it keeps.
        void const* bytes = file->Lock();
        if (bytes == nullptr) {
            Log(LOG_ERROR, "LocalizationManager::Load failed to read file - %s.", path.c_str());
        } else {
            AddTagsFromText(static_cast<char const*>(bytes), length, path.c_str(), override);
            file->Unlock();
        }
    }
    // Reached after every successful open, also for an empty file or a failed Lock. A non-null
    // file implies a non-null fileSystem.
    fileSystem->CloseFile(file);
}

void LocalizationManager::AddTagsFromText(char const* bytes, size_t size, char const* fileName, bool override)
{
    if (bytes == nullptr)
        return;
    // Left in place, the mark would become part of the first line's tag, and that tag would not be
    // found.
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        size -= 3;
    }
    // Held for the whole text, so no reader sees the table between two lines; AddTagToMap takes
    // the lock again for each line.
    CriticalSectionLock hold(criticalSection);
    BasicTextParser<char> parser(bytes, size);
    // Spaces at the start of a line belong to its tag.
    parser.SetNoSkip(true);
    std::string line;
    while (!parser.AtEnd()) {
        parser.NextLine(line);
        if (!line.empty())
            AddTagToMap(line.c_str(), fileName, override);
    }
}

// Splits at the first '=' and drops braces from the text: "tagA={Hi}=x" enters tag "tagA" with the
// text "Hi=x". Empty lines and those starting with '#' are passed over silently, while a line
// without '=' is logged.
void LocalizationManager::AddTagToMap(char const* line, char const* fileName, bool override)
{
    if (line == nullptr || line[0] == '\0' || line[0] == '#')
        return;
    if (fileName == nullptr)
        fileName = "";
    CriticalSectionLock hold(criticalSection);
    char const* equals = std::strchr(line, '=');
    if (equals == nullptr) {
        Log(LOG_ERROR, "LocalizationManager::Load encountered a line (%s) '=' sign in file %s.", line, fileName);
        return;
    }
    // The tag is taken exactly as written, so spaces before the '=' are part of it.
    std::string_view const tag(line, static_cast<size_t>(equals - line));
    TagMap& map = override ? m_overrideTagMap : m_tagMap;
    // The first entry wins, and only the chosen table is searched: the same tag in the other table
    // is an override, not a duplicate.
    if (map.find(tag) != map.end()) {
        Log(LOG_WARNING, "LocalizationManager::Load encountered a duplicate tag: (%s) in file %s.",
            std::string(tag).c_str(), fileName);
        return;
    }
    std::string text;
    for (char const* c = equals + 1; *c != '\0'; ++c) {
        // Done on the UTF-8 bytes before conversion. Both braces are ASCII, so removing them
        // cannot break a longer character.
        if (*c != '{' && *c != '}')
            text.push_back(*c);
    }
    std::wstring wide;
    if (UTF8ToWideStrict(text, wide)) {
        CutToUTF16Units(wide, kMaxTextUnits);
    } else {
        Log(LOG_ERROR, "LocalizationManager::AddTagToMap(): MultiByteToWideChar() failed with error code: %d", EILSEQ);
        // The tag is still entered, with empty text. It therefore counts as found and shows
        // nothing instead of the missing-tag message.
        wide.clear();
    }
    map.emplace(tag, std::move(wide));
}

std::wstring const* LocalizationManager::FindText(char const* tag) const
{
    // The tag must not be null, so callers test it first. They also hold the lock, because the
    // returned pointer leads into a table and lasts only until that table is cleared.
    std::string_view const key(tag);
    // Without mod texts this spares a second hash of the tag on each lookup.
    if (!m_overrideTagMap.empty()) {
        auto const overridden = m_overrideTagMap.find(key);
        if (overridden != m_overrideTagMap.end())
            return &overridden->second;
    }
    auto const found = m_tagMap.find(key);
    return found != m_tagMap.end() ? &found->second : nullptr;
}

void LocalizationManager::GetTextInto(char const* tag, std::wstring& out) const
{
    out.clear();
    if (tag == nullptr)
        return;
    if (std::wstring const* text = FindText(tag)) {
        out = *text;
        return;
    }
    // For "tagX" the result is "Tag not found: tagX", or just "tagX" with tag errors off.
    std::string missing = m_showTagErrors ? "Tag not found: " : "";
    missing += tag;
    UTF8ToWide(missing, out);
    CutToUTF16Units(out, kMaxMissingTagUnits);
}

std::wstring LocalizationManager::GetText(char const* tag) const
{
    CriticalSectionLock hold(criticalSection);
    // Filled under the lock and returned by value, so the text stays valid when the tables are
    // reloaded.
    std::wstring text;
    GetTextInto(tag, text);
    return text;
}

bool LocalizationManager::TagFoundInMap(char const* tag) const
{
    if (tag == nullptr)
        return false;
    CriticalSectionLock hold(criticalSection);
    return FindText(tag) != nullptr;
}

void LocalizationManager::ShowTagErrors(bool show)
{
    CriticalSectionLock hold(criticalSection);
    m_showTagErrors = show;
}

// Languages

LocalizationManager::LanguageRecord const* LocalizationManager::CurrentRecord() const
{
    // Null while the list is empty, as before the first Load. The pointer leads into a vector, so
    // callers keep the lock while they use it.
    return m_currentLanguage < m_languages.size() ? &m_languages[m_currentLanguage] : nullptr;
}

uint32_t LocalizationManager::GetNumLanguages() const
{
    CriticalSectionLock hold(criticalSection);
    return static_cast<uint32_t>(m_languages.size());
}

bool LocalizationManager::IsLanguageSupported(Language language) const
{
    return language < GetNumLanguages();
}

bool LocalizationManager::IsLanguageAvailable(char const* name, Language& index) const
{
    CriticalSectionLock hold(criticalSection);
    index = 0;
    if (name == nullptr)
        return false;
    for (size_t i = 0; i < m_languages.size(); ++i) {
        // An exact comparison that respects case; of equal names the lowest index is found.
        if (m_languages[i].name == name) {
            index = static_cast<Language>(i);
            return true;
        }
    }
    return false;
}

Language LocalizationManager::GetSupportedLanguageNumber(char const* name) const
{
    Language index = 0;
    // The result is dropped on purpose: an unknown or null name gives 0, the same as the first
    // language. Callers that must tell them apart use IsLanguageAvailable.
    IsLanguageAvailable(name, index);
    return index;
}

Language LocalizationManager::GetCurrentLanguage() const
{
    CriticalSectionLock hold(criticalSection);
    return m_currentLanguage;
}

std::string LocalizationManager::GetLanguageString(Language language) const
{
    CriticalSectionLock hold(criticalSection);
    return language < m_languages.size() ? m_languages[language].name : std::string();
}

std::string LocalizationManager::GetLanguageString(std::wstring const& displayedName)
{
    CriticalSectionLock hold(criticalSection);
    for (LanguageRecord const& record : m_languages) {
        // Localize returns a pointer into a text that the next build overwrites, so it is compared
        // at once and not kept.
        if (displayedName == Localize("SimpleStringFormat", record.nameTag.c_str()))
            return record.name;
    }
    return m_languages.empty() ? std::string() : m_languages.front().name;
}

std::string LocalizationManager::GetLanguageTag(Language language) const
{
    CriticalSectionLock hold(criticalSection);
    // Also empty for a pack's language, since InitializeCommunityLanguage sets no nameTag.
    return language < m_languages.size() ? m_languages[language].nameTag : std::string();
}

std::string LocalizationManager::GetLanguageName(Language language) const
{
    return GetLanguageString(language);
}

std::string LocalizationManager::GetPortableLanguageName(Language language) const
{
    CriticalSectionLock hold(criticalSection);
    // Packs set no portableName either, so an empty result does not prove that the index is out of
    // range.
    return language < m_languages.size() ? m_languages[language].portableName : std::string();
}

bool LocalizationManager::IsEnglish() const
{
    CriticalSectionLock hold(criticalSection);
    // Tests the name stored by Load, not the record at the current index.
    return m_languageName == "English";
}

std::string LocalizationManager::GetSpecialFontFile() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    return record ? record->specialFontFile : std::string();
}

std::string LocalizationManager::GetSpecialFontFolder() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    return record ? record->specialFontFolder : std::string();
}

std::wstring LocalizationManager::GetSentenceSeperators() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    // The same marks as a record's default, so callers get usable separators before any language
    // is loaded.
    return record ? record->sentenceSeparators : std::wstring(L".?!");
}

bool LocalizationManager::GetWordMode() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    return record ? record->wordMode : true;
}

TextLocale const& LocalizationManager::GetLocale() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    // A reference into m_languages or to m_defaultLocale, not a copy. It holds only until the
    // language list changes, so a caller that needs it longer must keep the lock.
    return record ? record->locale : m_defaultLocale;
}

bool LocalizationManager::HasDialogForLanguage() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    return record ? record->hasDialog : false;
}

std::string LocalizationManager::GetCommunityLocalizationFile() const
{
    CriticalSectionLock hold(criticalSection);
    LanguageRecord const* record = CurrentRecord();
    // Empty for the built-in language; LoadTags uses the same test to choose between archive and
    // pack.
    return record ? record->packFile : std::string();
}

bool LocalizationManager::LanguageFailedToLoad()
{
    CriticalSectionLock hold(criticalSection);
    // Read and reset in one step, so one failure is reported once.
    return std::exchange(m_languageFailed, false);
}

std::wstring LocalizationManager::GetFlagTextureName(int language)
{
    // The numbers are fixed here and not checked against m_languages. Those without a case, such
    // as 5 to 7, give a single space rather than an empty string.
    switch (language) {
    case 0:
        return L"UI/MainMenu/Multiplayer/Multiplayer_IconFlagUSA.tex";
    case 1:
        return L"XPack/Menu/Lobby/FlagFrance01.tex";
    case 2:
        return L"XPack/Menu/Lobby/FlagSpain01.tex";
    case 3:
        return L"XPack/Menu/Lobby/FlagItaly01.tex";
    case 4:
        return L"XPack/Menu/Lobby/FlagGermany01.tex";
    case 8:
        return L"XPack/Menu/Lobby/FlagRussia01.tex";
    case 9:
        return L"XPack/Menu/Lobby/FlagCzech01.tex";
    case 10:
        return L"XPack/Menu/Lobby/FlagPoland01.tex";
    default:
        return L" ";
    }
}

// Conversions

std::string LocalizationManager::ToChar(std::wstring const& text)
{
    CriticalSectionLock hold(criticalSection);
    std::string narrow;
    WideToUTF8(text, narrow);
    return narrow;
}

void LocalizationManager::ToChar(std::wstring const& text, char* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
        return;
    std::string const narrow = ToChar(text);
    // One byte is kept for the terminator. For "né" (6E C3 A9) and size 3 the length starts at 2;
    // byte 2 is A9, a continuation byte, so the loop steps back to 1, where C3 starts a character,
    // and the buffer gets "n".
    size_t length = std::min(narrow.size(), size - 1);
    // A character that does not fit goes whole.
    while (length > 0 && length < narrow.size() && (static_cast<uint8_t>(narrow[length]) & 0xC0) == 0x80)
        --length;
    std::memcpy(buffer, narrow.data(), length);
    buffer[length] = '\0';
}

std::wstring LocalizationManager::ToWChar(std::string const& text)
{
    CriticalSectionLock hold(criticalSection);
    std::wstring wide;
    UTF8ToWide(text, wide);
    return wide;
}

void LocalizationManager::ToWChar(char const* text, wchar_t* buffer, size_t count)
{
    if (buffer == nullptr || count == 0)
        return;
    // A null text is taken as empty, so the buffer is still terminated.
    std::wstring const wide = ToWChar(std::string(text ? text : ""));
    size_t const length = std::min(wide.size(), count - 1);
    std::wmemcpy(buffer, wide.data(), length);
    buffer[length] = L'\0';
}

bool LocalizationManager::GetFormattedTime(wchar_t* buffer, size_t count) const
{
    if (buffer == nullptr || count == 0)
        return false;
    // Keeps the language list from changing while the reference from GetLocale is in use.
    CriticalSectionLock hold(criticalSection);
    std::string narrow;
    if (!GetLocale().FormatTimeOfDay(GetUnixTime(), narrow))
        return false;
    std::wstring const wide = ToWChar(narrow);
    // Equality fails too, since the terminator needs a place: "12:30" fits a count of 6 but not 5.
    // The time is not cut short, and on failure the buffer is left untouched.
    if (wide.size() >= count)
        return false;
    std::wmemcpy(buffer, wide.data(), wide.size());
    buffer[wide.size()] = L'\0';
    return true;
}

} // namespace GAME
