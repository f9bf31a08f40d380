#pragma once

#include "core/CriticalSection.h"
#include "platform/TextLocale.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace GAME {

class InternalParam;
class ZipArchive;
struct LocalizationParamBanks;

// Index into the localisation manager's list of languages; 0 is the built-in
// English.
using Language = uint32_t;

// One argument of LocalizationManager::Localize, kept with its kind, so that
// each parameter token takes exactly one argument and a token given an
// argument of the wrong kind shows empty text: a tag (the text of "%s",
// "%S", "%a" and "%A"), a wide text ("%t"), an integer ("%d") or a number
// ("%g", "%f"). A null pointer serves as an empty tag or text. Pointers are
// not copied: the argument lives as long as the call's full expression.
class LocalizeArg
{
public:
    enum Kind
    {
        KIND_MISSING,
        KIND_NULL,
        KIND_TAG,
        KIND_TEXT,
        KIND_INT,
        KIND_DOUBLE,
    };

    LocalizeArg() = default;
    LocalizeArg(std::nullptr_t) : m_kind(KIND_NULL) {}
    LocalizeArg(char const* tag) : m_kind(tag ? KIND_TAG : KIND_NULL), m_tag(tag) {}
    LocalizeArg(std::string const& tag) : m_kind(KIND_TAG), m_tag(tag.c_str()) {}
    LocalizeArg(wchar_t const* text) : m_kind(text ? KIND_TEXT : KIND_NULL), m_text(text) {}
    LocalizeArg(std::wstring const& text) : m_kind(KIND_TEXT), m_text(text.c_str()) {}
    template <class T>
    requires(std::is_integral_v<T> || std::is_enum_v<T>) LocalizeArg(T value)
        : m_kind(KIND_INT), m_int(static_cast<int>(value))
    {}
    template <class T>
    requires std::is_floating_point_v<T> LocalizeArg(T value)
        : m_kind(KIND_DOUBLE), m_double(static_cast<double>(value))
    {}

    Kind GetKind() const { return m_kind; }
    char const* GetTag() const { return m_kind == KIND_TAG ? m_tag : nullptr; }
    wchar_t const* GetText() const { return m_kind == KIND_TEXT ? m_text : nullptr; }
    int GetInt() const { return m_int; }
    double GetDouble() const { return m_double; }

private:
    Kind m_kind = KIND_MISSING;
    union {
        char const* m_tag = nullptr;
        wchar_t const* m_text;
        int m_int;
        double m_double;
    };
};

// The arguments of one Localize call, in the order given.
using LocalizeArgList = std::span<LocalizeArg const>;

// The one object that holds the texts of the current language: the tables
// from tag to wide text loaded from the language's tag files, the list of
// languages, the substitution of parameters into texts and the conversions
// between narrow and wide text.
//
// Narrow text is UTF-8 here: where the system speaks of the "ANSI code page"
// (ToChar, ToWChar, the text of a missing tag) it means UTF-8, and a tag file
// line that is not valid UTF-8 fails as a failed conversion does. Lengths
// that the tag files' format caps (8,192 wide characters of a text with its
// terminator, 511 of a missing tag's text) count UTF-16 units, so a text is
// cut where it is cut on the system's own platform.
//
// Any thread may call any member: one process-wide recursive lock,
// `criticalSection`, guards the tables, the parameter substitution and the
// conversions. Lock order: criticalSection before the locks of the file
// system's sources (tag files are read under it) and of the log. The pointer Localize, LocalizeList,
// LocalizeWithoutParams and BuildFinalString return points into a result text of the calling thread, valid until that
// thread's next build; copy it at once.
class LocalizationManager
{
public:
    // How many parameter tokens a text may hold, in all and of one kind;
    // tokens beyond them (and tokens of a higher index) stay as text.
    static constexpr uint32_t kMaxParams = 32;

    static CriticalSection criticalSection;

    // The process's instance, made on first use and destroyed at exit.
    static LocalizationManager& Instance();
    // Destroys the process's instance, so that the next Instance starts
    // afresh; only while no other thread uses it (tests, unloading).
    static void DestroyInstance();

    // A manager of its own, for tools and tests; the engine uses Instance.
    LocalizationManager();
    virtual ~LocalizationManager();
    // Languages own C run-time locales, which copies would free twice.
    LocalizationManager(LocalizationManager const&) = delete;
    LocalizationManager& operator=(LocalizationManager const&) = delete;

    // Keeps the name (as given), empties both tables, makes the language list
    // on first use (English, then the packs of kCommunityFolder), loads the
    // language's tags (from its pack for a pack's language) and fetches the words for
    // seconds. "English (US)" is read as "English"; an unknown name loads the
    // first language and sets the failed flag.
    virtual void Load(char const* languageName);
    // Reads the current language's tag files again, as the file system now
    // has them, into the override table (mods bring their own).
    virtual void LoadModStrings();
    // Enters one tag file line ("tag=text") into the main table, or with
    // `override` the override table; `fileName` is for the messages.
    virtual void AddTagToMap(char const* line, char const* fileName, bool override);
    // Enters every line of one tag file's bytes (a UTF-8 byte-order mark
    // skipped, lines read by the tokenizer's line reader, so "//" starts a
    // comment).
    void AddTagsFromText(char const* bytes, size_t size, char const* fileName, bool override);

