/*
 * Remembers which client gave up which join tag: GiveUp and IsGivenUp both turn the client into a
 * key through KeyOf, so an entry matches only the same tag from the same Steam user or IP address.
 */
#include "network/JoinMemory.h"

#include <algorithm>

namespace GAME {

bool JoinMemory::GivenUpTag::IsSameClient(GivenUpTag const& other) const
{
    // A Steam user on one side only never equals the other's 0, so addresses are compared just
    // when neither key has one.
    if (steamUser != 0 || other.steamUser != 0)
        return steamUser == other.steamUser;
    return address.IsIPAddressEqual(other.address);
}

JoinMemory::GivenUpTag JoinMemory::KeyOf(NetworkAddress const& client, uint32_t tag)
{
    GivenUpTag key;
    key.tag = tag;
    if (client.GetNetworkIT() == NETWORK_IT_STEAM)
        key.steamUser = static_cast<SteamNetworkAddress const&>(client).GetSteamId();
    else
        key.address = IPVNetworkAddress::FromNetworkAddress(client);
    return key;
}

bool JoinMemory::IsSomeone(GivenUpTag const& key)
{
    return key.steamUser != 0 || key.address.GetAddressType() != NETWORK_ADDRESS_NONE;
}

void JoinMemory::GiveUp(NetworkAddress const& client, uint32_t tag)
{
    GivenUpTag const key = KeyOf(client, tag);
    // A tag already listed keeps its place in the queue, so repeating it pushes out no other
    // entry.
    if (!IsSomeone(key) || IsGivenUp(client, tag))
        return;
    if (m_givenUp.size() >= kMaxGivenUpTags)
        m_givenUp.pop_front();
    m_givenUp.push_back(key);
}

bool JoinMemory::IsGivenUp(NetworkAddress const& client, uint32_t tag) const
{
    GivenUpTag const key = KeyOf(client, tag);
    return IsSomeone(key) && std::any_of(m_givenUp.begin(), m_givenUp.end(), [&](GivenUpTag const& given) {
               return given.tag == key.tag && given.IsSameClient(key);
           });
}

void JoinMemory::Clear()
{
    m_givenUp.clear();
}

} // namespace GAME
