/*
 * Drives the RouterServices singleton against a recording gateway, which keeps each request as a
 * line of text and replies with results the test sets. Singleton::Get makes the services, which
 * look for the gateway and its public address at that moment; Singleton::Destroy ends them and
 * removes their own mappings from the router. A test therefore sets the gateway, option and
 * connection manager first, then calls Get or Started, and reads the recorded calls afterwards.
 * The singleton outlives a single test unless destroyed, so the fixture destroys it both before
 * and after each one.
 */
#include "network/RouterServices.h"

#include "core/Rand.h"
#include "engine/Options.h"
#include "network/ConnectionManager.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// A connection manager that knows this machine's address.
class RouterServicesTestManager final : public ConnectionManager
{
public:
    explicit RouterServicesTestManager(char const* address)
    {
        // The services name this address as the client of the mappings they add, so it must match
        // the one in RouterAdd.
        m_localAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, address, 0);
    }
};

using Calls = std::vector<std::string>;

std::string RouterAdd(char const* protocol, int port)
{
    return std::string("Add ") + protocol + " " + std::to_string(port) + " 192.168.1.20 MORVANE";
}

// A removal names only protocol and port, as in "Delete UDP 42853"; whose mapping it is must be
// settled before the request is made.
std::string RouterDelete(char const* protocol, int port)
{
    return std::string("Delete ") + protocol + " " + std::to_string(port);
}

class RouterServicesTest : public ::testing::Test
{
protected:
    RouterServicesTest()
    {
        // The services are process-wide: one another test left (made without
        // this gateway or a manager) would answer here instead.
        Singleton<RouterServices>::Destroy();
        // Set before the first Get, because the services read the option as they start.
        m_engine.GetOptions()->SetBool(Options::UPnPEnable, true);
        m_engine.SetNetwork(false, &m_manager);
    }
    ~RouterServicesTest() override
    {
        // Ending the services still calls the gateway and writes to the log, so it happens while
        // the members are alive. The engine's pointer is cleared next, since m_manager, declared
        // last, is destroyed before m_engine.
        Singleton<RouterServices>::Destroy();
        m_engine.SetNetwork(false, nullptr);
    }

    // The services as the engine makes them, with the calls of their start
    // forgotten.
    RouterServices& Started()
    {
        // After a Destroy this makes new services, which see the gateway's state as it is now.
        // References from an earlier call are then dead.
        RouterServices& services = *Singleton<RouterServices>::Get();
        Gateway().calls.clear();
        return services;
    }
    GAME::Test::RecordingGatewayState& Gateway() { return m_gateway.State(); }

    GAME::Test::ScopedRecordingGateway m_gateway;
    GAME::Test::RecordingEngine m_engine;
    RouterServicesTestManager m_manager{"192.168.1.20"};
};

TEST_F(RouterServicesTest, StartingFindsTheGatewayAndItsPublicAddress)
{
    RouterServices& services = *Singleton<RouterServices>::Get();
    EXPECT_EQ(Gateway().calls, (Calls{"Discover", "External"}));
    EXPECT_TRUE(services.HasBeenInitialized());
    EXPECT_TRUE(services.ServicesAvailable());
    EXPECT_TRUE(services.ServicesEnabled());
    EXPECT_EQ(services.GetPublicIP().ToString(), "203.0.113.5");
    EXPECT_EQ(services.GetLocalAddress(), m_manager.GetLocalAddress());
    // Only the start of the message is matched, as the time that follows varies.
    EXPECT_TRUE(m_engine.Logged("RouterServices::Initialize completed in"));
    // Once only, even forced.
    services.ForceInitialize();
    EXPECT_EQ(Gateway().calls.size(), 2u);
}

