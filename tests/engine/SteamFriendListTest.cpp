/*
 * Fills a friend list from a simulated Steam client and checks the texts, icons, game addresses,
 * avatars and order it gives each friend. Start hands the friends to the client and starts
 * Steamworks; Refresh then reads them all, while later changes arrive as notifications delivered
 * inside Steamworks' Update. State texts come from the localization manager, and the sort depends
 * on one of them. The graphics fixture counts live textures, which shows when avatars are made and
 * released.
 */
#include "engine/SteamFriendList.h"

#include "engine/Steamworks.h"
#include "graphics/RenderTexture.h"
#include "platform/SteamStandIn.h"
#include "resources/LocalizationManager.h"
#include "tests/graphics/GraphicsResourceFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Fits in 24 bits, the room a Steam game id has for the app id.
constexpr uint32_t kAppId = 0x00ABCDEF;

class SteamFriendListTest : public GAME::Test::GraphicsResourceFixture
{
protected:
    void SetUp() override
    {
        GraphicsResourceFixture::SetUp();
        SetTexts("Offline");
    }
    void TearDown() override
    {
        // Lists are locals of the tests, so they are gone by now; Steamworks follows while its
        // client is still on, and the graphics engine goes last.
        Steamworks::Destroy();
        SteamStandIn::TurnOff();
        LocalizationManager::DestroyInstance();
        GraphicsResourceFixture::TearDown();
    }

    // The presence and game texts, with `offline` for the offline state.
    static void SetTexts(std::string const& offline)
    {
        // Texts go to the current instance. A test that changes language destroys that instance
        // first, so that no earlier text is left.
        LocalizationManager& texts = LocalizationManager::Instance();
        for (std::string const& line :
             {"tagFriendOffline=" + offline, std::string("tagFriendOnline=Online"), std::string("tagFriendBusy=Busy"),
              std::string("tagFriendAway=Away"), std::string("tagFriendUnknown=Unknown"),
              std::string("tagFriendPlayingMorvaneMP=In a multiplayer game"),
              std::string("tagFriendPlayingMorvaneSP=In a single-player game")})
            texts.AddTagToMap(line.c_str(), "test", false);
    }

    // `state` is Steam's persona state number, and `ip` holds the address with its first part in
    // the top byte: 0xC0A80102 is 192.168.1.2.
    static SteamStandInFriend Friend(SteamId id, std::string const& name, int state, uint64_t gameId = 0,
                                     uint32_t ip = 0, uint16_t port = 0)
    {
        SteamStandInFriend entry;
        entry.id = id;
        entry.personaName = name;
        entry.personaState = state;
        entry.gameId = gameId;
        entry.gameIP = ip;
        entry.gamePort = port;
        return entry;
    }

    // The ASSERT leaves this helper alone, not the calling test, so a failed start shows up again
    // in the checks that follow.
    void Start(std::vector<SteamStandInFriend> const& friends)
    {
        SteamStandInSettings settings;
        settings.appId = kAppId;
        settings.friends = friends;
        SteamStandIn::TurnOn(settings);
        ASSERT_TRUE(Steamworks::Get()->Initialize());
    }

    // Gives the names in list order, so comparing them checks the sorting too.
    static std::vector<std::wstring> Names(FriendList const& list)
    {
        std::vector<std::wstring> names;
        for (unsigned i = 0; i < list.GetFriendCount(); ++i)
            names.push_back(list.GetFriendByIndex(i).name);
        return names;
    }
};

