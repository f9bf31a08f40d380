#include "engine/Engine.h"

#include "engine/Options.h"
#include "network/RouterServices.h"
#include "platform/ThreadControl.h"
#include "platform/UPnPGateway.h"
#include "resources/LocalizationManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Start-up pins the calling thread; the fixture gives it its processors back.
class EngineRouterServices : public testing::Test
{
protected:
    void SetUp() override { m_affinity = GetCurrentThreadProcessors(); }
    void TearDown() override
    {
        SetCurrentThreadProcessors(m_affinity);
        LocalizationManager::DestroyInstance();
    }

    GAME::Test::TempDir m_dir;
    ProcessorSet m_affinity;
};

TEST_F(EngineRouterServices, StartUpMakesTheServicesAndShutDownRemovesTheirMappings)
{
    GAME::Test::ScopedRecordingGateway gateway;
    {
        GAME::Test::RecordingEngine engine;
        GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(engine, nullptr);
        ASSERT_TRUE(Singleton<RouterServices>::HasInstantiated());
        RouterServices& services = *Singleton<RouterServices>::Get();
        EXPECT_TRUE(services.HasBeenInitialized());
        EXPECT_TRUE(services.ServicesAvailable());
        EXPECT_EQ(gateway.State().calls, (std::vector<std::string>{"Discover", "External"}));
        gateway.State().calls.clear();
        engine.Shutdown();
        EXPECT_FALSE(Singleton<RouterServices>::HasInstantiated());
    }
    // Going, the services listed the router's mappings to remove their own.
    std::vector<std::string> const& calls = gateway.State().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Entry 0"), calls.end());
}

TEST_F(EngineRouterServices, AnEngineOfTheTestsLeavesTheRealGatewayAlone)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::SetEnginePaths(engine, m_dir.Path().string(), m_dir.Path().string());
    // The real gateway, as a host's engine has it. The option is off as well,
    // so that even a failure here sends nothing onto the network.
    SetRouterServicesSettings(RouterServicesSettings());
    engine.GetOptions()->SetBool(Options::UPnPEnable, false);
    GAME::Test::InitializeEngine(engine, nullptr);
    EXPECT_FALSE(GetRouterServicesSettings().makeGateway);
    ASSERT_TRUE(Singleton<RouterServices>::HasInstantiated());
    EXPECT_FALSE(Singleton<RouterServices>::Get()->ServicesAvailable());
    engine.Shutdown();
}

} // namespace
} // namespace GAME
