#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

// One item shown on a player in a session listing.
class GameInfoAttachedInventoryItem
{
public:
    virtual ~GameInfoAttachedInventoryItem() = default;

    uint32_t value = 0;
    std::string recordName;
    // Preferred over recordName when the text form is written.
    std::string secondRecordName;
    uint32_t number = 0;
};

// One player of a session. The texts, numbers and flag other than the name,
// the cinematic string tag and the flag index belong to the host game.
class GameInfoPlayer
{
public:
    virtual ~GameInfoPlayer() = default;

    std::vector<GameInfoAttachedInventoryItem> attachedItems;
    std::wstring name;
    std::string firstText;
    std::string cinematicStringTag;
    std::string secondText;
    std::string thirdText;
    std::vector<uint32_t> numberList;
    uint32_t number = 0;
    int32_t flagIndex = 0;
    int32_t value = 1;
    bool flag = false;
};

// One multiplayer session as the host sets it up and servers announce it:
// names, password, mod and level, rules, the local player and the players
// with their items. A plain value (copies are deep); the engine holds one.
// Main thread.
class GameInfo
{
public:
    using ItemList = std::vector<GameInfoAttachedInventoryItem>;

    // The argument of GetIsPlayingAtLeastThisDifficulty.
    enum DisplayedDifficulty : int32_t
    {
        DISPLAYED_DIFFICULTY_ANY = 0,
        DISPLAYED_DIFFICULTY_1 = 1,
        DISPLAYED_DIFFICULTY_2 = 2,
        DISPLAYED_DIFFICULTY_3 = 3,
    };

    GameInfo();
    virtual ~GameInfo();
    GameInfo(GameInfo const&) = default;
    GameInfo& operator=(GameInfo const&) = default;

    void SetGameName(std::wstring const& name) { m_gameName = name; }
    // Each byte becomes one character.
    void SetGameNameFromStr(std::string const& name);
    std::wstring const& GetGameName() const { return m_gameName; }
    // Each character cut to its low byte.
    std::string GetGameNameAsStr() const;
    void SetHostName(std::wstring const& name) { m_hostName = name; }
    std::wstring const& GetHostName() const { return m_hostName; }

    void SetLevelName(std::string const& name) { m_levelName = name; }
    void SetLevelName(std::wstring const& name);
    std::string const& GetLevelName() const { return m_levelName; }
    void GetLevelName(std::wstring& name) const;
    void SetModName(std::string const& name) { m_modName = name; }
    void SetModName(std::wstring const& name);
    std::string const& GetModName() const { return m_modName; }
    void GetModName(std::wstring& name) const;
    void SetLocalMapPath(std::string const& path) { m_localMapPath = path; }
    std::string const& GetLocalMapPath() const { return m_localMapPath; }
    void SetSurvivalIndex(int32_t index) { m_survivalIndex = index; }
    int32_t GetSurvivalIndex() const { return m_survivalIndex; }

    // The local player.
    void SetPlayerInfo(std::wstring const& name, std::string const& firstText, ItemList const& items, int value,
                       std::string const& secondText, bool flag, int flagIndex, std::string const& cinematicTag);
    void SetPlayerInfo(std::string const& name, std::string const& firstText, ItemList const& items, int value,
                       std::string const& secondText, bool flag, int flagIndex, std::string const& cinematicTag);
    std::wstring const& GetPlayerName() const { return m_player.name; }
    std::string GetPlayerNameAsStr() const;
    std::string const& GetPlayerCinematicStringTag() const { return m_player.cinematicStringTag; }
    int32_t GetPlayerFlagIndex() const { return m_player.flagIndex; }
    GameInfoPlayer const& GetPlayerInfo() const { return m_player; }

    void AddPlayer(std::wstring const& name, std::string const& firstText, ItemList const& items, int value,
                   std::string const& secondText, std::string const& thirdText, std::vector<unsigned> const& numberList,
                   unsigned number, bool flag, int flagIndex, std::string const& cinematicTag);
    // The first player with exactly this name; nothing when none has it.
    void RemovePlayer(std::wstring const& name);
    void ClearPlayerList() { m_players.clear(); }
    std::vector<GameInfoPlayer> const& GetPlayers() const { return m_players; }

