/*
 * Feeds short texts to ReadMeshTextBlock and checks the MIFData it fills in. A text is a run of
 * records, each a keyword with fields in braces, and the tests cover how fields are read, which
 * defaults stand in for absent ones, and what makes the whole read fail. Some tests fill the data
 * beforehand or repeat a record, to show that a read replaces earlier contents and where a later
 * record wins.
 */
#include "scene/MeshTextBlock.h"

#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME::Test {
namespace {

// Hands over pointer and length and leaves the data to the caller, so a test can fill it before
// the read.
bool Parse(std::string const& text, GraphicsMesh::MIFData& data)
{
    return ReadMeshTextBlock(text.data(), text.size(), data);
}

TEST(MeshTextBlock, CreateEntityPairsNormalisedFilesWithAttachNames)
{
    GraphicsMesh::MIFData data;
    // Must be gone afterwards: the read replaces the list and does not append to it.
    data.entityFiles = {"old"};
    // File names come out in lower case with forward slashes, while attach names keep their case.
    // Fields may come in either order, values may be quoted or bare, and the stray word "other" is
    // skipped. Index i in both lists belongs to the same record.
    ASSERT_TRUE(Parse("CreateEntity { entity = \"Records\\FX\\Fire.dbr\" attach = \"Hand\" other }\n"
                      "CreateEntity { attach = tail entity = \"records/smoke.dbr\" }",
                      data));
    EXPECT_EQ(data.entityFiles, (std::vector<std::string>{"records/fx/fire.dbr", "records/smoke.dbr"}));
    EXPECT_EQ(data.attachNames, (std::vector<std::string>{"Hand", "tail"}));
}

TEST(MeshTextBlock, MalformedRecordsFail)
{
    // Each text breaks one rule: a missing opening brace, a known field without its equals sign, a
    // wrong bracket, or a keyword at the very end of the text.
    for (char const* text :
         {"CreateEntity entity = \"a\" }", "AttachPoint name = \"a\" }", "CreateEntity { entity \"a\" }",
          "CreateEntity { attach : \"a\" }", "JointDescription ( }", "SkeletonEmitterBones", "RigidBodyDescription"}) {
        GraphicsMesh::MIFData data;
        EXPECT_FALSE(Parse(text, data)) << text;
    }
    // Unknown words at the top level and case mismatches are passed over.
    GraphicsMesh::MIFData data;
    // Numbers, strings and loose braces are skipped as well, so only a recognised keyword commits
    // the reader to a record.
    EXPECT_TRUE(Parse("attachpoint createEntity 12 \"x\" { }", data));
    EXPECT_TRUE(Parse("", data));
}

TEST(MeshTextBlock, LastSkeletonEmitterBonesWins)
{
    GraphicsMesh::MIFData data;
    // The second list replaces the first instead of extending it; a merged result would hold five
    // names.
    ASSERT_TRUE(Parse("SkeletonEmitterBones { a b c } SkeletonEmitterBones { \"d\" e }", data));
    EXPECT_EQ(data.skeletonEmitterBones, (std::vector<std::string>{"d", "e"}));
}

TEST(MeshTextBlock, AttachPointsByNameWithUnitAxes)
{
    GraphicsMesh::MIFData data;
    ASSERT_TRUE(Parse("AttachPoint { name = \"hand\" parent = \"arm\" origin = (1, 2, 3) xAxis = (0, 0, 2)\n"
                      "  yAxis = ( 0 , 3 , 0 ) zAxis = (-4, 0, 0) }\n"
                      "AttachPoint { parent = \"arm\" origin = (9, 9, 9) }\n"
                      "AttachPoint { name = \"hand\" parent = \"leg\" }\n"
                      "AttachPoint { name = \"\" }",
                      data));
    // The nameless one is ignored; the second "hand" replaced the first; the
    // empty name is a name.
    EXPECT_EQ(data.attachPoints.GetCount(), 2u);
    // Four records leave two entries. The later "hand" replaces the whole entry, so the origin (1,
    // 2, 3) is not carried over and its coords are the identity.
    AttachPoint const* hand = data.attachPoints.Find(Name::Create("hand"));
    ASSERT_NE(hand, nullptr);
    EXPECT_EQ(hand->parentText, "leg");
    EXPECT_EQ(hand->parent, Name::Create("leg"));
    EXPECT_EQ(hand->coords, Coords());
    EXPECT_NE(data.attachPoints.Find(Names::empty), nullptr);

    GraphicsMesh::MIFData first;
    // The first "hand" is read again on its own, since the replacement above hides it. Axes are
    // scaled to unit length, (0, 0, 2) to (0, 0, 1) and (-4, 0, 0) to (-1, 0, 0), but the origin
    // is kept as written.
    ASSERT_TRUE(Parse("AttachPoint { name = \"hand\" parent = \"arm\" origin = (1, 2, 3) xAxis = (0, 0, 2)\n"
                      "  yAxis = (0, 3, 0) zAxis = (-4, 0, 0) }",
                      first));
    AttachPoint const* point = first.attachPoints.Find(Name::Create("hand"));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->nameText, "hand");
    EXPECT_TRUE(Near(point->coords, Coords(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(1, 2, 3))));
}

