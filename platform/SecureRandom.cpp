/*
 * Loops over getrandom, which may give fewer bytes than asked or be interrupted by a signal. With
 * flags 0 it waits until the kernel's source is ready.
 */
#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

namespace GAME {

bool FillSecureRandomBytes(void* buffer, size_t size)
{
    auto* bytes = static_cast<uint8_t*>(buffer);
    size_t filled = 0;
    while (filled < size) {
        ssize_t const got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

} // namespace GAME
