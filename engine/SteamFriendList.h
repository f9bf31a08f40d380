#pragma once

#include "network/FriendList.h"
#include "platform/SteamAPI.h"

namespace GAME {

// The Steam client's friend list: names, presence, whether and where each
// friend plays this game, a presence icon and a small avatar, kept up to
// date from the client's presence notifications (delivered inside
// Steamworks::Update). Needs the client running. Main thread only.
class SteamFriendList : public FriendList
{
public:
    SteamFriendList();
    ~SteamFriendList() override;

    void Refresh() override;
    // The first record whose Steam id's low 32 bits are `accountId`.
    FriendInfo const& GetFriendById(unsigned accountId) override;

    // The record's Steam id; 0 for a record without one.
    static SteamId GetSteamId(FriendInfo const& entry) { return entry.id; }
    // Opens the client's overlay for adding a friend.
    void OpenSteamFriendOverlay();

private:
    class PresenceCallback : public SteamCallbackBase
    {
    public:
        explicit PresenceCallback(SteamFriendList* owner) : m_owner(owner) {}
        void Run(int callbackId, void const* data) override;

    private:
        SteamFriendList* m_owner;
    };

    void OnPersonaStateChange(SteamPersonaStateChange const& change);
    // The display name and presence text of the record, from the client.
    static void ReadPersona(ISteamFriends* friends, FriendInfo& entry);
    void Sort();

    PresenceCallback m_presenceCallback{this};
};

} // namespace GAME
