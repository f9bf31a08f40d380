#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace GAME {

template <typename CharT> class BasicTextParser;

// Cuts a text held in memory into tokens for the engine's text formats
// (configuration files, text records, skins, mesh and animation text). Skips
// white space, "//" and block comments, counts lines, returns a quoted string
// as one token and obeys "#ifdef", "#ifndef", "#else" and "#endif" against
// the defined names. The text is not owned and never read past its size: an
// input that ends inside a comment, a quote or a group ends the scan. One
// thread at a time.
template <> class BasicTextParser<char>
{
public:
    BasicTextParser(char const* text, size_t size);

    // The next token, or an empty string at the end of the text. The flag
    // has no effect.
    void NextToken(std::string& out, bool flag = false);
    // The next token where a group from `open` to the next `close` counts as
    // one (any token is a group when `open` is 0). With `stripDelimiters` the
    // group loses its opening and closing characters.
    void GetToken(std::string& out, char open, char close, bool stripDelimiters);
    // The rest of the current line, without comments and carriage returns.
    void NextLine(std::string& out);
    // The next line that holds '=', cut at the first one; other lines are
    // passed. False once the text ends. The views stay valid until the next
    // call.
    bool NextKeyValue(std::string_view& key, std::string_view& value);

    void AddDefine(std::string const& name) { m_defines.push_back(name); }
    // Quoted tokens come without their quote characters.
    void SetStripQuotes(bool strip) { m_stripQuotes = strip; }
    // White space and comments are no longer skipped around tokens.
    void SetNoSkip(bool noSkip) { m_noSkip = noSkip; }

    size_t GetPosition() const { return m_position; }
    size_t GetSize() const { return m_size; }
    bool AtEnd() const { return m_position >= m_size; }
    int GetLine() const { return m_line; }
    // The line on which the last token ended.
    int GetLastTokenLine() const { return m_lastTokenLine; }
    unsigned GetTokenCount() const { return m_tokenCount; }

    // A one-byte token: a printable ASCII punctuation byte other than '-',
    // '.' and '_'.
    static bool IsPunctuation(char c);
    // A byte that ends a word: white space or punctuation. Bytes of 0x80 and
    // above are never separators, so they belong to words.
    static bool IsSeparator(char c);

    void SkipSpaceAndComments();

private:
    enum class SkipResult
    {
        Ended,
        Else,
    };
    enum class TokenKind
    {
        Plain,
        Group,
    };

    void ReadToken(std::string& out, TokenKind kind, char open, char close, bool stripDelimiters);
    bool HandleDirective();
    SkipResult SkipConditional();
    bool MatchAndPass(char const* directive);
    bool IsDefined(std::string const& name) const;
    // Passes a block comment that starts at the position; true when it held a
    // newline.
    bool PassBlockComment();
    void PassByte();
    bool At(char const* pair) const;

    std::vector<std::string> m_defines;
    unsigned m_tokenCount = 0;
    bool m_stripQuotes = false;
    bool m_noSkip = false;
    char const* m_text;
    size_t m_size;
    size_t m_position = 0;
    int m_line = 1;
    int m_lastTokenLine = 1;
    int m_openBlocks = 0;
    bool m_readingDirectiveName = false;
    std::string m_keyValueLine;
};

} // namespace GAME
