#pragma once

// An internet server list that only parses keys: the browser's key reader
// without a service behind it, for tests and the key fuzz target.

#include "network/ServerBrowser.h"

#include <string>

namespace GAME {

class KeyOnlyServerList final : public NetworkServerBrowserImpl
{
public:
    using NetworkServerBrowserImpl::NetworkServerBrowserImpl;
    void Update(int) override {}
    void AddFilter(std::string const&, std::string const&) override {}
    bool UpdateServerList(ServerListType) override { return true; }
    void ClearServerList() override {}
    void CancelServerListUpdate() override {}
    int GetServerCount() override { return 0; }
    bool IsServerListUpdating() override { return false; }
};

} // namespace GAME
