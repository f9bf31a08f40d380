#pragma once

#include "network/NetworkKeyExchange.h"

namespace GAME::Test {

// A 61-bit prime group for the key readers' fuzz target and its seeds: the
// readers' checks are the same in any group, and an agreement in it costs a
// small fraction of one in the 1024-bit group, so the target runs many more
// inputs. The target and the seed writer take the same one, so the seeds'
// Key Params are the group the target accepts.
inline void UseFuzzKeyGroup()
{
    NetworkKeySettings settings = GetNetworkKeySettings();
    // 2^61 - 1, little-endian.
    settings.modulus = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    settings.generator = {3};
    SetNetworkKeySettings(settings);
}

} // namespace GAME::Test
