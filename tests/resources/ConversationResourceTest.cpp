/*
 * Checks when a conversation's bytes are read, what a missing file leaves behind and what Destroy
 * keeps. The first two tests go through the resource manager, where LoadResource only hands out
 * the object and GetData does the reading. The last one builds a resource directly and drives
 * Initialize and Destroy by hand, so no file is involved.
 */
#include "resources/ConversationResource.h"

#include "tests/resources/ResourceFixture.h"

#include <cstring>

namespace GAME::Test {
namespace {

class ConversationResourceTest : public ResourceFixture
{
protected:
    ConversationResource const* LoadConversation(std::string const& name)
    {
        return static_cast<ConversationResource const*>(m_conversations.LoadResource(name));
    }

    ResourceManager<ConversationResource> m_conversations{"- ConversationResourceManager", &m_loader};
};

TEST_F(ConversationResourceTest, DataOfANeverQueuedConversationLoadsAtOnce)
{
    // The explicit length of 13 keeps the embedded zero and what follows it (4 + 1 + 4 + 1 + 3);
    // without it the string would stop at "talk".
    std::string const bytes("talk\0with\xFFnul", 13);
    WriteResourceFile("talk.cnv", bytes);
    ConversationResource const* talk = LoadConversation("talk.cnv");
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->GetResourceType(), RESOURCE_TYPE_CONVERSATION);
    // These two checks have to come before GetData, which loads the file and so changes both
    // answers.
    EXPECT_FALSE(talk->GetIsReadyToUse());
    EXPECT_EQ(talk->GetHash(), MD5Digest()) << "the digest alone does not load";

    void const* data = talk->GetData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(talk->GetIsReadyToUse());
    ASSERT_EQ(talk->GetDataSize(), bytes.size());
    EXPECT_EQ(std::memcmp(data, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(talk->GetHash(), ComputeMD5(bytes.data(), bytes.size()));
    EXPECT_EQ(talk->GetSystemMemoryUsage(), 0u);
    m_conversations.UnloadResource(talk);
}

TEST_F(ConversationResourceTest, MissingFileIsReadyWithoutData)
{
    ConversationResource const* missing = LoadConversation("missing.cnv");
    ASSERT_NE(missing, nullptr);
    // Asking for the data is what settles the state: the resource becomes ready although
    // Initialize never succeeded.
    EXPECT_EQ(missing->GetData(), nullptr);
    EXPECT_EQ(missing->GetDataSize(), 0u);
    EXPECT_TRUE(missing->GetIsReadyToUse());
    EXPECT_EQ(missing->GetInitResult(), Resource::INIT_NOT_INITIALIZED);
    m_conversations.UnloadResource(missing);
}

// Unloading frees the bytes and their size together; the digest of the
// last bytes stays.
TEST_F(ConversationResourceTest, DestroyDropsTheSizeWithTheDataAndKeepsTheHash)
{
    ConversationResource talk(&m_conversations, "direct.cnv");
    char const bytes[] = "hello";
    ASSERT_EQ(talk.Initialize("direct.cnv", bytes, 5), Resource::INIT_SUCCESS);
    MD5Digest const hash = talk.GetHash();
    EXPECT_EQ(hash, ComputeMD5(bytes, 5));
    talk.Destroy();
    // GetData loads a resource that is not loaded yet, so the state is set by hand to see what
    // Destroy itself left.
    talk.SetLoadedState(Resource::LOAD_STATE_LOADED);
    EXPECT_EQ(talk.GetData(), nullptr);
    EXPECT_EQ(talk.GetDataSize(), 0u);
    EXPECT_EQ(talk.GetHash(), hash);
    // A new load replaces the bytes; an empty file is loaded and empty.
    ASSERT_EQ(talk.Initialize("direct.cnv", bytes, 0), Resource::INIT_SUCCESS);
    EXPECT_EQ(talk.GetDataSize(), 0u);
    EXPECT_EQ(talk.GetHash(), ComputeMD5(bytes, 0));
}

} // namespace
} // namespace GAME::Test
