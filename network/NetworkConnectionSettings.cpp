/*
 * Holds one settings object for the whole process, built on first use; the getter returns a
 * reference, so later sets show through it.
 */
#include "network/NetworkConnectionSettings.h"

namespace GAME {

namespace {
NetworkConnectionSettings& CurrentConnectionSettings()
{
    static NetworkConnectionSettings settings;
    return settings;
}
} // namespace

NetworkConnectionSettings const& GetNetworkConnectionSettings()
{
    return CurrentConnectionSettings();
}

void SetNetworkConnectionSettings(NetworkConnectionSettings const& settings)
{
    CurrentConnectionSettings() = settings;
}

} // namespace GAME
