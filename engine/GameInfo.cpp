/*
 * Fills and reads the description of one game session, turning names between wide and byte strings
 * as callers need them. The local player is kept apart from the list of players, and both carry
 * attached items. The accepted level window and the difficulty check are worked out on request
 * from stored numbers. Attached items can be written as text that refers to record names by their
 * index in the database's string table, so reading it back gives the same names only against a
 * matching table. The database is reached through gEngine, and both directions still run without
 * one.
 */
#include "engine/GameInfo.h"

#include "core/Log.h"
#include "core/NumberText.h"
#include "engine/Engine.h"
#include "resources/DatabaseArchive.h"
#include "resources/LocalizationManager.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace GAME {

namespace {

// The name every session has until the host names it.
constexpr wchar_t kDefaultServerName[] = L"Morvane Server";
// Only this much of an item text is read: it comes from peers' listings.
constexpr size_t kMaxItemTextLength = 1024;
constexpr uint32_t kMaxPlayerLevel = 200;

// Null before the engine or its database exists; both item text methods check for that.
DatabaseArchive* CurrentDatabase()
{
    return gEngine != nullptr ? gEngine->GetDatabaseArchive() : nullptr;
}

} // namespace

GameInfo::GameInfo() : m_gameName(kDefaultServerName), m_hostName(kDefaultServerName) {}

GameInfo::~GameInfo() = default;

void GameInfo::SetGameNameFromStr(std::string const& name)
{
    // Sized first, because the transform writes over existing characters and doesn't append.
    m_gameName.assign(name.size(), L'\0');
    // The cast to unsigned char keeps bytes above 127 from being sign-extended: 0xE9 becomes
    // character 0xE9, not a huge or negative value.
    std::transform(name.begin(), name.end(), m_gameName.begin(),
                   [](char c) { return wchar_t(static_cast<unsigned char>(c)); });
}

std::string GameInfo::GetGameNameAsStr() const
{
    std::string name(m_gameName.size(), '\0');
    // Lossless only up to 0xFF; 0x0416, for example, becomes 0x16.
    std::transform(m_gameName.begin(), m_gameName.end(), name.begin(),
                   [](wchar_t c) { return char(static_cast<unsigned char>(c & 0xFF)); });
    return name;
}

void GameInfo::SetLevelName(std::wstring const& name)
{
    m_levelName = LocalizationManager::ToChar(name);
}

void GameInfo::GetLevelName(std::wstring& name) const
{
    name = LocalizationManager::ToWChar(m_levelName);
}

void GameInfo::SetModName(std::wstring const& name)
{
    m_modName = LocalizationManager::ToChar(name);
}

void GameInfo::GetModName(std::wstring& name) const
{
    name = LocalizationManager::ToWChar(m_modName);
}

// Overwrites the local player in place; its thirdText, numberList and number are left as they
// were.
void GameInfo::SetPlayerInfo(std::wstring const& name, std::string const& firstText, ItemList const& items, int value,
                             std::string const& secondText, bool flag, int flagIndex, std::string const& cinematicTag)
{
    m_player.name = name;
    m_player.firstText = firstText;
    m_player.attachedItems = items;
    m_player.value = value;
    m_player.secondText = secondText;
    m_player.flag = flag;
    m_player.flagIndex = flagIndex;
    m_player.cinematicStringTag = cinematicTag;
}

void GameInfo::SetPlayerInfo(std::string const& name, std::string const& firstText, ItemList const& items, int value,
                             std::string const& secondText, bool flag, int flagIndex, std::string const& cinematicTag)
{
    SetPlayerInfo(LocalizationManager::ToWChar(name), firstText, items, value, secondText, flag, flagIndex,
                  cinematicTag);
}

std::string GameInfo::GetPlayerNameAsStr() const
{
    return LocalizationManager::ToChar(m_player.name);
}

// Appends without looking for an equal name, and leaves the count set by SetNumOfPlayers alone.
void GameInfo::AddPlayer(std::wstring const& name, std::string const& firstText, ItemList const& items, int value,
                         std::string const& secondText, std::string const& thirdText,
                         std::vector<unsigned> const& numberList, unsigned number, bool flag, int flagIndex,
                         std::string const& cinematicTag)
{
    GameInfoPlayer& player = m_players.emplace_back();
    player.attachedItems = items;
    player.name = name;
    player.firstText = firstText;
    player.cinematicStringTag = cinematicTag;
    player.secondText = secondText;
    player.thirdText = thirdText;
    player.numberList = numberList;
    player.number = number;
    player.flagIndex = flagIndex;
    player.value = value;
    player.flag = flag;
}

