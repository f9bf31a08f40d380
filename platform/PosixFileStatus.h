#pragma once

#include "platform/FileIO.h"

#include <sys/stat.h>

namespace GAME {

// The status the platform's file helpers report, from the kernel's own;
// for platform/ sources only.
inline FileStatus FileStatusOf(struct stat const& info)
{
    FileStatus status;
    status.size = static_cast<uint64_t>(info.st_size);
    status.modifiedTime = static_cast<int64_t>(info.st_mtim.tv_sec);
    status.modifiedNanoseconds = static_cast<uint32_t>(info.st_mtim.tv_nsec);
    status.writable = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return status;
}

} // namespace GAME
