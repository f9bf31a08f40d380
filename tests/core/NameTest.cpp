/*
 * Pins the digest behind Name to fixed values and checks that equality, ordering and the unsigned
 * conversion all follow that digest alone, with HashString as the reference for Name::Create.
 */
#include "core/Name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace GAME {
namespace {

struct NameDigestCase
{
    std::string text;
    uint32_t digest;
};

TEST(Name, DigestTable)
{
    NameDigestCase const cases[] = {
        {"", 0x811c9dc5u},
        {"a", 0xe40c292cu},
        {"Entity", 0xc09b32fau},
        {"\xE9", 0xebf38b44u}, // sign-extended; standard FNV-1a gives 0x6c0b6c44
    };
    for (NameDigestCase const& c : cases) {
        EXPECT_EQ(HashString(c.text), c.digest) << c.text;
        EXPECT_EQ(Name::Create(c.text.c_str()).GetDigest(), c.digest) << c.text;
    }
}

TEST(Name, CaseSensitiveAndLengthDecides)
{
    EXPECT_NE(Name::Create("Entity"), Name::Create("entity"));
    // The explicit length keeps all four characters, so HashString covers the zero and the c.
    // Create gets a C string, which ends at the zero, and sees only "ab".
    std::string const withZero("ab\0c", 4);
    EXPECT_NE(HashString(withZero), HashString("ab"));
    EXPECT_EQ(Name::Create(withZero.c_str()), Name::Create("ab"));
}

TEST(Name, EmptyAndNoName)
{
    EXPECT_EQ(Name::Create(""), Names::empty);
    EXPECT_EQ(Names::empty.GetDigest(), 0x811c9dc5u);
    EXPECT_NE(Names::empty, Name::noName);
    EXPECT_EQ(Name().GetDigest(), 0u);
    EXPECT_EQ(Name(), Name::noName);
}

TEST(Name, OrdersByDigestValue)
{
    // Inserted out of order: by digest, "" (0x811c9dc5) precedes "Entity" (0xc09b32fa) and "a"
    // (0xe40c292c).
    std::set<Name> names{Name::Create("a"), Name::Create("Entity"), Name::Create("")};
    uint32_t previous = 0;
    for (Name const& name : names)
    {
        EXPECT_GE(name.GetDigest(), previous);
        previous = name.GetDigest();
    }
    Name stored;
    stored.SetDigest(0xe40c292cu);
    EXPECT_EQ(stored, Name::Create("a"));
    EXPECT_EQ(static_cast<unsigned>(stored), 0xe40c292cu);
}

} // namespace
} // namespace GAME