void GameInfo::RemovePlayer(std::wstring const& name)
{
    auto const found = std::find_if(m_players.begin(), m_players.end(),
                                    [&name](GameInfoPlayer const& player) { return player.name == name; });
    // Erasing the end iterator would be undefined, so an unknown name has to stop here.
    if (found != m_players.end())
        m_players.erase(found);
}

uint32_t GameInfo::GetMinLevel() const
{
    // Signed, so that a range wider than the level goes below zero instead of wrapping: level 3
    // with range 5 gives -2, which is returned as 1.
    int32_t const level = int32_t(m_playerLevel) - int32_t(m_levelRange);
    return level < 2 ? 1u : uint32_t(level);
}

uint32_t GameInfo::GetMaxLevel() const
{
    // Level 198 with range 5 gives 203, cut to 200.
    return std::min(m_playerLevel + m_levelRange, kMaxPlayerLevel);
}

void GameInfo::SetStatisticRunValues(uint32_t first, uint32_t second)
{
    m_statisticRunFirst = first;
    m_statisticRunSecond = second;
    // Tells recorded zeros from the initial ones.
    m_statisticRunPresent = true;
}

bool GameInfo::GetIsPlayingAtLeastThisDifficulty(DisplayedDifficulty level) const
{
    switch (level) {
    case DISPLAYED_DIFFICULTY_ANY:
        return true;
    case DISPLAYED_DIFFICULTY_1:
        // The second value counts for this level alone: 0 and 1 pass here but fail levels 2 and 3.
        return m_statisticRunFirst >= 1 || m_statisticRunSecond == 1;
    case DISPLAYED_DIFFICULTY_2:
        return m_statisticRunFirst >= 1;
    case DISPLAYED_DIFFICULTY_3:
        return m_statisticRunFirst == 2;
    }
    Log(LOG_ERROR, "GameInfo: Invalid diffLevel");
    return false;
}

void GameInfo::AttachedItemsToStr(ItemList const& items, std::string& text)
{
    text.clear();
    DatabaseArchive const* database = CurrentDatabase();
    for (GameInfoAttachedInventoryItem const& item : items) {
        // Only the chosen name is written, so after reading back it stands in recordName and
        // secondRecordName is empty.
        std::string const& name = item.secondRecordName.empty() ? item.recordName : item.secondRecordName;
        int const index = database != nullptr ? database->GetStringTable().IndexOf(name) : -1;
        // Two 32-bit numbers with signs, two colons and the terminator need at most 25 characters.
        char piece[32];
        std::snprintf(piece, sizeof(piece), ":%d:%d", int32_t(item.number), index);
        text += piece;
    }
}

void GameInfo::AttachedItemsFromStr(std::string const& text, ItemList& items)
{
    items.clear();
    std::string_view const used = std::string_view(text).substr(0, kMaxItemTextLength);
    std::vector<std::string_view> pieces;
    for (size_t start = 0; start <= used.size();) {
        size_t end = used.find(':', start);
        if (end == std::string_view::npos)
            end = used.size();
        // Skips empty pieces, such as the one before the leading colon: ":5:12" gives "5" and
        // "12".
        if (end > start)
            pieces.push_back(used.substr(start, end - start));
        start = end + 1;
    }
    // An unpaired piece rejects the whole text, leaving the list empty.
    if (pieces.size() % 2 != 0)
        return;
    DatabaseArchive const* database = CurrentDatabase();
    for (size_t i = 0; i < pieces.size(); i += 2) {
        uint32_t number = 0, index = 0;
        // Items read before the bad pair stay in the list.
        if (!TextToUInt32(pieces[i], number) || !TextToUInt32(pieces[i + 1], index))
            return;
        // Added before the name is looked up, so an item whose index finds no string keeps its
        // number and an empty recordName.
        GameInfoAttachedInventoryItem& item = items.emplace_back();
        item.number = number;
        // An index beyond int (as "-1" gives) names no string.
        char const* name =
            database != nullptr && index <= uint32_t(INT32_MAX) ? database->GetString(int(index)) : nullptr;
        if (name != nullptr)
            item.recordName = name;
    }
}

} // namespace GAME
