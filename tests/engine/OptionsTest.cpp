#include "engine/Options.h"
#include "platform/FileIO.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/FileContents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The file's bytes, empty when it cannot be read.
std::string ReadText(std::string const& path)
{
    // A missing file and an empty one give the same result here, so a test that must tell them
    // apart has to check for existence itself.
    return Test::ReadFileContents(path).value_or("");
}

// Returns void because ASSERT_TRUE needs a void function. A failed write ends only this helper and
// marks the test as failed; the calling test runs on.
void WriteText(std::string const& path, std::string const& text)
{
    ASSERT_TRUE(Test::WriteFileContents(path, text)) << path;
}

// Selects which getter a table row is checked with and how its value looks in a file.
enum Kind
{
    KIND_FLOAT,
    KIND_INT,
    // A pair of ints, written in the file as two numbers with a space between them.
    KIND_INT2,
    KIND_BOOL,
    // A quality word in lower case; one with a space, "very high", stands in quotes in the file.
    KIND_QUALITY,
    KIND_STRING,
};

// One option as the tests expect it. Adding an option means adding a row at the place where Save
// writes it, and then adjusting the line counts and positions that the save and print tests spell
// out.
struct Row
{
    // The exact spelling in the file, which differs in style between rows: "quickBuy" but
    // "questwidgetopen".
    char const* key;
    Kind kind;
    // Counted separately for each kind and cast to that kind's name enum, so a float and a bool
    // may both have index 5. It is unrelated to the row's position: the second row,
    // lockItemPickup, is bool 17.
    int index;
    int group;
    // Text that the float, int and bool checks parse. For strings the word "empty" stands for an
    // empty string, and pairs are shown with a comma, so neither is the text a saved file holds;
    // BuiltInText does that conversion.
    char const* builtIn;
};

// Every option in file order: key, kind, index within the kind, group and the
// value a new Options holds.
Row const kTable[] = {
    {"quickBuy", KIND_BOOL, 0, 0, "true"},
    {"lockItemPickup", KIND_BOOL, 17, 0, "true"},
    {"mapZoom", KIND_FLOAT, 5, 0, "0.5"},
    {"importedCharacters", KIND_BOOL, 18, 0, "false"},
    {"lockMapRotation", KIND_BOOL, 23, 0, "false"},
    {"cameraShake", KIND_BOOL, 8, 0, "true"},
    {"gore", KIND_BOOL, 24, 0, "true"},
    {"questwidgetopen", KIND_BOOL, 25, 0, "true"},
    {"corpsePersistence", KIND_FLOAT, 9, 0, "0.5"},
    {"blood", KIND_INT, 4, 0, "1"},
    {"reportStats", KIND_INT, 6, 0, "0"},
    {"targetLock", KIND_BOOL, 27, 0, "false"},
    {"inactiveUpdateRate", KIND_FLOAT, 10, 0, "0"},
    {"cloudSaving", KIND_BOOL, 29, 0, "true"},
    {"gamepadSupport", KIND_BOOL, 32, 0, "true"},
    {"breakingMoveTo", KIND_BOOL, 33, 0, "true"},
    {"classicCasting", KIND_BOOL, 34, 0, "false"},
    {"gamepadTargetLock", KIND_BOOL, 38, 0, "true"},
    {"autoLootRelics", KIND_BOOL, 39, 0, "false"},
    {"showMonsterLevelOnRollover", KIND_BOOL, 5, 1, "true"},
    {"displayDamage", KIND_BOOL, 2, 1, "true"},
    {"critMultipliers", KIND_BOOL, 3, 1, "false"},
    {"targetOutline", KIND_BOOL, 22, 1, "true"},
    {"monsterBars", KIND_BOOL, 42, 1, "true"},
    {"playerBars", KIND_BOOL, 40, 1, "true"},
    {"playerLocalBar", KIND_BOOL, 46, 1, "false"},
    {"petBars", KIND_BOOL, 47, 1, "false"},
    {"playerHealth", KIND_BOOL, 41, 1, "true"},
    {"monsterHealth", KIND_BOOL, 43, 1, "true"},
    {"monsterIcons", KIND_BOOL, 44, 1, "true"},
    {"monsterBarsUndamaged", KIND_BOOL, 45, 1, "false"},
    {"tutorialTips", KIND_BOOL, 26, 1, "true"},
    {"errorMessages", KIND_BOOL, 37, 1, "true"},
    {"autoItemTooltips", KIND_BOOL, 1, 1, "true"},
    {"extraRollovers", KIND_BOOL, 4, 1, "true"},
    {"sortConfirmBypass", KIND_BOOL, 48, 1, "false"},
    {"textureQuality", KIND_QUALITY, 0, 4, "medium"},
    {"shadowQuality", KIND_QUALITY, 1, 4, "medium"},
    {"shadows", KIND_BOOL, 16, 4, "true"},
    {"weatherQuality", KIND_QUALITY, 4, 4, "medium"},
    {"weatherEnabled", KIND_BOOL, 21, 4, "true"},
    {"depthOfField", KIND_BOOL, 19, 4, "true"},
    {"softParticles", KIND_BOOL, 20, 4, "true"},
    {"reflectionQuality", KIND_QUALITY, 3, 4, "medium"},
    {"detailLevel", KIND_QUALITY, 2, 4, "medium"},
    {"resolution", KIND_INT2, 0, 4, "0, 0"},
    {"refreshRate", KIND_INT2, 2, 4, "0, 0"},
    {"windowPosition", KIND_INT2, 1, 4, "0, 0"},
    {"antiAliasing", KIND_INT, 1, 4, "1"},
    {"anisotropicFiltering", KIND_INT, 2, 4, "1"},
    {"screenMode", KIND_INT, 5, 4, "0"},
    {"syncToRefresh", KIND_BOOL, 6, 4, "true"},
    {"tripleBuffer", KIND_BOOL, 7, 4, "false"},
    {"detailObjects", KIND_BOOL, 9, 4, "true"},
    {"advancedEffects", KIND_BOOL, 10, 4, "true"},
    {"brightness", KIND_FLOAT, 6, 4, "0.5"},
    {"contrast", KIND_FLOAT, 7, 4, "0.5"},
    {"gamma", KIND_FLOAT, 8, 4, "0.5"},
    {"fxQuality", KIND_QUALITY, 5, 4, "medium"},
    {"lightingQuality", KIND_QUALITY, 6, 4, "medium"},
    {"uiScale", KIND_FLOAT, 11, 4, "0.5"},
    {"device", KIND_INT, 7, 4, "0"},
    {"colorblind", KIND_INT, 8, 4, "0"},
    {"alphatocoverage", KIND_BOOL, 31, 4, "true"},
    {"ambientocclusion", KIND_BOOL, 30, 4, "true"},
    {"deferredrendering", KIND_BOOL, 52, 4, "false"},
    {"fxaa", KIND_BOOL, 53, 4, "true"},
    {"masterVolume", KIND_FLOAT, 0, 5, "1"},
    {"musicVolume", KIND_FLOAT, 1, 5, "1"},
    {"effectsVolume", KIND_FLOAT, 2, 5, "1"},
    {"ambientVolume", KIND_FLOAT, 3, 5, "1"},
    {"dialogVolume", KIND_FLOAT, 4, 5, "1"},
    {"rockOn", KIND_BOOL, 13, 5, "false"},
    {"speakerType", KIND_INT, 9, 5, "1"},
    {"soundDevice", KIND_INT, 10, 5, "0"},
    {"errorSpeech", KIND_BOOL, 36, 5, "true"},
    {"captureDevice", KIND_INT, 11, 5, "0"},
    {"micLoopback", KIND_BOOL, 49, 5, "false"},
    {"voiceVolume", KIND_FLOAT, 12, 5, "1"},
    {"voicechatEnabled", KIND_BOOL, 50, 5, "false"},
    {"voicechatPushToTalk", KIND_BOOL, 51, 5, "false"},
    {"networkAdapter", KIND_STRING, 2, 6, "empty"},
    {"networkMTU", KIND_INT, 0, 6, "1400"},
    {"UPnPEnable", KIND_BOOL, 28, 6, "true"},
    {"language", KIND_STRING, 0, 7, "empty"},
    {"datapath", KIND_STRING, 1, 7, "empty"},
    {"developer", KIND_BOOL, 12, 7, "false"},
    {"forceSingleProcessorMode", KIND_BOOL, 11, 7, "false"},
    {"maxResourceThreads", KIND_INT, 3, 7, "1"},
    {"skipCompatibilityChecks", KIND_BOOL, 14, 7, "false"},
    {"useArchives", KIND_BOOL, 15, 7, "true"},
    {"setupComplete", KIND_BOOL, 35, 7, "false"},
};

