/*
 * Holds the keys of an animation's bone tracks and samples them into poses at a given time.
 * GetPose turns milliseconds into a frame position, and SampleTrack blends the two keys around it,
 * either holding the last key or looping with accumulated travel. The public readers call
 * EnsureAvailable before they touch the loaded data. Entity files named by the animation can be
 * cached ahead of use, and those references must be released before the records are cleared.
 */
#include "scene/GraphicsAnim.h"

#include "core/ObjectManager.h"
#include "resources/BaseResourceManager.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

SkeletalPose::AffineParts PartsOf(GraphicsAnim::Key const& key)
{
    SkeletalPose::AffineParts parts;
    parts.translation = key.translation;
    parts.rotation = key.rotation;
    parts.scale = key.scale;
    parts.stretchRotation = key.stretchRotation;
    return parts;
}

// Key k of a looping track whose keys repeat every `period` keys, moved by
// the track's travel once for every completed period.
SkeletalPose::AffineParts LoopedKey(std::vector<GraphicsAnim::Key> const& keys, uint64_t k)
{
    // The last key stands for the start of the next period, so five keys repeat every four. Key 9
    // is then key 1 moved by twice the travel. At least two keys are needed, or the modulo divides
    // by zero; SampleTrack sends single keys elsewhere.
    uint64_t const period = keys.size() - 1;
    SkeletalPose::AffineParts parts = PartsOf(keys[k % period]);
    if (k >= period) {
        Vec3 const travel = keys.back().translation - keys.front().translation;
        parts.translation += travel * static_cast<float>(k / period);
    }
    return parts;
}

// Above this frame position the integer part no longer fits the key
// arithmetic; a float this large has no fraction anyway.
constexpr float kLargestFrame = 9.0e15f;

} // namespace

GraphicsAnim::GraphicsAnim(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_ANIM), m_name(fileName)
{}

GraphicsAnim::~GraphicsAnim()
{
    Destroy();
}

void GraphicsAnim::Destroy()
{
    // The records go, so the cache references they hold must go first.
    ReleaseCreateEntities();
    // The length is set to 0 afterwards, so a second Destroy does not subtract the same memory
    // again.
    if (m_byteLength != 0 && GetResourceManager())
        GetResourceManager()->DecrementMemoryUsage(m_byteLength);
    m_byteLength = 0;
    Clear();
}

// Leaves the list of cached entity files alone, which is why Destroy releases those first.
void GraphicsAnim::Clear()
{
    m_tracks.clear();
    m_frameCount = 0;
    m_frameRate = 0;
    m_callbackPoints.clear();
    m_createEntities.clear();
    m_ragDollEffectType.clear();
    m_ragDollDirection.clear();
    m_ragDollElevation.clear();
    m_ragDollPush.clear();
}

unsigned GraphicsAnim::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof(*this) + m_name.capacity();
    for (auto const& track : m_tracks)
        bytes += sizeof(BoneTrack) + track->nameText.capacity() + track->keys.capacity() * sizeof(Key);
    for (CallbackPoint const& point : m_callbackPoints)
        bytes += sizeof(point) + point.nameText.capacity();
    for (CreateEntity const& record : m_createEntities)
        bytes += sizeof(record) + record.entityFile.capacity() + record.attachPoint.capacity();
    bytes += m_ragDollEffectType.capacity() + m_ragDollDirection.capacity() + m_ragDollElevation.capacity() +
             m_ragDollPush.capacity();
    // Caps the sum so that the narrowing cast cannot wrap to a small number.
    return static_cast<unsigned>(std::min<size_t>(bytes, UINT32_MAX));
}

// Frame 2.25 blends keys 2 and 3 with fraction 0.25. A negative frame or an empty track gives the
// identity.
SkeletalPose::AffineParts GraphicsAnim::SampleTrack(BoneTrack const& track, float frame, bool loop)
{
    std::vector<Key> const& keys = track.keys;
    // NaN compares false, so it takes the identity as well.
    if (!(frame >= 0.0f) || keys.empty())
        return SkeletalPose::affineIdentity;
    // Infinity passes the test above, and converting it to an integer would be undefined, so the
    // clamp must come before the cast.
    frame = std::min(frame, kLargestFrame);
    float const whole = std::floor(frame);
    float const fraction = frame - whole;
    uint64_t const h = static_cast<uint64_t>(whole);
    uint64_t const count = keys.size();

    // A single key has no period to loop over; it holds like a clip.
    if (!loop || count == 1) {
        if (h >= count) {
            SkeletalPose::AffineParts last = PartsOf(keys.back());
            // This path skips Interpolate, so it has to call CacheCoords itself.
            SkeletalPose::CacheCoords(last);
            return last;
        }
        // On the last key the next index is the same key, so the pose holds still instead of
        // reading past the end.
        uint64_t const next = std::min(h + 1, count - 1);
        return SkeletalPose::Interpolate(PartsOf(keys[h]), PartsOf(keys[next]), fraction);
    }
    // With five keys, frame 3.5 blends key 3 with key 0 moved by one travel. That translation
    // equals the last key's, so the motion runs on without a jump back.
    return SkeletalPose::Interpolate(LoopedKey(keys, h), LoopedKey(keys, h + 1), fraction);
}

