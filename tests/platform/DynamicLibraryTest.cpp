/*
 * Checks how a Windows module name becomes an ordered list of shared objects to try, then loads a
 * real plugin through that naming. Handles are counted, so each successful Load is paired with a
 * Free.
 */
#include "platform/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace GAME {
namespace {

TEST(DynamicLibrary, WindowsNamesMapToModulesBesideTheEngineThenThePluginPathThenTheSystem)
{
    ASSERT_FALSE(DynamicLibrary::GetEngineFolder().empty());
    std::string const beside = DynamicLibrary::GetEngineFolder() + "/input.so";
    EXPECT_EQ(DynamicLibrary::GetCandidates("input.DLL"), (std::vector<std::string>{beside, "input.so"}));

    // The empty entry between the two colons must add no candidate, so only two plugin paths
    // appear below.
    ASSERT_EQ(setenv("ENGINE_PLUGIN_PATH", "/opt/a::/opt/b", 1), 0);
    std::vector<std::string> const withPath = DynamicLibrary::GetCandidates("input.dll");
    // Unset before the checks that follow, since a leftover value would add candidates to later
    // lookups.
    unsetenv("ENGINE_PLUGIN_PATH");
    EXPECT_EQ(withPath, (std::vector<std::string>{beside, "/opt/a/input.so", "/opt/b/input.so", "input.so"}));

    // This name maps to a single library under its system name, with no candidate beside the
    // engine.
    EXPECT_EQ(DynamicLibrary::GetCandidates("lua51.dll"), std::vector<std::string>{"libluajit-5.1.so.2"});
    EXPECT_TRUE(DynamicLibrary::GetCandidates("").empty());
    EXPECT_TRUE(DynamicLibrary::GetCandidates(nullptr).empty());
}

TEST(DynamicLibrary, LoadsAPluginBuiltBesideTheEngine)
{
    DynamicLibrary::Handle library = DynamicLibrary::Load("headless.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(DynamicLibrary::IsLoaded("headless.dll"));
    EXPECT_EQ(DynamicLibrary::Load("headless.dll"), library) << "one module, counted twice";
    // Gives back one of the two loads. The other still holds the module, so the symbol lookups
    // below use a live handle.
    DynamicLibrary::Free(library);
    EXPECT_NE(DynamicLibrary::GetSymbol(library, "CreateRenderDevice"), nullptr);
    EXPECT_EQ(DynamicLibrary::GetSymbol(library, "NoSuchExport"), nullptr);
    EXPECT_EQ(DynamicLibrary::GetSymbol(nullptr, "CreateRenderDevice"), nullptr);
    DynamicLibrary::Free(library);

    EXPECT_EQ(DynamicLibrary::Load("no-such-module.dll"), nullptr);
    EXPECT_FALSE(DynamicLibrary::IsLoaded("no-such-module.dll"));
    DynamicLibrary::Free(nullptr);
}

} // namespace
} // namespace GAME