// Splits at newlines. A newline at the end adds no empty last line, so "a\nb\n" gives 2 lines and
// the size equals the number of options in a saved file.
std::vector<std::string> Lines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The text a saved file holds for a row's built-in value.
std::string BuiltInText(Row const& row)
{
    std::string value = row.builtIn;
    switch (row.kind) {
    // The table's "0, 0" is the console style; the file has no comma.
    case KIND_INT2:
        return "0 0";
    case KIND_STRING:
        // The language is "English" rather than empty because the test that uses this calls
        // SetLanguageOptionsToSystemDefaults before it saves. The other strings are written as a
        // pair of quotes with nothing between them.
        return std::string(row.key) == "language" ? "\"English\"" : "\"\"";
    // Floats, ints, bools and quality words stand in the table just as they are saved.
    default:
        return value;
    }
}

// Shared base of the tests. GoogleTest builds a new fixture object for each test, so each test has
// its own TempDir and can reuse names such as "user.txt" or "saved.txt".
class OptionsTest : public testing::Test
{
protected:
    // Only builds the path; nothing is created, which lets tests ask for files that are meant to
    // be absent.
    std::string Path(char const* name) const { return dir.File(name); }

    // Loads `text` as a user file into fresh options.
    Options LoadText(std::string const& text)
    {
        // The same file is rewritten on each call, so a loop over many lines leaves just the last
        // text on disk.
        WriteText(Path("user.txt"), text);
        Options options;
        // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT. The
        // options come back even if the load failed. Ints that the text does not mention come back
        // as 1, not as their built-in values.
        EXPECT_TRUE(options.Load(Path("user.txt").c_str()));
        return options;
    }

    GAME::Test::TempDir dir;
};

// Goes through the getters on an object that has loaded nothing, so the values can come only from
// its construction.
TEST_F(OptionsTest, NewOptionsHoldTheBuiltInValues)
{
    Options const options;
    for (Row const& row : kTable) {
        SCOPED_TRACE(row.key);
        std::string const value = row.builtIn;
        switch (row.kind) {
        case KIND_FLOAT:
            EXPECT_FLOAT_EQ(options.GetFloat(Options::FloatName(row.index)), std::stof(value));
            break;
        case KIND_INT:
            EXPECT_EQ(options.GetInt(Options::IntName(row.index)), std::stoi(value));
            break;
        // For pairs, qualities and strings the expected value is fixed here and the table's text
        // is not parsed. A new built-in value for one of these kinds has to be changed here as
        // well as in the table.
        case KIND_INT2:
            EXPECT_EQ(options.GetInt2(Options::Int2Name(row.index)).x, 0);
            EXPECT_EQ(options.GetInt2(Options::Int2Name(row.index)).y, 0);
            break;
        case KIND_BOOL:
            EXPECT_EQ(options.GetBool(Options::BoolName(row.index)), value == "true");
            break;
        case KIND_QUALITY:
            EXPECT_EQ(options.GetQuality(Options::QualityName(row.index)), Options::QUALITY_MEDIUM);
            break;
        case KIND_STRING:
            EXPECT_EQ(options.GetString(Options::StringName(row.index)), "");
            break;
        }
    }
    // The device also has a getter of its own beside the int in the table, so it is checked
    // separately.
    EXPECT_EQ(options.GetDevice(), Options::DEVICE_DIRECT3D);
}

