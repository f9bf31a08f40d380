/*
 * Exercises the run-time class registry on a small tree of its own: HostThing under Object,
 * HostLeaf and HostOther under HostThing, and ForeignRoot as a separate root. A static object
 * registers the four by name before gtest runs the cases, which then share that registry and just
 * read from it. They cover child order, creation by name, ancestry, checked casts and the identity
 * data an Object carries.
 */
#include "core/ClassInfo.h"
#include "core/Object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Host-style classes registered after the library's own, as a game would.
class HostThing : public Object
{
    RTTI_DECLARE_CLASS(HostThing)
public:
    ~HostThing() override = default;
};

class HostLeaf : public HostThing
{
    RTTI_DECLARE_CLASS(HostLeaf)
public:
    ~HostLeaf() override = default;
};

class HostOther : public HostThing
{
    RTTI_DECLARE_CLASS(HostOther)
public:
    ~HostOther() override = default;
};

// A second root outside the Object tree, as the grid and terrain families are.
class ForeignRoot
{
public:
    virtual ~ForeignRoot() = default;
    static RTTI_ClassInfo& GetStaticClassInfo() { return classInfo; }
    virtual RTTI_ClassInfo const& GetRTTIClassInfo() const { return classInfo; }

protected:
    // Defined constinit below, so it is ready before the dynamic initialiser of s_hostRegistration
    // calls Register on it.
    static RTTI_ClassInfo classInfo;
    static void* RTTI_new() { return new ForeignRoot; }
};

RTTI_DEFINE_CLASS(HostThing, Object)
RTTI_DEFINE_CLASS(HostLeaf, HostThing)
RTTI_DEFINE_CLASS(HostOther, HostThing)
constinit RTTI_ClassInfo ForeignRoot::classInfo{nullptr, &ForeignRoot::RTTI_new};

// HostLeaf is registered before HostOther, and the child-order case expects the two in that
// sequence.
struct HostRegistration
{
    HostRegistration()
    {
        HostThing::GetStaticClassInfo().Register("HostThing");
        HostLeaf::GetStaticClassInfo().Register("HostLeaf");
        HostOther::GetStaticClassInfo().Register("HostOther");
        ForeignRoot::GetStaticClassInfo().Register("ForeignRoot");
    }
} const s_hostRegistration;

// Copies the names into strings so that comparisons go by text rather than by pointer. A child
// without a name would break this, as std::string cannot be built from null.
std::vector<std::string> ChildNames(RTTI_ClassInfo const& info)
{
    std::vector<std::string> names;
    for (int i = 0; i < info.GetNumChildren(); ++i)
        names.emplace_back(info.GetChild(i)->GetName());
    return names;
}

TEST(ClassRegistry, LibraryRootIsNamedAtLoad)
{
    EXPECT_STREQ(Object::GetStaticClassInfo().GetName(), "Object");
    EXPECT_EQ(Object::GetStaticClassInfo().GetParent(), nullptr);
}

TEST(ClassRegistry, HostClassesAppendBehindTheLibrarysOwnInRegistrationOrder)
{
    std::vector<std::string> const objectChildren = ChildNames(Object::GetStaticClassInfo());
    // Other test classes may join later; the library's own come first.
    auto const library = std::find(objectChildren.begin(), objectChildren.end(), "Entity");
    auto const host = std::find(objectChildren.begin(), objectChildren.end(), "HostThing");
    ASSERT_NE(library, objectChildren.end());
    // A missing HostThing would come back as end(), which also lies behind Entity, so the order
    // check alone would pass.
    ASSERT_NE(host, objectChildren.end());
    EXPECT_LT(library, host);
    EXPECT_EQ(ChildNames(HostThing::GetStaticClassInfo()), (std::vector<std::string>{"HostLeaf", "HostOther"}));
}

TEST(ClassRegistry, CreateByNameIsExactAndCaseSensitive)
{
    RTTI_ClassInfo const& root = Object::GetStaticClassInfo();
    void* created = root.CreateByName("HostLeaf");
    ASSERT_NE(created, nullptr);
    auto* object = static_cast<Object*>(created);
    EXPECT_EQ(&object->GetRTTIClassInfo(), &HostLeaf::GetStaticClassInfo());
    // The created object belongs to the caller, and a void* cannot be deleted, so it goes back to
    // its concrete type first.
    delete static_cast<HostLeaf*>(object);

    // Near misses in case and length, then ForeignRoot, which is registered but stands outside the
    // tree under this root.
    for (char const* wrong : {"hostleaf", "HOSTLEAF", "HostLea", "HostLeafX", "", "ForeignRoot"})
        EXPECT_EQ(root.CreateByName(wrong), nullptr) << wrong;
    EXPECT_EQ(root.CreateByName(nullptr), nullptr);
}

TEST(ClassRegistry, IsAVersusIsDerivedFrom)
{
    RTTI_ClassInfo const& leaf = HostLeaf::GetStaticClassInfo();
    RTTI_ClassInfo const& thing = HostThing::GetStaticClassInfo();
    RTTI_ClassInfo const& object = Object::GetStaticClassInfo();

    EXPECT_TRUE(leaf.IsA(&leaf));
    // IsA counts the class itself, IsDerivedFrom starts at its parent.
    EXPECT_FALSE(leaf.IsDerivedFrom(&leaf));
    EXPECT_TRUE(leaf.IsA(&thing));
    EXPECT_TRUE(leaf.IsDerivedFrom(&object)); // two levels up
    EXPECT_FALSE(thing.IsA(&leaf));
    EXPECT_FALSE(leaf.IsA(&HostOther::GetStaticClassInfo()));
    EXPECT_FALSE(ForeignRoot::GetStaticClassInfo().IsA(&object));
}

TEST(ClassRegistry, RegistryCastFollowsIsA)
{
    HostLeaf leaf;
    Object* asObject = &leaf;
    EXPECT_EQ(RegistryCast<HostThing>(asObject), &leaf);
    EXPECT_EQ(RegistryCast<HostLeaf>(asObject), &leaf);
    EXPECT_EQ(RegistryCast<HostOther>(asObject), nullptr);
    EXPECT_EQ(RegistryCast<HostThing>(static_cast<Object*>(nullptr)), nullptr);

    ForeignRoot foreign;
    EXPECT_EQ(RegistryCast<ForeignRoot>(&foreign), &foreign);
}

TEST(ClassRegistry, ObjectNameDigestAndMemory)
{
    HostThing thing;
    EXPECT_EQ(thing.GetObjectId(), 0u);
    // An unnamed object still counts the capacity of an empty string, which differs between
    // standard libraries and is therefore computed.
    EXPECT_EQ(thing.CalculateMemoryUsage(), sizeof(HostThing) + std::string().capacity());

    thing.SetObjectName("Entity");
    EXPECT_STREQ(thing.GetObjectName(), "Entity");
    EXPECT_EQ(thing.GetObjectNameHash(), 0xc09b32fau);

    thing.SetObjectId(42);
    // Copying takes the id along, so two objects can share one id.
    HostThing copy(thing);
    EXPECT_EQ(copy.GetObjectId(), 42u);
    EXPECT_EQ(copy.GetObjectNameHash(), thing.GetObjectNameHash());
}

} // namespace
} // namespace GAME
