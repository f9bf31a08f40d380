/*
 * Checks what GameInfo stores about a game and its players, and how it turns item lists into text
 * and back. The fixture builds a small database in memory and lends it to a recording engine,
 * because item text holds string table indices in place of names. Tests of defaults, names and
 * players work on GameInfo values of their own, while the difficulty test reads the one the engine
 * holds. Expected item texts are built from the index the lent table gives, so they do not depend
 * on the order in which the table was filled.
 */
#include "engine/GameInfo.h"

#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A recording engine with a lent database whose string table names the
// items of the tests.
class GameInfoTest : public testing::Test
{
protected:
    // The archive is lent only after it has loaded, since a failed ASSERT returns from SetUp at
    // once.
    void SetUp() override
    {
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/items/sword.dbr", "Item").String("Class", {"Sword"});
        writer.AddRecord("records/items/shield.dbr", "Item").String("Class", {"Shield"});
        m_records = writer.Build();
        ASSERT_TRUE(m_archive.Load(m_records.data(), uint32_t(m_records.size())));
        m_engine.SetDatabaseArchive(&m_archive);
    }
    // The engine is declared before the archive and so outlives it. Taking the loan back here
    // keeps the engine from holding a pointer to a destroyed archive.
    void TearDown() override { m_engine.SetDatabaseArchive(nullptr); }

    // Asks the table for the number that item text should carry, so that no test has to hard-code
    // one.
    int IndexOf(std::string const& text) const { return m_archive.GetStringTable().IndexOf(text); }

    GAME::Test::RecordingEngine m_engine;
    // Declared before the archive loaded from these bytes, so they are destroyed after it.
    std::vector<uint8_t> m_records;
    DatabaseArchive m_archive;
};

GameInfoAttachedInventoryItem Item(uint32_t number, std::string const& name, std::string const& second = "")
{
    GameInfoAttachedInventoryItem item;
    item.number = number;
    item.recordName = name;
    item.secondRecordName = second;
    return item;
}

TEST_F(GameInfoTest, StartsWithEveryFieldSet)
{
    GameInfo const info;
    EXPECT_EQ(info.GetGameName(), L"Morvane Server");
    EXPECT_EQ(info.GetHostName(), L"Morvane Server");
    EXPECT_TRUE(info.GetLevelName().empty());
    EXPECT_EQ(info.GetSurvivalIndex(), -1);
    EXPECT_EQ(info.GetMaxPlayers(), 2u);
    EXPECT_EQ(info.GetNumOfPlayers(), 0u);
    EXPECT_TRUE(info.GetIsSinglePlayer());
    EXPECT_EQ(info.GetPlayerLevel(), 1u);
    EXPECT_EQ(info.GetLevelRange(), 5u);
    // What the original left unset starts at zero.
    EXPECT_FALSE(info.GetGender());
    EXPECT_EQ(info.GetTunicColorIndex(), 0);
    EXPECT_EQ(info.GetGameStartTime(), 0u);
    EXPECT_EQ(info.GetPlayerInfo().number, 0u);
    EXPECT_FALSE(info.GetPlayerInfo().flag);
    EXPECT_EQ(info.GetPlayerInfo().value, 1);
    EXPECT_EQ(info.GetPlayerFlagIndex(), 0);
    EXPECT_FALSE(info.HasStatisticRunValues());
}

TEST_F(GameInfoTest, LevelRangeAndMultiPlayer)
{
    struct Case
    {
        uint32_t level, range, min, max;
    };
    // With level 3 and range 5 the lower end would fall below 1, so it stops at 1, while the upper
    // end is 8. Level 198 would reach 203 and is cut to 200. Levels 6 and 7 sit at the edge of the
    // lower limit: 6 - 5 is just 1 and 7 - 5 is 2.
    Case const cases[] = {{3, 5, 1, 8}, {10, 5, 5, 15}, {198, 5, 193, 200}, {6, 5, 1, 11}, {7, 5, 2, 12}};
    GameInfo info;
    for (Case const& c : cases) {
        info.SetPlayerLevel(c.level);
        info.SetLevelRange(c.range);
        EXPECT_EQ(info.GetMinLevel(), c.min) << c.level;
        EXPECT_EQ(info.GetMaxLevel(), c.max) << c.level;
    }
    // One setter drives both getters, which must give opposite answers.
    info.SetIsMultiPlayer(true);
    EXPECT_FALSE(info.GetIsSinglePlayer());
    EXPECT_TRUE(info.GetIsMultiPlayer());
    info.SetDifficulty(2);
    info.SetChallenge(3);
    EXPECT_EQ(info.GetGamePlusChallengeDifficulty(), 5u);
}

