#include "network/ServerAdvertiser.h"

#include "network/MatchmakingAdvertiser.h"

namespace GAME {

bool ServerAdvertiserList::Create(NetworkInfrastructureType type, IPVNetworkAddress const& gameAddress,
                                  AdvertisedGameSource source)
{
    // The Steam game server announces itself elsewhere; nothing else has an
    // advertiser.
    if (type != NETWORK_IT_UDP)
        return false;
    return Add(std::make_unique<MatchmakingAdvertiser>(std::move(source)), gameAddress);
}

bool ServerAdvertiserList::Add(std::unique_ptr<ServerAdvertiser> advertiser, IPVNetworkAddress const& gameAddress)
{
    if (!advertiser->Initialize(gameAddress))
        return false;
    m_advertisers.push_back(std::move(advertiser));
    return true;
}

void ServerAdvertiserList::SetActive(bool on)
{
    for (auto& advertiser : m_advertisers)
        advertiser->SetActive(on);
}

void ServerAdvertiserList::Publish()
{
    for (auto& advertiser : m_advertisers)
        advertiser->Publish();
}

void ServerAdvertiserList::Update(int elapsedMs)
{
    for (auto& advertiser : m_advertisers)
        advertiser->Update(elapsedMs);
}

void ServerAdvertiserList::PublishNow()
{
    for (auto& advertiser : m_advertisers)
        advertiser->PublishNow();
}

} // namespace GAME
