/*
 * Turns byte counts and numbers into short display text.
 */
#include "core/StringUtils.h"

#include "core/NumberText.h"

namespace GAME {

std::string FormatByteSize(uint64_t byteCount)
{
    if (byteCount < 1024)
        return std::to_string(byteCount) + "b";
    if (byteCount < 1048576)
        return FormatFixed(static_cast<float>(byteCount) * 0x1p-10f, 1) + "kb";
    // No larger unit follows, so 1 GiB (2^30 bytes) gives 2^30 / 2^20 = "1024.0mb".
    return FormatFixed(static_cast<float>(byteCount) * 0x1p-20f, 1) + "mb";
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::string FloatToString(float value)
{
    return FormatGeneral(value);
}

} // namespace GAME
