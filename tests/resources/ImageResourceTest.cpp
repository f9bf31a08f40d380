/*
 * Checks which bytes an image resource accepts, first through the manager and the loader, then by
 * calling Initialize directly. Acceptance rests on the leading "TEX" and a length of at least 8;
 * no pixels are exposed afterwards.
 */
#include "resources/ImageResource.h"

#include "tests/resources/ResourceFixture.h"

namespace GAME::Test {
namespace {

class ImageResourceTest : public ResourceFixture
{
protected:
    // As a member of the derived class, the manager is destroyed before the loader it points to.
    ResourceManager<ImageResource> m_images{"- ImageResourceManager", &m_loader};
};

TEST_F(ImageResourceTest, OnlyTEXFilesOfEightBytesOrMoreInitialize)
{
    struct Case
    {
        char const* name;
        std::string bytes;
        bool available;
    };
    // The first case passes its length explicitly, because a plain literal would end at the first
    // zero byte and give 4 bytes instead of 8.
    Case const cases[] = {
        {"a.tex", std::string("TEX\x02\0\0\0\0", 8), true},
        {"long.tex", "TEX" + std::string(100, 'x'), true},
        {"short.tex", "TEX\x02xyz", false},
        {"other.tex", "PNGxxxxxxxx", false},
        {"lower.tex", "texxxxxxxxx", false},
        {"empty.tex", "", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        WriteResourceFile(c.name, c.bytes);
        auto const* image = static_cast<ImageResource const*>(m_images.LoadResource(c.name));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetResourceType(), RESOURCE_TYPE_IMAGE);
        image->EnsureAvailable();
        // A refused file still becomes ready to use, so readiness alone does not tell that loading
        // worked.
        EXPECT_EQ(image->IsAvailable(), c.available);
        EXPECT_TRUE(image->GetIsReadyToUse());
        // No pixels are kept for a picture resource.
        EXPECT_EQ(image->GetData(), nullptr);
        EXPECT_EQ(image->GetWidth(), 0u);
        EXPECT_EQ(image->GetHeight(), 0u);
        EXPECT_EQ(image->GetChannels(), 0u);
        EXPECT_EQ(image->GetDataSize(), 0u);
        EXPECT_EQ(image->GetSystemMemoryUsage(), 0u);
        m_images.UnloadResource(image);
    }
}

TEST_F(ImageResourceTest, InitializeChecksItsBytesDirectly)
{
    ImageResource image(&m_images, "x.tex");
    EXPECT_FALSE(image.GetIsReadyToUse());
    EXPECT_EQ(image.Initialize("x.tex", nullptr, 8), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(image.Initialize("x.tex", "TEXTEXTE", 8), GAME::Resource::INIT_SUCCESS);
    // The same bytes with a length of 7 are refused, even straight after a success.
    EXPECT_EQ(image.Initialize("x.tex", "TEXTEXTE", 7), GAME::Resource::INIT_NOT_INITIALIZED);
    EXPECT_EQ(image.Initialize("x.tex", "TEXTEXTE", -1), GAME::Resource::INIT_NOT_INITIALIZED);
}

} // namespace
} // namespace GAME::Test
