/*
 * Turns the text block of a mesh into attach points, rigid bodies, joints and entity lists.
 * ReadMeshTextBlock looks for a record keyword and its "{", then hands over to that record's
 * reader, which consumes tokens up to the closing "}". All readers share one MeshText, whose
 * position in the text is the only parsing state, so each must take exactly the tokens of its
 * record. Attach points, rigid bodies and joints are built in a local and stored only once their
 * "}" was seen.
 */
#include "scene/MeshTextBlock.h"

#include "core/BasicTextParser.h"
#include "core/NumberText.h"
#include "core/PathUtils.h"
#include "physics/PhysicsUtil.h"

#include <string>

namespace GAME {

namespace {

// The tokens of one text block, with the value forms its records use.
class MeshText
{
public:
    // Quotes are stripped for every token, so keys, names and values compare and store without
    // them.
    MeshText(char const* text, size_t size) : m_parser(text, size) { m_parser.SetStripQuotes(true); }

    // False once the text is used up.
    bool Next(std::string& token)
    {
        m_parser.NextToken(token);
        // An empty token alone does not mean the end, since a quoted empty string gives one too;
        // the parser must also have run out.
        return !(token.empty() && m_parser.AtEnd());
    }
    // True when the next token is `expected`.
    bool Expect(char const* expected)
    {
        // The token is consumed even when it does not match, so a caller cannot try another word
        // after a false.
        std::string token;
        return Next(token) && token == expected;
    }
    void Skip()
    {
        std::string token;
        m_parser.NextToken(token);
    }
    // Does not report the end of the text; the caller's loop finds that out at its following Next.
    std::string String()
    {
        std::string value;
        m_parser.NextToken(value);
        return value;
    }
    Vec3 Vector()
    {
        std::string value;
        m_parser.GetToken(value, '(', ')', false);
        return ParseVec3(value.c_str());
    }
    float Float()
    {
        // Held in a local because the cursor points into it while ScanFloat runs.
        std::string const value = String();
        char const* cursor = value.c_str();
        float result = 0.0f;
        ScanFloat(cursor, result);
        return result;
    }
    int Int() { return TextToInt(String().c_str()); }
    // Only the exact word "true" counts; "TRUE" and "1" both give false.
    bool Bool() { return String() == "true"; }

private:
    BasicTextParser<char> m_parser;
};

// Runs `entry` for every key up to the closing "}" (each key followed by a
// skipped "="); false when the text ends first.
template <class Entry> bool ForEachKey(MeshText& text, Entry&& entry)
{
    std::string key;
    while (text.Next(key)) {
        if (key == "}")
            return true;
        text.Skip();
        // The entry takes the value of its key from the text, so that the loop's next token is
        // again a key or the "}".
        entry(key);
    }
    return false;
}

void SetName(std::string const& value, std::string& text, Name& name)
{
    text = value;
    name = Name::Create(value.c_str());
}

bool ReadCreateEntity(MeshText& text, GraphicsMesh::MIFData& data)
{
    std::string token;
    while (text.Next(token)) {
        if (token == "}")
            return true;
        if (token == "entity" || token == "attach") {
            // Other words in the record are passed over one token at a time, so only these two
            // keys need their "=".
            if (!text.Expect("="))
                return false;
            std::string value = text.String();
            if (token == "entity") {
                // Only the entity is a file name; the attach name is stored as written.
                NormalizeFileName(value);
                data.entityFiles.push_back(value);
            } else {
                data.attachNames.push_back(value);
            }
        }
    }
    // Text that ends before the "}" is accepted here, and the entries read so far stay.
    return true;
}

void ReadSkeletonEmitterBones(MeshText& text, GraphicsMesh::MIFData& data)
{
    // Each record replaces the list, so of several the last one counts, while a block without this
    // record leaves the earlier list alone.
    data.skeletonEmitterBones.clear();
    std::string token;
    while (text.Next(token) && token != "}")
        data.skeletonEmitterBones.push_back(token);
}

// The axes are normalized here, unlike those of rigid bodies and fused bones: an xAxis of length 2
// is stored with length 1.
void ReadAttachPoint(MeshText& text, GraphicsMesh::MIFData& data)
{
    AttachPoint point;
    bool const closed = ForEachKey(text, [&](std::string const& key) {
        if (key == "name")
            SetName(text.String(), point.nameText, point.name);
        else if (key == "parent")
            SetName(text.String(), point.parentText, point.parent);
        else if (key == "origin")
            point.coords.origin = text.Vector();
        else if (key == "xAxis")
            point.coords.X = Normalize(text.Vector());
        else if (key == "yAxis")
            point.coords.Y = Normalize(text.Vector());
        else if (key == "zAxis")
            point.coords.Z = Normalize(text.Vector());
    });
    // Name::noName cannot serve as a key, so a point that was given no name is dropped.
    if (closed && point.name != Name::noName)
        data.attachPoints.Insert(point.name, point);
}

void ReadFusedBone(MeshText& text, RigidBodyDescription& body)
{
    // Steps over the "{", which the caller has not consumed.
    text.Skip();
    FusedBone bone;
    bool const closed = ForEachKey(text, [&](std::string const& key) {
        if (key == "name")
            SetName(text.String(), bone.nameText, bone.name);
        else if (key == "origin")
            bone.coords.origin = text.Vector();
        else if (key == "xAxis")
            bone.coords.X = text.Vector();
        else if (key == "yAxis")
            bone.coords.Y = text.Vector();
        else if (key == "zAxis")
            bone.coords.Z = text.Vector();
    });
    if (closed)
        body.fusedBones.push_back(bone);
}

// The frame keys of a rigid body: "<prefix>Origin" and the three axes.
bool ReadFrameKey(MeshText& text, std::string const& key, char const* prefix, Coords& frame)
{
    // With the prefix "parent", the key "parentXAxis" leaves "XAxis" and sets frame.X. A false
    // return has read nothing from the text, which lets the caller try "child" next with the value
    // still waiting.
    std::string const start(prefix);
    if (key.compare(0, start.size(), start) != 0)
        return false;
    std::string const rest = key.substr(start.size());
    if (rest == "Origin")
        frame.origin = text.Vector();
    else if (rest == "XAxis")
        frame.X = text.Vector();
    else if (rest == "YAxis")
        frame.Y = text.Vector();
    else if (rest == "ZAxis")
        frame.Z = text.Vector();
    else
        return false;
    return true;
}

// Has its own loop instead of ForEachKey because a nested FusedBone is followed by "{" and not by
// "=".
void ReadRigidBody(MeshText& text, GraphicsMesh::MIFData& data)
{
    RigidBodyDescription body;
    std::string key;
    bool closed = false;
    while (text.Next(key)) {
        if (key == "}") {
            closed = true;
            break;
        }
        // Must come before the Skip below, which would otherwise swallow the "{" that
        // ReadFusedBone expects to step over.
        if (key == "FusedBone") {
            ReadFusedBone(text, body);
            continue;
        }
        text.Skip();
        if (key == "parentName")
            SetName(text.String(), body.parentName, body.parentBone);
        else if (key == "childName")
            SetName(text.String(), body.childName, body.childBone);
        else if (ReadFrameKey(text, key, "parent", body.parentCoords) ||
                 ReadFrameKey(text, key, "child", body.childCoords))
            continue;
        else if (key == "shape")
            body.shape = text.Int();
        else if (key == "extents")
            body.extents = text.Vector();
        else if (key == "collides")
            body.collides = text.Bool();
        else if (key == "mass")
            body.mass = text.Float();
        else if (key == "friction")
            body.friction = text.Float();
        else if (key == "restitution")
            body.restitution = text.Float();
        else if (key == "adjustment")
            body.adjustment = text.Float();
        else if (key == "playFallSound")
            body.playFallSound = text.Bool();
    }
    // The fused bones were collected in the local body, so an unclosed body takes them with it.
    if (closed)
        data.rigidBodies.push_back(body);
}

void ReadJoint(MeshText& text, GraphicsMesh::MIFData& data)
{
    // A joint of the text starts all zero, whatever the type's defaults.
    JointDescription joint;
    joint.jointLocation = 0;
    joint.breakChance = 0;
    bool const closed = ForEachKey(text, [&](std::string const& key) {
        if (key == "rigidBody0")
            joint.rigidBody0 = text.Int();
        else if (key == "rigidBody1")
            joint.rigidBody1 = text.Int();
        else if (key == "jointType")
            joint.jointType = PhysicsUtil::ToJointType(text.String());
        else if (key == "jointLocation")
            joint.jointLocation = text.Int();
        else if (key == "jointBasis")
            joint.jointBasis = text.Int();
        else if (key == "jointAxis0")
            joint.jointAxis0 = PhysicsUtil::ToJointAxis(text.String());
        else if (key == "loStop0")
            joint.loStop0 = text.Float();
        else if (key == "hiStop0")
            joint.hiStop0 = text.Float();
        else if (key == "jointAxis1")
            joint.jointAxis1 = PhysicsUtil::ToJointAxis(text.String());
        else if (key == "loStop1")
            joint.loStop1 = text.Float();
        else if (key == "hiStop1")
            joint.hiStop1 = text.Float();
        else if (key == "breakable")
            joint.breakable = text.Bool();
        else if (key == "breakChance")
            joint.breakChance = text.Int();
    });
    if (closed)
        data.joints.push_back(joint);
}

} // namespace

bool ReadMeshTextBlock(char const* text, size_t size, GraphicsMesh::MIFData& data)
{
    // Attach points and skeleton emitter bones are not emptied here, so entries already in the
    // data survive unless a record replaces them.
    data.rigidBodies.clear();
    data.joints.clear();
    data.entityFiles.clear();
    data.attachNames.clear();

    MeshText tokens(text, size);
    std::string keyword;
    while (tokens.Next(keyword)) {
        bool const known = keyword == "CreateEntity" || keyword == "SkeletonEmitterBones" || keyword == "AttachPoint" ||
                           keyword == "RigidBodyDescription" || keyword == "JointDescription";
        if (!known)
            continue;
        // On failure the records read before this one remain in the data.
        if (!tokens.Expect("{"))
            return false;
        if (keyword == "CreateEntity") {
            if (!ReadCreateEntity(tokens, data))
                return false;
        } else if (keyword == "SkeletonEmitterBones") {
            ReadSkeletonEmitterBones(tokens, data);
        } else if (keyword == "AttachPoint") {
            ReadAttachPoint(tokens, data);
        } else if (keyword == "RigidBodyDescription") {
            ReadRigidBody(tokens, data);
        } else {
            // Reached for "JointDescription" only because of the check above; a keyword added
            // there without its own branch would be read as a joint.
            ReadJoint(tokens, data);
        }
    }
    return true;
}

} // namespace GAME
