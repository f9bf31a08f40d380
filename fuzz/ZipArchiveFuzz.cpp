// Bytes of any kind as a ZIP file: the archive opens or not, then every
// entry it lists is looked up, sized and read, into a buffer of its size and
// one byte short, and whole under limits below and above its size. Nothing
// may be read outside the file or the buffer, and no recorded size may be
// allocated unchecked.

#include "resources/ZipArchive.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static GAME::Test::TempDir const folder;
    static std::string const path = folder.File("input.zip");
    if (!GAME::Test::WriteFileContents(path, std::vector<uint8_t>(data, data + size)))
        std::abort();
    GAME::ZipArchive archive;
    if (!archive.Open(path))
        return 0;
    std::vector<char> buffer;
    std::string whole;
    for (size_t i = 0; i < archive.GetEntryCount(); ++i) {
        std::string const name = archive.GetEntryName(i);
        if (!archive.Contains(name))
            std::abort();
        uint32_t const entrySize = archive.GetFileSize(name);
        // Only what the file could hold is worth a buffer.
        if (entrySize > 0 && entrySize <= 16 * size + 4096) {
            buffer.assign(entrySize, '\0');
            if (archive.ReadFile(name, buffer.data(), entrySize - 1) != 0)
                std::abort();
            uint32_t const got = archive.ReadFile(name, buffer.data(), entrySize);
            if (got != 0 && got != entrySize)
                std::abort();
        }
        // A limit below the recorded size refuses the entry; one at it or
        // above gives the recorded size or nothing.
        if (entrySize > 0 && (archive.ReadEntry(name, whole, entrySize - 1) || !whole.empty()))
            std::abort();
        if (archive.ReadEntry(name, whole, 0xFFFFFFFFu) && whole.size() != entrySize)
            std::abort();
    }
    return 0;
}