// Loads one line per option and reads it back through the row's index. Each value differs from
// what the option would hold if its key were ignored, so a key wired to a wrong index shows up.
TEST_F(OptionsTest, EachKeyReadsIntoItsIndex)
{
    for (Row const& row : kTable) {
        SCOPED_TRACE(row.key);
        std::string const key = row.key;
        switch (row.kind) {
        case KIND_FLOAT:
            // 0.125 is no option's built-in value, and it lies within 0 to 1, so the options held
            // to that range keep it.
            EXPECT_FLOAT_EQ(LoadText(key + " = 0.125\n").GetFloat(Options::FloatName(row.index)), 0.125f);
            break;
        case KIND_INT:
            // 777 lies between 68 and 1500, so networkMTU passes its clamp unchanged, and it is
            // not the 1 that a missing int reads as.
            EXPECT_EQ(LoadText(key + " = 777\n").GetInt(Options::IntName(row.index)), 777);
            break;
        case KIND_INT2: {
            // Large enough that resolution is not raised to its minimum of 1024 by 720.
            Options::Int2 const value = LoadText(key + " = 3000 2000\n").GetInt2(Options::Int2Name(row.index));
            EXPECT_EQ(value.x, 3000);
            EXPECT_EQ(value.y, 2000);
            break;
        }
        case KIND_BOOL: {
            bool const builtIn = std::string(row.builtIn) == "true";
            // The opposite of the built-in value; writing the same value would pass even if the
            // key were never read.
            std::string const flipped = builtIn ? "false" : "true";
            EXPECT_EQ(LoadText(key + " = " + flipped + "\n").GetBool(Options::BoolName(row.index)), !builtIn);
            break;
        }
        case KIND_QUALITY:
            EXPECT_EQ(LoadText(key + " = ultra\n").GetQuality(Options::QualityName(row.index)), Options::QUALITY_ULTRA);
            break;
        case KIND_STRING:
            // The quotes are dropped and the space inside them is kept.
            EXPECT_EQ(LoadText(key + " = \"two words\"\n").GetString(Options::StringName(row.index)), "two words");
            break;
        }
    }
}

// One file text and the values expected after loading it. The width and height are those of the
// resolution option.
struct ReadCase
{
    char const* line;
    int networkMtu;
    int width;
    int height;
};

// An int that the file lacks becomes 1, and a networkMTU of 1 becomes 1400, so the empty file and
// "networkMTU = 1" both end at 1400. Other values are held to 68 through 1500: 20 gives 68 and
// 9000 gives 1500. A resolution below 1024 by 720 is raised, so 800 600 gives 1024 720, but one
// that is missing or has just one number stays 0 0 and is not raised.
TEST_F(OptionsTest, IntsMissingFromTheFileBecomeOneAndTheClampsApply)
{
    ReadCase const cases[] = {
        {"", 1400, 0, 0},
        {"networkMTU = 1\n", 1400, 0, 0},
        {"networkMTU = 20\n", 68, 0, 0},
        {"networkMTU = 68\n", 68, 0, 0},
        {"networkMTU = 69\n", 69, 0, 0},
        {"networkMTU = 1499\n", 1499, 0, 0},
        {"networkMTU = 9000\n", 1500, 0, 0},
        {"resolution = 800 600\n", 1400, 1024, 720},
        {"resolution = 1024 721\n", 1400, 1024, 721},
        {"resolution = 1920 1080\n", 1400, 1920, 1080},
        {"resolution = 1280\n", 1400, 0, 0},
    };
    for (ReadCase const& c : cases) {
        SCOPED_TRACE(c.line);
        Options options;
        // The built-in value is already 1, so without this the check below could not tell a reset
        // from a value left alone.
        options.SetInt(Options::antiAliasing, 4);
        WriteText(Path("user.txt"), c.line);
        // Holds for the empty text too: a file without any option still counts as loaded.
        ASSERT_TRUE(options.Load(Path("user.txt").c_str()));
        EXPECT_EQ(options.GetInt(Options::networkMTU), c.networkMtu);
        EXPECT_EQ(options.GetInt(Options::antiAliasing), 1) << "a missing int reads as 1, not as its old value";
        // Its built-in value is 0, so the 1 comes from the load.
        EXPECT_EQ(options.GetInt(Options::reportStats), 1);
        EXPECT_EQ(options.GetInt2(Options::resolution).x, c.width);
        EXPECT_EQ(options.GetInt2(Options::resolution).y, c.height);
    }
}

