#pragma once

#include "platform/DynamicLibrary.h"

namespace GAME::Test {

// Looks up a plug-in module's export as a typed function pointer; false (and
// null) when the module lacks it.
template <typename Function> bool ResolveModuleSymbol(void* library, char const* name, Function& function)
{
    function = reinterpret_cast<Function>(DynamicLibrary::GetSymbol(library, name));
    return function != nullptr;
}

} // namespace GAME::Test
