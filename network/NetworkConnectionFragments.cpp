#include "core/Clock.h"
#include "core/Log.h"
#include "network/LinkPackets.h"
#include "network/NetworkConnection.h"
#include "network/Socket.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {
// The smallest payload a real sender puts in a fragment that is not its
// packet's last: the smallest MTU a socket takes, less the fragment's own
// bytes.
constexpr uint32_t kSmallestFragmentPayload = Socket::kMinimumMTU - FragmentPacket::kOverhead;
// What a held fragment costs besides its payload: the packet object and its
// place in the assembly.
constexpr size_t kFragmentBookkeeping = sizeof(FragmentPacket) + 2 * sizeof(void*);
} // namespace

// Fragments are joined before anything is verified (the signature travels
// inside them), so everything a fragment claims is bounded first: its count,
// its number, the size its packet would join to, the sequence it belongs to
// and how many packets are open at once.
bool NetworkConnection::IsFragmentAcceptable(FragmentPacket const& fragment) const
{
    uint32_t const count = fragment.FragmentCount;
    uint32_t const sequence = fragment.GetHeader().SequenceNumber;
    if (count == 0 || fragment.FragmentNumber >= count || fragment.Payload.empty())
        return false;
    uint64_t const largest = m_settings.maxPacketSize;
    if (count > largest / kSmallestFragmentPayload + 1)
        return false;
    // Every fragment but the last is full, so a full one tells the size.
    if (fragment.FragmentNumber + 1 < count && uint64_t(count - 1) * fragment.Payload.size() > largest)
        return false;
    return sequence > m_lastInOrder && sequence - m_lastInOrder <= m_settings.receiveWindow;
}

std::unique_ptr<NetPacket> NetworkConnection::JoinFragment(std::unique_ptr<NetPacket> packet, Fragments& fragments)
{
    if (packet->GetPacketType() != PACKET_TYPE_FRAGMENT)
        return packet;
    auto* const fragment = dynamic_cast<FragmentPacket*>(packet.get());
    if (fragment == nullptr || !IsFragmentAcceptable(*fragment)) {
        if (Refuse(REFUSED_BAD_FRAGMENT) && m_packetTracing)
            Log(LOG_NORMAL, "Connection %d: Fragment refused (seq num %d)", Id(),
                static_cast<int>(packet->GetHeader().SequenceNumber));
        return nullptr;
    }
    std::unique_ptr<FragmentPacket> owned(static_cast<FragmentPacket*>(packet.release()));
    // The joined packet gets the joined bytes: the fragment's own copy of its
    // datagram bytes would only double what it holds.
    owned->SetReceiveBuffer(nullptr, 0);
    uint32_t const sequence = owned->GetHeader().SequenceNumber;
    size_t const cost = owned->Payload.size() + kFragmentBookkeeping;
    auto assembly = std::find_if(m_fragmentAssemblies.begin(), m_fragmentAssemblies.end(),
                                 [&](FragmentAssembly const& open) { return open.sequence == sequence; });
    if (assembly != m_fragmentAssemblies.end()) {
        bool const held = std::any_of(
            assembly->fragments.begin(), assembly->fragments.end(),
            [&](std::unique_ptr<FragmentPacket> const& kept) { return kept->FragmentNumber == owned->FragmentNumber; });
        if (held)
            return nullptr;
    }
    if (!MakeAssemblyRoom(cost, sequence)) {
        if (Refuse(REFUSED_ASSEMBLY_FULL) && m_packetTracing)
            Log(LOG_NORMAL, "Connection %d: No room to hold a fragment of packet %d", Id(), static_cast<int>(sequence));
        return nullptr;
    }
    // Dropping other assemblies moved the one kept.
    assembly = std::find_if(m_fragmentAssemblies.begin(), m_fragmentAssemblies.end(),
                            [&](FragmentAssembly const& open) { return open.sequence == sequence; });
    if (assembly == m_fragmentAssemblies.end()) {
        if (m_fragmentAssemblies.size() >= std::max<uint32_t>(m_settings.maxOpenAssemblies, 1)) {
            Refuse(REFUSED_ASSEMBLY_FULL);
            DropAssembly(m_fragmentAssemblies.begin());
        }
        FragmentAssembly& created = m_fragmentAssemblies.emplace_back();
        created.sequence = sequence;
        created.createdTime = GetMachineTime();
        assembly = m_fragmentAssemblies.end() - 1;
    }
    assembly->fragmentCount = owned->FragmentCount;
    assembly->heldBytes += static_cast<uint32_t>(owned->Payload.size());
    assembly->cost += cost;
    m_assemblyBytes += cost;
    assembly->fragments.push_back(std::move(owned));
    if (assembly->heldBytes > m_settings.maxPacketSize) {
        DropAssembly(assembly);
        return nullptr;
    }
    if (assembly->fragments.size() < assembly->fragmentCount)
        return nullptr;
    std::unique_ptr<NetPacket> joined = JoinAssembly(*assembly);
    // Each fragment's line waits for the joined packet's signature.
    if (joined != nullptr)
        fragments = std::move(assembly->fragments);
    DropAssembly(assembly);
    return joined;
}