TEST(MeshTextBlock, RigidBodiesWithFusedBonesAndDefaults)
{
    GraphicsMesh::MIFData data;
    // Leftover entries of both kinds. The text below holds two bodies and no joint, so the counts
    // must end at 2 and 0.
    data.rigidBodies.resize(3);
    data.joints.resize(2);
    // FusedBone records nest inside the body, and their closing braces must not end it.
    ASSERT_TRUE(Parse("RigidBodyDescription { parentName = \"upper\" childName = lower\n"
                      "  parentOrigin = (1, 0, 0) parentXAxis = (0, 2, 0) childZAxis = (0, 0, 5)\n"
                      "  shape = 2 extents = (0.5, 1, 2) collides = true mass = 2.5 friction = 0.25\n"
                      "  restitution = 0.5 adjustment = -1 playFallSound = yes\n"
                      "  FusedBone { name = \"f1\" origin = (0, 1, 0) yAxis = (0, 0, 3) }\n"
                      "  FusedBone { name = f2 } }\n"
                      "RigidBodyDescription { }",
                      data));
    ASSERT_EQ(data.rigidBodies.size(), 2u);
    RigidBodyDescription const& body = data.rigidBodies[0];
    EXPECT_EQ(body.parentName, "upper");
    EXPECT_EQ(body.parentBone, Name::Create("upper"));
    EXPECT_EQ(body.childName, "lower");
    EXPECT_EQ(body.childBone, Name::Create("lower"));
    // Axes as written, not normalised.
    EXPECT_EQ(body.parentCoords, Coords(Vec3(0, 2, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)));
    // Each field overwrites one vector of an identity frame: only the z axis was given, so x, y
    // and the origin keep their defaults.
    EXPECT_EQ(body.childCoords, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 5), Vec3()));
    EXPECT_EQ(body.shape, 2);
    EXPECT_EQ(body.extents, Vec3(0.5f, 1, 2));
    EXPECT_TRUE(body.collides);
    EXPECT_FLOAT_EQ(body.mass, 2.5f);
    EXPECT_FLOAT_EQ(body.friction, 0.25f);
    EXPECT_FLOAT_EQ(body.restitution, 0.5f);
    EXPECT_FLOAT_EQ(body.adjustment, -1.0f);
    // The word "yes" does not count as true, and it does not make the read fail either.
    EXPECT_FALSE(body.playFallSound);
    ASSERT_EQ(body.fusedBones.size(), 2u);
    EXPECT_EQ(body.fusedBones[0].nameText, "f1");
    EXPECT_EQ(body.fusedBones[0].name, Name::Create("f1"));
    EXPECT_EQ(body.fusedBones[0].coords, Coords(Vec3(1, 0, 0), Vec3(0, 0, 3), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    EXPECT_EQ(body.fusedBones[1].coords, Coords());

    // An empty record still adds a body. Mass and friction start at 1, so these defaults are not
    // simply zeros.
    RigidBodyDescription const& defaults = data.rigidBodies[1];
    EXPECT_FLOAT_EQ(defaults.mass, 1.0f);
    EXPECT_FLOAT_EQ(defaults.friction, 1.0f);
    EXPECT_FLOAT_EQ(defaults.restitution, 0.0f);
    EXPECT_EQ(defaults.shape, 0);
    EXPECT_FALSE(defaults.collides);
    EXPECT_EQ(defaults.parentCoords, Coords());
    // The joints of an earlier text are gone.
    EXPECT_TRUE(data.joints.empty());
}

TEST(MeshTextBlock, JointsStartAllZero)
{
    GraphicsMesh::MIFData data;
    // Type and axis names are turned into enum values, with the sign as part of the axis name,
    // while location and basis are taken as plain numbers.
    ASSERT_TRUE(Parse("JointDescription { rigidBody0 = 1 rigidBody1 = 2 jointType = \"hinge\" jointLocation = 4\n"
                      "  jointBasis = 5 jointAxis0 = \"-y\" loStop0 = -0.5 hiStop0 = 0.5 jointAxis1 = z\n"
                      "  loStop1 = -1 hiStop1 = 1 breakable = true breakChance = 30 }\n"
                      "JointDescription { }",
                      data));
    ASSERT_EQ(data.joints.size(), 2u);
    JointDescription const& joint = data.joints[0];
    EXPECT_EQ(joint.rigidBody0, 1);
    EXPECT_EQ(joint.rigidBody1, 2);
    EXPECT_EQ(joint.jointType, JOINT_TYPE_HINGE);
    EXPECT_EQ(joint.jointLocation, 4);
    EXPECT_EQ(joint.jointBasis, 5);
    EXPECT_EQ(joint.jointAxis0, JOINT_AXIS_NEG_Y);
    EXPECT_FLOAT_EQ(joint.loStop0, -0.5f);
    EXPECT_FLOAT_EQ(joint.hiStop0, 0.5f);
    EXPECT_EQ(joint.jointAxis1, JOINT_AXIS_Z);
    EXPECT_FLOAT_EQ(joint.loStop1, -1.0f);
    EXPECT_FLOAT_EQ(joint.hiStop1, 1.0f);
    EXPECT_TRUE(joint.breakable);
    EXPECT_EQ(joint.breakChance, 30);

    // An empty record counts as a joint too, and here absent fields read as zero, unlike the mass
    // and friction of a body.
    JointDescription const& zero = data.joints[1];
    EXPECT_EQ(zero.jointType, JOINT_TYPE_NONE);
    EXPECT_EQ(zero.jointLocation, 0);
    EXPECT_EQ(zero.breakChance, 0);
    EXPECT_FALSE(zero.breakable);
}

// A record is stored when its closing brace is reached. Text that stops inside one loses that
// record but keeps the earlier ones, and the read still reports success, unlike the malformed
// records above.
TEST(MeshTextBlock, UnclosedRecordAtTheEndIsDropped)
{
    GraphicsMesh::MIFData data;
    EXPECT_TRUE(Parse("AttachPoint { name = \"a\" } AttachPoint { name = \"b\"", data));
    EXPECT_NE(data.attachPoints.Find(Name::Create("a")), nullptr);
    EXPECT_EQ(data.attachPoints.Find(Name::Create("b")), nullptr);
    EXPECT_TRUE(Parse("JointDescription { rigidBody0 = 1", data));
    EXPECT_TRUE(data.joints.empty());
}

} // namespace
} // namespace GAME::Test