    void ReloadLanguage(char const* languageName);
    void ClearTagMap();

    // Community language packs: ".zip" files dropped into this folder of the
    // working directory, each adding a language whose tag files it holds.
    static constexpr char const* kCommunityFolder = "localization";
    // The most an entry of a pack may hold, by use: a "language.def" is a
    // few lines; a tag file, a numbered text file or subtitles hold texts.
    // An entry claims its size, and packs are files users drop in.
    static constexpr uint32_t kMaxPackDefinitionBytes = 64 * 1024;
    static constexpr uint32_t kMaxPackTextBytes = 8 * 1024 * 1024;
    // Every read of a pack's entry: `entry` of `pack` (opened from
    // `packPath`) whole into `out` when it holds at most `limit` bytes.
    // False as ZipArchive::ReadEntry; an entry larger than the limit is
    // skipped with one log line.
    static bool ReadPackEntry(ZipArchive const& pack, std::string const& packPath, std::string const& entry,
                              uint32_t limit, std::string& out);
    // Drops every language after the built-in one and lists the packs of
    // `folder` again; the current language becomes the first when its index
    // is gone.
    void ReloadCommunityLanguages(std::string const& folder = kCommunityFolder);
    // Adds the language of every valid pack of `folder` ("*.zip", any case),
    // in name order.
    void InitializeCommunityLanguages(std::string const& folder);
    // Adds the pack's language when its "language.def" names one and was made
    // for this version of the game; true when added.
    bool InitializeCommunityLanguage(std::string const& packPath);
    // The pack's entry for a tag or text file `name`: the one under "drisk/"
    // or "yelt/" when that expansion is enabled and the pack has it (the
    // second expansion's wins), else `name`.
    static std::string ChooseCommunityEntry(ZipArchive const& pack, std::string const& name);
    // The POSIX locale of a pack's locale name: packs name locales as the
    // original platform did ("japanese", "jpn"); a name without an entry
    // (such as "ja_JP.UTF-8") is taken as it is.
    static std::string MapCommunityLocale(std::string const& name);

    // The text of the tag: the override table's, else the main table's; for
    // a missing tag "Tag not found: " and the tag (only the tag with tag
    // errors off); empty for null.
    std::wstring GetText(char const* tag) const;
    bool TagFoundInMap(char const* tag) const;
    void ShowTagErrors(bool show);

    // The text of the tag with its parameter tokens filled from `args`, in
    // index order: "%s1 %s0" shows the second argument first. A token with
    // no argument, or one of the wrong kind, shows nothing.
    template <class... Args> wchar_t const* Localize(char const* tag, Args const&... args)
    {
        LocalizeArg const list[sizeof...(Args) + 1] = {LocalizeArg(args)..., LocalizeArg()};
        return LocalizeList(tag, LocalizeArgList(list, sizeof...(Args)));
    }
    wchar_t const* LocalizeList(char const* tag, LocalizeArgList args);
    wchar_t const* LocalizeWithoutParams(char const* tag);
    template <class... Args> std::wstring LocalizeStripColorTags(char const* tag, Args const&... args)
    {
        std::wstring stripped;
        LocalizerFormatStrip(Localize(tag, args...), stripped);
        return stripped;
    }

    // Parameter substitution in parts, for callers that bring their own text
    // (the parameter lists are those of the last FindParamTypes).
    // Lists the parameter tokens of `text`; returns the highest index, -1
    // when there is none.
    int FindParamTypes(std::wstring const& text);
    // The parameter entered for `index` (string, text and seconds
    // parameters); null when there is none.
    InternalParam const* GetInternalParam(uint32_t index) const;
    // Puts the listed parameters' values into `text`; `flags` are
    // InternalParam::BuildFlags. Every listed token is filled, so `highest`
    // only bounds the argument indices.
    wchar_t const* BuildFinalString(int highest, std::wstring const& text, int flags);

    // Keeps the alternatives of one gender ("[ms]" for male, "[fs]" for
    // female): with `alternativesOnly` the text is a row of tagged
    // alternatives, otherwise only bracketed groups of them are chosen from.
    static std::wstring GenderizeText(bool male, std::wstring const& text, bool alternativesOnly);
    // Appends `text` without '{' and '}' and without the colour codes '^'
    // and the character after it.
    static void LocalizerFormatStrip(std::wstring const& text, std::wstring& out);