TEST_F(SteamFriendListTest, GamesPresenceAndIconsOfEachFriend)
{
    // The upper half is set to 7 to show that the low 24 bits alone decide whether a friend plays
    // this game.
    uint64_t const thisGame = (uint64_t(7) << 32) | kAppId;
    Start({
        Friend(1, "Solo", 1, thisGame, 0, 0),
        Friend(2, "Host", 1, thisGame, 0xC0A80102, 42805),
        Friend(3, "Elsewhere", 1, 0x123456, 0x0A000001, 27015),
        Friend(4, "Snoozing", 4),
        Friend(5, "Strange", 7),
        Friend(6, "Gone", 0),
        Friend(7, "Busy one", 2),
    });
    SteamFriendList list;
    ASSERT_NE(list.GetInGameIcon(), nullptr);
    list.Refresh();
    ASSERT_EQ(list.GetFriendCount(), 7u);

    struct Case
    {
        unsigned account;
        wchar_t const* state;
        wchar_t const* playing;
        char const* address;
        GraphicsTexture const* icon;
    };
    // An address is kept just for this game: "Solo" has none and counts as single-player, "Host"
    // has one and counts as multiplayer, while the address of "Elsewhere" is ignored. The in-game
    // icon is for this game as well; a friend who is online elsewhere gets the away icon. State 7
    // is out of the known range and gets a text but no icon.
    Case const cases[] = {
        {1, L"Online", L"In a single-player game", "INVALID", list.GetInGameIcon()},
        {2, L"Online", L"In a multiplayer game", "192.168.1.2:42805", list.GetInGameIcon()},
        {3, L"Online", L"", "INVALID", list.GetAwayIcon()},
        {4, L"Away", L"", "INVALID", list.GetAwayIcon()},
        {5, L"Unknown", L"", "INVALID", nullptr},
        {6, L"Offline", L"", "INVALID", list.GetOfflineIcon()},
        {7, L"Busy", L"", "INVALID", list.GetAwayIcon()},
    };
    for (Case const& test : cases) {
        SCOPED_TRACE(test.account);
        FriendInfo const& entry = list.GetFriendById(test.account);
        EXPECT_EQ(SteamFriendList::GetSteamId(entry), test.account);
        EXPECT_EQ(entry.stateText, test.state);
        EXPECT_EQ(entry.playingText, test.playing);
        EXPECT_EQ(entry.gameAddress.ToString(), test.address);
        EXPECT_EQ(entry.presenceIcon, test.icon);
        EXPECT_EQ(entry.avatar, nullptr);
    }

    // Online before offline, then by name.
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Busy one", L"Elsewhere", L"Host", L"Snoozing", L"Solo",
                                                      L"Strange", L"Gone"}));

    // Unknown ids and indices give the empty record.
    EXPECT_EQ(list.GetFriendById(99).name, L"");
    EXPECT_EQ(SteamFriendList::GetSteamId(list.GetFriendById(99)), 0u);
    // Comparing addresses shows that both lookups return one shared record. Index 7 is one past
    // the end of seven friends.
    EXPECT_EQ(&list.GetFriendByIndex(7), &list.GetFriendById(99));

    list.OpenSteamFriendOverlay();
    EXPECT_EQ(SteamStandIn::GetRecord().overlayDialog, "friendadd");
}

TEST_F(SteamFriendListTest, NamesSortByUtf16UnitsAndOfflineOnlyWhenTheTextIsOffline)
{
    // U+1F600 is D83D DE00 in UTF-16, below U+FF21 (fullwidth A); as code
    // points it would sort after it.
    std::string const emoji = "\xF0\x9F\x98\x80";
    std::string const fullwidth = "\xEF\xBC\xA1";
    std::vector<SteamStandInFriend> const friends = {
        Friend(1, fullwidth, 1), Friend(2, emoji, 1), Friend(3, "beta", 0), Friend(4, "Alpha", 1), Friend(5, "Al", 0),
    };
    Start(friends);
    SteamFriendList list;
    list.Refresh();
    // "Al" comes first by name but is offline, so it follows the three who are online. Among
    // those, the first units 0x41, 0xD83D and 0xFF21 give the order.
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Alpha", L"\U0001F600", L"\uFF21", L"Al", L"beta"}));

    // A language whose offline text differs sorts by name alone.
    LocalizationManager::DestroyInstance();
    SetTexts("Hors ligne");
    // The grouping goes by the localized state text, so with "Hors ligne" nobody is taken for
    // offline and "Al" moves to the front.
    list.Refresh();
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Al", L"Alpha", L"beta", L"\U0001F600", L"\uFF21"}));
}

