// Text pairs as the internet server lists receive them, through the
// browser's key reader: lines of "key=value", every pair applied to one
// record. No key grows the player list past its bound.

#include "network/ServerBrowser.h"
#include "tests/support/KeyOnlyServerList.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    static NetworkServerBrowser browser;
    static KeyOnlyServerList list(browser);
    std::string const text(reinterpret_cast<char const*>(data), size);
    ServerInfo server;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string const line = text.substr(start, end - start);
        size_t const equals = line.find('=');
        if (equals != std::string::npos)
            list.ParseServerKey(server, line.substr(0, equals), line.substr(equals + 1));
        start = end + 1;
    }
    if (server.gameInfo.GetPlayers().size() > static_cast<size_t>(NetworkServerBrowserImpl::kMaxKeyedPlayers))
        std::abort();
    return 0;
}
