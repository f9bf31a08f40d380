/*
 * Plays one animation at a time on a channel, blends it with those it replaced or with a stored
 * pose, and reports its events to an entity. PlayAnimation moves the current record to m_previous,
 * where it goes on running while it fades. Update first serves a stored pose if one is active;
 * otherwise it ages the fades, advances m_current and mixes the fading records in. Advance does
 * the work for one record: pose, root movement, then events. Callbacks may call back into the
 * channel, so the order of steps around them matters.
 */
#include "scene/AnimChannel.h"

#include "core/ClassInfo.h"
#include "core/FloatToInt.h"
#include "effects/EffectEntity.h"
#include "scene/GraphicsAnim.h"
#include "world/Entity.h"

#include <cmath>
#include <limits>

namespace GAME {
namespace {

// A frame position of a looping animation, taken modulo its period once it
// reaches it.
float LoopPosition(float position, float period)
{
    // Position 65 with a period of 29 gives 7.
    if (position >= period)
        return std::fmod(position, period);
    return position;
}

bool FrameIsPassed(int frame, float from, float to, bool wrapped)
{
    // The range includes `from` and leaves out `to`, so an event on the border of two steps fires
    // in the second one only. After a wrap from 27 to 3, frames from 27 up and frames 0 to 2 count
    // as passed.
    float const b = static_cast<float>(frame);
    return wrapped ? (b >= from || b < to) : (from <= b && b < to);
}

} // namespace

AnimChannel::AnimChannel() = default;

AnimChannel::~AnimChannel()
{
    for (Record const& record : m_previous)
        ReleaseRecord(record);
    ReleaseRecord(m_current);
}

void AnimChannel::SetEntity(int index, Entity* entity)
{
    // The index is handed back with every callback. With a null entity, poses still advance but no
    // callbacks are made and no entities created.
    m_index = index;
    m_entity = entity;
}

void AnimChannel::ReleaseRecord(Record const& record)
{
    if (record.animation != nullptr)
        record.animation->ReleaseCreateEntities();
}

void AnimChannel::PlayAnimation(GraphicsAnim const* animation, bool loop, float speed, int fadeTime)
{
    if (m_current.animation != nullptr) {
        // The copy keeps its time and speed, so the old animation keeps moving while it fades out.
        Record fading = m_current;
        fading.fadeDuration = fadeTime;
        ReleaseRecord(fading);
        m_previous.push_back(fading);
    }
    // A cut without fading also ends the older fades: with a duration of 0 they are removed when
    // Update next ages the list.
    if (fadeTime == 0) {
        for (Record& record : m_previous)
            record.fadeDuration = 0;
    }
    m_current = Record{};
    m_current.animation = animation;
    m_current.loop = loop;
    m_current.speed = speed;
    // A fresh serial is taken even when the same animation starts again, so Advance can tell a
    // restart made inside a callback.
    m_current.serial = animation != nullptr ? m_nextSerial++ : 0;
}

void AnimChannel::StopAnimation()
{
    // A stored pose is not touched: if one is active, Update goes on returning it until its time
    // is up.
    for (Record const& record : m_previous)
        ReleaseRecord(record);
    m_previous.clear();
    ReleaseRecord(m_current);
    m_current.animation = nullptr;
    m_current.serial = 0;
}

void AnimChannel::StorePose(SkeletalPose const& pose)
{
    m_storedPose = pose;
    m_storedElapsed = 0;
    m_storedActive = true;
}

void AnimChannel::Advance(Record& record, int elapsed, Name rootBone, SkeletalPose& pose, Vec3& velocity, bool rootOnly,
                          Entity* entity)
{
    GraphicsAnim const* const animation = record.animation;
    // Record times are in milliseconds and scaled by the speed. At 30 frames a second, 500 ms is
    // frame 15.
    float const newTime = record.time + record.speed * static_cast<float>(elapsed);
    float const rate = static_cast<float>(animation->GetFrameRate());
    if (rootOnly)
        animation->GetPose(pose, newTime, record.loop, rootBone);
    else
        animation->GetFramePose(pose, rate * newTime * 0.001f, record.loop);

    Vec3 const origin = pose.GetBoneCoords(rootBone).origin;
    // Movement per second: 0.5 units in 20 ms gives 25. A step of no time gives zero instead of a
    // division by zero. The origin must be read before the translation is removed from the pose
    // below, since the movement is passed on as velocity instead.
    velocity = elapsed >= 1 ? (origin - record.lastRootPosition) * (1000.0f / static_cast<float>(elapsed)) : Vec3();
    record.lastRootPosition = origin;
    pose.RemoveBoneTranslation(rootBone);

    // Positions in frames; a looping one is taken modulo the period of F - 1.
    // One frame has no period to loop over: like the sampling, the events
    // then run as for a clip, which never ends.
    float const last = static_cast<float>(animation->GetLength()) - 1.0f;
    bool const looping = record.loop && last > 0.0f;
    float from = record.time * 0.001f * rate;
    float to = newTime * 0.001f * rate;
    if (looping) {
        from = LoopPosition(from, last);
        to = LoopPosition(to, last);
    }
    bool const wrapped = from > to;
    // A clip ends in the one step that reaches its last frame, while a loop ends at each wrap.
    // With 30 frames the period is 29, so a step from 28 to 30.5 becomes 28 to 1.5 and counts as
    // ended.
    bool const ended = looping ? wrapped : (from < last && to >= last);

    if (entity != nullptr) {
        // Copied before the first callback, because a callback can overwrite the record. Returning
        // early also skips storing newTime, which would otherwise land in the new animation's
        // record.
        uint32_t const serial = record.serial;
        uint32_t const callbacks = animation->GetNumCallbackPoints();
        for (uint32_t i = 0; i < callbacks; ++i) {
            GraphicsAnim::CallbackPoint const* point = animation->GetCallbackPoint(i);
            if (!FrameIsPassed(point->frame, from, to, wrapped))
                continue;
            entity->AnimationCallback(m_index, point->name);
            // The callback stopped or replaced the animation: nothing more of
            // this step is delivered, and the record is no longer ours.
            if (!StillPlays(record, serial))
                return;
        }
        CreateEntities(*animation, from, to, wrapped, entity);
    }

    // Stored before "End" is sent, so that an animation started by that callback keeps its own
    // start time. The time is not reduced for loops; only the event range is.
    record.time = newTime;
    if (ended && entity != nullptr) {
        static Name const end = Name::Create("End");
        entity->AnimationCallback(m_index, end);
    }
}

void AnimChannel::CreateEntities(GraphicsAnim const& animation, float from, float to, bool wrapped, Entity* entity)
{
    uint32_t const count = animation.GetNumCreateEntity();
    for (uint32_t i = 0; i < count; ++i) {
        GraphicsAnim::CreateEntity const* record = animation.GetCreateEntity(i);
        if (!FrameIsPassed(record->frame, from, to, wrapped))
            continue;
        Entity* created = entity->CreateAttachedEntity(record->entityFile, record->attachPoint);
        // Effects are made to delete themselves; other entities are left as they were created.
        if (EffectEntity* effect = RegistryCast<EffectEntity>(created))
            effect->MakeSelfDeletingChild();
    }
}

bool AnimChannel::Update(int elapsed, Name rootBone, SkeletalPose& pose, Vec3& rootMotion, bool rootOnly)
{
    if (m_storedActive) {
        m_storedElapsed += elapsed;
        // Held at the duration, so the weight stops at 1: the last step shows the animation alone,
        // and the next Update takes the normal path. If the duration is 200, 50 ms gives a weight
        // of 0.25.
        if (m_storedElapsed > m_storedDuration) {
            m_storedElapsed = m_storedDuration;
            m_storedActive = false;
        }
        pose = m_storedPose;
        if (m_current.animation != nullptr) {
            SkeletalPose target;
            Vec3 velocity;
            Advance(m_current, elapsed, rootBone, target, velocity, rootOnly, m_entity);
            float const weight = static_cast<float>(m_storedElapsed) / static_cast<float>(m_storedDuration);
            pose.Blend(target, weight);
            rootMotion = -velocity * weight;
        }
        // Returning here leaves the fading records standing still while the stored pose is blended
        // away.
        return true;
    }

    for (size_t i = 0; i < m_previous.size();) {
        Record& record = m_previous[i];
        record.fadeElapsed += elapsed;
        if (record.fadeElapsed >= record.fadeDuration) {
            ReleaseRecord(record);
            // Erasing moves the next record to position i, so i advances only when nothing was
            // removed.
            m_previous.erase(m_previous.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }

    // Without a current animation the fading records are not sampled either, and the caller's pose
    // and motion stay as they were.
    if (m_current.animation == nullptr)
        return false;
    Advance(m_current, elapsed, rootBone, pose, rootMotion, rootOnly, m_entity);

    // The list is read anew each time: an event may have changed it.
    for (size_t i = 0; i < m_previous.size(); ++i) {
        Record& record = m_previous[i];
        if (record.animation == nullptr)
            continue;
        SkeletalPose target;
        Vec3 velocity;
        // The null entity keeps fading animations from firing events, so no callback can change
        // m_previous while `record` refers into it.
        Advance(record, elapsed, rootBone, target, velocity, rootOnly, nullptr);
        // After 100 of 400 ms the share is 0.25, so the old animation still weighs 0.75 in pose
        // and motion. A duration of 0 can occur here when a callback just above played an
        // animation without fading; a share of 1 then gives the old one no weight.
        float const share = record.fadeDuration != 0
                                ? static_cast<float>(record.fadeElapsed) / static_cast<float>(record.fadeDuration)
                                : 1.0f;
        pose.Blend(target, 1.0f - share);
        rootMotion = rootMotion * share + velocity * (1.0f - share);
    }
    return true;
}

int AnimChannel::GetCurrentFrame() const
{
    if (m_current.animation == nullptr)
        return 0;
    // Counted from the start of play, so a looping animation goes past its length: 1,500 ms at 30
    // frames a second is 45.
    return SaturateToInt(m_current.time * 0.001f * static_cast<float>(m_current.animation->GetFrameRate()));
}

int AnimChannel::GetRemainingAnimationTime() const
{
    if (m_current.animation == nullptr)
        return 0;
    // GetAnimSpeed is used here as a length in seconds. A length of 2 at time 500 leaves 1,500 ms,
    // which at speed 1.5 takes 1,000 ms to play.
    float const remaining = m_current.animation->GetAnimSpeed() * 1000.0f - m_current.time;
    // A paused animation never gets to its end.
    if (m_current.speed == 0.0f)
        return remaining > 0.0f ? std::numeric_limits<int>::max() : 0;
    return SaturateToInt(remaining / m_current.speed);
}

float AnimChannel::GetBlendAmount() const
{
    if (m_current.animation == nullptr)
        return 0.0f;
    // Any record still fading gives 1, whatever its progress. Otherwise the result is how far the
    // stored pose has been blended away.
    if (!m_previous.empty())
        return 1.0f;
    return static_cast<float>(m_storedElapsed) / static_cast<float>(m_storedDuration);
}

bool AnimChannel::IsValid() const
{
    if (m_current.animation != nullptr)
        return true;
    // A fading record is enough to make the channel valid; a stored pose is not considered.
    for (Record const& record : m_previous) {
        if (record.animation != nullptr)
            return true;
    }
    return false;
}

std::string AnimChannel::GetCurrentAnimationName() const
{
    return m_current.animation != nullptr ? m_current.animation->GetFileNameString() : std::string("(none)");
}

void AnimChannel::GetPreviousAnimationNames(std::vector<std::string>& names) const
{
    // Names are appended, oldest fade first, and what the caller already has in the list stays.
    for (Record const& record : m_previous) {
        if (record.animation != nullptr)
            names.push_back(record.animation->GetFileNameString());
    }
}

} // namespace GAME
