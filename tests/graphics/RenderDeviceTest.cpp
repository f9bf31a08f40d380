/*
 * Checks how RenderDevice turns a device name into a loaded plug-in module, calls the module's
 * creator and remembers which library made which device. The devices come from real test modules,
 * and HeadlessControl reads back what the module received. The table of libraries is shared by the
 * whole process, so tests compare indexes and counts with values they read earlier where they can.
 * Tests that fill the table or unload the libraries do so in a child process through EXPECT_EXIT.
 * The last test loads nothing and checks the names and ids of the render generations.
 */
#include "graphics/RenderDevice.h"

#include "platform/DynamicLibrary.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace GAME {
namespace {

TEST(RenderDevice, LoadsHeadlessByNameWithEngineAndNegatedFlag)
{
    // Create takes no engine argument, yet the module must receive this one, so it has to exist
    // before the first Create.
    GAME::Test::RecordingEngine engine;
    GAME::Test::HeadlessControl control;
    ASSERT_TRUE(control.IsValid());
    // Other tests of this process may already have made devices with the same module, so only the
    // difference is checked.
    int const createdBefore = control.GetDeviceCreateCount();

    RenderDevice* device = RenderDevice::Create("headless", false);
    ASSERT_NE(device, nullptr);
    EXPECT_GE(RenderDevice::FindDeviceLibrary(device), 0);
    EXPECT_EQ(control.GetDeviceCreateCount(), createdBefore + 1);
    EXPECT_EQ(control.GetCreateEngine(device), &engine);
    // The module gets the opposite of Create's second argument: false arrives as 1, and true
    // arrives as 0 for the second device below.
    EXPECT_EQ(control.GetCreateFlag(device), 1);
    EXPECT_TRUE(device->Initialize());

    RenderDevice* flagged = RenderDevice::Create("headless", true);
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(control.GetCreateFlag(flagged), 0);

    // Destroy takes the pointer by reference and sets it to null, which the two checks after it
    // rely on.
    RenderDevice::Destroy(device);
    RenderDevice::Destroy(flagged);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(flagged, nullptr);
}

TEST(RenderDevice, FallbackNameLoadsItsOwnModule)
{
    RenderDevice* device = RenderDevice::Create("direct3d", false);
    ASSERT_NE(device, nullptr);
    // The control is opened for the "direct3d" module by name, so the flag is read from the
    // library that should have made the device.
    GAME::Test::HeadlessControl fallback("direct3d");
    ASSERT_TRUE(fallback.IsValid());
    EXPECT_EQ(fallback.GetCreateFlag(device), 1);
    RenderDevice::Destroy(device);
}

TEST(RenderDevice, MissingLibraryOrExportGivesNullAndRecordsNothing)
{
    EXPECT_EQ(RenderDevice::Create("no-such-device", false), nullptr);
    EXPECT_EQ(RenderDevice::Create(nullptr, false), nullptr);
    // A name of 300 characters has to fail in the same quiet way as an unknown or null one.
    std::string const tooLong(300, 'x');
    EXPECT_EQ(RenderDevice::Create(tooLong.c_str(), false), nullptr);

    // Loading the module directly first proves that the file can be found. The null from Create
    // below then comes from the absent export, not from an absent library.
    ASSERT_TRUE(DynamicLibrary::Load("nodevice.dll")) << "the test module is built beside libEngine.so";
    EXPECT_EQ(RenderDevice::Create("nodevice", false), nullptr);
    // A failed Create must not leave an entry with a null device, which this lookup would find.
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(nullptr), -1);
}

TEST(RenderDevice, DestroyTwiceAndUnknownDevicesOnlyForget)
{
    RenderDevice* device = RenderDevice::Create("headless", false);
    ASSERT_NE(device, nullptr);
    // Destroy clears the caller's variable, so the old address is kept here for the lookup at the
    // end.
    RenderDevice* copy = device;
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    // The pointer is already null here, so the second call has nothing to destroy and must leave
    // it null.
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    // The destroyed entry no longer matches its old pointer.
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(copy), -1);
}

TEST(RenderDevice, SameDevicePointerReusesItsEntryAndAMissingDestroyerOnlyForgets)
{
    RenderDevice* device = RenderDevice::Create("nodestroy", false);
    ASSERT_NE(device, nullptr);
    int const index = RenderDevice::FindDeviceLibrary(device);
    ASSERT_GE(index, 0);
    // The module returns the same address whatever the flag is. The second Create must therefore
    // find the first entry again rather than add another for the same pointer.
    RenderDevice* again = RenderDevice::Create("nodestroy", true);
    EXPECT_EQ(again, device);
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(again), index);

    // With no destroyer to call, Destroy only clears the variable passed to it. The device still
    // counts as live, so its entry stays and the other pointer still finds it.
    RenderDevice::Destroy(device);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(RenderDevice::FindDeviceLibrary(again), index) << "nothing destroyed it";
}

