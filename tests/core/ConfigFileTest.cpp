/*
 * Checks how ConfigFile turns lines of the form key = value into typed settings. The fixture
 * writes one file with well-formed, malformed, duplicate and conditional lines to a temporary
 * directory and loads it before each case. The typed getters return whether a value was read and
 * write it through a reference, so the cases check both. The last case loads more text on top,
 * then fills a second object from a BasicTextParser.
 */
#include "core/ConfigFile.h"

#include "core/BasicTextParser.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <map>
#include <string>

namespace GAME {
namespace {

// Binary mode keeps the mixed \r\n and \n endings as written on any platform. The temporary stream
// closes at the end of its statement, so the file is complete when the path is returned.
std::string WriteFile(::GAME::Test::TempDir const& dir, std::string const& name, std::string const& text)
{
    std::string const path = dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

class ConfigFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string const text = "// engine settings\r\n"
                                 "width = 1024\r\n"
                                 "size = 800 600\r\n"
                                 "fullscreen = TRUE\r\n"
                                 "vsync = true\r\n"
                                 "title = \"two words\" /* block */\r\n"
                                 "quality = very high extra ignored\r\n"
                                 "gamma = 1.25\r\n"
                                 "width = 640\r\n"
                                 "height 768\r\n"
                                 "depth =\r\n"
                                 "huge = 99999999999\r\n"
                                 "empty = \"\"\n"
                                 "#ifdef DEBUG\n"
                                 "skipped = 1\n"
                                 "#endif\n"
                                 "#ifndef DEBUG\n"
                                 "read = 1\n"
                                 "#endif\n";
        ASSERT_TRUE(m_config.Initialize(WriteFile(m_dir, "settings.txt", text).c_str()));
    }

    ::GAME::Test::TempDir m_dir;
    ConfigFile m_config;
};

TEST_F(ConfigFileTest, ValuesOfOneAndTwoTokens)
{
    int width = 0;
    EXPECT_TRUE(m_config.GetValueAsInt("width", width));
    EXPECT_EQ(width, 1024) << "the first of duplicate keys wins";

    int w = 0;
    int h = 0;
    EXPECT_TRUE(m_config.GetValueAsInt2("size", w, h));
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_STREQ(m_config.GetValue("size"), "800 600");
    EXPECT_FALSE(m_config.GetValueAsInt2("width", w, h)) << "one number is not a pair";
    // The failed pair read leaves the earlier 800 in place.
    EXPECT_EQ(w, 800);

    std::string text;
    EXPECT_TRUE(m_config.GetValueAsStr("title", text));
    EXPECT_EQ(text, "two words");
    // Key, equals sign, very and high are the four tokens that count.
    EXPECT_TRUE(m_config.GetValueAsStr("quality", text));
    EXPECT_EQ(text, "very high") << "tokens after the fourth are ignored";
    // An empty quoted string is a value, whereas the bare depth = line gives no entry.
    EXPECT_TRUE(m_config.GetValueAsStr("empty", text));
    EXPECT_EQ(text, "");

    float gamma = 0;
    EXPECT_TRUE(m_config.GetValueAsfloat("gamma", gamma));
    EXPECT_EQ(gamma, 1.25f);

    int huge = 0;
    // 99999999999 is beyond the int range; it is clamped to INT_MAX and the read still succeeds.
    EXPECT_TRUE(m_config.GetValueAsInt("huge", huge));
    EXPECT_EQ(huge, INT_MAX);
}

TEST_F(ConfigFileTest, OnlyExactTrueIsTrue)
{
    // Preset to true so that the false must come from the file: TRUE in capitals is found, hence
    // the true return, but reads as false.
    bool value = true;
    EXPECT_TRUE(m_config.GetValueAsBool("fullscreen", value));
    EXPECT_FALSE(value);
    EXPECT_TRUE(m_config.GetValueAsBool("vsync", value));
    EXPECT_TRUE(value);
}

TEST_F(ConfigFileTest, MalformedLinesDirectivesAndMissingKeys)
{
    // height lacks the equals sign and depth lacks a value. DEBUG is not defined for this parse,
    // so the #ifdef body is dropped and the #ifndef body read.
    EXPECT_EQ(m_config.GetValue("height"), nullptr);
    EXPECT_EQ(m_config.GetValue("depth"), nullptr);
    EXPECT_EQ(m_config.GetValue("skipped"), nullptr);
    EXPECT_STREQ(m_config.GetValue("read"), "1");

    int number = 7;
    int second = 8;
    bool flag = true;
    float real = 2.5f;
    std::string text = "kept";
    EXPECT_FALSE(m_config.GetValueAsInt("missing", number));
    EXPECT_FALSE(m_config.GetValueAsInt2("missing", number, second));
    EXPECT_FALSE(m_config.GetValueAsBool("missing", flag));
    EXPECT_FALSE(m_config.GetValueAsfloat("missing", real));
    EXPECT_FALSE(m_config.GetValueAsStr("missing", text));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(second, 8);
    EXPECT_TRUE(flag);
    EXPECT_EQ(real, 2.5f);
    EXPECT_EQ(text, "kept");

    std::map<std::string, std::string> pairs(m_config.Begin(), m_config.End());
    // These are width, size, fullscreen, vsync, title, quality, gamma, huge, empty and read; the
    // second width adds no entry.
    EXPECT_EQ(pairs.size(), 10u);
    EXPECT_EQ(pairs["width"], "1024");
}

TEST_F(ConfigFileTest, LaterFilesAddKeysAndAMissingFileChangesNothing)
{
    EXPECT_FALSE(m_config.Initialize(m_dir.File("absent.txt").c_str()));
    EXPECT_STREQ(m_config.GetValue("width"), "1024");

    // Loading merges: the width already held beats the new one, and extra is read though no
    // newline ends the file.
    EXPECT_TRUE(m_config.Initialize(WriteFile(m_dir, "more.txt", "width = 1\nextra = yes").c_str()));
    EXPECT_STREQ(m_config.GetValue("width"), "1024");
    EXPECT_STREQ(m_config.GetValue("extra"), "yes");

    std::string const text = "a = 1\nb = 2";
    BasicTextParser<char> parser(text.data(), text.size());
    ConfigFile fromParser;
    EXPECT_TRUE(fromParser.Initialize(parser));
    EXPECT_STREQ(fromParser.GetValue("b"), "2");
}

} // namespace
} // namespace GAME