// Values that do not fit a finite float are refused with a message, and the option keeps what it
// held. 1e39 is above the largest float, about 3.4e38, and -1e300 would fit a double but not a
// float. 1e-50 is too small for a float and rounds to 0, which is finite, so it is accepted
// silently.
TEST_F(OptionsTest, FloatsThatAreNotFiniteKeepTheirValue)
{
    struct FloatCase
    {
        char const* text;
        float volume;
        // Whether the refusal message is expected; it goes with the cases that keep 0.75.
        bool logged;
    };
    FloatCase const cases[] = {
        {"0.25", 0.25f, false}, {"nan", 0.75f, true},    {"-inf", 0.75f, true},
        {"1e39", 0.75f, true},  {"-1e300", 0.75f, true}, {"1e-50", 0.0f, false},
    };
    for (FloatCase const& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case and before the load, so a message from an earlier case cannot
        // satisfy the check.
        GAME::Test::RecordingEngine engine;
        Options options;
        // Differs from the built-in 1, so a kept value can be told from a reset one.
        options.SetFloat(Options::musicVolume, 0.75f);
        WriteText(Path("user.txt"), std::string("musicVolume = ") + c.text + "\n");
        ASSERT_TRUE(options.Load(Path("user.txt").c_str()));
        EXPECT_EQ(options.GetFloat(Options::musicVolume), c.volume);
        EXPECT_EQ(engine.Logged("musicVolume is not a finite number, 0.75 is kept"), c.logged);
    }
}

// The floats the engine converts or hands on are held to their ranges, with
// a warning; the ends themselves and the host's own floats read as written.
TEST_F(OptionsTest, FloatsTheEngineUsesAreHeldToTheirRanges)
{
    // One float option, the text given for it and the value expected after the load.
    struct RangeCase
    {
        char const* key;
        Options::FloatName name;
        char const* text;
        // Equal to the number in the text when the option is not clamped on load.
        float read;
    };
    // For the clamped options the range is 0 to 1, ends included. 3.4e38 is just inside what a
    // float can hold, so that case tests the range and not the refusal of numbers that are not
    // finite.
    RangeCase const cases[] = {
        {"uiScale", Options::uiScale, "1e9", 1.0f},
        {"uiScale", Options::uiScale, "-0.001", 0.0f},
        {"uiScale", Options::uiScale, "1", 1.0f},
        {"uiScale", Options::uiScale, "0", 0.0f},
        {"masterVolume", Options::masterVolume, "-1e30", 0.0f},
        {"musicVolume", Options::musicVolume, "1.5", 1.0f},
        {"effectsVolume", Options::effectsVolume, "2", 1.0f},
        {"ambientVolume", Options::ambientVolume, "-1", 0.0f},
        {"dialogVolume", Options::dialogVolume, "100", 1.0f},
        {"voiceVolume", Options::voiceVolume, "3.4e38", 1.0f},
        // Clamped where they are used, so kept as written.
        {"brightness", Options::brightness, "-5", -5.0f},
        {"contrast", Options::contrast, "5", 5.0f},
        {"gamma", Options::gamma, "1.5", 1.5f},
        {"mapZoom", Options::mapZoom, "7", 7.0f},
        {"corpsePersistence", Options::corpsePersistence, "-2", -2.0f},
        {"inactiveUpdateRate", Options::inactiveUpdateRate, "1e9", 1e9f},
    };
    for (RangeCase const& c : cases) {
        std::string const line = std::string(c.key) + " = " + c.text;
        SCOPED_TRACE(line);
        GAME::Test::RecordingEngine engine;
        Options const options = LoadText(line + "\n");
        EXPECT_EQ(options.GetFloat(c.name), c.read);
        // A warning is due exactly when the load changed the number. musicVolume = 1.5 reads as 1,
        // which differs from 1.5, so a warning is expected; uiScale = 1 reads as 1, so none is.
        bool const held = options.GetFloat(c.name) != std::strtof(c.text, nullptr);
        // Gives only the start of the message, up to the equals sign, so the rest of its wording
        // may change freely.
        EXPECT_EQ(engine.Logged(std::string("Options: ") + c.key + " = "), held);
    }
}

// A host that sets a gamma place beyond 0 to 1 reads it back after a save
// and the next start, as it set it.
TEST_F(OptionsTest, TheGammaPlacesReadBackAsTheyWereSet)
{
    struct Place
    {
        Options::FloatName name;
        char const* key;
    };
    Place const places[] = {
        {Options::brightness, "brightness"}, {Options::contrast, "contrast"}, {Options::gamma, "gamma"}};
    struct Value
    {
        float value;
        char const* written;
    };
    // All four are exact in binary, so they can be compared with EXPECT_EQ after the trip through
    // text. The written forms have no padding zeros: 100 is saved as "100".
    Value const values[] = {{1.5f, "1.5"}, {-0.25f, "-0.25"}, {0.75f, "0.75"}, {100.0f, "100"}};
    for (Place const& place : places) {
        for (Value const& value : values) {
            SCOPED_TRACE(testing::Message() << place.key << " " << value.written);
            std::string line = place.key;
            // Save pads a key to 25 columns and then writes " = ", so the equals sign follows 26
            // characters. For gamma that is 5 letters and 21 spaces.
            line.resize(26, ' ');
            // The newlines at both ends make the search match a whole line. The leading one is
            // there to find because none of the three options is first in the file.
            line = "\n" + line + "= " + value.written + "\n";
            GAME::Test::RecordingEngine engine;
            Options options;
            options.SetFloat(place.name, value.value);
            ASSERT_TRUE(options.Save(Path("saved.txt").c_str()));
            EXPECT_NE(ReadText(Path("saved.txt")).find(line), std::string::npos);
            Options loaded;
            ASSERT_TRUE(loaded.Load(Path("saved.txt").c_str()));
            EXPECT_EQ(loaded.GetFloat(place.name), value.value);
            // Covers both the save and the load, since the engine was made before either.
            EXPECT_FALSE(engine.Logged("out of range"));
            // The next save writes it again as it was set.
            ASSERT_TRUE(loaded.Save(Path("again.txt").c_str()));
            EXPECT_NE(ReadText(Path("again.txt")).find(line), std::string::npos);
        }
    }
}

