/*
 * Looks after the textures of a friend list: the icons live as long as the object, the avatars
 * until the next Clear. Icons go back to the graphics engine remembered at construction, while
 * avatars go to the render device that is current when Clear runs.
 */
#include "network/FriendList.h"

#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"

namespace GAME {

FriendList::FriendList()
{
    m_iconSource = CurrentGraphicsEngine();
    // An engine without a texture manager counts as no engine: the null m_iconSource makes the
    // destructor skip the unloading.
    if (m_iconSource == nullptr || m_iconSource->GetTextureManager() == nullptr) {
        m_iconSource = nullptr;
        return;
    }
    m_awayIcon = m_iconSource->LoadTexture(kAwayIconName);
    m_offlineIcon = m_iconSource->LoadTexture(kOfflineIconName);
    m_inGameIcon = m_iconSource->LoadTexture(kInGameIconName);
}

FriendList::~FriendList()
{
    // The derived part is already gone here, so only this class's Clear can run, which the
    // qualified name makes plain.
    FriendList::Clear();
    if (m_iconSource != nullptr) {
        for (GraphicsTexture const* icon : {m_awayIcon, m_offlineIcon, m_inGameIcon}) {
            if (icon != nullptr)
                m_iconSource->UnloadTexture(icon);
        }
    }
}

void FriendList::Clear()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    RenderDevice* device = graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
    for (FriendInfo& entry : m_friends) {
        if (entry.avatar != nullptr && device != nullptr)
            device->DestroyTexture(entry.avatar);
    }
    m_friends.clear();
}

FriendInfo const& FriendList::GetFriendByIndex(unsigned index) const
{
    // The reference points into m_friends or at m_noFriend, so one to a listed friend must not be
    // kept across a Clear or Refresh.
    return index < m_friends.size() ? m_friends[index] : m_noFriend;
}

} // namespace GAME
