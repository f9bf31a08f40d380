/*
 * Writes a listing of the Steam cloud's files to the log and passes on the request to clear that
 * storage, both through Steamworks::Get().
 */
#include "engine/Engine.h"

#include "core/Log.h"
#include "engine/Steamworks.h"
#include "platform/SystemInfo.h"

#include <ctime>

namespace GAME {

void Engine::LogCloudSaveFiles()
{
    Steamworks* steam = Steamworks::Get();
    uint32_t const count = steam->CloudGetNumFiles();
    int available = 0;
    int total = 0;
    steam->CloudGetStorageSpace(available, total);
    GAME::Log(LOG_NORMAL, "Steam cloud contains %u files", count);
    // Steam reports the free space, so the used part is derived: 1000 total with 300 available
    // logs "700/1000 bytes used, 300 bytes free".
    GAME::Log(LOG_NORMAL, "%i/%i bytes used, %i bytes free", total - available, total, available);
    for (uint32_t i = 0; i < count; ++i) {
        int size = 0;
        char const* name = steam->CloudGetFileByIndex(i, &size);
        // A nameless entry is skipped but still uses up its index, so the logged numbers can have
        // gaps.
        if (name == nullptr)
            continue;
        std::tm const local = GetLocalCalendarTime(static_cast<std::time_t>(steam->CloudGetFileTime(name)));
        char stamp[64] = {};
        std::strftime(stamp, sizeof(stamp), "%m/%d/%Y %H:%M:%S", &local);
        GAME::Log(LOG_NORMAL, "[%u] %s (%i bytes) %s", i, name, size, stamp);
    }
}

bool Engine::CloudSaveClear()
{
    return Steamworks::Get()->CloudClear();
}

} // namespace GAME
