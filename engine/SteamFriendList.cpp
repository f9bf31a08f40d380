/*
 * Builds friend records from the Steam client and keeps them sorted for display. Refresh empties
 * the list and fills one record per friend: name and presence text through ReadPersona, then game,
 * icon and avatar, and sorts at the end. Between refreshes, the client's persona notifications
 * reach OnPersonaStateChange through the registered callback object, which rereads the matching
 * record and sorts again. Localised texts come from the shared localisation manager under its
 * lock.
 */
#include "engine/SteamFriendList.h"

#include "core/CriticalSection.h"
#include "core/WideText.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "resources/LocalizationManager.h"

#include <algorithm>
#include <vector>

namespace GAME {
namespace {

// The localised text of a tag, its parameters filled with nothing.
std::wstring LocalizedText(char const* tag)
{
    // The lock is held until the function returns, so looking up the text, scanning its parameters
    // and building the result happen as one step under the manager's critical section.
    LocalizationManager& manager = LocalizationManager::Instance();
    CriticalSectionLock lock(LocalizationManager::criticalSection);
    std::wstring const text = manager.GetText(tag);
    int const highest = manager.FindParamTypes(text);
    return manager.BuildFinalString(highest, text, 0);
}

// The numbers are Steam's persona states. Looking to trade (5) and looking to play (6) count as
// online, and snooze (4) counts as away. A number outside 0 to 6 gets the unknown tag.
char const* PresenceTag(int state)
{
    switch (state) {
    case 0:
        return "tagFriendOffline";
    case 1:
    case 5:
    case 6:
        return "tagFriendOnline";
    case 2:
        return "tagFriendBusy";
    case 3:
    case 4:
        return "tagFriendAway";
    default:
        return "tagFriendUnknown";
    }
}

uint32_t ToNetworkOrder32(uint32_t value)
{
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

// The shift works on a promoted int, so the cast is needed to drop the bits above 16: port 27015
// is 0x6987, gives 0x698769 and is cut to 0x8769.
uint16_t ToNetworkOrder16(uint16_t value)
{
    return static_cast<uint16_t>((value << 8) | (value >> 8));
}

// The small avatar as a device texture, B, G, R, A a pixel; null when the
// client has none or the device cannot make it.
RenderTexture* LoadAvatar(ISteamFriends* friends, SteamId id)
{
    ISteamUtils* utils = SteamUtils();
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    int const image = friends->GetSmallFriendAvatar(id);
    uint32_t width = 0;
    uint32_t height = 0;
    // Image 0 means there is no avatar. The limit of 4096 a side also keeps the byte count within
    // an int for the casts below: 4096 * 4096 * 4 is 67108864.
    if (utils == nullptr || device == nullptr || image == 0 || !utils->GetImageSize(image, &width, &height) ||
        width == 0 || height == 0 || width > 4096 || height > 4096)
        return nullptr;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    if (!utils->GetImageRGBA(image, pixels.data(), static_cast<int>(pixels.size())))
        return nullptr;
    // The client delivers R, G, B, A, while A8R8G8B8 lies in little-endian memory as B, G, R, A,
    // so the first and third byte of each pixel change places.
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return device->CreateTexture(static_cast<int>(width), static_cast<int>(height), RTF_A8R8G8B8, pixels.data(), 0);
}

} // namespace

SteamFriendList::SteamFriendList()
{
    SteamAPI_RegisterCallback(&m_presenceCallback, kSteamCallbackPersonaStateChange);
}

SteamFriendList::~SteamFriendList()
{
    // The client holds a pointer to this member, so it must be unregistered before the member is
    // destroyed.
    SteamAPI_UnregisterCallback(&m_presenceCallback);
}

void SteamFriendList::PresenceCallback::Run(int, void const* data)
{
    m_owner->OnPersonaStateChange(*static_cast<SteamPersonaStateChange const*>(data));
}

// Needs entry.id to be set already, since both lookups go by it.
void SteamFriendList::ReadPersona(ISteamFriends* friends, FriendInfo& entry)
{
    char const* name = friends->GetFriendPersonaName(entry.id);
    entry.name = LocalizationManager::ToWChar(name != nullptr ? name : "");
    entry.stateText = LocalizedText(PresenceTag(friends->GetFriendPersonaState(entry.id)));
}

void SteamFriendList::Refresh()
{
    Clear();
    ISteamFriends* friends = SteamFriends();
    ISteamUtils* utils = SteamUtils();
    if (friends == nullptr)
        return;
    uint32_t const appId = utils != nullptr ? utils->GetAppID() : 0;
    int const count = friends->GetFriendCount(kSteamFriendFlagImmediate);
    for (int i = 0; i < count; ++i) {
        FriendInfo entry;
        entry.id = friends->GetFriendByIndex(i, kSteamFriendFlagImmediate);
        ReadPersona(friends, entry);

        SteamFriendGameInfo game;
        // The low 24 bits of a game id are the application id, so a friend in another game keeps
        // an empty playingText. A nonzero server address is what tells multiplayer from single
        // player.
        if (friends->GetFriendGamePlayed(entry.id, &game) && (game.gameId & 0xFFFFFFu) == appId) {
            if (game.gameIP != 0) {
                entry.playingText = LocalizedText("tagFriendPlayingMorvaneMP");
                entry.gameAddress =
                    IPVNetworkAddress(IPv4Address{ToNetworkOrder32(game.gameIP)}, ToNetworkOrder16(game.gamePort));
            } else {
                entry.playingText = LocalizedText("tagFriendPlayingMorvaneSP");
            }
        }

        int const state = friends->GetFriendPersonaState(entry.id);
        // Playing this game takes precedence over the persona state, so this test has to come
        // first.
        if (!entry.playingText.empty())
            entry.presenceIcon = m_inGameIcon;
        else if (state == 0)
            entry.presenceIcon = m_offlineIcon;
        else if (state >= 1 && state <= 6)
            entry.presenceIcon = m_awayIcon;

        entry.avatar = LoadAvatar(friends, entry.id);
        m_friends.push_back(std::move(entry));
    }
    Sort();
}

// The cast keeps the low 32 bits: 0x0110000100000001 matches account 1. With no match the shared
// m_noFriend is returned. The reference points into the list, which Refresh and Sort empty and
// refill, so it must not be kept across an update.
FriendInfo const& SteamFriendList::GetFriendById(unsigned accountId)
{
    for (FriendInfo const& entry : m_friends) {
        if (static_cast<uint32_t>(entry.id) == accountId)
            return entry;
    }
    return m_noFriend;
}

void SteamFriendList::OpenSteamFriendOverlay()
{
    if (ISteamFriends* friends = SteamFriends())
        friends->ActivateGameOverlay("friendadd");
}

void SteamFriendList::OnPersonaStateChange(SteamPersonaStateChange const& change)
{
    constexpr int kPresenceBits =
        kSteamPersonaChangeStatus | kSteamPersonaChangeComeOnline | kSteamPersonaChangeGoneOffline;
    ISteamFriends* friends = SteamFriends();
    if ((change.changeFlags & kPresenceBits) != 0 && friends != nullptr) {
        for (FriendInfo& entry : m_friends) {
            if (entry.id == change.user)
                ReadPersona(friends, entry);
        }
    }
    // Runs for every notification, even one that changed no record; the stable sort then leaves
    // the order as it was.
    Sort();
}

void SteamFriendList::Sort()
{
    // Names compare as UTF-16 units, as on the system's own platform, so a
    // character beyond U+FFFF sorts by its surrogates, not its code point.
    struct Keyed
    {
        bool offline;
        std::u16string name;
        FriendInfo entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(m_friends.size());
    // Braced initialisers are evaluated left to right, so both keys are read from the entry before
    // it is moved away. Moving them up front also spares a name conversion in each comparison.
    for (FriendInfo& entry : m_friends)
        keyed.push_back({entry.stateText == L"Offline", ToUTF16(entry.name), std::move(entry)});
    // Records without the offline flag come first, then names ascend by code unit, so "Z" (0x5A)
    // precedes "a" (0x61). Equal names keep their earlier order.
    std::stable_sort(keyed.begin(), keyed.end(), [](Keyed const& a, Keyed const& b) {
        if (a.offline != b.offline)
            return !a.offline;
        return a.name < b.name;
    });
    m_friends.clear();
    for (Keyed& item : keyed)
        m_friends.push_back(std::move(item.entry));
}

} // namespace GAME