TEST_F(RouterServicesTest, MappingAPortAsksForEachProtocolTcpFirst)
{
    struct Case
    {
        char const* name;
        UPnP::Protocol protocol;
        char const* refused;
        bool mapped;
        Calls calls;
    };
    int const port = 42852;
    // With BOTH, UDP is asked for even after TCP was refused, and the result is true only if both
    // were granted. The values 4 and 0 select no protocol: nothing is sent and the result is
    // false.
    Case const cases[] = {
        {"both", UPnP::BOTH, "", true, {RouterAdd("TCP", port), RouterAdd("UDP", port)}},
        {"both, UDP refused", UPnP::BOTH, "UDP", false, {RouterAdd("TCP", port), RouterAdd("UDP", port)}},
        {"both, TCP refused", UPnP::BOTH, "TCP", false, {RouterAdd("TCP", port), RouterAdd("UDP", port)}},
        {"TCP", UPnP::TCP, "", true, {RouterAdd("TCP", port)}},
        {"UDP", UPnP::UDP, "", true, {RouterAdd("UDP", port)}},
        {"UDP refused", UPnP::UDP, "UDP", false, {RouterAdd("UDP", port)}},
        {"protocol 4", static_cast<UPnP::Protocol>(4), "", false, {}},
        {"protocol 0", static_cast<UPnP::Protocol>(0), "", false, {}},
    };
    RouterServices& services = Started();
    for (Case const& c : cases) {
        Gateway().calls.clear();
        Gateway().mappings.clear();
        std::string const refused = c.refused;
        // The string is captured by copy because the callback stays in the gateway's state after
        // this pass of the loop, when `refused` is gone.
        Gateway().addResult = [refused](std::string const&, std::string const& protocol) {
            return protocol == refused ? 718 : 0;
        };
        EXPECT_EQ(services.MapPort(c.protocol, port), c.mapped) << c.name;
        EXPECT_EQ(Gateway().calls, c.calls) << c.name;
    }
    // A partial mapping stays in place.
    EXPECT_EQ(Gateway().mappings.size(), 0u);
    // TCP is granted before UDP is refused. MapPort reports failure but does not take the TCP
    // mapping back, unlike MapRandomPort.
    Gateway().addResult = [](std::string const&, std::string const& protocol) { return protocol == "UDP" ? 718 : 0; };
    EXPECT_FALSE(services.MapPort(UPnP::BOTH, port));
    ASSERT_EQ(Gateway().mappings.size(), 1u);
    EXPECT_EQ(Gateway().mappings[0].protocol, "TCP");
}

TEST_F(RouterServicesTest, ARandomPortTakesFourTriesAndLeavesNoPartialMapping)
{
    RouterServices& services = Started();
    Gateway().addResult = [](std::string const&, std::string const&) { return 718; };
    EXPECT_EQ(services.MapRandomPort(UPnP::TCP), 0);
    // Four tries of two calls each: even a refused Add is followed by a Delete of the same port.
    ASSERT_EQ(Gateway().calls.size(), 8u);
    for (size_t i = 0; i < 8; i += 2) {
        std::string const& add = Gateway().calls[i];
        ASSERT_EQ(add.rfind("Add TCP ", 0), 0u) << add;
        // The port is random, so it is read from the recorded call: "Add TCP " is eight characters
        // long, and stoi stops at the space after the number.
        int const port = std::stoi(add.substr(8));
        EXPECT_GE(port, 5001);
        EXPECT_LE(port, 65535);
        EXPECT_EQ(Gateway().calls[i + 1], RouterDelete("TCP", port));
    }

    Gateway().calls.clear();
    EXPECT_EQ(services.MapRandomPort(static_cast<UPnP::Protocol>(4)), 0);
    EXPECT_TRUE(Gateway().calls.empty());

    // A UDP refusal undoes the TCP half before the next port.
    Gateway().calls.clear();
    Gateway().mappings.clear();
    Gateway().addResult = [](std::string const&, std::string const& protocol) { return protocol == "UDP" ? 718 : 0; };
    EXPECT_EQ(services.MapRandomPort(UPnP::BOTH), 0);
    // Four tries of four calls each: two Adds, then a Delete for both protocols.
    EXPECT_EQ(Gateway().calls.size(), 16u);
    EXPECT_TRUE(Gateway().mappings.empty());

    Gateway().calls.clear();
    Gateway().addResult = nullptr;
    uint16_t const port = services.MapRandomPort(UPnP::BOTH);
    EXPECT_GE(port, 5001);
    // The first port granted ends the search, so there is one pair of Adds and no Delete.
    EXPECT_EQ(Gateway().calls, (Calls{RouterAdd("TCP", port), RouterAdd("UDP", port)}));
}

TEST_F(RouterServicesTest, ARandomPortLeavesTheProgramsSharedGeneratorAlone)
{
    RouterServices& services = Started();
    SeedRand(4711);
    // A braced list is evaluated from left to right, so these are the first three numbers after
    // the seed, in order. The same seed is then replayed with a mapping between the first and
    // second draw; a draw or reseeding of the shared generator by the services would shift the
    // later two.
    int const expected[3] = {Rand(), Rand(), Rand()};
    SeedRand(4711);
    int const first = Rand();
    EXPECT_NE(services.MapRandomPort(UPnP::UDP), 0);
    int const second = Rand();
    int const third = Rand();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(second, expected[1]);
    EXPECT_EQ(third, expected[2]);
}

// The same port is entered on both the router's and the client's side.
UPnPGatewayMapping RouterMapping(char const* port, char const* client, char const* protocol, char const* description)
{
    return UPnPGatewayMapping{port, client, port, protocol, description, "1"};
}