TEST_F(GameInfoTest, NamesConvertBetweenNarrowAndWide)
{
    GameInfo info;
    // The single byte E9 becomes the single character U+00E9. The text is not read as UTF-8, where
    // a lone E9 would be an unfinished sequence.
    info.SetGameNameFromStr("Caf\xE9");
    EXPECT_EQ(info.GetGameName(), std::wstring(L"Caf\u00E9"));
    info.SetGameName(L"A\u0141B");
    // U+0141 has the low byte 0x41, which is 'A', so the result is "AAB". The literal is split in
    // two because a B straight after \x41 would be read as part of the hex escape.
    EXPECT_EQ(info.GetGameNameAsStr(), "A\x41"
                                       "B")
        << "each character cut to its low byte";
    info.SetLevelName(std::wstring(L"levels/one"));
    EXPECT_EQ(info.GetLevelName(), "levels/one");
    std::wstring wide;
    info.SetModName("mymod");
    info.GetModName(wide);
    EXPECT_EQ(wide, L"mymod");
    // The name goes in narrow and must come back from both the wide and the narrow getter.
    info.SetPlayerInfo(std::string("Hero"), "first", {Item(1, "a")}, 7, "second", true, 3, "tagHero");
    EXPECT_EQ(info.GetPlayerName(), L"Hero");
    EXPECT_EQ(info.GetPlayerNameAsStr(), "Hero");
    EXPECT_EQ(info.GetPlayerCinematicStringTag(), "tagHero");
    EXPECT_EQ(info.GetPlayerFlagIndex(), 3);
    EXPECT_EQ(info.GetPlayerInfo().value, 7);
}

