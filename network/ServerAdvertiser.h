#pragma once

#include "network/NetworkAddress.h"

#include <functional>
#include <string>
#include <utility>
#include <memory>
#include <vector>

namespace GAME {

struct AnnouncedGame;
class GameInfo;

// Something that announces a server started for the internet so that
// clients can find it. The server connection manager keeps them and drives
// them from its frame. Main thread.
class ServerAdvertiser
{
public:
    virtual ~ServerAdvertiser() = default;
    // Prepares for the server reachable at `gameAddress` (its control
    // socket's address and listening port); false when it cannot be used.
    virtual bool Initialize(IPVNetworkAddress const& gameAddress) = 0;
    virtual void SetActive(bool on) = 0;
    // (Re)announces the whole entry.
    virtual void Publish() = 0;
    virtual void Update(int elapsedMs) = 0;
    // Sends pending changes at once instead of at the next period.
    virtual void PublishNow() = 0;
};

// Where an advertiser reads the game it announces.
using AdvertisedGameSource = std::function<void(AnnouncedGame&)>;

// The keys describing each of the game's players ("pn0", "pl0", ...), names
// in UTF-8, for the players counted that the list holds.
std::vector<std::pair<std::string, std::string>> PlayerEntryPairs(GameInfo const& info);

// The advertisers of one server, driven in the order they were made.
class ServerAdvertiserList
{
public:
    ServerAdvertiserList() = default;
    ~ServerAdvertiserList() { Clear(); }
    ServerAdvertiserList(ServerAdvertiserList const&) = delete;
    ServerAdvertiserList& operator=(ServerAdvertiserList const&) = delete;

    // Makes the advertiser of the infrastructure (the matchmaking service
    // for UDP, the Steam game server while Steam runs, which calls
    // `loggedOn` once logged on) and keeps it when its Initialize succeeds;
    // false otherwise, and for an infrastructure without one.
    bool Create(NetworkInfrastructureType type, IPVNetworkAddress const& gameAddress, AdvertisedGameSource source,
                std::function<void()> loggedOn = {});
    // Keeps `advertiser` when its Initialize succeeds.
    bool Add(std::unique_ptr<ServerAdvertiser> advertiser, IPVNetworkAddress const& gameAddress);
    void SetActive(bool on);
    void Publish();
    void Update(int elapsedMs);
    void PublishNow();
    void Clear() { m_advertisers.clear(); }
    size_t Size() const { return m_advertisers.size(); }

private:
    std::vector<std::unique_ptr<ServerAdvertiser>> m_advertisers;
};

} // namespace GAME