TEST_F(RouterServicesTest, OnlyItsOwnMappingsGoAtTheEnd)
{
    struct Case
    {
        char const* serviceType;
        char const* listing;
    };
    // The service type decides how the mappings are read: one by one by index for
    // WANIPConnection:1, as lists by protocol for the two version 2 services.
    Case const cases[] = {
        {"urn:schemas-upnp-org:service:WANIPConnection:1", "Entry 0"},
        {"urn:schemas-upnp-org:service:WANIPConnection:2", "List TCP"},
        {"urn:schemas-upnp-org:service:WANPPPConnection:2", "List TCP"},
    };
    // Near misses that must survive: another machine's address, the description in lower case, a
    // longer description, and an unrelated one. A mapping is the services' own only if address and
    // exact description both match.
    std::vector<UPnPGatewayMapping> const others = {
        RouterMapping("42854", "192.168.1.21", "UDP", "MORVANE"),
        RouterMapping("42855", "192.168.1.20", "TCP", "morvane"),
        RouterMapping("42856", "192.168.1.20", "UDP", "MORVANEX"),
        RouterMapping("6881", "192.168.1.20", "TCP", "Torrent"),
    };
    for (Case const& c : cases) {
        Gateway().serviceType = c.serviceType;
        Started();
        Gateway().mappings = others;
        // The ports now stand as 42854, 42852, 42855, 42856, 6881, 42853. With one own mapping
        // among the others and one at the end, stopping at a foreign entry or after the first
        // removal would leave one behind.
        Gateway().mappings.insert(Gateway().mappings.begin() + 1,
                                  RouterMapping("42852", "192.168.1.20", "TCP", "MORVANE"));
        Gateway().mappings.push_back(RouterMapping("42853", "192.168.1.20", "UDP", "MORVANE"));
        Singleton<RouterServices>::Destroy();
        Calls const& calls = Gateway().calls;
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.listing), calls.end()) << c.serviceType;
        EXPECT_NE(std::find(calls.begin(), calls.end(), RouterDelete("TCP", 42852)), calls.end());
        EXPECT_NE(std::find(calls.begin(), calls.end(), RouterDelete("UDP", 42853)), calls.end());
        // Fatal on a mismatch, since the loop below indexes both lists by the same count.
        ASSERT_EQ(Gateway().mappings.size(), others.size()) << c.serviceType;
        for (size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(Gateway().mappings[i].description, others[i].description);
        EXPECT_TRUE(m_engine.Logged("RouterServices::UnmapAllMVMappings completed in"));
    }
}

TEST_F(RouterServicesTest, ThePublicAddressDecidesAvailability)
{
    struct Case
    {
        char const* external;
        int result;
        bool available;
    };
    // A failed query reads as 255.255.255.255, which counts as an address.
    Case const cases[] = {{"0.0.0.0", 0, false}, {"203.0.113.5", 0, true}, {"", 501, true}};
    for (Case const& c : cases) {
        Gateway().externalAddress = c.external;
        Gateway().externalResult = c.result;
        RouterServices& services = Started();
        EXPECT_EQ(services.ServicesAvailable(), c.available) << c.external;
        EXPECT_EQ(services.MapPort(UPnP::TCP, 42852), c.available) << c.external;
        Singleton<RouterServices>::Destroy();
    }
}

TEST_F(RouterServicesTest, WithTheOptionOffNothingIsMappedYetOwnMappingsStillGo)
{
    RouterServices& services = Started();
    ASSERT_TRUE(services.MapPort(UPnP::UDP, 42852));
    m_engine.GetOptions()->SetBool(Options::UPnPEnable, false);
    Gateway().calls.clear();
    EXPECT_FALSE(services.ServicesEnabled());
    EXPECT_FALSE(services.MapPort(UPnP::UDP, 42853));
    EXPECT_EQ(services.MapRandomPort(UPnP::UDP), 0);
    EXPECT_FALSE(services.UnmapPort(UPnP::UDP, 42852));
    services.LogMappingsToConsole();
    EXPECT_TRUE(Gateway().calls.empty());
    // Ending the services does not heed the option: the mapping made while it was on would
    // otherwise stay on the router.
    Singleton<RouterServices>::Destroy();
    Calls const& calls = Gateway().calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), RouterDelete("UDP", 42852)), calls.end());
    EXPECT_TRUE(Gateway().mappings.empty());
}

