#include "network/NetworkKeyExchange.h"

#include "network/KeyArithmetic.h"

#include "platform/SecureRandom.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace GAME {

namespace {

// RFC 2409, section 6.2: 2^1024 - 2^960 - 1 + 2^64 * (floor(2^894 pi) +
// 129093), most significant digit first.
constexpr char kOakleyGroup2Prime[] = "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD1"
                                      "29024E088A67CC74020BBEA63B139B22514A08798E3404DD"
                                      "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245"
                                      "E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
                                      "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381"
                                      "FFFFFFFFFFFFFFFF";

std::vector<uint8_t> LittleEndianFromHex(char const* hex)
{
    auto digit = [](char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); };
    size_t const length = std::strlen(hex);
    std::vector<uint8_t> bytes(length / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[bytes.size() - 1 - i] = static_cast<uint8_t>(digit(hex[2 * i]) << 4 | digit(hex[2 * i + 1]));
    return bytes;
}

NetworkKeySettings& CurrentKeySettings()
{
    static NetworkKeySettings settings;
    return settings;
}

// The number a byte string stands for; zero when it is longer than a number.
KeyNumber NumberFromBytes(uint8_t const* bytes, size_t length)
{
    KeyNumber number{};
    if (bytes != nullptr && length <= kKeyNumberBytes)
        std::copy_n(bytes, length, number.begin());
    return number;
}

void AppendBlock(std::vector<uint8_t>& out, KeyNumber const& number)
{
    uint32_t const length = kKeyNumberBytes;
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<uint8_t>(length >> (8 * b)));
    out.insert(out.end(), number.begin(), number.end());
}

// The generator's table for its group, made by a thread's first key pair in
// the group and kept for the next: a server makes one for every admitted
// connect request. One per thread, so that no lock is needed.
FixedBaseKeyPowers const& GeneratorPowers(KeyWords const& modulus, KeyWords const& generator)
{
    thread_local std::unique_ptr<FixedBaseKeyPowers> t_powers;
    if (!t_powers || !t_powers->IsOf(modulus, generator))
        t_powers = std::make_unique<FixedBaseKeyPowers>(modulus, generator);
    return *t_powers;
}

// generator ^ exponent mod modulus, as KeyModularPower gives it.
KeyNumber GeneratorPower(KeyNumber const& modulus, KeyNumber const& generator, KeyNumber const& exponent)
{
    if ((modulus[0] & 1) == 0 || IsZeroNumber(exponent))
        return KeyModularPower(generator, exponent, modulus);
    return KeyNumberOf(GeneratorPowers(KeyWordsOf(modulus), KeyWordsOf(generator)).Power(exponent));
}

NetworkKeyExchange ExchangeOfSettings()
{
    NetworkKeySettings const& settings = GetNetworkKeySettings();
    return NetworkKeyExchange(settings.modulus.data(), settings.modulus.size(), settings.generator.data(),
                              settings.generator.size());
}

} // namespace

NetworkKeySettings::NetworkKeySettings()
    : modulus(LittleEndianFromHex(kOakleyGroup2Prime)), generator{2}, randomSource(&FillSecureRandomBytes)
{}

NetworkKeySettings const& GetNetworkKeySettings()
{
    return CurrentKeySettings();
}

void SetNetworkKeySettings(NetworkKeySettings const& settings)
{
    CurrentKeySettings() = settings;
}

NetworkKeyExchange::NetworkKeyExchange(uint8_t const* modulus, size_t modulusLength, uint8_t const* generator,
                                       size_t generatorLength)
    : m_modulus(NumberFromBytes(modulus, modulusLength)), m_generator(NumberFromBytes(generator, generatorLength))
{}

NetworkKeyExchange::~NetworkKeyExchange()
{
    // The private exponent is the one secret here; it leaves no copy behind.
    volatile uint8_t* secret = m_privateValue.data();
    for (size_t i = 0; i < m_privateValue.size(); ++i)
        secret[i] = 0;
}