// Words are matched by case. A bool is true only for "true", so "TRUE" turns gore off although its
// built-in value is true. A quality word that is not recognised, such as "Ultra" or "nonsense",
// leaves the option at medium, which is also its built-in value.
TEST_F(OptionsTest, WordsAreExact)
{
    Options const options = LoadText("gore = TRUE\n"
                                     "shadows = true\n"
                                     "textureQuality = Ultra\n"
                                     "shadowQuality = \"very high\"\n"
                                     "weatherQuality = high\n"
                                     "fxQuality = low\n"
                                     "detailLevel = ultra\n"
                                     "lightingQuality = nonsense\n");
    EXPECT_FALSE(options.GetBool(Options::gore));
    EXPECT_TRUE(options.GetBool(Options::shadows));
    EXPECT_EQ(options.GetQuality(Options::textureQuality), Options::QUALITY_MEDIUM);
    // The quotes keep the two words together as one value.
    EXPECT_EQ(options.GetQuality(Options::shadowQuality), Options::QUALITY_VERY_HIGH);
    EXPECT_EQ(options.GetQuality(Options::weatherQuality), Options::QUALITY_HIGH);
    EXPECT_EQ(options.GetQuality(Options::fxQuality), Options::QUALITY_LOW);
    EXPECT_EQ(options.GetQuality(Options::detailLevel), Options::QUALITY_ULTRA);
    EXPECT_EQ(options.GetQuality(Options::lightingQuality), Options::QUALITY_MEDIUM);
}

// Bools, floats, qualities, strings and the window position survive a load that does not mention
// them. Each is first set to something other than its built-in value, so that keeping it can be
// told from resetting it.
TEST_F(OptionsTest, MissingKeysKeepTheirValuesButDeveloperAndRefreshRateReset)
{
    Options options;
    options.SetBool(Options::gore, false);
    options.SetFloat(Options::gamma, 0.9f);
    options.SetQuality(Options::fxQuality, Options::QUALITY_ULTRA);
    options.SetString(Options::datapath, "data");
    options.SetInt2(Options::windowPosition, {5, 6});
    options.SetInt2(Options::refreshRate, {60, 1});
    options.SetBool(Options::developer, true);
    // The file exists and loads, but sets nothing; a missing file is a different case, which
    // leaves even the ints alone.
    WriteText(Path("user.txt"), "// nothing but a comment\n");
    ASSERT_TRUE(options.Load(Path("user.txt").c_str()));
    EXPECT_FALSE(options.GetBool(Options::gore));
    EXPECT_FLOAT_EQ(options.GetFloat(Options::gamma), 0.9f);
    EXPECT_EQ(options.GetQuality(Options::fxQuality), Options::QUALITY_ULTRA);
    EXPECT_EQ(options.GetString(Options::datapath), "data");
    EXPECT_EQ(options.GetInt2(Options::windowPosition).x, 5);
    EXPECT_EQ(options.GetInt2(Options::refreshRate).x, 0) << "no display mode to take the rate from";
    // Save leaves the developer line out while the option is off, so a file without it has to mean
    // off. If the old value were kept, a saved "off" could not be read back into options that hold
    // "on".
    EXPECT_FALSE(options.GetBool(Options::developer));
}

// The ints that a file lacks become 1 only when there is a file to read. With none, Load returns
// false and blood stays 7.
TEST_F(OptionsTest, AMissingFileChangesNothing)
{
    Options options;
    options.SetInt(Options::blood, 7);
    EXPECT_FALSE(options.Load(Path("absent.txt").c_str()));
    EXPECT_EQ(options.GetInt(Options::blood), 7);
}

// Compares the saved file byte for byte with text built from the table, which fixes the order, the
// padding and the form of each value.
TEST_F(OptionsTest, SavedFileHoldsEveryOptionInTableOrder)
{
    Options options;
    options.SetLanguageOptionsToSystemDefaults();
    options.Save(Path("saved.txt").c_str());
    std::string expected;
    for (Row const& row : kTable) {
        // Written only when it is on, so 92 rows give 91 lines here.
        if (std::string(row.key) == "developer")
            continue;
        char key[64];
        // The key is padded to 25 columns. A longer key is not cut: showMonsterLevelOnRollover has
        // 26 letters, so its equals sign stands one column further right.
        std::snprintf(key, sizeof(key), "%-25s = ", row.key);
        expected += key + BuiltInText(row) + "\n";
    }
    EXPECT_EQ(ReadText(Path("saved.txt")), expected);
    EXPECT_EQ(Lines(expected).size(), 91u);
    EXPECT_EQ(Lines(expected)[19], "showMonsterLevelOnRollover = true");
    EXPECT_EQ(Lines(expected)[45], "resolution                = 0 0");

    options.SetBool(Options::developer, true);
    options.Save(Path("saved.txt").c_str());
    std::vector<std::string> const lines = Lines(ReadText(Path("saved.txt")));
    ASSERT_EQ(lines.size(), 92u);
    // The line appears at its place in the table, between datapath and forceSingleProcessorMode,
    // not at the end. The index counts from 0.
    EXPECT_EQ(lines[86], "developer                 = true");
}