    // Languages.
    uint32_t GetNumLanguages() const;
    bool IsLanguageSupported(Language language) const;
    bool IsLanguageAvailable(char const* name, Language& index) const;
    Language GetSupportedLanguageNumber(char const* name) const;
    Language GetCurrentLanguage() const;
    std::string GetLanguageString(Language language) const;
    // So that a number (even 0) never reads as a null wide text.
    std::string GetLanguageString(Language language) { return std::as_const(*this).GetLanguageString(language); }
    // The name of the language whose displayed name is `displayedName`; the
    // first language's when none is.
    std::string GetLanguageString(std::wstring const& displayedName);
    std::string GetLanguageTag(Language language) const;
    std::string GetLanguageName(Language language) const;
    std::string GetPortableLanguageName(Language language) const;
    bool IsEnglish() const;
    std::string GetSpecialFontFile() const;
    std::string GetSpecialFontFolder() const;
    std::wstring GetSentenceSeperators() const;
    bool GetWordMode() const;
    // The current language's locale ("C" before the first Load).
    TextLocale const& GetLocale() const;
    bool HasDialogForLanguage() const;
    std::string GetCommunityLocalizationFile() const;
    // Whether the last Load asked for a language there is not; clears it.
    bool LanguageFailedToLoad();
    static std::wstring GetFlagTextureName(int language);

    // The words for seconds, fetched by Load.
    std::wstring const& GetSecondText() const { return m_second; }
    std::wstring const& GetSecondsText() const { return m_seconds; }

    // UTF-8 and wide text.
    static std::string ToChar(std::wstring const& text);
    // Fills `buffer` (`size` bytes) with whole characters and terminates it.
    static void ToChar(std::wstring const& text, char* buffer, size_t size);
    static std::wstring ToWChar(std::string const& text);
    // Fills `buffer` (`count` wide characters) and terminates it.
    static void ToWChar(char const* text, wchar_t* buffer, size_t count);
    // The local time in the current language's time format; false when it
    // cannot be formatted or does not fit.
    bool GetFormattedTime(wchar_t* buffer, size_t count) const;

private:
    struct LanguageRecord
    {
        std::string name;
        std::string code;
        std::string portableName;
        std::string nameTag;
        std::string specialFontFile;
        std::string specialFontFolder;
        std::string packFile;
        std::wstring sentenceSeparators = L".?!";
        bool wordMode = true;
        bool hasDialog = false;
        TextLocale locale;
    };
    // Tags are looked up as they are passed, without a copy; they are short,
    // so an inline FNV-1a beats the library's general hash.
    struct TagHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view tag) const
        {
            uint64_t hash = 14695981039346656037ull;
            for (char c : tag)
                hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
            return static_cast<size_t>(hash);
        }
    };
    using TagMap = std::unordered_map<std::string, std::wstring, TagHash, std::equal_to<>>;

    void InitializeBuiltinLanguages();
    void LoadTags(bool override);
    // The pack branch of LoadTags: the files the English tag archive lists,
    // as the pack translates them.
    void LoadCommunityTags(LanguageRecord const& record, bool override);
    void LoadTagFile(std::string const& path, bool override);
    // The tag's text, or null when neither table has it.
    std::wstring const* FindText(char const* tag) const;
    // The text of a tag, or the missing-tag text, into `out`.
    void GetTextInto(char const* tag, std::wstring& out) const;
    LanguageRecord const* CurrentRecord() const;
    // FindParamTypes and BuildFinalString with the lock held.
    int ListParams(std::wstring_view text);
    wchar_t const* Build(std::wstring_view text, int flags);
    // The text of a tag for a build, without a copy where the table has it;
    // a leading '$' is taken off and sets the capitalise flag.
    std::wstring_view BuildText(char const* tag, int& flags);
    // The text a tag argument gives: empty for a null or empty tag.
    std::wstring const& ArgumentText(char const* tag);
    // Gives the parameters of one index their argument; true when a choice
    // asks for order mode.
    bool SetParamArgument(InternalParam& param, int type, LocalizeArg const& arg);

    std::string m_languageName;
    Language m_currentLanguage = 0;
    TagMap m_tagMap;
    TagMap m_overrideTagMap;
    std::unique_ptr<LocalizationParamBanks> m_banks;
    bool m_showTagErrors = true;
    // The parameters of the last FindParamTypes in text order, and the
    // string, text and seconds parameters by index.
    InternalParam* m_params[kMaxParams] = {};
    InternalParam* m_paramsByIndex[kMaxParams] = {};
    uint32_t m_numParams = 0;
    std::vector<LanguageRecord> m_languages;
    std::wstring m_second;
    std::wstring m_seconds;
    bool m_languageFailed = false;
    // The text being filled by LocalizeList and the text of an argument's
    // tag, kept to reuse their storage.
    std::wstring m_workText;
    std::wstring m_argumentText;
    // The locale before there are languages.
    TextLocale m_defaultLocale;
};

} // namespace GAME
