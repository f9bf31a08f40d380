/*
 * Feeds short texts to a parser and compares its tokens, delimited groups, lines and key/value
 * pairs with expected results. ExactText holds the bytes and hands out a parser over them, and it
 * stays alive in each test for as long as that parser is used. Tokens() sets the options, reads to
 * the end and records each token with its line, which serves both the token table and the long
 * directive run. Reading loops carry a limit, so a parser that stops moving fails a test instead
 * of hanging it.
 */
#include "core/BasicTextParser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The text in a heap block of exactly its size, so that a read past the end
// is caught by the address sanitizer rather than finding a terminating zero.
class ExactText
{
public:
    // The size is passed along with the pointer because the block has no terminator to mark its
    // end.
    explicit ExactText(std::string const& text) : m_size(text.size()), m_bytes(new char[text.size()])
    {
        std::copy(text.begin(), text.end(), m_bytes.get());
    }
    BasicTextParser<char> Parser() const { return BasicTextParser<char>(m_bytes.get(), m_size); }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_bytes;
};

struct Token
{
    std::string text;
    int line;
    // Compares text and line together, so a right token on a wrong line fails.
    bool operator==(Token const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Token const& token)
{
    return out << '[' << token.text << "]@" << token.line;
}

std::vector<Token> Tokens(std::string const& text, bool stripQuotes = false,
                          std::vector<std::string> const& defines = {})
{
    ExactText const exact(text);
    BasicTextParser<char> parser = exact.Parser();
    parser.SetStripQuotes(stripQuotes);
    for (std::string const& name : defines)
        parser.AddDefine(name);
    std::vector<Token> tokens;
    std::string token;
    // At most 100 reads; a parser that stays in place leaves the loop here and fails the AtEnd
    // check below.
    for (int guard = 0; guard < 100 && !parser.AtEnd(); ++guard) {
        // An empty token is dropped only when it came with the end of the text. One in the middle
        // is kept and makes the comparison fail.
        parser.NextToken(token);
        // A directive at the end of the text leaves nothing to read.
        if (!token.empty() || !parser.AtEnd())
            tokens.push_back({token, parser.GetLastTokenLine()});
    }
    EXPECT_TRUE(parser.AtEnd()) << "the scan did not reach the end of: " << text;
    parser.NextToken(token);
    EXPECT_EQ(token, "") << "a read at the end gives an empty token";
    return tokens;
}

// The last two members have defaults, so a row names its options only when it needs them.
struct TokenCase
{
    char const* name;
    std::string text;
    std::vector<Token> tokens;
    bool stripQuotes = false;
    std::vector<std::string> defines = {};
};

TEST(BasicTextParser, TokenTable)
{
    TokenCase const cases[] = {
        {"punctuation splits words", "a=1", {{"a", 1}, {"=", 1}, {"1", 1}}},
        {"dash, dot and underscore belong to words", "my-file.name_x", {{"my-file.name_x", 1}}},
        {"high bytes belong to words", "caf\xc3\xa9=1", {{"caf\xc3\xa9", 1}, {"=", 1}, {"1", 1}}},
        {"lines are counted", "a\n\nb\r\nc", {{"a", 1}, {"b", 3}, {"c", 4}}},
        {"line comment", "x // note = 3\ny", {{"x", 1}, {"y", 2}}},
        {"line comment at the end without newline", "x // tail", {{"x", 1}}},
        {"block comment counts its lines", "x /* a\nb */ y", {{"x", 1}, {"y", 2}}},
        {"newline right after the opening is counted", "/*\n*/x", {{"x", 2}}},
        {"shortest block comment", "/**/x", {{"x", 1}}},
        {"a slash alone is a token", "a / b", {{"a", 1}, {"/", 1}, {"b", 1}}},
        {"block comment never closed", "a /* never closed\n", {{"a", 1}}},
        {"input ends right after the opening", "a /*", {{"a", 1}}},
        {"input ends after one slash and star", "a /*/", {{"a", 1}}},
        {"quoted token keeps its quotes", "k \"two words\" v", {{"k", 1}, {"\"two words\"", 1}, {"v", 1}}},
        {"quoted token stripped", "\"two words\"", {{"two words", 1}}, true},
        {"quote over a newline ends on its closing line", "\"a\nb\" c", {{"\"a\nb\"", 2}, {"c", 2}}},
        {"unterminated quote runs to the end", "a \"open", {{"a", 1}, {"\"open", 1}}},
        {"unterminated quote stripped", "\"open\n", {{"open\n", 2}}, true},
        {"ifdef of an undefined name is skipped", "#ifdef NAME\nhidden\n#endif\nshown", {{"shown", 4}}},
        {"ifdef of a defined name is read",
         "#ifdef NAME\nshown\n#else\nhidden\n#endif\nend",
         {{"shown", 2}, {"end", 6}},
         false,
         {"NAME"}},
        {"ifndef reads up to else", "#ifndef NAME\nread\n#else\nskipped\n#endif\nafter", {{"read", 2}, {"after", 6}}},
        {"else branch of an untaken ifdef", "#ifdef NAME\nno\n#else\nyes\n#endif", {{"yes", 4}}},
        {"nested blocks in a skipped branch are skipped whole",
         "#ifdef A\n#ifdef B\nx\n#else\ny\n#endif\nz\n#else\nw\n#endif\nend",
         {{"w", 9}, {"end", 11}}},
        {"other '#' in a skipped branch", "#ifdef A\n# note #pragma\n#endif\nv", {{"v", 4}}},
        {"stray endif ends the parse", "a\n#endif\nb", {{"a", 1}}},
        {"unclosed ifdef skips to the end", "a #ifdef X\nb", {{"a", 1}}},
        {"'#' that is no directive", "#define x", {{"#", 1}, {"define", 1}, {"x", 1}}},
        {"'#' as the last byte", "a #", {{"a", 1}, {"#", 1}}},
    };
    // The row's name goes with the failure, since all rows share this one check.
    for (TokenCase const& c : cases)
        EXPECT_EQ(Tokens(c.text, c.stripQuotes, c.defines), c.tokens) << c.name;
}

TEST(BasicTextParser, DelimitedGroups)
{
    struct GroupCase
    {
        std::string text;
        char open;
        char close;
        bool strip;
        bool stripQuotes;
        std::string expected;
    };
    // Equal opening and closing characters are allowed, as with the commas. A group without its
    // closing character runs to the end of the text, and "word, rest" shows that a missing opening
    // character is tolerated: reading goes up to the first closing one. For the quote row the
    // delimiters are removed by the quote option, although strip is false.
    GroupCase const cases[] = {
        {",some value,", ',', ',', true, false, "some value"},
        {", spaced; \"quoted\" ,", ',', ',', true, false, " spaced; \"quoted\" "},
        {",,", ',', ',', true, false, ""},
        {",unterminated", ',', ',', true, false, "unterminated"},
        {"(1 2 3) rest", '(', ')', true, false, "1 2 3"},
        {"(1 2 3) rest", '(', ')', false, false, "(1 2 3)"},
        {"\"a b\"", '"', '"', false, true, "a b"},
        {"word, rest", ',', ',', true, false, "word"},
    };
    for (GroupCase const& c : cases) {
        // A new text and parser for each row, so no position or option carries over.
        ExactText const exact(c.text);
        BasicTextParser<char> parser = exact.Parser();
        parser.SetStripQuotes(c.stripQuotes);
        std::string token;
        parser.GetToken(token, c.open, c.close, c.strip);
        EXPECT_EQ(token, c.expected) << c.text;
    }

    // A text record line: the name, then the value between the commas.
    ExactText const record("color.r,0.5 1,\nnext,2,\n");
    BasicTextParser<char> parser = record.Parser();
    std::string name;
    std::string value;
    parser.NextToken(name);
    // NextToken stopped in front of the comma, which is therefore still there to open this group.
    parser.GetToken(value, ',', ',', true);
    EXPECT_EQ(name, "color.r");
    EXPECT_EQ(value, "0.5 1");
    // The newline after the closing comma is passed over as white space before the next name.
    parser.NextToken(name);
    parser.GetToken(value, ',', ',', true);
    EXPECT_EQ(name, "next");
    EXPECT_EQ(value, "2");
    // The newline left after the last comma does not count as something to read.
    EXPECT_TRUE(parser.AtEnd());
}

TEST(BasicTextParser, Lines)
{
    ExactText const exact("  first line // note\nsecond\r\nthird /* a */ end\nfourth /* over\n two */ fifth\n"
                          "#ifdef X\nhidden\n#endif\nlast /* open");
    BasicTextParser<char> parser = exact.Parser();
    std::vector<std::string> lines;
    std::string line;
    for (int guard = 0; guard < 20 && !parser.AtEnd(); ++guard) {
        parser.NextLine(line);
        lines.push_back(line);
    }
    // Leading blanks go and trailing ones stay. A block comment within a line is cut out, leaving
    // both blanks around it in "third  end". One that runs over a newline ends the line, so
    // "fourth " and "fifth" come separately. The skipped #ifdef block adds no empty line.
    std::vector<std::string> const expected = {"first line ", "second", "third  end", "fourth ", "fifth", "last "};
    EXPECT_EQ(lines, expected);
    // Nine lines although only six came out: the newlines inside the comment and the skipped block
    // are counted too.
    EXPECT_EQ(parser.GetLine(), 9);
}

TEST(BasicTextParser, KeyValueLinesCutAtTheFirstEqualsAndPassOthers)
{
    // The last line has no newline and its value holds a second '='.
    ExactText const exact("plain line\nname=Valley // note\n\n=empty key\nsum=a=b");
    BasicTextParser<char> parser = exact.Parser();
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string_view key;
    std::string_view value;
    // The views are copied into strings at once, so the collected pairs do not depend on the
    // memory behind them when the next read begins.
    while (pairs.size() < 10 && parser.NextKeyValue(key, value))
        pairs.emplace_back(key, value);
    std::vector<std::pair<std::string, std::string>> const expected = {
        {"name", "Valley "}, {"", "empty key"}, {"sum", "a=b"}};
    // The line without '=' and the empty line yield no pair, while "=empty key" yields one with an
    // empty key. The comment is removed but the blank before it stays in the value.
    EXPECT_EQ(pairs, expected);
    EXPECT_FALSE(parser.NextKeyValue(key, value));
}

TEST(BasicTextParser, NoSkipAlwaysMovesOn)
{
    ExactText const exact("a b");
    BasicTextParser<char> parser = exact.Parser();
    // With skipping off, the blank comes back as a token of its own. If it were neither skipped
    // nor consumed, the loop would run into its limit of 10.
    parser.SetNoSkip(true);
    std::vector<std::string> tokens;
    std::string token;
    while (!parser.AtEnd() && tokens.size() < 10) {
        parser.NextToken(token);
        tokens.push_back(token);
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", " ", "b"}));
}

TEST(BasicTextParser, ARunOfDirectivesDoesNotExhaustTheStack)
{
    std::string text;
    // NAME-style skipping does not apply here: A is never defined, so each #ifndef is taken and
    // opens one more level. A parser that called itself for each directive would need 200000
    // nested calls.
    for (int i = 0; i < 200000; ++i)
        text += "#ifndef A\n";
    text += "value";
    std::vector<Token> const tokens = Tokens(text);
    // One token also shows that the whole run was consumed by a single read, since empty tokens on
    // the way would have been kept.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].text, "value");
}

} // namespace
} // namespace GAME