// Fills every option, saves and loads into a second object, so what it holds afterwards comes from
// the file. The values are chosen to pass the clamps on load; a new range or more options may call
// for others.
TEST_F(OptionsTest, SaveMakesTheFoldersAndLoadReadsItBack)
{
    Options saved;
    // Multiples of 1/16 are exact in binary, so EXPECT_EQ can be used below. The table's 13 floats
    // run from 0.0625 to 0.8125, inside the range of 0 to 1 that some of them are held to.
    for (int i = 0; i < Options::kNumFloats; ++i)
        saved.SetFloat(Options::FloatName(i), 0.0625f * float(i + 1));
    // networkMTU is int 0 and gets 100, which is inside 68 to 1500. None of the values is 1, which
    // a lost int would read as.
    for (int i = 0; i < Options::kNumInts; ++i)
        saved.SetInt(Options::IntName(i), 100 + i);
    // The pairs are 2000 1000, 2001 999 and 2002 998; the resolution stays above its minimum of
    // 1024 by 720.
    for (int i = 0; i < Options::kNumInt2s; ++i)
        saved.SetInt2(Options::Int2Name(i), {2000 + i, 1000 - i});
    // Index 12, developer, comes out true, so its line is written too.
    for (int i = 0; i < Options::kNumBools; ++i)
        saved.SetBool(Options::BoolName(i), i % 3 == 0);
    // Goes through the five values 0 to 4 and starts again, so the seven qualities do not all hold
    // the same word.
    for (int i = 0; i < Options::kNumQualities; ++i)
        saved.SetQuality(Options::QualityName(i), Options::Quality(i % 5));
    saved.SetString(Options::language, "Deutsch");
    // The space checks that strings are quoted on the way out and read whole on the way in; the
    // empty adapter name below checks the other extreme.
    saved.SetString(Options::datapath, "/data/with space");
    saved.SetString(Options::networkAdapter, "");
    // Neither folder exists yet, so Save has to make both levels.
    std::string const path = Path("deep/er/options.txt");
    saved.Save(path.c_str());

    Options loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    for (int i = 0; i < Options::kNumFloats; ++i)
        EXPECT_EQ(loaded.GetFloat(Options::FloatName(i)), saved.GetFloat(Options::FloatName(i))) << i;
    for (int i = 0; i < Options::kNumInts; ++i)
        EXPECT_EQ(loaded.GetInt(Options::IntName(i)), saved.GetInt(Options::IntName(i))) << i;
    for (int i = 0; i < Options::kNumInt2s; ++i) {
        EXPECT_EQ(loaded.GetInt2(Options::Int2Name(i)).x, saved.GetInt2(Options::Int2Name(i)).x) << i;
        EXPECT_EQ(loaded.GetInt2(Options::Int2Name(i)).y, saved.GetInt2(Options::Int2Name(i)).y) << i;
    }
    for (int i = 0; i < Options::kNumBools; ++i)
        EXPECT_EQ(loaded.GetBool(Options::BoolName(i)), saved.GetBool(Options::BoolName(i))) << i;
    for (int i = 0; i < Options::kNumQualities; ++i)
        EXPECT_EQ(loaded.GetQuality(Options::QualityName(i)), saved.GetQuality(Options::QualityName(i))) << i;
    for (int i = 0; i < Options::kNumStrings; ++i)
        EXPECT_EQ(loaded.GetString(Options::StringName(i)), saved.GetString(Options::StringName(i))) << i;
}

// A disk that fills up during the save: the settings saved before stay
// whole, and the save says it failed.
TEST_F(OptionsTest, ASaveThatFailsKeepsThePreviousFileAndSaysSo)
{
    GAME::Test::RecordingEngine engine;
    std::string const path = Path("settings.txt");
    Options options;
    // The first save holds 3 and the failed one would hold 4, so the value read at the end tells
    // which file is on disk.
    options.SetInt(Options::blood, 3);
    ASSERT_TRUE(options.Save(path.c_str()));
    std::string const before = ReadText(path);
    options.SetInt(Options::blood, 4);
    // Stays in force until it is set back to None, so the save is the only call between the two.
    // Its result is kept and checked afterwards: an assertion that returned early here would leave
    // the fault on for later tests.
    InjectFileFault(FileFault::ShortWrite, 10);
    bool const saved = options.Save(path.c_str());
    InjectFileFault(FileFault::None);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadText(path), before);
    std::vector<std::string> const errors = engine.ErrorLines();
    // A single error line must carry both the path and the system's reason.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find(path), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("No space left on device"), std::string::npos) << errors[0];
    Options loaded;
    ASSERT_TRUE(loaded.Load(path.c_str()));
    EXPECT_EQ(loaded.GetInt(Options::blood), 3);
    // A folder that cannot be made fails the same way.
    WriteText(Path("file"), "not a folder");
    // "file" is a regular file, so no folder of that name can be made for the settings.
    EXPECT_FALSE(options.Save(Path("file/settings.txt").c_str()));
}

// Settings whose file is missing are not taken from a link, or a second
// name of a file elsewhere, at the backup's name: they keep their values,
// the file stays missing and the linked file as it was.
TEST_F(OptionsTest, AMissingFileIsNotRestoredThroughALinkAtItsBackup)
{
    GAME::Test::RecordingEngine engine;
    std::string const path = Path("options.txt");
    std::string const other = Path("elsewhere/options.txt");
    Options saved;
    saved.SetInt(Options::blood, 9);
    ASSERT_TRUE(saved.Save(other.c_str()));
    std::string const before = ReadText(other);
    for (bool const symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "a symbolic link" : "a hard link");
        if (symbolic)
            std::filesystem::create_symlink(other, path + ".bak");
        else
            std::filesystem::create_hard_link(other, path + ".bak");
        Options options;
        // Differs from both the built-in 1 and the 9 in the linked file, so a value taken from
        // either would show.
        options.SetInt(Options::blood, 2);
        EXPECT_FALSE(options.Load(path.c_str()));
        EXPECT_EQ(options.GetInt(Options::blood), 2);
        // symlink_status does not follow links, so even a dangling link left at the path would
        // count as something there.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
        EXPECT_EQ(ReadText(other), before);
        EXPECT_EQ(std::filesystem::is_symlink(path + ".bak"), symbolic);
        // Compares file identity rather than contents: the name must still lead to the same file,
        // not to a copy.
        EXPECT_TRUE(std::filesystem::equivalent(path + ".bak", other));
        // Frees the name for the hard link of the second round; creating a link at an existing
        // name throws.
        std::filesystem::remove(path + ".bak");
    }
}

