#pragma once

#include "core/Name.h"
#include "core/Quat.h"
#include "core/Vec3.h"
#include "resources/Resource.h"
#include "scene/SkeletalPose.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME {

class BinaryReader;

// A skeletal animation resource: per-bone keyframe tracks at a fixed frame
// rate, read from an animation file, with named callback points, entities to
// create at given frames and rag-doll settings. The animation manager creates
// it by file name; it is filled on the loader's thread and only read once
// loaded (sampling is const and needs no lock). The create-entity cache goes
// through the object manager's lock.
class GraphicsAnim : public Resource
{
public:
    // One key of a track. Every key holds all four parts in memory; a
    // version-1 file's keys get scale 1 and the identity stretch.
    struct Key
    {
        Vec3 translation;
        Quat rotation;
        Vec3 scale{1.0f, 1.0f, 1.0f};
        Quat stretchRotation;
    };

    // The keys of one bone, one per frame.
    class BoneTrack
    {
    public:
        virtual ~BoneTrack() = default;

        Name name;
        std::string nameText;
        uint32_t frameCount = 0;
        std::vector<Key> keys;
    };

    struct CallbackPoint
    {
        Name name;
        std::string nameText;
        int frame = 0;
    };

    struct CreateEntity
    {
        int frame = -1;
        // Lower case with '/' separators.
        std::string entityFile;
        std::string attachPoint;
    };

    GraphicsAnim(BaseResourceManager* manager, std::string const& fileName);
    ~GraphicsAnim() override;

    void PreLoadDependentResources() override {}
    // Result 0 on success, 4 for a bad prefix or malformed data (nothing of
    // it is kept then).
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    void InitializeDefault() override {}
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;
    unsigned GetVideoMemoryUsage() const override { return 0; }

    // The header, the tracks and the optional text section of a file of the
    // version (1 or 2), after any "ANM" prefix. False for data that runs
    // short, names that are too long or a malformed text section.
    bool LoadANMData(void const* bytes, size_t length, int version);

    // Time in milliseconds: samples frame position rate x time x 0.001.
    void GetPose(SkeletalPose& pose, float time, bool loop) const;
    // The same for the tracks of one bone only.
    void GetPose(SkeletalPose& pose, float time, bool loop, Name bone) const;
    // Sets every track's parts at the frame position into the pose; other
    // bones of the pose stay.
    void GetFramePose(SkeletalPose& pose, float frame, bool loop) const;
    // The bone's travel over the whole animation: last key's translation
    // minus first key's, of the first track of the bone; `out` is unchanged
    // when no track has it.
    void GetBoneCoords(Name bone, Vec3& out, bool unused) const;

    uint32_t GetNumBones() const;
    // Null past the last track.
    char const* GetBoneName(uint32_t index) const;
    // The frame count.
    uint32_t GetLength() const;
    uint32_t GetFrameRate() const;
    // The duration in seconds; 0 when the frame rate is 0.
    float GetAnimSpeed() const;
    uint32_t GetNumCallbackPoints() const;
    // Null past the last one.
    CallbackPoint const* GetCallbackPoint(uint32_t index) const;
    uint32_t GetNumCreateEntity() const;
    CreateEntity const* GetCreateEntity(uint32_t index) const;
    std::string const& GetRagDollEffectType() const { return m_ragDollEffectType; }
    std::string const& GetRagDollDirection() const { return m_ragDollDirection; }
    std::string const& GetRagDollElevation() const { return m_ragDollElevation; }
    std::string const& GetRagDollPush() const { return m_ragDollPush; }

    static char const* GetDefaultName() { return "?DefaultAnim"; }

    // Takes one object-manager cache reference for the entity file of every
    // create-entity record, once.
    void CacheCreateEntities() const;
    // Gives those references back.
    void ReleaseCreateEntities() const;

    // The parts of a track at a frame position: before frame 0 the identity;
    // without looping the last key from the last frame on; with looping the
    // keys repeat every F - 1 frames and the track's travel accumulates.
    static SkeletalPose::AffineParts SampleTrack(BoneTrack const& track, float frame, bool loop);

private:
    // Empties the content, leaving the memory usage to the caller.
    void Clear();
    bool ReadTrack(BinaryReader& reader, int version, uint32_t frameCount);
    bool ParseTextSection(char const* text, size_t size);

    uint32_t m_byteLength = 0;
    // The file name, for messages.
    std::string m_name;
    std::vector<std::unique_ptr<BoneTrack>> m_tracks;
    uint32_t m_frameCount = 0;
    uint32_t m_frameRate = 0;
    std::vector<CallbackPoint> m_callbackPoints;
    std::vector<CreateEntity> m_createEntities;
    std::string m_ragDollEffectType;
    std::string m_ragDollDirection;
    std::string m_ragDollElevation;
    std::string m_ragDollPush;
    mutable bool m_createEntitiesCached = false;
    // The entity files that got a cache reference.
    mutable std::vector<std::string> m_cachedEntityFiles;
};

} // namespace GAME
