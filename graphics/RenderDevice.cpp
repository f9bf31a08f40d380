/*
 * Loads render device plug-in libraries by name and keeps a file-wide table pairing each device
 * with the library that made it, so that Destroy can find the matching export. Create adds or
 * refills an entry and Destroy empties its device field but leaves the library loaded, since the
 * entry may serve a later Create. The table has no lock. The rest maps generation ids to names and
 * back, and gives the optional device operations default bodies that do nothing or return false.
 */
#include "graphics/RenderDevice.h"

#include "core/AsciiCase.h"
#include "engine/Engine.h"
#include "platform/DynamicLibrary.h"

#include <cstdio>

namespace GAME {

namespace {

struct DeviceLibrary
{
    RenderDevice* device = nullptr;
    DynamicLibrary::Handle library = nullptr;
};

// Entries are used from the front; the count never goes down, so an entry
// whose device was destroyed keeps its library until UnloadLibraries.
DeviceLibrary gDeviceLibraries[RenderDevice::kMaxDeviceLibraries];
int gDeviceLibraryCount = 0;

} // namespace

// GetNameForGeneration indexes this table by id, so each row must sit at the position equal to its
// id; the reverse lookup reads the id from the row instead.
RenderDevice::GenerationName const RenderDevice::s_generationNames[RGI_COUNT] = {
    {"Unknown", RGI_UNKNOWN},   {"GeForce3", RGI_GEFORCE3},   {"GeForce4", RGI_GEFORCE4},
    {"GeForce5", RGI_GEFORCE5}, {"GeForce6", RGI_GEFORCE6},   {"Radeon9000", RGI_RADEON9000},
    {"R200", RGI_R200},         {"DirectX11", RGI_DIRECTX11}, {"XBoxOne", RGI_XBOXONE},
};

namespace {

// The first entry whose device was destroyed, or -1.
int FindDestroyedEntry()
{
    for (int i = 0; i < gDeviceLibraryCount; ++i) {
        if (!gDeviceLibraries[i].device)
            return i;
    }
    return -1;
}

} // namespace

RenderDevice* RenderDevice::Create(char const* name, bool flag)
{
    // An entry whose device was destroyed serves again, so that a process
    // that makes and destroys devices one after another is not refused
    // after its 32nd.
    if ((gDeviceLibraryCount >= kMaxDeviceLibraries && FindDestroyedEntry() < 0) || !name)
        return nullptr;
    char fileName[260];
    // snprintf returns the length it wanted, without the terminator, so 260 or more means the name
    // was cut. With ".dll" added, a name of up to 255 characters fits.
    int const length = std::snprintf(fileName, sizeof(fileName), "%s.dll", name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof(fileName))
        return nullptr;
    DynamicLibrary::Handle library = DynamicLibrary::Load(fileName);
    if (!library)
        return nullptr;
    auto create =
        reinterpret_cast<CreateRenderDeviceFunction>(DynamicLibrary::GetSymbol(library, "CreateRenderDevice"));
    if (!create)
        return nullptr;
    // The plug-in receives the inverse of the flag: true is passed as 0, false as 1.
    RenderDevice* device = create(gEngine, flag ? 0 : 1);
    int const index = FindDeviceLibrary(device);
    // A destroyed entry is looked for only when the device is new and not null. A null device
    // skips reuse but still takes a fresh entry if there is room, and that entry then counts as
    // destroyed.
    int const destroyed = index >= 0 || !device ? -1 : FindDestroyedEntry();
    if (index >= 0) {
        gDeviceLibraries[index].library = library;
    } else if (destroyed >= 0) {
        // The new handle keeps the module loaded; the entry's old one goes.
        DynamicLibrary::Free(gDeviceLibraries[destroyed].library);
        gDeviceLibraries[destroyed] = {device, library};
    } else if (gDeviceLibraryCount < kMaxDeviceLibraries) {
        gDeviceLibraries[gDeviceLibraryCount] = {device, library};
        ++gDeviceLibraryCount;
    }
    return device;
}

void RenderDevice::Destroy(RenderDevice*& device)
{
    // The lookup must come before the pointer is nulled, because the address is the only key to
    // the entry.
    int const index = FindDeviceLibrary(device);
    if (index >= 0) {
        auto destroy = reinterpret_cast<DestroyRenderDeviceFunction>(
            DynamicLibrary::GetSymbol(gDeviceLibraries[index].library, "DestroyRenderDevice"));
        if (destroy) {
            destroy(device);
            gDeviceLibraries[index].device = nullptr;
        }
    }
    device = nullptr;
}

int RenderDevice::FindDeviceLibrary(RenderDevice* device)
{
    // Destroyed entries hold a null device, so without this test a null argument would match one
    // of them.
    if (!device)
        return -1;
    for (int i = 0; i < gDeviceLibraryCount; ++i) {
        if (gDeviceLibraries[i].device == device)
            return i;
    }
    return -1;
}

void RenderDevice::UnloadLibraries()
{
    for (int i = 0; i < gDeviceLibraryCount; ++i) {
        DynamicLibrary::Free(gDeviceLibraries[i].library);
        gDeviceLibraries[i].library = nullptr;
    }
}

void RenderDevice::ForgetDestroyedDevicesForTests()
{
    // Compacts in place: `kept` never passes `i`, so no unread entry is overwritten. With live,
    // destroyed, live, the third entry moves to index 1, index 2 is cleared and the count becomes
    // 2.
    int kept = 0;
    for (int i = 0; i < gDeviceLibraryCount; ++i) {
        if (gDeviceLibraries[i].device == nullptr)
            DynamicLibrary::Free(gDeviceLibraries[i].library);
        else
            gDeviceLibraries[kept++] = gDeviceLibraries[i];
    }
    for (int i = kept; i < gDeviceLibraryCount; ++i)
        gDeviceLibraries[i] = DeviceLibrary();
    gDeviceLibraryCount = kept;
}

char const* RenderDevice::GetNameForGeneration(RenderGenerationId id)
{
    if (id < 0 || id >= RGI_COUNT)
        return s_generationNames[RGI_UNKNOWN].name;
    return s_generationNames[id].name;
}

RenderGenerationId RenderDevice::GetGenerationForName(char const* name)
{
    if (!name)
        return RGI_UNKNOWN;
    for (GenerationName const& row : s_generationNames) {
        if (EqualsIgnoringCase(row.name, name))
            return static_cast<RenderGenerationId>(row.id);
    }
    return RGI_UNKNOWN;
}

bool RenderDevice::DeviceLost()
{
    return false;
}

bool RenderDevice::ResetDevice(RenderDeviceSettings const&)
{
    return false;
}

void RenderDevice::Suspend() {}

void RenderDevice::Resume() {}

bool RenderDevice::ReadFrameBuffer(Pixel*, int, int)
{
    return false;
}

RenderDevice::~RenderDevice() = default;

} // namespace GAME