TEST_F(RouterServicesTest, WithTheOptionOffAtTheStartOnlyForcingLooks)
{
    m_engine.GetOptions()->SetBool(Options::UPnPEnable, false);
    RouterServices& services = *Singleton<RouterServices>::Get();
    EXPECT_TRUE(Gateway().calls.empty());
    EXPECT_FALSE(services.HasBeenInitialized());
    services.ForceInitialize();
    // Forcing finds the gateway but, with the option off, does not ask for the public address. The
    // services count as available, though not enabled.
    EXPECT_EQ(Gateway().calls, (Calls{"Discover"}));
    EXPECT_TRUE(services.ServicesAvailable());
    EXPECT_FALSE(services.ServicesEnabled());
}

TEST_F(RouterServicesTest, UnmappingTakesUdpFirst)
{
    RouterServices& services = Started();
    ASSERT_TRUE(services.MapPort(UPnP::BOTH, 42860));
    Gateway().calls.clear();
    EXPECT_TRUE(services.UnmapPort(UPnP::BOTH, 42860));
    // The reverse of the order in which MapPort adds them.
    EXPECT_EQ(Gateway().calls, (Calls{RouterDelete("UDP", 42860), RouterDelete("TCP", 42860)}));
    EXPECT_FALSE(services.UnmapPort(UPnP::TCP, 42860));
}

TEST_F(RouterServicesTest, RouterQueriesWithoutAGatewayAskNothing)
{
    // No gateway is found. The queries then answer with an error text of their own, and mapping
    // and unmapping send nothing.
    Gateway().discoverResult = 0;
    RouterServices& services = Started();
    EXPECT_FALSE(services.ServicesAvailable());
    UPnP::RouterStatus const status = services.GetRouterStatus();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.uptime, 0u);
    EXPECT_FALSE(status.status.empty());
    EXPECT_EQ(services.GetRouterConnectionType(), "Error getting router connection type.");
    EXPECT_FALSE(services.MapPort(UPnP::TCP, 42852));
    services.UnmapAllMVMappings();
    EXPECT_TRUE(Gateway().calls.empty());
}

TEST_F(RouterServicesTest, RouterQueriesReportTheRoutersAnswerOrItsError)
{
    RouterServices& services = Started();
    UPnP::RouterStatus status = services.GetRouterStatus();
    EXPECT_TRUE(status.ok);
    EXPECT_EQ(status.status, "Connected");
    EXPECT_EQ(status.lastConnectionError, "ERROR_NONE");
    EXPECT_EQ(status.uptime, 3600u);
    EXPECT_EQ(services.GetRouterConnectionType(), "IP_Routed");

    // A code with a known name is reported by it: the status adds a prefix and the number, the
    // connection type gives the bare name. For 999, which has no name, each falls back to a fixed
    // sentence; the connection type's is the same as without a gateway.
    Gateway().statusResult = 501;
    Gateway().connectionTypeResult = 501;
    status = services.GetRouterStatus();
    EXPECT_FALSE(status.ok);
    EXPECT_EQ(status.status, "Error: ActionFailed(501)");
    EXPECT_EQ(services.GetRouterConnectionType(), "ActionFailed");
    Gateway().statusResult = 999;
    Gateway().connectionTypeResult = 999;
    EXPECT_EQ(services.GetRouterStatus().status, "Unknown error received when attempting to get router status.");
    EXPECT_EQ(services.GetRouterConnectionType(), "Error getting router connection type.");
}

TEST_F(RouterServicesTest, WithoutAConnectionManagerTheServicesStayOff)
{
    m_engine.SetNetwork(false, nullptr);
    RouterServices& services = *Singleton<RouterServices>::Get();
    // The start counts as done even though it failed, unlike a start with the option off, which
    // leaves HasBeenInitialized false.
    EXPECT_TRUE(services.HasBeenInitialized());
    EXPECT_FALSE(services.ServicesAvailable());
    EXPECT_TRUE(m_engine.Logged("Attempt to initialize RouterServices before the NetworkConnectionManager is "
                                "initialized.  RouterServices disabled."));
}

TEST_F(RouterServicesTest, MappingsAreLoggedOnePerLine)
{
    RouterServices& services = Started();
    ASSERT_TRUE(services.MapPort(UPnP::BOTH, 42852));
    services.LogMappingsToConsole();
    // The external address is the one found at the start, not part of the router's entry for the
    // mapping.
    EXPECT_TRUE(m_engine.Logged(
        "Map: exIP 203.0.113.5, exPort 42852. inIP 192.168.1.20, inPort 42852, proto TCP, enabled 1, descr 'MORVANE'"));
    EXPECT_TRUE(m_engine.Logged("proto UDP"));
    EXPECT_TRUE(m_engine.Logged("RouterServices::LogMappingsToConsole completed in"));
}

} // namespace
} // namespace GAME
