/*
 * Talks to a home router through miniupnpc. Discover searches the network and keeps the control
 * URL and service type of what it finds; the other requests send both with each call, so they
 * answer kNoGateway until a Discover has succeeded. Results are the library's own codes, which
 * ErrorText turns into words. A new Discover drops the earlier gateway before it searches, so a
 * failed search leaves none.
 */
#include "platform/UPnPGateway.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/portlistingparse.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>

#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

// The library's calls answer this when no gateway is kept; it asks nothing.
constexpr int kNoGateway = UPNPCOMMAND_INVALID_ARGS;

class MiniUPnPGateway final : public UPnPGateway
{
public:
    MiniUPnPGateway()
    {
        // Forget hands m_urls to FreeUPNPUrls, which frees the pointers in it. They must be null
        // before the first Discover or destruction, or it would free garbage.
        std::memset(&m_urls, 0, sizeof(m_urls));
        std::memset(&m_data, 0, sizeof(m_data));
    }
    ~MiniUPnPGateway() override { Forget(); }
    // m_urls owns heap strings; a member-wise copy would free them twice.
    MiniUPnPGateway(MiniUPnPGateway const&) = delete;
    MiniUPnPGateway& operator=(MiniUPnPGateway const&) = delete;

    int Discover(int waitMilliseconds) override
    {
        Forget();
        int error = 0;
        // Blocks while it waits for answers. The null and zero arguments leave the interface and
        // local port to the system and search over IPv4; 2 is the time to live of the multicast
        // packets.
        UPNPDev* devices = upnpDiscover(waitMilliseconds, nullptr, nullptr, 0, 0, 2, &error);
        char lanAddress[64] = {};
        int const found =
            devices != nullptr ? UPNP_GetValidIGD(devices, &m_urls, &m_data, lanAddress, sizeof(lanAddress)) : 0;
        // UPNP_GetValidIGD has filled m_urls and m_data with what later calls use, so the device
        // list can go. It is freed whether or not a gateway was chosen.
        freeUPNPDevlist(devices);
        m_found = found > 0;
        // Clears whatever a failed selection may have left in m_urls and m_data.
        if (!m_found)
            Forget();
        // A negative library result becomes 0, so a caller sees either a positive kind of device
        // or 0 for none.
        return found > 0 ? found : 0;
    }

    bool HasGateway() const override { return m_found; }
    std::string GetServiceType() const override { return m_found ? m_data.first.servicetype : std::string(); }

    int GetExternalIPAddress(std::string& address) override
    {
        if (!m_found)
            return kNoGateway;
        // Zeroed so that a failed request still leaves a terminated string: `address` is
        // overwritten on failure too, unlike the early return above, which leaves it alone.
        char text[40] = {};
        int const result = UPNP_GetExternalIPAddress(m_urls.controlURL, m_data.first.servicetype, text);
        address = text;
        return result;
    }

    int AddPortMapping(std::string const& externalPort, std::string const& internalPort,
                       std::string const& internalClient, std::string const& description, std::string const& protocol,
                       std::string const& remoteHost, std::string const& leaseDuration) override
    {
        if (!m_found)
            return kNoGateway;
        return UPNP_AddPortMapping(m_urls.controlURL, m_data.first.servicetype, externalPort.c_str(),
                                   internalPort.c_str(), internalClient.c_str(), description.c_str(), protocol.c_str(),
                                   remoteHost.c_str(), leaseDuration.c_str());
    }

    int DeletePortMapping(std::string const& externalPort, std::string const& protocol) override
    {
        if (!m_found)
            return kNoGateway;
        // The null remote host stands for the wildcard: a mapping open to any sender.
        return UPNP_DeletePortMapping(m_urls.controlURL, m_data.first.servicetype, externalPort.c_str(),
                                      protocol.c_str(), nullptr);
    }

