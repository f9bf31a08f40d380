#pragma once

#include "core/Name.h"
#include "core/Vec3.h"
#include "scene/SkeletalPose.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {

class Entity;
class GraphicsAnim;

// Plays one animation at a time on a skeleton: advances its clock, samples it
// into a pose, turns the root bone's travel into a velocity, cross-fades from
// the animations it replaced, blends out of a pose frozen by StorePose, and
// fires the animation's callback points, its end and its entity creations on
// the owning entity. The channel holds no resource references: its owner
// keeps the animations alive while they play. Main thread only, with the
// entity or mesh instance that owns it.
class AnimChannel
{
public:
    // How long the blend out of a stored pose takes, in milliseconds.
    static constexpr int kStoredPoseBlendTime = 500;

    AnimChannel();
    AnimChannel(AnimChannel const& other) = default;
    AnimChannel& operator=(AnimChannel const& other) = default;
    ~AnimChannel();

    // Who receives the events; the index is handed back with every one.
    void SetEntity(int index, Entity* entity);
    // The current animation, if any, fades out over `fadeTime` ms; a fade
    // time of 0 drops every fading animation at the next update.
    void PlayAnimation(GraphicsAnim const* animation, bool loop, float speed, int fadeTime);
    // Drops every animation; time, speed and the stored pose stay.
    void StopAnimation();
    // Freezes a pose to blend out of over the next 500 ms of updates.
    void StorePose(SkeletalPose const& pose);
    // Writes the pose and the root bone's velocity (units per second). False
    // when there is no animation and no stored pose is being blended out of.
    bool Update(int elapsed, Name rootBone, SkeletalPose& pose, Vec3& rootMotion, bool rootOnly);

    // 0 without an animation.
    int GetCurrentFrame() const;
    // Milliseconds of the current animation still to play at its speed; 0
    // without an animation, and the largest int when the speed is 0 and some
    // of it remains.
    int GetRemainingAnimationTime() const;
    float GetBlendAmount() const;
    bool IsValid() const;
    std::string GetCurrentAnimationName() const;
    // Appends the names of the fading animations, oldest first.
    void GetPreviousAnimationNames(std::vector<std::string>& names) const;

    // The current animation's rate: animation time advances by it times the
    // elapsed time. It outlives StopAnimation and is replaced by the next
    // PlayAnimation.
    float GetSpeedMultiplier() const { return m_current.speed; }
    void SetSpeedMultiplier(float speed) { m_current.speed = speed; }

    int GetIndex() const { return m_index; }
    Entity* GetEntity() const { return m_entity; }

private:
    struct Record
    {
        GraphicsAnim const* animation = nullptr;
        bool loop = false;
        // Milliseconds of animation time.
        float time = 0.0f;
        float speed = 1.0f;
        Vec3 lastRootPosition;
        int fadeElapsed = 0;
        int fadeDuration = 0;
        // Tells a record apart from the one that replaced it while its
        // events were being delivered.
        uint32_t serial = 0;
    };

    // Gives back the objects the record's animation cached for creation.
    static void ReleaseRecord(Record const& record);
    // One step of a record: its pose into `pose`, its root velocity into
    // `velocity`, and with an entity its events.
    void Advance(Record& record, int elapsed, Name rootBone, SkeletalPose& pose, Vec3& velocity, bool rootOnly,
                 Entity* entity);
    // False when the record no longer plays `serial`: an event stopped or
    // replaced it.
    static bool StillPlays(Record const& record, uint32_t serial) { return record.serial == serial; }
    void CreateEntities(GraphicsAnim const& animation, float from, float to, bool wrapped, Entity* entity);

    int m_index = 0;
    Entity* m_entity = nullptr;
    Record m_current;
    // Oldest first, each fading out.
    std::vector<Record> m_previous;
    int m_storedElapsed = 0;
    int m_storedDuration = kStoredPoseBlendTime;
    SkeletalPose m_storedPose;
    bool m_storedActive = false;
    uint32_t m_nextSerial = 1;
};

} // namespace GAME