// A settings file in a folder with the sticky bit that every account may
// write: another account's link at its name is not followed by the save's
// look at a read-only file either, so the player's own file the link leads
// to keeps its permissions and bytes; another account's folder on the way
// gets no folder of the save's. Each save is refused and says why in one
// line. The player's own read-only file there is saved as before. Another
// account's entries are the test's own, counted as another's through the
// stand-in accounts the rules take, so that it runs without root.
TEST_F(OptionsTest, ASaveWhereEveryAccountMayWriteChangesNothingThroughAnotherAccountsLinkOrFolder)
{
    namespace fs = std::filesystem;
    GAME::Test::RecordingEngine engine;
    std::string const victim = Path("elsewhere/mine.txt");
    WriteText(victim, "the player's");
    // Replaces the whole mode with read for the owner. A save makes a read-only settings file
    // writable before it replaces its contents, as the last case shows, so a followed link would
    // show up as a changed mode here.
    fs::permissions(victim, fs::perms::owner_read);
    // One entry planted in the shared folder and whether it is to count as another account's.
    struct Case
    {
        char const* what;
        // Also decides the outcome: true means that the save and the load must be refused, false
        // that both must work.
        bool theirs;
        // Creates the entry inside the given folder and returns the path to save to, which may lie
        // deeper than the entry itself.
        std::function<std::string(std::string const& folder)> plant;
    };
    Case const cases[] = {
        {"their link at the settings file's name", true,
         [&](std::string const& folder) {
             fs::create_symlink(victim, folder + "/settings.cfg");
             return folder + "/settings.cfg";
         }},
        {"their folder on the way", true,
         [&](std::string const& folder) {
             fs::create_directory(folder + "/theirs");
             // "sub" does not exist, so the save would have to create it inside the other
             // account's folder.
             return folder + "/theirs/sub/settings.cfg";
         }},
        {"the player's own read-only settings file", false,
         [&](std::string const& folder) {
             WriteText(folder + "/settings.cfg", "blood = 1\n");
             fs::permissions(folder + "/settings.cfg", fs::perms::owner_read);
             return folder + "/settings.cfg";
         }},
    };
    int index = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder of its own for each case, so one case's entries are not in the next one's
        // listing.
        std::string const folder = Path(("case" + std::to_string(index++)).c_str());
        fs::create_directory(folder);
        // Sets the mode exactly, 1777 in octal, the usual mode of a shared temporary folder.
        fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
        std::string const path = c.plant(folder);
        // Taken after planting, so the later comparison shows only what the save did.
        std::vector<std::string> const before = GAME::Test::ListFolder(folder);
        engine.ClearMessages();
        Options options;
        options.SetInt(Options::blood, 2);
        bool saved;
        {
            // Lives only for the save, so the checks below run with the real accounts. For the
            // player's own file both places take kRealFileAccount and nothing is made to look
            // foreign.
            GAME::Test::StandInAccounts const accounts(c.theirs ? GAME::Test::kStandInAccount : kRealFileAccount,
                                                       c.theirs ? GAME::Test::kStandInFolderOwner : kRealFileAccount,
                                                       folder.c_str());
            saved = options.Save(path.c_str());
        }
        EXPECT_EQ(ReadText(victim), "the player's");
        EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read);
        if (c.theirs) {
            EXPECT_FALSE(saved);
            // Said in one line, the file calls' own with the reason.
            EXPECT_EQ(engine.Messages().size(), 1u);
            EXPECT_EQ(engine.CountLogged("another account"), 1u);
            EXPECT_EQ(GAME::Test::ListFolder(folder), before);
            // In the link case there is no such folder, and the listing is expected to be empty as
            // well; in the folder case this shows that "sub" was not made.
            EXPECT_EQ(GAME::Test::ListFolder(folder + "/theirs"), std::vector<std::string>{});
            // A load the same way reads nothing through it, and says so once.
            engine.ClearMessages();
            Options loaded;
            bool read;
            {
                GAME::Test::StandInAccounts const accounts(GAME::Test::kStandInAccount, GAME::Test::kStandInFolderOwner,
                                                           folder.c_str());
                read = loaded.Load(path.c_str());
            }
            EXPECT_FALSE(read);
            EXPECT_EQ(engine.Messages().size(), 1u);
            EXPECT_EQ(engine.CountLogged("another account"), 1u);
        } else {
            EXPECT_TRUE(saved);
            Options loaded;
            EXPECT_TRUE(loaded.Load(path.c_str()));
            EXPECT_EQ(loaded.GetInt(Options::blood), 2);
            // The file began with read for the owner only, so the write permission was added by
            // the save.
            EXPECT_NE(fs::status(path).permissions() & fs::perms::owner_write, fs::perms::none);
        }
    }
}

