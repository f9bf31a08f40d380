/*
 * Reads localized texts from the two sources PortableLocalization takes: a binary list of language
 * blocks, and a text file inside a zipped language pack. The block tests build bytes in memory,
 * read them through a BinaryReader and check both the texts and where the reader stops. The pack
 * tests write a zip into a temporary folder and look texts up by the name of another file, with
 * the recording engine supplying the enabled expansions and catching log messages.
 */
#include "resources/PortableLocalization.h"

#include "core/BinaryReader.h"
#include "resources/ZipArchive.h"
#include "tests/support/PortableBlockWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

// A block list, then a u32 marker.
std::vector<uint8_t> PortableBlockBytes(std::vector<GAME::Test::PortableTextBlock> const& blocks)
{
    std::vector<uint8_t> bytes = GAME::Test::BuildPortableBlocks(blocks);
    // Read as a little-endian u32 these bytes give 0x00C0FFEE, so a reader that stops right after
    // the last block finds that value next.
    for (uint8_t byte : {0xEE, 0xFF, 0xC0, 0x00})
        bytes.push_back(byte);
    return bytes;
}

TEST(PortableLocalizationTest, TheBlockOfTheLanguageIsTakenAndTheReaderStandsAfterIt)
{
    std::string const longText(5000, 'x');
    std::vector<uint8_t> const bytes = PortableBlockBytes({
        {"deDE", {"Hallo", "Welt"}},
        {"enUS", {"Hello", "", "caf\xC3\xA9", longText}},
        {"frFR", {"Bonjour"}},
    });
    BinaryReader reader(bytes.data(), bytes.size());
    PortableLocalization texts;
    ASSERT_TRUE(texts.Read(reader, "enUS"));
    // The count is that of the whole list, although reading stops after the second block.
    EXPECT_EQ(texts.GetLanguageCount(), 3u);
    ASSERT_EQ(texts.GetCount(), 4u);
    EXPECT_EQ(texts.GetText(0), L"Hello");
    EXPECT_EQ(texts.GetText(1), L"");
    // The two UTF-8 bytes C3 A9 become one wide character.
    EXPECT_EQ(texts.GetText(2), L"caf\u00e9");
    EXPECT_EQ(texts.GetText(3), std::wstring(PortableLocalization::kMaxTextUnits, L'x'));
    // The reader stands at the French block.
    std::string next;
    // The long text came back cut to kMaxTextUnits, yet all 5000 of its bytes must be consumed, or
    // this string would start among the x's.
    EXPECT_TRUE(reader.ReadString(next));
    EXPECT_EQ(next, "frFR");

    BinaryReader again(bytes.data(), bytes.size());
    EXPECT_FALSE(PortableLocalization().Read(again, "ruRU"));
}

TEST(PortableLocalizationTest, ReadingForALanguageUsesItsPortableName)
{
    GAME::Test::RecordingEngine engine;
    LocalizationManager::Instance().Load("English");
    std::vector<uint8_t> const bytes = PortableBlockBytes({{"deDE", {"Hallo"}}, {"enUS", {"Hello"}}});
    BinaryReader reader(bytes.data(), bytes.size());
    PortableLocalization texts;
    EXPECT_TRUE(texts.Read(reader, Language{0}));
    EXPECT_EQ(texts.GetText(0), L"Hello");
    // The English block is the last one, so the marker comes next.
    EXPECT_EQ(reader.ReadUInt32(), 0xC0FFEEu);
    // The manager is a singleton, so the loaded language would otherwise stay in place for later
    // tests.
    LocalizationManager::DestroyInstance();
}

TEST(PortableLocalizationTest, IndexesOutOfRangeGiveTheEmptyNoTag)
{
    std::vector<uint8_t> const bytes = PortableBlockBytes({{"enUS", {"a", "b"}}});
    BinaryReader reader(bytes.data(), bytes.size());
    PortableLocalization texts;
    ASSERT_TRUE(texts.Read(reader, "enUS"));
    for (int index : {-1, 2, 1000, INT32_MIN}) {
        // Addresses are compared, not contents: a bad index gives the shared noTag object itself.
        // With two texts, 2 is the first index past the end.
        EXPECT_EQ(&texts.GetText(index), &PortableLocalization::noTag) << index;
        EXPECT_TRUE(texts.GetText(index).empty());
    }
    EXPECT_EQ(texts.GetText(1), L"b");
    EXPECT_EQ(&PortableLocalization().GetText(0), &PortableLocalization::noTag);
}