void GraphicsAnim::GetPose(SkeletalPose& pose, float time, bool loop) const
{
    EnsureAvailable();
    // At 30 frames per second, 500 ms is frame 15. The rate is read here, so the data must already
    // be available.
    GetFramePose(pose, static_cast<float>(m_frameRate) * time * 0.001f, loop);
}

// Samples just the tracks with this name, which spares the work for the other bones; without a
// match the pose is untouched.
void GraphicsAnim::GetPose(SkeletalPose& pose, float time, bool loop, Name bone) const
{
    EnsureAvailable();
    float const frame = static_cast<float>(m_frameRate) * time * 0.001f;
    for (auto const& track : m_tracks) {
        if (track->name == bone)
            pose.SetBone(track->name, SampleTrack(*track, frame, loop));
    }
}

void GraphicsAnim::GetFramePose(SkeletalPose& pose, float frame, bool loop) const
{
    EnsureAvailable();
    for (auto const& track : m_tracks)
        pose.SetBone(track->name, SampleTrack(*track, frame, loop));
}

void GraphicsAnim::GetBoneCoords(Name bone, Vec3& out, bool) const
{
    EnsureAvailable();
    for (auto const& track : m_tracks) {
        if (track->name != bone)
            continue;
        // The travel from first to last key, from the first track with this name. `out` keeps its
        // old value when there is no such track or it has no keys, so the caller should set it
        // beforehand.
        if (!track->keys.empty())
            out = track->keys.back().translation - track->keys.front().translation;
        return;
    }
}

uint32_t GraphicsAnim::GetNumBones() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_tracks.size());
}

char const* GraphicsAnim::GetBoneName(uint32_t index) const
{
    EnsureAvailable();
    // The pointer refers to the track's own string and is invalid once Clear drops the tracks.
    return index < m_tracks.size() ? m_tracks[index]->nameText.c_str() : nullptr;
}

uint32_t GraphicsAnim::GetLength() const
{
    EnsureAvailable();
    return m_frameCount;
}

uint32_t GraphicsAnim::GetFrameRate() const
{
    EnsureAvailable();
    return m_frameRate;
}

float GraphicsAnim::GetAnimSpeed() const
{
    EnsureAvailable();
    if (m_frameRate == 0)
        return 0.0f;
    // The result is a duration in seconds: 45 frames at a rate of 30 give 1.5.
    return static_cast<float>(m_frameCount) / static_cast<float>(m_frameRate);
}

uint32_t GraphicsAnim::GetNumCallbackPoints() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_callbackPoints.size());
}

GraphicsAnim::CallbackPoint const* GraphicsAnim::GetCallbackPoint(uint32_t index) const
{
    EnsureAvailable();
    // The pointer refers into the vector, so it must not be kept past Clear.
    return index < m_callbackPoints.size() ? &m_callbackPoints[index] : nullptr;
}

uint32_t GraphicsAnim::GetNumCreateEntity() const
{
    EnsureAvailable();
    return static_cast<uint32_t>(m_createEntities.size());
}

GraphicsAnim::CreateEntity const* GraphicsAnim::GetCreateEntity(uint32_t index) const
{
    EnsureAvailable();
    return index < m_createEntities.size() ? &m_createEntities[index] : nullptr;
}

// Calls are not counted: however many come first, one ReleaseCreateEntities gives everything back.
void GraphicsAnim::CacheCreateEntities() const
{
    if (m_createEntitiesCached)
        return;
    for (CreateEntity const& record : m_createEntities) {
        // Only successes are listed, once per record, so a file named by two records is also
        // released twice.
        if (ObjectManager::Get()->CacheObjectEx(record.entityFile, __FILE__, __LINE__))
            m_cachedEntityFiles.push_back(record.entityFile);
    }
    // Set even when some files failed, so those are not tried again until after a release.
    m_createEntitiesCached = true;
}

void GraphicsAnim::ReleaseCreateEntities() const
{
    if (!m_createEntitiesCached)
        return;
    // Only the references this animation got: a record whose object could not
    // be made must not take away another holder's reference to that name.
    // Release counts down under the manager's lock and deletes outside it.
    for (std::string const& entityFile : m_cachedEntityFiles)
        ObjectManager::Get()->Release(entityFile);
    m_cachedEntityFiles.clear();
    m_createEntitiesCached = false;
}

} // namespace GAME