// With a decimal comma in force, plain C formatting would write "0,75", and plain C parsing would
// stop at the point and read "0.75" as 0. Both directions are checked while that locale is active.
TEST_F(OptionsTest, NumbersAreWrittenAndReadInTheCLocale)
{
    GAME::Test::DecimalCommaLocale const locale;
    // Stops the test if the locale is not in force, as the checks below would then pass without
    // showing anything.
    ASSERT_TRUE(locale.Active()) << "no locale with a decimal comma could be made";
    Options options;
    options.SetFloat(Options::gamma, 0.75f);
    options.Save(Path("saved.txt").c_str());
    EXPECT_NE(ReadText(Path("saved.txt")).find("gamma                     = 0.75\n"), std::string::npos);
    Options loaded;
    ASSERT_TRUE(loaded.Load(Path("saved.txt").c_str()));
    EXPECT_FLOAT_EQ(loaded.GetFloat(Options::gamma), 0.75f);
}

// LoadDefaults fills the current values and also the set that SetToDefaults later copies from. The
// current set shows in musicVolume; the second one shows when gamma, changed to 0.9, returns to
// the file's 0.2.
TEST_F(OptionsTest, LoadDefaultsFillsBothSetsAndTheLanguage)
{
    WriteText(Path("defaults.txt"), "musicVolume = 0.3\ngamma = 0.2\nlanguage = \"French\"\n");
    Options options;
    options.LoadDefaults(Path("defaults.txt").c_str());
    EXPECT_FLOAT_EQ(options.GetFloat(Options::musicVolume), 0.3f);
    // The language is not taken from the defaults file, which says French.
    EXPECT_EQ(options.GetString(Options::language), "English");

    options.SetFloat(Options::gamma, 0.9f);
    options.SetToDefaults(Options::GROUP_VIDEO);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::gamma), 0.2f);
}

// Most restored values come from the defaults file, but some are fixed whatever the file says. The
// file gives those options other numbers, so the two sources can be told apart.
TEST_F(OptionsTest, SetToDefaultsRestoresOneGroupAndItsFixedValues)
{
    WriteText(Path("defaults.txt"), "musicVolume = 0.3\n"
                                    "masterVolume = 0.2\n"
                                    "speakerType = 5\n"
                                    "corpsePersistence = 0.8\n"
                                    "mapZoom = 0.7\n"
                                    "blood = 4\n"
                                    "displayDamage = false\n"
                                    "monsterIcons = false\n");
    Options options;
    options.LoadDefaults(Path("defaults.txt").c_str());
    options.SetFloat(Options::musicVolume, 0.1f);
    options.SetInt(Options::speakerType, 3);
    options.SetFloat(Options::mapZoom, 0.1f);
    options.SetInt(Options::blood, 9);
    options.SetString(Options::language, "Deutsch");
    options.SetBool(Options::monsterIcons, true);
    options.SetFloat(Options::brightness, 0.9f);

    options.SetToDefaults(Options::GROUP_AUDIO);
    // Fixed values: the file has 0.3, 0.2 and 5 for these three options.
    EXPECT_FLOAT_EQ(options.GetFloat(Options::musicVolume), 0.6f);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::masterVolume), 1.0f);
    EXPECT_EQ(options.GetInt(Options::speakerType), 1);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::mapZoom), 0.1f) << "other groups are untouched";

    options.SetToDefaults(Options::GROUP_GAMEPLAY);
    // Taken from the file, whereas corpsePersistence goes to a fixed 0 although the file has 0.8.
    EXPECT_FLOAT_EQ(options.GetFloat(Options::mapZoom), 0.7f);
    EXPECT_FLOAT_EQ(options.GetFloat(Options::corpsePersistence), 0.0f);
    // Neither the file's 4 nor the built-in 1 replaces it. speakerType above is also an int, but
    // it has a fixed value.
    EXPECT_EQ(options.GetInt(Options::blood), 9) << "ints keep their value";
    EXPECT_EQ(options.GetString(Options::language), "English");

    options.SetToDefaults(Options::GROUP_INTERFACE);
    // Fixed at true against the file's false, while monsterIcons follows the file.
    EXPECT_TRUE(options.GetBool(Options::displayDamage));
    EXPECT_FALSE(options.GetBool(Options::monsterIcons));
    // The video group was not restored, so the value set by hand is still there.
    EXPECT_FLOAT_EQ(options.GetFloat(Options::brightness), 0.9f);
}

TEST_F(OptionsTest, PrintToConsoleListsEveryValueButStrings)
{
    GAME::Test::RecordingEngine engine;
    Options options;
    options.SetQuality(Options::fxQuality, Options::QUALITY_VERY_HIGH);
    // No quality has this value; the option must still print exactly one line.
    options.SetQuality(Options::detailLevel, Options::Quality(9));
    options.SetInt2(Options::resolution, {1920, 1080});
    options.PrintToConsole();
    std::vector<std::string> texts;
    for (auto const& message : engine.Messages())
        texts.push_back(message.text);
    // One heading and 92 options, less the 3 strings, makes 90 messages.
    ASSERT_EQ(texts.size(), 1u + 92u - 3u);
    EXPECT_EQ(texts[0], "----- Option States ------");
    EXPECT_EQ(texts[1], "quickBuy: TRUE");
    // The heading moves each row down by one, so the third row of the table is at index 3. Floats
    // are printed with two decimals, unlike in the file, where this one is "0.5".
    EXPECT_EQ(texts[3], "mapZoom: 0.50");
    EXPECT_EQ(texts[4], "importedCharacters: FALSE");
    EXPECT_TRUE(engine.Logged("blood: 1"));
    // The console puts a comma between the two numbers; the file has only a space.
    EXPECT_TRUE(engine.Logged("resolution: 1920, 1080"));
    EXPECT_TRUE(engine.Logged("fxQuality: Very High"));
    EXPECT_TRUE(engine.Logged("textureQuality: Medium"));
    EXPECT_EQ(engine.CountLogged("detailLevel: "), 1u);
    EXPECT_FALSE(engine.Logged("language"));
}

} // namespace
} // namespace GAME
