/*
 * Keeps the wish to play apart from the playing itself: StartPlaying only sets flags, and the next
 * UpdateSelf starts the pack at the entity's position. The same update fades a sound that is out
 * of the listener's reach. Once nothing plays, it removes an entity marked as self-removing or as
 * a self-deleting child. The entity owns its pack and destroys it on replacement and in OnDestroy.
 */
#include "sound/SoundEntity.h"

#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "network/NetworkEntityList.h"
#include "sound/SoundManager.h"
#include "sound/SoundPak.h"
#include "world/Region.h"
#include "world/World.h"

namespace GAME {

RTTI_DEFINE_CLASS(SoundEntity, Entity)

void SoundEntity::DestroySoundPak()
{
    if (m_pak != nullptr)
        ObjectManager::Get()->DestroyObjectEx(m_pak, __FILE__, __LINE__);
    m_pak = nullptr;
}

void SoundEntity::SetSoundPak(std::string const& file)
{
    DestroySoundPak();
    m_pak = ObjectManager::Get()->CreateObjectFromFile<SoundPak>(file);
}

void SoundEntity::AddToWorld(WorldCoords const& where, bool selfRemove)
{
    m_selfRemove = selfRemove;
    if (where.GetRegion() != nullptr && GetRegion() == nullptr)
        where.GetRegion()->AddEntity(this, where, false, true);
}

void SoundEntity::StartPlaying(bool loop)
{
    m_wantPlaying = true;
    m_loop = loop;
}

void SoundEntity::StopPlaying(int fadeMs)
{
    m_wantPlaying = false;
    if (m_pak == nullptr || !m_pak->IsPlaying())
        return;
    if (fadeMs <= 0) {
        m_pak->Stop();
    } else if (SoundManager* manager = CurrentSoundManager()) {
        manager->FadeSound(m_pak->GetLastPlayedId(), fadeMs, 0, false);
    }
}

bool SoundEntity::PreLoad(bool flag)
{
    if (!Entity::PreLoad(flag))
        return false;
    if (m_pak != nullptr)
        m_pak->PreLoad(RESOURCE_PRIORITY_LOW);
    return true;
}

void SoundEntity::OnDestroy()
{
    DestroySoundPak();
    Entity::OnDestroy();
}

void SoundEntity::UpdateSelf(int elapsedMs)
{
    Entity::UpdateSelf(elapsedMs);
    if (m_pak == nullptr)
        return;
    WorldVec3 const position = GetCoords().GetOrigin();
    if (m_wantPlaying && !m_pak->IsPlaying()) {
        m_pak->Play3D(position, m_loop, true);
        m_pak->Track(static_cast<int>(GetObjectId()));
        // Without this, the next update would start a finished one-shot again.
        if (!m_loop)
            m_wantPlaying = false;
    } else if (m_pak->IsPlaying()) {
        SoundManager* manager = CurrentSoundManager();
        World* world = CurrentWorld();
        // A falloff of 5.5 gives a reach of 44, compared squared as 1936.
        float const reach = m_pak->GetFalloff() * 8.0f;
        // FadeSound refuses a second fade for the same id, so asking again on each update does not
        // restart it.
        if (manager != nullptr && world != nullptr &&
            world->GetDistanceSquared(position, manager->GetEarsPosition()) > reach * reach)
            manager->FadeSound(m_pak->GetLastPlayedId(), kOutOfRangeFadeMs, 0, false);
    }
    // A self-removing entity with a pack but no playing sound goes in this very update, so
    // StartPlaying has to be called before it.
    if (m_pak->IsPlaying())
        return;
    if (m_selfRemove) {
        if (Region* region = GetRegion()) {
            if (NetworkEntityList* list = CurrentNetworkEntityList())
                list->RemoveEntityFromAllClients(this);
            region->RemoveEntity(this, true);
        }
        ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
    } else if (m_selfDeletingChild) {
        if (Entity* parent = GetParent())
            parent->Detach(this);
        ObjectManager::Get()->DestroyObjectEx(this, __FILE__, __LINE__);
    }
}

} // namespace GAME
