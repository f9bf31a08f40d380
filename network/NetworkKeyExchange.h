#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// A key-agreement number: an unsigned 1024-bit integer as 128 bytes,
// little-endian (byte 0 the least significant), the order it has on the wire.
inline constexpr size_t kKeyNumberBytes = 128;
using KeyNumber = std::array<uint8_t, kKeyNumberBytes>;

// The group both sides of a handshake compute in and where the private
// exponents come from. Every engine that is to connect needs the same group:
// a client sends the one it uses, and a server takes only its own. Main
// thread.
struct NetworkKeySettings
{
    // Little-endian, at most 128 bytes each. The default is the 1024-bit MODP
    // group of RFC 2409 ("Second Oakley Group"): a safe prime p = 2q + 1 with
    // generator 2.
    std::vector<uint8_t> modulus;
    std::vector<uint8_t> generator;
    // Fills the bytes from a secure random source; false when it cannot.
    // The system's source unless a test puts a failing one in.
    bool (*randomSource)(void* buffer, size_t size) = nullptr;

    NetworkKeySettings();
};

NetworkKeySettings const& GetNetworkKeySettings();
// Taken by key holders and exchanges made from now on.
void SetNetworkKeySettings(NetworkKeySettings const& settings);

// Diffie-Hellman over one group: a private exponent x taken from the secure
// random source, the public value g^x mod p, and the shared value y^x mod p
// from the peer's public value y. One thread at a time.
class NetworkKeyExchange
{
public:
    // Each byte string (little-endian) fills the low bytes of its number; one
    // longer than 128 bytes leaves the number zero. Null with length 0 is
    // zero.
    NetworkKeyExchange(uint8_t const* modulus, size_t modulusLength, uint8_t const* generator, size_t generatorLength);
    NetworkKeyExchange(NetworkKeyExchange const&) = default;
    NetworkKeyExchange& operator=(NetworkKeyExchange const&) = default;
    ~NetworkKeyExchange();

    // Draws 128 random bytes as the private exponent and computes the public
    // value. False when the random source fails; both values are then left as
    // they were, and HasKeyPair stays as it was.
    bool GenerateKeyPair();
    bool HasKeyPair() const { return m_hasKeyPair; }
    // peer ^ private mod p.
    KeyNumber ComputeSharedValue(KeyNumber const& peer) const;
    // base ^ exponent mod p. Exponent 0 gives 1 whatever p is; a zero modulus
    // gives 0 for any other exponent.
    KeyNumber ModularPower(KeyNumber const& base, KeyNumber const& exponent) const;

    KeyNumber const& GetModulus() const { return m_modulus; }
    KeyNumber const& GetGenerator() const { return m_generator; }
    KeyNumber const& GetPublicValue() const { return m_publicValue; }

private:
    KeyNumber m_modulus{};
    KeyNumber m_generator{};
    KeyNumber m_privateValue{};
    KeyNumber m_publicValue{};
    bool m_hasKeyPair = false;
};

// One side's part in the connect handshake's key agreement, and the two
// blocks it travels in:
//   Key Params  u32 128, the generator's 128 bytes, u32 128, the modulus's
//               128 bytes (264 bytes)
//   Key         u32 128, the public value's 128 bytes (132 bytes)
// The shared value's low 16 bytes become the link's signing key.
//
// The agreement is anonymous Diffie-Hellman: nothing authenticates the
// public values, so it keeps the key from a passive listener and from
// anyone who only knows the built-in pre-handshake key, but not from a party
// that sits between the two peers during the handshake.
//
// What a holder refuses, so that no peer steers the key: Key Params other
// than this engine's own group (every engine sends exactly that block), a
// Key block that does not announce exactly 128 bytes, and a public value
// outside 1 < y < p - 1 (those force the shared value to 0, 1 or +-1). A
// holder whose random source failed is not ready and derives nothing, so the
// connect attempt is abandoned rather than continued with a guessable key.
// One thread at a time.
class NetworkKeyHolder
{
public:
    static constexpr size_t kKeyParamsSize = 2 * (4 + kKeyNumberBytes);
    static constexpr size_t kKeySize = 4 + kKeyNumberBytes;

    // The client's: the configured group and a fresh key pair.
    NetworkKeyHolder();
    // The server's, from the Key Params block a client sent: a fresh key pair
    // in that group when it is this engine's group; otherwise not ready.
    explicit NetworkKeyHolder(std::vector<uint8_t> const& keyParams);

    // Whether the group was accepted and the key pair made.
    bool IsReady() const { return m_groupAccepted && m_exchange.HasKeyPair(); }

    void WriteKeyParams(std::vector<uint8_t>& out) const;
    void WriteKey(std::vector<uint8_t>& out) const;
    // Why a peer's Key block gives no key. Nothing is logged here: anyone
    // may send a refused block, and its line is the caller's, within bounds.
    enum Refusal
    {
        ACCEPTED,
        REFUSED_GROUP,
        REFUSED_NO_KEY_PAIR,
        REFUSED_LENGTH,
        REFUSED_RANGE,
    };
    Refusal CheckPeerKey(std::vector<uint8_t> const& peerKey) const;
    static char const* DescribeRefusal(Refusal refusal);
    // The 128-byte shared value from the peer's Key block into `out`; false
    // (and `out` empty) when the holder is not ready or the block is refused.
    bool DeriveSharedKey(std::vector<uint8_t> const& peerKey, std::vector<uint8_t>& out) const;

    NetworkKeyExchange const& GetExchange() const { return m_exchange; }

private:
    NetworkKeyExchange m_exchange;
    bool m_groupAccepted = false;
};

} // namespace GAME
