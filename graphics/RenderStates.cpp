/*
 * Turns the numeric render state values into names by plain table lookup. Each public function
 * holds its own static table, ordered by the numbers of the matching enumeration, and passes it to
 * one shared helper that does the range check. The returned strings are literals, so callers
 * neither free nor copy them.
 */
#include "graphics/RenderStates.h"

#include <cstddef>

namespace GAME {

namespace {

template <size_t N> char const* NameFromTable(char const* const (&names)[N], int32_t value)
{
    // The sign is tested first because a negative value cast to size_t would become a huge number.
    // With the three cull names, 2 gives "CCW" while 3 and -1 give "UNKNOWN".
    if (value < 0 || static_cast<size_t>(value) >= N)
        return "UNKNOWN";
    return names[value];
}

} // namespace

char const* TextureStateValueName(int32_t value)
{
    static char const* const names[] = {"Wrap", "Clamp", "ClampToBorder", "None", "Point", "Linear", "Anisotropic"};
    return NameFromTable(names, value);
}

char const* BlendFactorName(int32_t value)
{
    static char const* const names[] = {"One",         "Zero",     "DstColor",    "SrcColor",    "ConstantColor",
                                        "DstAlpha",    "SrcAlpha", "InvDstAlpha", "InvSrcAlpha", "InvDstColor",
                                        "InvSrcColor", "Constant", "InvConstant"};
    return NameFromTable(names, value);
}

char const* CompareFunctionName(int32_t value)
{
    static char const* const names[] = {"Never",   "Equal",        "Less",     "LessEqual",
                                        "Greater", "GreaterEqual", "NotEqual", "Always"};
    return NameFromTable(names, value);
}

char const* StencilOpName(int32_t value)
{
    static char const* const names[] = {"Keep", "Overwrite", "Increment", "Decrement",
                                        "Zero", "Invert",    "Incrsat",   "Descrsat"};
    return NameFromTable(names, value);
}

char const* CullModeName(int32_t value)
{
    static char const* const names[] = {"None", "CW", "CCW"};
    return NameFromTable(names, value);
}

} // namespace GAME