    int GetGenericPortMappingEntry(int index, UPnPGatewayMapping& mapping) override
    {
        if (!m_found)
            return kNoGateway;
        // The request takes the index as decimal text; the longest int, -2147483648, needs 11
        // characters and a terminator.
        char indexText[16];
        std::snprintf(indexText, sizeof(indexText), "%d", index);
        // The sizes the library documents for each field, with room to spare.
        char externalPort[8] = {}, client[64] = {}, internalPort[8] = {}, protocol[8] = {}, description[96] = {},
             enabled[8] = {}, remoteHost[72] = {}, duration[16] = {};
        int const result =
            UPNP_GetGenericPortMappingEntry(m_urls.controlURL, m_data.first.servicetype, indexText, externalPort,
                                            client, internalPort, protocol, description, enabled, remoteHost, duration);
        // On any other result `mapping` keeps what the caller had in it. The remote host and lease
        // duration are fetched but not passed on.
        if (result == UPNPCOMMAND_SUCCESS)
            mapping = UPnPGatewayMapping{externalPort, client, internalPort, protocol, description, enabled};
        return result;
    }

    int GetListOfPortMappings(std::string const& protocol, std::string const& startPort, std::string const& endPort,
                              std::string const& maxCount, std::vector<UPnPGatewayMapping>& mappings) override
    {
        if (!m_found)
            return kNoGateway;
        PortMappingParserData data;
        // An empty list head must be in place before the call, since FreePortListing below runs on
        // failure as well.
        std::memset(&data, 0, sizeof(data));
        int const result = UPNP_GetListOfPortMappings(m_urls.controlURL, m_data.first.servicetype, startPort.c_str(),
                                                      endPort.c_str(), protocol.c_str(), maxCount.c_str(), &data);
        if (result == UPNPCOMMAND_SUCCESS) {
            // Entries are appended, and `mappings` is not cleared first. Ports arrive as numbers
            // and the enabled flag as an integer; both become text, so port 8080 is "8080" and an
            // enabled entry "1", the text form the single-entry query also yields.
            for (PortMapping const* entry = data.l_head; entry != nullptr; entry = entry->l_next)
                mappings.push_back(UPnPGatewayMapping{std::to_string(entry->externalPort), entry->internalClient,
                                                      std::to_string(entry->internalPort), entry->protocol,
                                                      entry->description, entry->enabled ? "1" : "0"});
        }
        // Only after the loop, which walks the nodes this frees.
        FreePortListing(&data);
        return result;
    }

    int GetStatusInfo(std::string& status, uint32_t& uptime, std::string& lastConnectionError) override
    {
        if (!m_found)
            return kNoGateway;
        char statusText[64] = {};
        char errorText[64] = {};
        unsigned int seconds = 0;
        int const result =
            UPNP_GetStatusInfo(m_urls.controlURL, m_data.first.servicetype, statusText, &seconds, errorText);
        // All three outputs are written whatever the result; a request that fails before filling
        // them gives empty texts and 0 seconds.
        status = statusText;
        lastConnectionError = errorText;
        uptime = seconds;
        return result;
    }

    int GetConnectionTypeInfo(std::string& type) override
    {
        if (!m_found)
            return kNoGateway;
        char text[64] = {};
        int const result = UPNP_GetConnectionTypeInfo(m_urls.controlURL, m_data.first.servicetype, text);
        type = text;
        return result;
    }

    std::string ErrorText(int code) const override
    {
        char const* text = strupnperror(code);
        // strupnperror gives null for a code it does not know, and a std::string must not be built
        // from null.
        return text != nullptr ? text : std::string();
    }

private:
    void Forget()
    {
        FreeUPNPUrls(&m_urls);
        // Nulls the freed pointers, so that Forget can run again, as it does when a failed
        // Discover is followed by destruction.
        std::memset(&m_urls, 0, sizeof(m_urls));
        std::memset(&m_data, 0, sizeof(m_data));
        m_found = false;
    }

    UPNPUrls m_urls;
    IGDdatas m_data;
    bool m_found = false;
};

} // namespace

std::unique_ptr<UPnPGateway> CreateMiniUPnPGateway()
{
    return std::make_unique<MiniUPnPGateway>();
}

} // namespace GAME