TEST(PortableLocalizationTest, TruncatedAndHostileBlocksFail)
{
    std::vector<uint8_t> const good = PortableBlockBytes({{"deDE", {"Hallo", "Welt"}}, {"enUS", {"Hello", "World"}}});
    // Every cut before the English block's last text ends.
    for (size_t size = 0; size + 4 < good.size(); ++size) {
        // The loop's bound leaves out the four marker bytes, so the longest cut is the list
        // without its final byte.
        BinaryReader reader(good.data(), size);
        PortableLocalization texts;
        EXPECT_FALSE(texts.Read(reader, "enUS")) << size;
        // Texts decoded before the cut must not stay behind after a failure.
        EXPECT_EQ(texts.GetCount(), 0u) << size;
    }
    // Counts far beyond the data, of the block read and of one read over;
    // under the address sanitizer a list of a billion texts would abort.
    for (std::string language : {"enUS", "deDE"}) {
        // The bytes before the text count are the language count (4), the name's length (4) and
        // the name (4), so the count fills bytes 12 to 15. Setting byte 15, the high one, turns 1
        // into 0x3B000001, or 989855745.
        std::vector<uint8_t> bytes = GAME::Test::BuildPortableBlocks({{language, {"one text"}}});
        // The count of the block's texts.
        bytes[4 + 4 + language.size() + 3] = 0x3B;
        BinaryReader reader(bytes.data(), bytes.size());
        PortableLocalization texts;
        EXPECT_FALSE(texts.Read(reader, "enUS")) << language;
        EXPECT_EQ(texts.GetCount(), 0u);
    }
    // A language count of a billion over two blocks.
    std::vector<uint8_t> many = good;
    many[3] = 0x40;
    BinaryReader reader(many.data(), many.size());
    // The English block is found second, before the false count matters. French is in neither
    // block, so that search runs on into the marker and must fail there instead of looping on.
    EXPECT_TRUE(PortableLocalization().Read(reader, "enUS"));
    BinaryReader lost(many.data(), many.size());
    EXPECT_FALSE(PortableLocalization().Read(lost, "frFR"));
}

// Gives each test a sample language pack on disk, which a test may overwrite at the same path
// before reading it.
class PortableLocalizationPackTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(GAME::Test::MakeSampleLanguagePack().Write(m_pack)); }
    void TearDown() override { m_engine.SetExpansions(false, false); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::TempDir m_dir;
    // Built from m_dir, so it has to stay declared after it.
    std::string const m_pack = m_dir.File("deutsch.zip");
};

TEST_F(PortableLocalizationPackTest, TheTextFileNamedAfterTheFileIsReadLineByLine)
{
    PortableLocalization texts;
    // The folder and the extension are dropped and letter case does not matter: "Videos/Intro.ogv"
    // leads to "intro.txt".
    ASSERT_TRUE(texts.Read(m_pack, "Videos/Intro.ogv"));
    ASSERT_EQ(texts.GetCount(), 3u);
    EXPECT_EQ(texts.GetText(0), L"Erste Zeile");
    EXPECT_EQ(texts.GetText(2), L"dritte \u00e4");
    // A second read appends.
    // The name runs to the last '.': "intro.x.txt" is not in the pack.
    EXPECT_FALSE(texts.Read(m_pack, "a/b.c/intro.x.y"));
    EXPECT_EQ(texts.GetCount(), 3u);
    // The name is what stands between the last '/' and the last '.', and either side of it may be
    // empty. The three texts are added to the three already held.
    ASSERT_TRUE(texts.Read(m_pack, "/intro."));
    EXPECT_EQ(texts.GetCount(), 6u);
}

TEST_F(PortableLocalizationPackTest, NamesWithoutTheirPartsAndMissingEntriesFail)
{
    // The first four lack a '/' or a '.' after it; in "videos.old/intro" the only '.' belongs to
    // the folder. The last two are well formed but find no text file.
    for (std::string name :
         {"intro", "intro.ogv", "videos/intro", "videos.old/intro", "videos/missing.ogv", "videos/language.x"}) {
        PortableLocalization texts;
        EXPECT_FALSE(texts.Read(m_pack, name)) << name;
        EXPECT_EQ(texts.GetCount(), 0u) << name;
    }
    EXPECT_FALSE(PortableLocalization().Read(m_dir.File("missing.zip"), "videos/intro.ogv"));
}

TEST_F(PortableLocalizationPackTest, ATextFileClaimingMoreThanTextsMayIsSkippedWithOneLogLine)
{
    // Replaces the sample pack with one whose entry claims one byte more than the limit.
    ASSERT_TRUE(
        GAME::Test::ZipWriter().AddClaiming("intro.txt", LocalizationManager::kMaxPackTextBytes + 1).Write(m_pack));
    PortableLocalization texts;
    EXPECT_FALSE(texts.Read(m_pack, "videos/intro.ogv"));
    EXPECT_EQ(texts.GetCount(), 0u);
    std::vector<GAME::Test::RecordingEngine::Message> const messages = m_engine.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].text.find(m_pack), std::string::npos) << messages[0].text;
    EXPECT_NE(messages[0].text.find("intro.txt"), std::string::npos) << messages[0].text;
}

TEST_F(PortableLocalizationPackTest, TheEnabledExpansionsChooseTheTextFile)
{
    GAME::Test::ZipWriter pack;
    pack.AddStored("intro.txt", "root\n").AddStored("drisk/intro.txt", "drisk\n").AddStored("yelt/intro.txt", "yelt\n");
    ASSERT_TRUE(pack.Write(m_pack));
    struct Case
    {
        bool first;
        bool second;
        std::wstring text;
    };
    // With both expansions on, the second one's folder wins. The flags are changed between reads
    // of the same pack, so they must be looked at on each read.
    for (Case const& c : std::vector<Case>{
             {false, false, L"root"}, {true, false, L"drisk"}, {false, true, L"yelt"}, {true, true, L"yelt"}}) {
        m_engine.SetExpansions(c.first, c.second);
        PortableLocalization texts;
        ASSERT_TRUE(texts.Read(m_pack, "video/intro.ogv"));
        EXPECT_EQ(texts.GetText(0), c.text);
    }
}

} // namespace
} // namespace GAME
