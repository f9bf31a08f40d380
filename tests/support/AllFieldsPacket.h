#pragma once

#include "core/Name.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "network/NetPacket.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetworkAddress.h"
#include "network/SmartObjectId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME::Test {

// A host game's packet that carries one field of every payload encoding, in
// the order its members are listed; for the tests, the fuzz seeds and the
// sample host.
class AllFieldsPacket : public NetPacket
{
public:
    // A number the engine leaves to the host ("SetMutatorPacket").
    static constexpr PACKET_TYPE kType = static_cast<PACKET_TYPE>(105);

    AllFieldsPacket() : NetPacket(kType) {}

    unsigned PrepareOutBuffer() override;
    void CopyInbound(uint8_t const* data, int size) override;
    std::string GetPacketDescription(bool verbose) override;

    // Fills every field with a value unlike its default.
    void FillSample();

    int32_t integer = 0;
    uint32_t number = 0;
    float real = 0.0f;
    uint64_t steamId = 0;
    uint16_t shortNumber = 0;
    Vec3 vector;
    char byte = 0;
    bool flag = false;
    int signedHalf = 0;
    unsigned unsignedHalf = 0;
    Name name;
    std::string text;
    std::string rawText;
    std::wstring wideText;
    std::string fileName;
    WorldVec3 position;
    WorldCoords coords;
    IPVNetworkAddress address;
    SmartObjectId object;
};

// A host's creator: AllFieldsPacket and the engine's own classes; null for
// any other type.
class AllFieldsPacketCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override;
};

// The serialised bytes of a filled AllFieldsPacket (its object id not
// replicated), for readers to cut and damage.
std::vector<uint8_t> MakeAllFieldsPacketBytes();

} // namespace GAME::Test