TEST_F(SteamFriendListTest, PresenceNotificationsUpdateNameAndStateAndResort)
{
    Start({Friend(1, "Anna", 1), Friend(2, "Bert", 1)});
    SteamFriendList list;
    list.Refresh();
    ASSERT_EQ(Names(list), (std::vector<std::wstring>{L"Anna", L"Bert"}));

    SteamStandInSettings settings = SteamStandIn::GetSettings();
    settings.friends[0] = Friend(1, "Zoe", 0);
    settings.friends[1] = Friend(2, "Bob", 3);
    SteamStandIn::TurnOn(settings);

    // A name change alone, and a change of a stranger, only re-sort.
    SteamStandIn::PostPersonaStateChange(1, kSteamPersonaChangeName);
    SteamStandIn::PostPersonaStateChange(99, kSteamPersonaChangeGoneOffline);
    // Posting only queues a notification; it is delivered by the next Update.
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Anna", L"Bert"}));
    Steamworks::Get()->Update(16);
    // The client already says "Zoe", but the name flag by itself doesn't make the list read it.
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Anna", L"Bert"}));

    // A state flag makes the list read name and state together: "Anna" becomes "Zoe", turns
    // offline and sinks below "Bert".
    SteamStandIn::PostPersonaStateChange(1, kSteamPersonaChangeGoneOffline);
    Steamworks::Get()->Update(16);
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Bert", L"Zoe"}));
    EXPECT_EQ(list.GetFriendById(1).stateText, L"Offline");
    // The icon stays what the refresh gave.
    EXPECT_EQ(list.GetFriendById(1).presenceIcon, list.GetAwayIcon());

    // The status flag does the same for the second friend, whose state 3 reads as "Away".
    SteamStandIn::PostPersonaStateChange(2, kSteamPersonaChangeStatus);
    Steamworks::Get()->Update(16);
    EXPECT_EQ(Names(list), (std::vector<std::wstring>{L"Bob", L"Zoe"}));
    EXPECT_EQ(list.GetFriendById(2).stateText, L"Away");
}

TEST_F(SteamFriendListTest, AvatarsArriveAsBgraTexturesReleasedOnClear)
{
    SteamStandInFriend withAvatar = Friend(1, "Pixel", 1);
    withAvatar.avatarWidth = 2;
    withAvatar.avatarHeight = 1;
    // Two pixels in the client's order red, green, blue, alpha.
    withAvatar.avatarRGBA = {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD};
    SteamStandInFriend broken = Friend(2, "Broken", 1);
    broken.avatarWidth = 4;
    broken.avatarHeight = 4;
    // A 4 x 4 picture needs 64 bytes; with 3 the friend stays in the list but gets no avatar.
    broken.avatarRGBA = {1, 2, 3};
    Start({withAvatar, broken});

    SteamFriendList list;
    // Counted once the list exists, so textures its icons may have needed are in the base and the
    // differences below are avatars alone.
    int const textures = Counters().liveTextures;
    list.Refresh();
    EXPECT_EQ(list.GetFriendById(2).avatar, nullptr);
    RenderTexture* avatar = list.GetFriendById(1).avatar;
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->GetWidth(), 2);
    EXPECT_EQ(avatar->GetHeight(), 1);
    EXPECT_EQ(avatar->GetFormat(), RTF_A8R8G8B8);
    int pitch = 0;
    uint8_t const* pixels = avatar->Lock(&pitch, 0);
    ASSERT_NE(pixels, nullptr);
    // A8R8G8B8 lies in memory as blue, green, red, alpha, so bytes 0 and 2 of each pixel change
    // places: 11 22 33 44 becomes 33 22 11 44.
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8),
              (std::vector<uint8_t>{0x33, 0x22, 0x11, 0x44, 0xCC, 0xBB, 0xAA, 0xDD}));
    avatar->Unlock();
    // One more texture, not two: the broken avatar left none behind.
    EXPECT_EQ(Counters().liveTextures, textures + 1);

    // A refresh releases the old avatar before making the new one.
    list.Refresh();
    EXPECT_EQ(Counters().liveTextures, textures + 1);
    list.Clear();
    EXPECT_EQ(list.GetFriendCount(), 0u);
    EXPECT_EQ(Counters().liveTextures, textures);

    // A list that goes away with avatars releases them.
    {
        SteamFriendList other;
        other.Refresh();
        EXPECT_EQ(Counters().liveTextures, textures + 1);
    }
    EXPECT_EQ(Counters().liveTextures, textures);
}

TEST_F(SteamFriendListTest, WithoutTheClientTheListStaysEmpty)
{
    // Start is not called, so constructing, refreshing and opening the overlay must all work with
    // no client at all.
    SteamFriendList list;
    list.Refresh();
    EXPECT_EQ(list.GetFriendCount(), 0u);
    EXPECT_EQ(list.GetFriendByIndex(0).name, L"");
    list.OpenSteamFriendOverlay();
}

} // namespace
} // namespace GAME
