// Reads a tag file and a parameter text made of the fuzzer's bytes: the bytes
// before the first zero byte are a tag file's, those after it the text of a
// tag that is then localised with arguments of every kind, and the result
// goes through the gender and colour-code filters.

#include "resources/LocalizationManager.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    uint8_t const* zero = static_cast<uint8_t const*>(std::memchr(data, 0, size));
    size_t const fileSize = zero ? static_cast<size_t>(zero - data) : size;
    // Blocks of exactly the input's sizes, so any over-read is caught.
    std::vector<char> const file(data, data + fileSize);
    std::string const format = zero ? std::string(reinterpret_cast<char const*>(zero + 1), size - fileSize - 1) : "";

    LocalizationManager manager;
    manager.AddTagsFromText(file.data(), file.size(), "fuzz.txt", false);
    manager.AddTagToMap(("fuzzFormat=" + format).c_str(), "fuzz.txt", true);

    static volatile size_t sink;
    std::wstring const text =
        manager.Localize("fuzzFormat", "tagB", 7, 2.5, L"[fs]text", "fuzzFormat", -1, "tagA", 0.125f, nullptr);
    sink = sink + text.size();
    sink = sink + std::wstring(manager.LocalizeWithoutParams("fuzzFormat")).size();
    sink = sink + LocalizationManager::GenderizeText(true, text, true).size();
    sink = sink + LocalizationManager::GenderizeText(false, text, false).size();
    sink = sink + manager.LocalizeStripColorTags("fuzzFormat", "tagB", 1).size();
    sink = sink + LocalizationManager::ToChar(text).size();
    return 0;
}
