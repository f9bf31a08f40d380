/*
 * Shutdown replaces a disk file through WriteFileAtomic, but only if IsWhole passes; other stream
 * types take the base class's route.
 */
#include "resources/IOAtomicWrite.h"

#include "core/PathUtils.h"
#include "resources/AtomicFile.h"

#include <string>

namespace GAME {

bool IOAtomicWrite::Shutdown()
{
    if (m_type != IOSTREAM_DISK_FILE)
        return IOStreamWrite::Shutdown();
    std::string const path = ToNativePath(GetPath());
    return IsWhole(path) && WriteFileAtomic(path.c_str(), GetFileBuffer(), GetFileLength(), true);
}

} // namespace GAME
