#pragma once

#include "network/NetworkAddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class GraphicsEngine;
class GraphicsTexture;
class RenderTexture;

// One friend as the multiplayer menus show it.
struct FriendInfo
{
    std::wstring name;
    // The presence state as text.
    std::wstring stateText;
    // What the friend plays in this game; empty when not in this game.
    std::wstring playingText;
    // The avatar image, owned by the list: released by FriendList::Clear.
    RenderTexture* avatar = nullptr;
    // One of the list's three icons, not owned by the record; null for none.
    GraphicsTexture const* presenceIcon = nullptr;
    // The IPv4 server the friend plays on; invalid when not known.
    IPVNetworkAddress gameAddress;
    // The platform's id of the friend; 0 for none.
    uint64_t id = 0;
};

// The player's friend list: the records and the three presence icons every
// list shares. A platform list derives from it and fills the records. The
// host reads it with GetFriendCount and GetFriendByIndex. Main thread only.
class FriendList
{
public:
    static constexpr char const* kAwayIconName = "ui/mainmenu/multiplayer/multiplayer_friendaway.tex";
    static constexpr char const* kOfflineIconName = "ui/mainmenu/multiplayer/multiplayer_friendoffline.tex";
    static constexpr char const* kInGameIconName = "ui/mainmenu/multiplayer/multiplayer_friendingame.tex";

    // Loads the icons; each stays null without the graphics engine.
    FriendList();
    virtual ~FriendList();
    FriendList(FriendList const&) = delete;
    FriendList& operator=(FriendList const&) = delete;

    // Rebuilds the list.
    virtual void Refresh() = 0;
    // The record of that id; the empty record when none has it.
    virtual FriendInfo const& GetFriendById(unsigned id) = 0;
    // Releases every avatar and empties the list; the icons stay loaded.
    virtual void Clear();

    unsigned GetFriendCount() const { return static_cast<unsigned>(m_friends.size()); }
    // The empty record for an index that is not below the count.
    FriendInfo const& GetFriendByIndex(unsigned index) const;

    GraphicsTexture const* GetAwayIcon() const { return m_awayIcon; }
    GraphicsTexture const* GetOfflineIcon() const { return m_offlineIcon; }
    GraphicsTexture const* GetInGameIcon() const { return m_inGameIcon; }

protected:
    std::vector<FriendInfo> m_friends;
    FriendInfo m_noFriend;
    GraphicsTexture const* m_awayIcon = nullptr;
    GraphicsTexture const* m_offlineIcon = nullptr;
    GraphicsTexture const* m_inGameIcon = nullptr;

private:
    // The graphics engine the icons came from, which takes them back.
    GraphicsEngine* m_iconSource = nullptr;
};

} // namespace GAME
