// The library's own classes, registered in one list so that every parent's
// child order is fixed (static initialisation order across source files is
// not). A class joins this list, in its place, when its source lands. What
// the object manager does for classes above core is installed here too, so
// that it holds with or without an engine.

#include "core/ClassInfo.h"
#include "core/Object.h"
#include "core/ObjectManager.h"
#include "effects/Billboard.h"
#include "effects/Decal.h"
#include "effects/DecalType.h"
#include "effects/EffectEntity.h"
#include "effects/Light.h"
#include "effects/LineEffect.h"
#include "effects/LineEffect2.h"
#include "effects/Lightning2.h"
#include "effects/NoiseTexture.h"
#include "effects/PointDisturbance.h"
#include "effects/TrailEffect.h"
#include "engine/EngineAccess.h"
#include "environment/AmbianceManager.h"
#include "environment/TerrainObject.h"
#include "environment/TerrainType.h"
#include "sound/AmbientSession.h"
#include "sound/Jukebox.h"
#include "sound/MusicSessions.h"
#include "sound/SoundEntity.h"
#include "sound/SoundPak.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/GridBase.h"
#include "world/GridRegion.h"
#include "world/GridSystem.h"

namespace GAME {
namespace {

struct ClassEntry
{
    RTTI_ClassInfo* info;
    char const* name;
};

void RegisterEngineClasses()
{
    // The table's order: each parent's children are listed in it.
    ClassEntry const entries[] = {
        {&Actor::GetStaticClassInfo(), "Actor"},
        {&AmbientSession::GetStaticClassInfo(), "AmbientSession"},
        {&Billboard::GetStaticClassInfo(), "Billboard"},
        {&BossMusicSession::GetStaticClassInfo(), "BossMusicSession"},
        {&ChaosBeam::GetStaticClassInfo(), "ChaosBeam"},
        {&Decal::GetStaticClassInfo(), "Decal"},
        {&DecalType::GetStaticClassInfo(), "DecalType"},
        {&EffectEntity::GetStaticClassInfo(), "EffectEntity"},
        {&Entity::GetStaticClassInfo(), "Entity"},
        {&EventMusicSession::GetStaticClassInfo(), "EventMusicSession"},
        {&FlyingBolt::GetStaticClassInfo(), "FlyingBolt"},
        {&GridBase::GetStaticClassInfo(), "GridBase"},
        {&GridRegion::GetStaticClassInfo(), "GridRegion"},
        {&PointDisturbance::GetStaticClassInfo(), "PointDisturbance"},
        {&GridSystem::GetStaticClassInfo(), "GridSystem"},
        {&Light::GetStaticClassInfo(), "Light"},
        {&DayNightLight::GetStaticClassInfo(), "DayNightLight"},
        {&FlickerLight::GetStaticClassInfo(), "FlickerLight"},
        {&FireLight::GetStaticClassInfo(), "FireLight"},
        {&PulseLight::GetStaticClassInfo(), "PulseLight"},
        {&LineEffect::GetStaticClassInfo(), "LineEffect"},
        {&Lightning2::GetStaticClassInfo(), "Lightning2"},
        {&LineEffect2::GetStaticClassInfo(), "LineEffect2"},
        {&MusicSession::GetStaticClassInfo(), "MusicSession"},
        {&NightLight::GetStaticClassInfo(), "NightLight"},
        {&NoiseTexture::GetStaticClassInfo(), "NoiseTexture"},
        {&SoundEntity::GetStaticClassInfo(), "SoundEntity"},
        {&SoundPak::GetStaticClassInfo(), "SoundPak"},
        {&TerrainBlock::GetStaticClassInfo(), "TerrainBlock"},
        {&TerrainType::GetStaticClassInfo(), "TerrainType"},
        {&TrailEffect::GetStaticClassInfo(), "TrailEffect"},
        {&WeaponTrail::GetStaticClassInfo(), "WeaponTrail"},
        {&Object::GetStaticClassInfo(), "Object"},
        // The second root: terrain objects are not Objects.
        {&TerrainObject::GetStaticClassInfo(), "TerrainObject"},
    };
    for (ClassEntry const& entry : entries)
        entry.info->Register(entry.name);
}

// A shared entity is preloaded before it enters the cache; its result is not
// used there.
void PreLoadCachedEntity(Object* object)
{
    if (Entity* entity = RegistryCast<Entity>(object))
        entity->PreLoad(true);
}

// A queued entity leaves the unique-id map, then takes its attachments with
// it; the count is read anew for each slot.
void DestroyQueuedEntity(ObjectManager& manager, Object* object)
{
    Entity* entity = RegistryCast<Entity>(object);
    if (entity == nullptr)
        return;
    entity->OnDestroy();
    for (int index = 0; index < entity->GetNumAttachedEntities(); ++index) {
        if (Entity* attached = entity->GetAttachedEntity(index)) {
            entity->Detach(attached);
            manager.DestroyObjectEx(attached, nullptr, 0);
        }
    }
}

// The jukebox reads the area's day flag and makes the area load its
// playlists again through the engine's ambiance manager.
bool JukeboxAreaIsDay()
{
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    return ambiance == nullptr || ambiance->GetIsDay();
}

void JukeboxForgetAreaMusic()
{
    if (AmbianceManager* ambiance = CurrentAmbianceManager())
        ambiance->ResetAmbientMusic();
}

void JukeboxForgetAreaAmbient()
{
    if (AmbianceManager* ambiance = CurrentAmbianceManager())
        ambiance->ResetAmbientSound();
}

struct EngineClassRegistration
{
    EngineClassRegistration()
    {
        RegisterEngineClasses();
        SetObjectClassHooks({&PreLoadCachedEntity, &DestroyQueuedEntity});
        Jukebox::SetAreaHooks({&JukeboxAreaIsDay, &JukeboxForgetAreaMusic, &JukeboxForgetAreaAmbient});
    }
} const s_engineClassRegistration;

} // namespace
} // namespace GAME
