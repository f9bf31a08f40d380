#pragma once

#include "platform/FileIO.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace GAME::Test {

// For the object's life, the file calls act as on a system that shows no
// process's own handles (HideProcessHandles).
class HiddenProcessHandles
{
public:
    HiddenProcessHandles() { HideProcessHandles(true); }
    ~HiddenProcessHandles() { HideProcessHandles(false); }
    HiddenProcessHandles(HiddenProcessHandles const&) = delete;
    HiddenProcessHandles& operator=(HiddenProcessHandles const&) = delete;
};

// For the object's life, files are made with `mask` as the process's umask;
// the one before comes back after.
class ScopedUmask
{
public:
    explicit ScopedUmask(mode_t mask) : m_before(umask(mask)) {}
    ~ScopedUmask() { umask(m_before); }
    ScopedUmask(ScopedUmask const&) = delete;
    ScopedUmask& operator=(ScopedUmask const&) = delete;

private:
    mode_t m_before;
};

} // namespace GAME::Test