bool NetworkConnection::MakeAssemblyRoom(size_t cost, uint32_t keepSequence)
{
    size_t const limit = m_settings.maxAssemblyBytes;
    auto isKept = [&](FragmentAssembly const& assembly) { return assembly.sequence == keepSequence; };
    auto kept = std::find_if(m_fragmentAssemblies.begin(), m_fragmentAssemblies.end(), isKept);
    if (cost > limit || (kept != m_fragmentAssemblies.end() && kept->cost + cost > limit))
        return false;
    while (m_assemblyBytes + cost > limit) {
        auto oldest = std::find_if_not(m_fragmentAssemblies.begin(), m_fragmentAssemblies.end(), isKept);
        if (oldest == m_fragmentAssemblies.end())
            return false;
        Refuse(REFUSED_ASSEMBLY_FULL);
        DropAssembly(oldest);
    }
    return true;
}

void NetworkConnection::DropAssembly(std::deque<FragmentAssembly>::iterator assembly)
{
    m_assemblyBytes -= assembly->cost;
    m_fragmentAssemblies.erase(assembly);
}

std::unique_ptr<NetPacket> NetworkConnection::JoinAssembly(FragmentAssembly& assembly)
{
    auto& fragments = assembly.fragments;
    std::stable_sort(fragments.begin(), fragments.end(),
                     [](auto const& a, auto const& b) { return a->FragmentNumber < b->FragmentNumber; });
    std::vector<uint8_t> joined;
    joined.reserve(assembly.heldBytes);
    for (auto const& fragment : fragments) {
        if (fragment->FragmentNumber < assembly.fragmentCount)
            joined.insert(joined.end(), fragment->Payload.begin(), fragment->Payload.end());
    }
    if (joined.size() < static_cast<size_t>(NetPacketHeader::kSize))
        return nullptr;
    NetPacketHeader header;
    header.Deserialize(joined.data());
    if (joined.size() < static_cast<size_t>(header.PacketSize))
        return nullptr;
    std::unique_ptr<NetPacket> packet(CreatePacket(header.PacketType));
    if (packet == nullptr)
        return nullptr;
    unsigned const size = static_cast<unsigned>(joined.size());
    packet->GetHeader().Deserialize(joined.data());
    packet->CopyInbound(joined.data(), static_cast<int>(size));
    if (packet->IsMalformed())
        return nullptr;
    packet->GetHeader().Address = fragments.front()->GetHeader().Address;
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::memcpy(bytes.get(), joined.data(), size);
    packet->SetReceiveBuffer(std::move(bytes), size);
    return packet;
}

void NetworkConnection::ExpireAssemblies()
{
    int const now = GetMachineTime();
    std::erase_if(m_fragmentAssemblies, [&](FragmentAssembly const& assembly) {
        bool const expired = MachineTimeElapsed(assembly.createdTime, now) > m_settings.assemblyTimeout;
        if (expired)
            m_assemblyBytes -= assembly.cost;
        return expired;
    });
}

} // namespace GAME
