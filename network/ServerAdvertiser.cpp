/*
 * Announces one server's game to clients and flattens its players into key and value text. Create
 * chooses an advertiser from the infrastructure type and passes it to Add, which initializes it
 * before storing it. The remaining calls go to the stored advertisers in order, so they reach only
 * those whose Initialize succeeded.
 */
#include "network/ServerAdvertiser.h"

#include "core/WideText.h"
#include "network/DiscoveryPackets.h"
#include "network/MatchmakingAdvertiser.h"
#include "network/SteamGameServerAdvertiser.h"
#include "platform/SteamAPI.h"

#include <algorithm>

namespace GAME {

std::vector<std::pair<std::string, std::string>> PlayerEntryPairs(GameInfo const& info)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<GameInfoPlayer> const& players = info.GetPlayers();
    // The count and the list can disagree, so the smaller one bounds the loop: a count of 3 with
    // two listed players writes indexes 0 and 1.
    size_t const count = std::min<size_t>(info.GetNumOfPlayers(), players.size());
    for (size_t i = 0; i < count; ++i) {
        GameInfoPlayer const& player = players[i];
        std::string const index = std::to_string(i);
        std::string name;
        WideToUTF8(player.name, name);
        std::string items;
        GameInfo::AttachedItemsToStr(player.attachedItems, items);
        std::string numbers;
        // Each number gets a closing colon, so 5 and 7 become "5:7:". AppendNumberList in the
        // browser drops a piece without one.
        for (uint32_t number : player.numberList)
            numbers += std::to_string(number) + ":";
        // The browser splits these keys into two letters and an index, so a prefix changed here
        // must change in ParseServerKey and ApplyPlayerKey too.
        pairs.emplace_back("pn" + index, name);
        pairs.emplace_back("pc" + index, player.firstText);
        pairs.emplace_back("pl" + index, std::to_string(player.value));
        pairs.emplace_back("pt" + index, player.secondText);
        pairs.emplace_back("pm" + index, player.flag ? "1" : "0");
        pairs.emplace_back("pi" + index, items);
        pairs.emplace_back("pg" + index, player.cinematicStringTag);
        pairs.emplace_back("pf" + index, player.thirdText);
        pairs.emplace_back("pq" + index, numbers);
        pairs.emplace_back("il" + index, std::to_string(player.number));
    }
    return pairs;
}

bool ServerAdvertiserList::Create(NetworkInfrastructureType type, IPVNetworkAddress const& gameAddress,
                                  AdvertisedGameSource source, std::function<void()> loggedOn)
{
    if (type == NETWORK_IT_UDP)
        return Add(std::make_unique<MatchmakingAdvertiser>(std::move(source)), gameAddress);
    if (type == NETWORK_IT_STEAM && SteamAPI_IsRunning())
        return Add(std::make_unique<SteamGameServerAdvertiser>(std::move(source), std::move(loggedOn)), gameAddress);
    return false;
}

bool ServerAdvertiserList::Add(std::unique_ptr<ServerAdvertiser> advertiser, IPVNetworkAddress const& gameAddress)
{
    // On failure the advertiser is destroyed with the parameter and the list stays as it was.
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