bool NetworkKeyExchange::GenerateKeyPair()
{
    KeyNumber drawn;
    auto const source = GetNetworkKeySettings().randomSource;
    if (source == nullptr || !source(drawn.data(), drawn.size()))
        return false;
    m_privateValue = drawn;
    m_publicValue = GeneratorPower(m_modulus, m_generator, m_privateValue);
    m_hasKeyPair = true;
    return true;
}

KeyNumber NetworkKeyExchange::ComputeSharedValue(KeyNumber const& peer) const
{
    return ModularPower(peer, m_privateValue);
}

KeyNumber NetworkKeyExchange::ModularPower(KeyNumber const& base, KeyNumber const& exponent) const
{
    return KeyModularPower(base, exponent, m_modulus);
}

NetworkKeyHolder::NetworkKeyHolder() : m_exchange(ExchangeOfSettings()), m_groupAccepted(true)
{
    m_exchange.GenerateKeyPair();
}

NetworkKeyHolder::NetworkKeyHolder(std::vector<uint8_t> const& keyParams) : m_exchange(ExchangeOfSettings())
{
    std::vector<uint8_t> own;
    WriteKeyParams(own);
    // A client's group is taken only when it is this engine's own: a group
    // of the client's choosing (a small or smooth modulus, an announced
    // length the block does not have) would let it choose the key as well.
    m_groupAccepted = keyParams == own;
    if (m_groupAccepted)
        m_exchange.GenerateKeyPair();
}

void NetworkKeyHolder::WriteKeyParams(std::vector<uint8_t>& out) const
{
    out.clear();
    AppendBlock(out, m_exchange.GetGenerator());
    AppendBlock(out, m_exchange.GetModulus());
}

void NetworkKeyHolder::WriteKey(std::vector<uint8_t>& out) const
{
    out.clear();
    AppendBlock(out, m_exchange.GetPublicValue());
}

NetworkKeyHolder::Refusal NetworkKeyHolder::CheckPeerKey(std::vector<uint8_t> const& peerKey) const
{
    if (!m_groupAccepted)
        return REFUSED_GROUP;
    if (!m_exchange.HasKeyPair())
        return REFUSED_NO_KEY_PAIR;
    uint32_t announced = 0;
    if (peerKey.size() >= 4)
        announced =
            uint32_t(peerKey[0]) | uint32_t(peerKey[1]) << 8 | uint32_t(peerKey[2]) << 16 | uint32_t(peerKey[3]) << 24;
    if (peerKey.size() != kKeySize || announced != kKeyNumberBytes)
        return REFUSED_LENGTH;
    // 1 < y < p - 1: 0, 1 and p - 1 (and anything not below p) pin the
    // shared value to a handful of values whatever the private exponent is.
    KeyWords const y = KeyWordsOf(NumberFromBytes(peerKey.data() + 4, kKeyNumberBytes));
    KeyWords pMinusOne = KeyWordsOf(m_exchange.GetModulus());
    for (size_t i = 0; i < kKeyWords && pMinusOne[i]-- == 0; ++i) {
    }
    auto below = [](KeyWords const& a, KeyWords const& b) {
        return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    };
    KeyWords two{};
    two[0] = 2;
    if (below(y, two) || !below(y, pMinusOne))
        return REFUSED_RANGE;
    return ACCEPTED;
}

char const* NetworkKeyHolder::DescribeRefusal(Refusal refusal)
{
    switch (refusal) {
    case ACCEPTED:
        return "accepted";
    case REFUSED_GROUP:
        return "the key parameters are not this engine's group";
    case REFUSED_NO_KEY_PAIR:
        return "no key pair to agree a key with";
    case REFUSED_LENGTH:
        return "the key block is not 128 bytes";
    case REFUSED_RANGE:
        return "the public value is out of range";
    }
    return "refused";
}

bool NetworkKeyHolder::DeriveSharedKey(std::vector<uint8_t> const& peerKey, std::vector<uint8_t>& out) const
{
    out.clear();
    if (CheckPeerKey(peerKey) != ACCEPTED)
        return false;
    KeyNumber const shared = m_exchange.ComputeSharedValue(NumberFromBytes(peerKey.data() + 4, kKeyNumberBytes));
    out.assign(shared.begin(), shared.end());
    return true;
}

} // namespace GAME
