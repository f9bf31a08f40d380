#include "core/StringUtils.h"

#include <charconv>

namespace GAME {

namespace {

std::string FormatFloat(float value, std::chars_format format, int precision, char const* suffix)
{
    char text[64];
    std::to_chars_result const result = std::to_chars(text, text + sizeof(text), value, format, precision);
    return std::string(text, result.ptr) + suffix;
}

} // namespace

std::string FormatByteSize(uint64_t byteCount)
{
    if (byteCount < 1024)
        return std::to_string(byteCount) + "b";
    if (byteCount < 1048576)
        return FormatFloat(static_cast<float>(byteCount) * 0x1p-10f, std::chars_format::fixed, 1, "kb");
    return FormatFloat(static_cast<float>(byteCount) * 0x1p-20f, std::chars_format::fixed, 1, "mb");
}

std::string IntToString(int value)
{
    return std::to_string(value);
}

std::string FloatToString(float value)
{
    return FormatFloat(value, std::chars_format::general, 6, "");
}

} // namespace GAME