// The table never gives entries back, so filling it runs in a child process.
TEST(RenderDevice, ThirtyThirdDeviceGivesNullWithoutLoading)
{
    // The child reports through its exit code, 0 if each check held and 1 otherwise. Once the
    // table is full, an unchanged create count shows that the module was not asked for a device,
    // and the unchanged load state of "direct3d.dll" shows that the refusal comes before any
    // loading.
    EXPECT_EXIT(
        {
            GAME::Test::HeadlessControl control;
            int made = 0;
            int lastIndex = -1;
            while (made < RenderDevice::kMaxDeviceLibraries + 4) {
                RenderDevice* device = RenderDevice::Create("headless", false);
                // Null is the expected way out. The four extra rounds in the loop's bound end it
                // even if the table took too many devices, and the index check then fails.
                if (!device)
                    break;
                // The devices stay alive, so each needs an entry of its own. The last index is
                // checked instead of the number made, because entries held by earlier tests would
                // lower that number.
                lastIndex = RenderDevice::FindDeviceLibrary(device);
                ++made;
            }
            int const createdAtFull = control.GetDeviceCreateCount();
            bool const fallbackLoadedBefore = DynamicLibrary::IsLoaded("direct3d.dll");
            bool ok = lastIndex == RenderDevice::kMaxDeviceLibraries - 1;
            ok = ok && RenderDevice::Create("headless", false) == nullptr;
            ok = ok && control.GetDeviceCreateCount() == createdAtFull;
            ok = ok && RenderDevice::Create("direct3d", false) == nullptr;
            ok = ok && DynamicLibrary::IsLoaded("direct3d.dll") == fallbackLoadedBefore;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderDevice, DestroyedDevicesEntriesServeAgain)
{
    // The loop makes three times as many devices as the table has entries, one at a time. If
    // destroyed devices kept their entries, the table would be full long before the end.
    EXPECT_EXIT(
        {
            // Earlier tests of this process may hold entries already.
            bool ok = true;
            int first = -1;
            for (int i = 0; ok && i < 3 * RenderDevice::kMaxDeviceLibraries; ++i) {
                RenderDevice* device = RenderDevice::Create("headless", false);
                int const index = RenderDevice::FindDeviceLibrary(device);
                if (first < 0)
                    first = index;
                // This is worked out before Destroy, which sets the device to null and makes its
                // index unavailable.
                ok = device && index >= 0 && index == first;
                RenderDevice::Destroy(device);
            }
            // A live device keeps its entry; the next one takes another.
            RenderDevice* kept = RenderDevice::Create("headless", false);
            RenderDevice* other = RenderDevice::Create("headless", false);
            ok = ok && RenderDevice::FindDeviceLibrary(kept) == first && RenderDevice::FindDeviceLibrary(other) >= 0 &&
                 RenderDevice::FindDeviceLibrary(other) != first;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderDevice, UnloadLibrariesFreesEveryCountedLibrary)
{
    // Destroying the device must leave its module loaded. The second Create counts the library
    // again, so UnloadLibraries has to release it once for each count; a single missed release
    // would leave IsLoaded true.
    EXPECT_EXIT(
        {
            // Every Create counted so far holds the module once; nothing else does.
            RenderDevice* device = RenderDevice::Create("direct3d", false);
            bool ok = device && DynamicLibrary::IsLoaded("direct3d.dll");
            RenderDevice::Destroy(device);
            ok = ok && DynamicLibrary::IsLoaded("direct3d.dll") && RenderDevice::Create("direct3d", false);
            RenderDevice::UnloadLibraries();
            ok = ok && !DynamicLibrary::IsLoaded("direct3d.dll");
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RenderDevice, GenerationNamesAndIds)
{
    struct Row
    {
        RenderGenerationId id;
        char const* name;
    };
    Row const rows[] = {
        {RGI_UNKNOWN, "Unknown"},   {RGI_GEFORCE3, "GeForce3"},   {RGI_GEFORCE4, "GeForce4"},
        {RGI_GEFORCE5, "GeForce5"}, {RGI_GEFORCE6, "GeForce6"},   {RGI_RADEON9000, "Radeon9000"},
        {RGI_R200, "R200"},         {RGI_DIRECTX11, "DirectX11"}, {RGI_XBOXONE, "XBoxOne"},
    };
    // Pins the size of a table entry, so a change to its fields that alters the size stops the
    // build.
    static_assert(sizeof(RenderDevice::GenerationName) == 24);
    // An id is also its position in the table: RGI_GEFORCE3 must be 1, sit in entry 1 and convert
    // to "GeForce3" and back.
    for (int i = 0; i < RGI_COUNT; ++i) {
        EXPECT_EQ(rows[i].id, i);
        EXPECT_STREQ(RenderDevice::s_generationNames[i].name, rows[i].name);
        EXPECT_EQ(RenderDevice::s_generationNames[i].id, i);
        EXPECT_STREQ(RenderDevice::GetNameForGeneration(rows[i].id), rows[i].name);
        EXPECT_EQ(RenderDevice::GetGenerationForName(rows[i].name), rows[i].id);
    }
    // Names are matched without regard to case but in full: "DirectX1" is only the start of
    // "DirectX11" and gives RGI_UNKNOWN, as null does.
    EXPECT_EQ(RenderDevice::GetGenerationForName("directx11"), RGI_DIRECTX11);
    EXPECT_EQ(RenderDevice::GetGenerationForName("XBOXONE"), RGI_XBOXONE);
    EXPECT_EQ(RenderDevice::GetGenerationForName("DirectX1"), RGI_UNKNOWN);
    EXPECT_EQ(RenderDevice::GetGenerationForName("Vulkan"), RGI_UNKNOWN);
    EXPECT_EQ(RenderDevice::GetGenerationForName(nullptr), RGI_UNKNOWN);
    // The rows above take the ids 0 to 8, so 9 is the first value past them.
    EXPECT_STREQ(RenderDevice::GetNameForGeneration(static_cast<RenderGenerationId>(9)), "Unknown");
}

} // namespace
} // namespace GAME
