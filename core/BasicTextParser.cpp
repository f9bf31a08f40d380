/*
 * Scans a text with a single position that only moves forward. NextToken and GetToken share
 * ReadToken, while NextLine and NextKeyValue gather whole lines; both ways skip comments and pass
 * each '#' they meet to HandleDirective. A branch not taken is passed by SkipConditional, and the
 * count of open blocks tells whether a later "#endif" has a partner. Line numbers stay right
 * because newlines are passed through PassByte.
 */
#include "core/BasicTextParser.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {

// Classification as the "C" locale has it, whatever the process locale is.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsAsciiPunct(unsigned char u)
{
    return (u >= 0x21 && u <= 0x2f) || (u >= 0x3a && u <= 0x40) || (u >= 0x5b && u <= 0x60) || (u >= 0x7b && u <= 0x7e);
}

} // namespace

// A null text counts as empty whatever size is given, so later reads stop at the size test.
BasicTextParser<char>::BasicTextParser(char const* text, size_t size) : m_text(text), m_size(text ? size : 0) {}

bool BasicTextParser<char>::IsPunctuation(char c)
{
    // The three exceptions keep numbers and names whole: "-0.5" is one token, while "a=b" is
    // three.
    return IsAsciiPunct(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_';
}

bool BasicTextParser<char>::IsSeparator(char c)
{
    return IsSpace(c) || IsPunctuation(c);
}

void BasicTextParser<char>::PassByte()
{
    // The caller must have checked that the position is before the end.
    if (m_text[m_position] == '\n')
        ++m_line;
    ++m_position;
}

bool BasicTextParser<char>::At(char const* pair) const
{
    return m_position + 1 < m_size && m_text[m_position] == pair[0] && m_text[m_position + 1] == pair[1];
}

bool BasicTextParser<char>::PassBlockComment()
{
    // The comment closes only after its opening four bytes, so the shortest is
    // four bytes long; every newline passed is counted, those four included.
    bool newline = false;
    size_t const opened = std::min(m_position + 4, m_size);
    while (m_position < opened) {
        newline |= m_text[m_position] == '\n';
        PassByte();
    }
    while (m_position < m_size && !(m_text[m_position - 2] == '*' && m_text[m_position - 1] == '/')) {
        newline |= m_text[m_position] == '\n';
        PassByte();
    }
    return newline;
}

void BasicTextParser<char>::SkipSpaceAndComments()
{
    for (;;) {
        while (m_position < m_size && IsSpace(m_text[m_position]))
            PassByte();
        if (At("//")) {
            // The newline stays for the white-space pass, which counts it.
            while (m_position < m_size && m_text[m_position] != '\n')
                ++m_position;
        } else if (At("/*")) {
            PassBlockComment();
        } else {
            return;
        }
    }
}

void BasicTextParser<char>::NextToken(std::string& out, bool)
{
    ReadToken(out, TokenKind::Plain, 0, 0, false);
}

void BasicTextParser<char>::GetToken(std::string& out, char open, char close, bool stripDelimiters)
{
    ReadToken(out, TokenKind::Group, open, close, stripDelimiters);
}

void BasicTextParser<char>::ReadToken(std::string& out, TokenKind kind, char open, char close, bool stripDelimiters)
{
    // A handled directive starts the read again; a loop rather than a
    // recursion, so a run of directives cannot exhaust the stack.
    for (;;) {
        // Counts passes rather than tokens returned. With A defined, reading "x" from "#ifdef A x"
        // adds three: the directive, its name and "x". A read at the end of the text adds one too.
        ++m_tokenCount;
        out.clear();
        if (!m_noSkip)
            SkipSpaceAndComments();
        if (m_position >= m_size)
            return;
        // A '#' that starts no known directive, or is the last byte, falls through and becomes a
        // punctuation token.
        if (m_text[m_position] == '#' && m_position + 1 < m_size && !m_readingDirectiveName && HandleDirective())
            continue;
        break;
    }

    size_t const start = m_position;
    char const first = m_text[start];
    // Groups do not nest: with braces, "{a{b}c}" gives "{a{b}". When the first byte is not `open`,
    // the read falls to the punctuation and word cases, where a '"' is a token by itself.
    if (kind == TokenKind::Group && (open == 0 || first == open)) {
        PassByte();
        while (m_position < m_size && m_text[m_position] != close)
            PassByte();
        if (m_position < m_size)
            PassByte();
        size_t begin = start;
        size_t end = m_position;
        if (stripDelimiters) {
            // The length test stops a lone byte from being dropped as both opener and closer,
            // which would put `end` before `begin`. A group cut off by the end of the text loses
            // only its opener.
            bool const dropLast = end - start >= 2 && m_text[end - 1] == close;
            if (first == open)
                ++begin;
            if (dropLast)
                --end;
        }
        out.assign(m_text + begin, end - begin);
        // Each end is tested separately, so a quote on one side only is removed as well.
        if (m_stripQuotes && !out.empty() && out.front() == '"')
            out.erase(0, 1);
        if (m_stripQuotes && !out.empty() && out.back() == '"')
            out.pop_back();
    } else if (kind == TokenKind::Plain && first == '"') {
        PassByte();
        while (m_position < m_size && m_text[m_position] != '"')
            PassByte();
        bool const closed = m_position < m_size;
        if (closed)
            PassByte();
        // The closing quote is left out only if there was one: both "ab" in quotes and an unclosed
        // "ab give two characters.
        if (m_stripQuotes)
            out.assign(m_text + start + 1, m_position - (closed ? 1 : 0) - (start + 1));
        else
            out.assign(m_text + start, m_position - start);
    } else if (IsPunctuation(first)) {
        PassByte();
        out.assign(1, first);
    } else {
        while (m_position < m_size && !IsSeparator(m_text[m_position]))
            PassByte();
        // Only reachable with the no-skip mark: a white-space byte is then a
        // token of its own, so every read moves on.
        if (m_position == start)
            PassByte();
        out.assign(m_text + start, m_position - start);
    }

    // Taken before the trailing skip, which may move the current line further on. That skip makes
    // AtEnd true right after the last token when only white space and comments follow.
    m_lastTokenLine = m_line;
    if (!m_noSkip)
        SkipSpaceAndComments();
}

bool BasicTextParser<char>::NextKeyValue(std::string_view& key, std::string_view& value)
{
    while (!AtEnd()) {
        NextLine(m_keyValueLine);
        size_t const equals = m_keyValueLine.find('=');
        if (equals == std::string::npos)
            continue;
        // The views point into the member string, which the next call overwrites. Only the first
        // '=' cuts, and spaces beside it stay: "a = b=c" gives "a " and " b=c".
        std::string_view const line(m_keyValueLine);
        key = line.substr(0, equals);
        value = line.substr(equals + 1);
        return true;
    }
    return false;
}

void BasicTextParser<char>::NextLine(std::string& out)
{
    out.clear();
    // Also passes blank lines and indentation, so without the no-skip mark a line starts at its
    // first visible byte.
    if (!m_noSkip)
        SkipSpaceAndComments();
    while (m_position < m_size) {
        char const c = m_text[m_position];
        if (c == '#' && HandleDirective()) {
            // The line after a directive is read afresh.
            out.clear();
            if (!m_noSkip)
                SkipSpaceAndComments();
            continue;
        }
        if (At("//")) {
            while (m_position < m_size && m_text[m_position] != '\n')
                ++m_position;
            continue;
        }
        if (At("/*")) {
            if (PassBlockComment())
                return;
            continue;
        }
        if (c == '\n') {
            PassByte();
            return;
        }
        ++m_position;
        if (c != '\r')
            out.push_back(c);
    }
}

bool BasicTextParser<char>::MatchAndPass(char const* directive)
{
    size_t const length = std::strlen(directive);
    if (m_size - m_position < length || std::memcmp(m_text + m_position, directive, length) != 0)
        return false;
    // Directive words hold no newline, so the position can jump without PassByte. Only the prefix
    // is compared; what follows the word is not looked at.
    m_position += length;
    return true;
}

bool BasicTextParser<char>::IsDefined(std::string const& name) const
{
    return std::find(m_defines.begin(), m_defines.end(), name) != m_defines.end();
}

bool BasicTextParser<char>::HandleDirective()
{
    bool const isIfdef = MatchAndPass("#ifdef");
    if (isIfdef || MatchAndPass("#ifndef")) {
        // The name is a plain token: a '#' there is not another directive.
        std::string name;
        m_readingDirectiveName = true;
        NextToken(name);
        m_readingDirectiveName = false;
        // One test serves both forms: "#ifdef" enters when the name is defined, "#ifndef" when it
        // is not. Otherwise the block counts as open only if the skip stopped at "#else", since a
        // skip that ended has already passed the "#endif".
        if (IsDefined(name) == isIfdef)
            ++m_openBlocks;
        else if (SkipConditional() == SkipResult::Else)
            ++m_openBlocks;
        return true;
    }
    if (MatchAndPass("#endif")) {
        // An unbalanced "#endif" ends the parse.
        if (m_openBlocks > 0)
            --m_openBlocks;
        else
            m_position = m_size;
        return true;
    }
    if (MatchAndPass("#else")) {
        // The taken branch's block stays counted as open; data files rely on
        // how a later "#endif" is then read.
        if (SkipConditional() == SkipResult::Else)
            m_position = m_size;
        return true;
    }
    return false;
}

BasicTextParser<char>::SkipResult BasicTextParser<char>::SkipConditional()
{
    // Counts conditionals opened inside the skipped part. With one open, an inner "#else" is
    // passed as plain text and an inner "#endif" only lowers the count, so just the outer pair can
    // stop the skip.
    int nesting = 0;
    while (m_position < m_size) {
        // Comments and quotes are not recognised here, so a directive word inside them counts too.
        if (m_text[m_position] != '#') {
            PassByte();
            continue;
        }
        if (MatchAndPass("#ifdef") || MatchAndPass("#ifndef")) {
            ++nesting;
            continue;
        }
        if (MatchAndPass("#endif")) {
            if (nesting == 0)
                return SkipResult::Ended;
            --nesting;
            continue;
        }
        if (nesting == 0 && MatchAndPass("#else"))
            return SkipResult::Else;
        ++m_position;
    }
    // The text ended without an "#endif", and the position is at the end, so the caller's next
    // read finds nothing.
    return SkipResult::Ended;
}

} // namespace GAME
