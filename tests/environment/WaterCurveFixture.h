#pragma once

#include "core/BinaryReader.h"
#include "environment/Water.h"
#include "environment/WaterType.h"
#include "scene/GraphicsNoiseGen.h"
#include "tests/scene/MeshFixture.h"
#include "tests/support/WaterTypeBlockWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME::Test {

// A water of a 400-unit level on the headless device, for the rivers and
// shores laid in it, and the water types the test registers.
class WaterCurveFixture : public MeshFixture
{
protected:
    static constexpr unsigned kWaterCurveLevelSize = 400;

    void SetUp() override
    {
        MeshFixture::SetUp();
        m_water = std::make_unique<Water>(nullptr);
        m_water->Initialize(kWaterCurveLevelSize, kWaterCurveLevelSize, nullptr, nullptr);
    }
    void TearDown() override
    {
        m_water.reset();
        for (WaterType* type : m_heldTypes)
            WaterTypeManager::Get()->ReleaseWaterType(type);
        m_heldTypes.clear();
        WaterTypeManager::Destroy();
        // The types' noise textures live on this fixture's device.
        GraphicsNoiseGen::Destroy();
        MeshFixture::TearDown();
    }

    // A registered type of the name with the scroll speed and texture scale.
    WaterType* RegisterWaterCurveType(std::string const& name, float scrollSpeed = 1.0f, float scaleX = 1.0f,
                                      float scaleY = 1.0f)
    {
        WaterTypeBlock block;
        block.typeName = name;
        block.values[4] = scrollSpeed;
        block.textureScale = {scaleX, scaleY};
        WaterType type;
        std::vector<uint8_t> const bytes = WaterTypeBlockWriter::Bytes(block);
        BinaryReader reader(bytes.data(), bytes.size());
        EXPECT_TRUE(type.Load(reader));
        WaterType* added = WaterTypeManager::Get()->AddWaterType(type);
        EXPECT_NE(added, nullptr);
        if (added != nullptr)
            m_heldTypes.push_back(added);
        return added;
    }

    std::unique_ptr<Water> m_water;
    std::vector<WaterType*> m_heldTypes;
};

} // namespace GAME::Test
