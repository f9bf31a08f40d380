// Reading the animation file: header, bone tracks and the text section.
#include "scene/GraphicsAnim.h"

#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "core/Log.h"
#include "core/NumberText.h"
#include "core/PathUtils.h"
#include "resources/BaseResourceManager.h"

#include <cstring>

namespace GAME {

namespace {

// The field has a fixed size, so its 32 bytes hold the name and its closing zero, which leaves at
// most 31 characters.
constexpr size_t kVersion1NameBytes = 32;
constexpr size_t kVersion1KeyBytes = 28;
// Version 1 stores three translation and four rotation floats, 7 x 4 = 28 bytes a key. Version 2
// adds three scale and four stretch floats, 14 x 4 = 56. Both sizes must match what ReadTrack
// reads for a key, or the length checks no longer protect its loop.
constexpr size_t kVersion2KeyBytes = 56;

// Stored quaternions turn the other way round.
Quat ReadConjugate(BinaryReader& reader)
{
    // One statement per component keeps the reads in stored order. Negating x, y and z but not w
    // gives the conjugate, which undoes the rotation of a unit quaternion.
    Quat q;
    q.x = -reader.ReadFloat();
    q.y = -reader.ReadFloat();
    q.z = -reader.ReadFloat();
    q.w = reader.ReadFloat();
    return q;
}

bool IsOneOf(std::string const& value, char const* a, char const* b)
{
    return value == a || value == b;
}

// Reads "{", then key "=" value entries up to "}", handing each to `entry`.
// False when the "{" or an "=" is missing (the end of the text included).
template <class Entry> bool ReadRecord(BasicTextParser<char>& parser, Entry&& entry)
{
    std::string token;
    parser.NextToken(token);
    if (token != "{")
        return false;
    // Keys are passed on unchecked, so the caller's `entry` decides which ones count, and a
    // repeated key simply arrives again. Text that stops inside a record ends the loop through the
    // missing "=".
    for (;;) {
        std::string key;
        parser.NextToken(key);
        if (key == "}")
            return true;
        parser.NextToken(token);
        if (token != "=")
            return false;
        std::string value;
        parser.NextToken(value);
        entry(key, value);
    }
}

} // namespace

Resource::InitResult GraphicsAnim::Initialize(std::string const& fileName, void const* bytes, int length)
{
    // A nonzero length marks an earlier successful load, which has to be given up before the new
    // content is read into the same members.
    if (m_byteLength != 0)
        Destroy();
    m_name = fileName;
    if (bytes == nullptr || length <= 0)
        return INIT_NOT_INITIALIZED;
    auto const* data = static_cast<uint8_t const*>(bytes);
    size_t size = static_cast<size_t>(length);
    int version = 1;
    // Version 1 has no prefix, so data starting with anything else is read as version 1 from its
    // first byte. The length is tested before the fourth byte is touched, so a bare "ANM" is
    // refused.
    if (size >= 3 && std::memcmp(data, "ANM", 3) == 0) {
        if (size < 4 || data[3] != 2) {
            Log(LOG_ERROR, "animation - %s - unknown version", m_name.c_str());
            return INIT_NOT_INITIALIZED;
        }
        version = 2;
        data += 4;
        size -= 4;
    }
    // A failed read can leave the header values, some tracks and some records behind, and Clear
    // drops them. The byte length is not set yet, so no memory usage has to be taken back.
    if (!LoadANMData(data, size, version)) {
        Clear();
        return INIT_NOT_INITIALIZED;
    }
    // The counted length includes the four prefix bytes, which `size` no longer does.
    m_byteLength = static_cast<uint32_t>(length);
    if (GetResourceManager())
        GetResourceManager()->IncrementMemoryUsage(m_byteLength);
    return INIT_SUCCESS;
}

bool GraphicsAnim::LoadANMData(void const* bytes, size_t length, int version)
{
    BinaryReader reader(bytes, length);
    if (reader.GetRemaining() < 12) {
        Log(LOG_ERROR, "animation - %s - truncated header", m_name.c_str());
        return false;
    }
    uint32_t const boneCount = reader.ReadUInt32();
    uint32_t const frameCount = reader.ReadUInt32();
    m_frameRate = reader.ReadUInt32();
    m_frameCount = frameCount;

    // Every track takes at least its shortest name and all its keys; the
    // product is formed in 64 bits (below 2^38) and the bone count divided
    // into the bytes, so no count can wrap past the check.
    uint64_t const keyBytes = version == 1 ? kVersion1KeyBytes : kVersion2KeyBytes;
    // For 10 frames a version-1 track takes 32 + 28 x 10 = 312 bytes, so 2 bones need 624 after
    // the header. A version-2 track takes at least 4 + 56 x 10 = 564.
    uint64_t const smallestTrack = (version == 1 ? kVersion1NameBytes : 4) + keyBytes * frameCount;
    if (!reader.HasRecords(boneCount, smallestTrack)) {
        Log(LOG_ERROR, "animation - %s - %u bones of %u frames run past the data", m_name.c_str(), boneCount,
            frameCount);
        return false;
    }
    // Reserving after the check keeps a damaged bone count from asking for a huge allocation.
    m_tracks.reserve(boneCount);
    for (uint32_t i = 0; i < boneCount; ++i) {
        if (!ReadTrack(reader, version, frameCount))
            return false;
    }
    if (reader.GetRemaining() == 0)
        return true;
    // The parser gets a pointer into the caller's bytes together with the remaining size, as no
    // closing zero is promised there.
    auto const* text = reinterpret_cast<char const*>(reader.GetData() + reader.GetPosition());
    if (!ParseTextSection(text, reader.GetRemaining())) {
        Log(LOG_ERROR, "animation - %s - malformed text section", m_name.c_str());
        return false;
    }
    return true;
}

bool GraphicsAnim::ReadTrack(BinaryReader& reader, int version, uint32_t frameCount)
{
    auto track = std::make_unique<BoneTrack>();
    if (version == 1) {
        char name[kVersion1NameBytes];
        // Without a zero inside the 32 bytes, the string assignment below would read past the
        // array.
        if (!reader.ReadBytes(name, sizeof(name)) || std::memchr(name, 0, sizeof(name)) == nullptr) {
            Log(LOG_ERROR, "animation - %s - bone name too long", m_name.c_str());
            return false;
        }
        track->nameText = name;
    } else if (!reader.ReadString(track->nameText)) {
        Log(LOG_ERROR, "animation - %s - bone name too long", m_name.c_str());
        return false;
    }
    // The check in LoadANMData counted just 4 bytes for a version-2 name. Longer names use up
    // bytes that later keys were counted on, so the keys are checked again once the name is read,
    // before they are allocated.
    uint64_t const keyBytes = version == 1 ? kVersion1KeyBytes : kVersion2KeyBytes;
    if (!reader.HasRecords(frameCount, keyBytes)) {
        Log(LOG_ERROR, "animation - %s - keys of bone %s run past the data", m_name.c_str(), track->nameText.c_str());
        return false;
    }
    track->name = Name::Create(track->nameText.c_str());
    track->frameCount = frameCount;
    track->keys.resize(frameCount);
    for (Key& key : track->keys) {
        reader.ReadVec3(key.translation);
        key.rotation = ReadConjugate(reader);
        if (version != 1) {
            reader.ReadVec3(key.scale);
            key.stretchRotation = ReadConjugate(reader);
        }
    }
    // The track joins the list when its last key is in, so a track that fails halfway is freed
    // here.
    m_tracks.push_back(std::move(track));
    return true;
}

bool GraphicsAnim::ParseTextSection(char const* text, size_t size)
{
    BasicTextParser<char> parser(text, size);
    parser.SetStripQuotes(true);
    std::string token;
    for (;;) {
        // An empty token alone is not taken as the end of the text. The loop stops when the parser
        // is at its end or has not moved, and the second test prevents an endless loop.
        size_t const before = parser.GetPosition();
        parser.NextToken(token);
        if (token.empty() && (parser.AtEnd() || parser.GetPosition() == before))
            return true;
        // A word that opens no known record is skipped by itself, so unknown text does not fail
        // the file.
        if (token == "CallbackPoint") {
            CallbackPoint point;
            bool const read = ReadRecord(parser, [&point](std::string const& key, std::string const& value) {
                if (key == "name") {
                    point.nameText = value;
                    point.name = Name::Create(value.c_str());
                } else if (key == "frame") {
                    point.frame = TextToInt(value.c_str());
                }
            });
            if (!read)
                return false;
            // A point left without a name is dropped, while the rest of the file still loads.
            if (point.name != Name::noName)
                m_callbackPoints.push_back(std::move(point));
        } else if (token == "CreateEntity") {
            CreateEntity record;
            bool const read = ReadRecord(parser, [&record](std::string const& key, std::string const& value) {
                if (key == "frame") {
                    record.frame = TextToInt(value.c_str());
                } else if (key == "entity") {
                    record.entityFile = value;
                    NormalizeFileName(record.entityFile);
                } else if (key == "attach") {
                    record.attachPoint = value;
                }
            });
            if (!read)
                return false;
            // -1 is the record's starting value, so a record without a frame is dropped, and so is
            // one that states -1.
            if (record.frame != -1)
                m_createEntities.push_back(std::move(record));
        } else if (token == "RagDollData") {
            // Values go straight into the members, so a later section replaces just the keys it
            // repeats. An illegal word is stored all the same and costs a warning, not the load.
            bool const read = ReadRecord(parser, [this](std::string const& key, std::string const& value) {
                // The field whose word is not one of its two.
                char const* problem = nullptr;
                if (key == "effectType") {
                    m_ragDollEffectType = value;
                } else if (key == "direction") {
                    m_ragDollDirection = value;
                    if (!IsOneOf(value, "Push", "Pull"))
                        problem = "ragDollDirection";
                } else if (key == "elevation") {
                    m_ragDollElevation = value;
                    if (!IsOneOf(value, "Upward", "Downward"))
                        problem = "ragDollElevation";
                } else if (key == "push") {
                    m_ragDollPush = value;
                    if (!IsOneOf(value, "Left", "Right"))
                        problem = "ragDollPush";
                }
                if (problem)
                    Log(LOG_WARNING, "animation - %s - illegal %s - %s", m_name.c_str(), problem, value.c_str());
            });
            if (!read)
                return false;
        }
    }
}

} // namespace GAME
