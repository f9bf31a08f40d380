// Bytes of any kind as the language's text archive: loading the language
// walks the archive's tag files, opens and reads each one, and every tag it
// takes is then localised. Nothing read may come from outside the archive.

#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The file system mounts an archive by its path: one file of the process,
    // rewritten for each input, and one engine whose log is emptied after
    // each input.
    static GAME::Test::TempDir const folder;
    static std::string const path = folder.File("Text_EN.arc");
    static GAME::Test::RecordingEngine engine;
    if (!GAME::Test::WriteFileContents(path, std::vector<uint8_t>(data, data + size)))
        std::abort();
    {
        GAME::FileSystem fileSystem;
        engine.SetFileSystem(&fileSystem);
        if (fileSystem.AddSourceArchive(GAME::FileSystem::PARTITION_MAIN, path.c_str(), nullptr, false)) {
            GAME::LocalizationManager manager;
            manager.Load("English");
            manager.LoadModStrings();
            static volatile size_t sink;
            for (char const* tag : {"tagA", "tagB", "tagBraces", "tagSecond", "tagConsole"})
                sink = sink + std::wstring(manager.Localize(tag, 7, "tagB")).size();
        }
        engine.SetFileSystem(nullptr);
    }
    engine.ClearMessages();
    return 0;
}