TEST_F(GameInfoTest, PlayersCopyDeeplyAndRemovalTakesTheFirstMatch)
{
    GameInfo info;
    info.AddPlayer(L"Ann", "a", {Item(1, "x")}, 2, "b", "c", {4, 5}, 6, true, 7, "tagAnn");
    info.AddPlayer(L"Bob", "", {}, 1, "", "", {}, 0, false, 0, "");
    // A second Ann with a different first text, so that a removal by name shows which of the two
    // entries went.
    info.AddPlayer(L"Ann", "second", {}, 1, "", "", {}, 0, false, 0, "");
    // This entry is read only before the removals below, which shift the list.
    GameInfoPlayer const& ann = info.GetPlayers()[0];
    EXPECT_EQ(ann.firstText, "a");
    EXPECT_EQ(ann.secondText, "b");
    EXPECT_EQ(ann.thirdText, "c");
    EXPECT_EQ(ann.numberList, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(ann.number, 6u);
    EXPECT_TRUE(ann.flag);
    EXPECT_EQ(ann.flagIndex, 7);
    EXPECT_EQ(ann.value, 2);
    EXPECT_EQ(ann.cinematicStringTag, "tagAnn");
    ASSERT_EQ(ann.attachedItems.size(), 1u);

    GameInfo copy = info;
    // Neither an unknown name nor the prefix "An" removes a player: the whole name has to match.
    info.RemovePlayer(L"Nobody");
    info.RemovePlayer(L"An");
    ASSERT_EQ(info.GetPlayers().size(), 3u);
    // Bob moves to the front, and the later Ann stays behind him.
    info.RemovePlayer(L"Ann");
    ASSERT_EQ(info.GetPlayers().size(), 2u);
    EXPECT_EQ(info.GetPlayers()[0].name, L"Bob");
    EXPECT_EQ(info.GetPlayers()[1].firstText, "second");
    EXPECT_EQ(copy.GetPlayers().size(), 3u) << "the copy keeps its own players";
    info.ClearPlayerList();
    EXPECT_TRUE(info.GetPlayers().empty());
}

TEST_F(GameInfoTest, DifficultyFromTheStatisticsRunValues)
{
    struct Case
    {
        uint32_t first, second;
        bool atLeast[4];
    };
    // The levels reached do not simply rise with the first value. With 0 the answer is level 0, or
    // level 1 if the second value is 1; 1 reaches level 2 and 2 reaches level 3, but the pair 3
    // and 1 reaches level 2 only.
    Case const cases[] = {
        {0, 0, {true, false, false, false}}, {0, 1, {true, true, false, false}}, {1, 0, {true, true, true, false}},
        {2, 0, {true, true, true, true}},    {3, 1, {true, true, true, false}},
    };
    for (Case const& c : cases) {
        m_engine.ImplantStatisticRunGameInfo(c.first, c.second);
        GameInfo const& info = m_engine.GetGameInfo();
        EXPECT_TRUE(info.HasStatisticRunValues());
        for (int level = 0; level < 4; ++level)
            EXPECT_EQ(info.GetIsPlayingAtLeastThisDifficulty(GameInfo::DisplayedDifficulty(level)), c.atLeast[level])
                << c.first << "," << c.second << " level " << level;
    }
    // Level 4 is one past the last valid level. The single logged message also shows that the 20
    // valid queries above logged none.
    EXPECT_FALSE(m_engine.GetGameInfo().GetIsPlayingAtLeastThisDifficulty(GameInfo::DisplayedDifficulty(4)));
    EXPECT_EQ(m_engine.CountLogged("GameInfo: Invalid diffLevel"), 1u);
}

TEST_F(GameInfoTest, ItemsWriteTheirNumberAndNameIndex)
{
    int const sword = IndexOf("records/items/sword.dbr");
    // The index must be a real one, or the sword would look the same as a name the table lacks,
    // which is written as -1.
    ASSERT_GE(sword, 0);
    std::string text = "stale";
    // The output is replaced and not appended to, so an empty list leaves an empty string.
    GameInfo::AttachedItemsToStr({}, text);
    EXPECT_EQ(text, "");
    GameInfo::AttachedItemsToStr({Item(5, "records/items/sword.dbr"), Item(7, "records/items/none.dbr")}, text);
    EXPECT_EQ(text, ":5:" + std::to_string(sword) + ":7:-1");
    // The second name is preferred; a number above int prints negative.
    GameInfo::AttachedItemsToStr({Item(0xFFFFFFFEu, "records/items/none.dbr", "records/items/sword.dbr")}, text);
    // 0xFFFFFFFE read as a signed 32-bit number is -2.
    EXPECT_EQ(text, ":-2:" + std::to_string(sword));
}

TEST_F(GameInfoTest, ItemTextReadsWholePairsOfUnsignedNumbers)
{
    int const sword = IndexOf("records/items/sword.dbr");
    std::string const s = std::to_string(sword);
    std::string const swordName = "records/items/sword.dbr";
    struct Case
    {
        std::string text;
        std::vector<std::pair<uint32_t, std::string>> items;
    };
    // 511 pieces in the first 1024 characters (the last one a lone ':'),
    // so nothing, though the whole text pairs up.
    std::string longText = ":11";
    // The start has 3 characters and each turn adds 2, so the loop ends after 510 turns at exactly
    // 1023 characters and 511 pieces.
    while (longText.size() < 1023)
        longText += ":1";
    // Three more pieces make 514, an even count, and put a colon at index 1023.
    longText += ":1:1:1";
    // An odd number of pieces gives nothing at all, as in the second row. Otherwise pairs are read
    // in order until one fails to parse, and those before it are kept: the bad 'x' in the first
    // pair loses everything, in the second pair only that pair. Extra colons, leading spaces and a
    // plus sign are accepted, a trailing space is not. 4294967295 still fits in 32 bits and
    // 4294967296 does not. An index outside the table gives an item with an empty name.
    Case const cases[] = {
        {"", {}},
        {":5:" + s + ":7", {}},
        {"5:" + s, {{5, swordName}}},
        {":5:x:7:" + s, {}},
        {":5:" + s + ":x:1", {{5, swordName}}},
        {"::5::" + s + ":", {{5, swordName}}},
        {":-1:-1", {{0xFFFFFFFFu, ""}}},
        {":1:4294967295", {{1, ""}}},
        {":1:4294967296", {}},
        {":4294967296:1", {}},
        {":5: " + s, {{5, swordName}}},
        {":5:" + s + " ", {}},
        {":+5:" + s, {{5, swordName}}},
        {":5:999999", {{5, ""}}},
        {longText, {}},
    };
    ASSERT_EQ(longText[1023], ':');
    ASSERT_EQ(std::count(longText.begin(), longText.begin() + 1023, ':') % 2, 1);
    ASSERT_EQ(std::count(longText.begin(), longText.end(), ':') % 2, 0);
    for (Case const& c : cases) {
        // The stale item shows that the reader clears the list, even in the rows that expect no
        // items.
        GameInfo::ItemList items{Item(9, "stale")};
        GameInfo::AttachedItemsFromStr(c.text, items);
        ASSERT_EQ(items.size(), c.items.size()) << c.text.substr(0, 40);
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].number, c.items[i].first) << c.text;
            EXPECT_EQ(items[i].recordName, c.items[i].second) << c.text;
            EXPECT_EQ(items[i].value, 0u);
            EXPECT_TRUE(items[i].secondRecordName.empty());
        }
    }
    // What is written reads back.
    std::string text;
    GameInfo::AttachedItemsToStr({Item(5, swordName), Item(7, "records/items/none.dbr")}, text);
    GameInfo::ItemList items;
    GameInfo::AttachedItemsFromStr(text, items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].recordName, swordName);
    // The number survives the round trip but the name does not, because it was written as -1.
    EXPECT_EQ(items[1].number, 7u);
    EXPECT_EQ(items[1].recordName, "");
}

} // namespace
} // namespace GAME
