#include "engine/InputDevice.h"

#include "platform/DynamicLibrary.h"

namespace GAME {

InputDevice::CreateFunction InputDevice::createImpl = nullptr;
InputDevice::DestroyFunction InputDevice::destroyImpl = nullptr;

InputDevice* InputDevice::Create()
{
    return CreateFromLibrary("directinput.dll");
}

InputDevice* InputDevice::CreateFromLibrary(char const* libraryName)
{
    // The module stays loaded: its code runs for as long as the device lives.
    DynamicLibrary::Handle library = DynamicLibrary::Load(libraryName);
    if (library == nullptr)
        return nullptr;
    auto create = reinterpret_cast<CreateFunction>(DynamicLibrary::GetSymbol(library, "CreateInputDevice"));
    auto destroy = reinterpret_cast<DestroyFunction>(DynamicLibrary::GetSymbol(library, "DestroyInputDevice"));
    // A module that cannot destroy what it makes gets no say; nor does it
    // replace the functions a living device needs.
    if (create == nullptr || destroy == nullptr)
        return nullptr;
    createImpl = create;
    destroyImpl = destroy;
    return createImpl();
}

void InputDevice::Destroy(InputDevice*& device)
{
    if (destroyImpl != nullptr && device != nullptr)
        destroyImpl(device);
    createImpl = nullptr;
    destroyImpl = nullptr;
}

} // namespace GAME