    void SetGender(bool gender) { m_gender = gender; }
    bool GetGender() const { return m_gender; }
    void SetTunicColorIndex(int32_t index) { m_tunicColorIndex = index; }
    int32_t GetTunicColorIndex() const { return m_tunicColorIndex; }
    void SetNumOfPlayers(uint32_t count) { m_numPlayers = count; }
    uint32_t GetNumOfPlayers() const { return m_numPlayers; }
    void SetMaxPlayers(uint32_t count) { m_maxPlayers = count; }
    uint32_t GetMaxPlayers() const { return m_maxPlayers; }
    void SetIsMultiPlayer(bool multiPlayer) { m_singlePlayer = !multiPlayer; }
    bool GetIsSinglePlayer() const { return m_singlePlayer; }
    bool GetIsMultiPlayer() const { return !m_singlePlayer; }
    void SetIsServer(bool server) { m_server = server; }
    bool GetIsServer() const { return m_server; }
    void SetPlayerLevel(uint32_t level) { m_playerLevel = level; }
    uint32_t GetPlayerLevel() const { return m_playerLevel; }
    void SetLevelRange(uint32_t range) { m_levelRange = range; }
    uint32_t GetLevelRange() const { return m_levelRange; }
    void SetMode(uint32_t mode) { m_mode = mode; }
    uint32_t GetMode() const { return m_mode; }
    void SetDifficulty(uint32_t difficulty) { m_difficulty = difficulty; }
    uint32_t GetDifficulty() const { return m_difficulty; }
    void SetChallenge(uint32_t challenge) { m_challenge = challenge; }
    uint32_t GetChallenge() const { return m_challenge; }
    void SetHardcore(bool hardcore) { m_hardcore = hardcore; }
    bool GetHardcore() const { return m_hardcore; }
    void SetPassword(std::wstring const& password) { m_password = password; }
    std::wstring const& GetPassword() const { return m_password; }
    void SetPvP(bool pvp) { m_pvp = pvp; }
    bool GetPvP() const { return m_pvp; }
    void SetJoinedGameIsPvP(bool pvp) { m_joinedGameIsPvP = pvp; }
    bool GetJoinedGameIsPvP() const { return m_joinedGameIsPvP; }
    void SetAutoParty(bool autoParty) { m_autoParty = autoParty; }
    bool GetAutoParty() const { return m_autoParty; }
    void SetInstancedLoot(bool instanced) { m_instancedLoot = instanced; }
    bool GetInstancedLoot() const { return m_instancedLoot; }
    void SetEventInProgress(bool inProgress) { m_eventInProgress = inProgress; }
    bool GetEventInProgress() const { return m_eventInProgress; }
    void SetGameStartTime(uint32_t time) { m_gameStartTime = time; }
    uint32_t GetGameStartTime() const { return m_gameStartTime; }
    void SetIsBackup(bool backup) { m_backup = backup; }
    bool GetIsBackup() const { return m_backup; }

    // Player level minus range, at least 1; player level plus range, at most 200.
    uint32_t GetMinLevel() const;
    uint32_t GetMaxLevel() const;
    uint32_t GetGamePlusChallengeDifficulty() const { return m_difficulty + m_challenge; }

    // The two values the engine records for the current run, read by
    // GetIsPlayingAtLeastThisDifficulty.
    void SetStatisticRunValues(uint32_t first, uint32_t second);
    bool HasStatisticRunValues() const { return m_statisticRunPresent; }
    uint32_t GetStatisticRunFirst() const { return m_statisticRunFirst; }
    uint32_t GetStatisticRunSecond() const { return m_statisticRunSecond; }
    // False, with a logged message, for a level outside 0 to 3.
    bool GetIsPlayingAtLeastThisDifficulty(DisplayedDifficulty level) const;

    // The items' text form, ":number:index" per item, the index being the
    // record name's in the game database's string table (-1 when absent).
    static void AttachedItemsToStr(ItemList const& items, std::string& text);
    // The reverse, over the first 1024 characters; malformed text gives fewer
    // or no items, without a message.
    static void AttachedItemsFromStr(std::string const& text, ItemList& items);

private:
    std::wstring m_gameName;
    std::wstring m_hostName;
    std::string m_levelName;
    std::string m_modName;
    std::string m_localMapPath;
    int32_t m_survivalIndex = -1;
    GameInfoPlayer m_player;
    std::vector<GameInfoPlayer> m_players;
    bool m_gender = false;
    int32_t m_tunicColorIndex = 0;
    uint32_t m_numPlayers = 0;
    uint32_t m_maxPlayers = 2;
    bool m_singlePlayer = true;
    bool m_server = false;
    uint32_t m_playerLevel = 1;
    uint32_t m_levelRange = 5;
    uint32_t m_mode = 0;
    uint32_t m_difficulty = 0;
    uint32_t m_challenge = 0;
    bool m_hardcore = false;
    std::wstring m_password;
    bool m_pvp = false;
    bool m_joinedGameIsPvP = false;
    bool m_autoParty = false;
    bool m_instancedLoot = false;
    bool m_eventInProgress = false;
    uint32_t m_gameStartTime = 0;
    bool m_backup = false;
    uint32_t m_statisticRunFirst = 0;
    uint32_t m_statisticRunSecond = 0;
    bool m_statisticRunPresent = false;
};

} // namespace GAME
