#include "resources/IOAtomicRead.h"

#include "core/PathUtils.h"
#include "resources/AtomicFile.h"

#include <string>

namespace GAME {

IOAtomicRead::IOAtomicRead(char const* path, IOStreamType type, size_t size)
{
    // A memory stream's "path" is the address of its bytes, not text.
    if (path != nullptr && type != IOSTREAM_MEMORY)
        PrepareAtomicRead(ToNativePath(path).c_str());
    Initialize(path, type, size);
}

} // namespace GAME
