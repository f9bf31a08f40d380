/*
 * Keeps a connection's keys in a list, newest last, and signs and checks packets with HMAC-SHA1.
 * Signing uses the newest key alone, while checking walks back from it, so packets signed under an
 * earlier key still pass until CleanKeyList drops that key. Both compute the digest with the
 * signature field zeroed, since the field lies inside the signed bytes.
 */
#include "core/Log.h"
#include "core/SHA1.h"
#include "network/NetworkConnection.h"

#include <algorithm>
#include <cstring>

namespace GAME {

namespace {
// Compares every byte whatever the first difference, so the time taken tells
// a forger nothing about how much of a signature was right.
bool SignaturesMatch(uint8_t const* a, uint8_t const* b, unsigned size)
{
    uint8_t difference = 0;
    for (unsigned i = 0; i < size; ++i)
        difference |= static_cast<uint8_t>(a[i] ^ b[i]);
    return difference == 0;
}
} // namespace

void NetworkConnection::SetKey(uint8_t const* key, size_t length)
{
    // The key is cut to kMaxKeyLength before the comparison, so keys that differ only beyond that
    // count as the same.
    std::vector<uint8_t> copy(key, key + std::min<size_t>(length, kMaxKeyLength));
    if (!m_keys.empty() && m_keys.back().bytes == copy)
        return;
    HMACSHA1Key hmac(copy.data(), copy.size());
    m_keys.push_back(Key{std::move(copy), hmac});
}

void NetworkConnection::CleanKeyList()
{
    if (m_keys.size() > 1)
        m_keys.erase(m_keys.begin(), m_keys.end() - 1);
}

std::vector<uint8_t> const& NetworkConnection::GetNewestKey() const
{
    static std::vector<uint8_t> const kNone;
    return m_keys.empty() ? kNone : m_keys.back().bytes;
}

void NetworkConnection::SignPacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const
{
    // Testing length < offset first keeps the unsigned subtraction from wrapping: length 10 with
    // offset 12 stops there. Without a key the bytes stay as they are.
    if (m_keys.empty() || bytes == nullptr || length < offset || length - offset < size || size > SHA1::kDigestSize)
        return;
    std::memset(bytes + offset, 0, size);
    uint8_t digest[SHA1::kDigestSize];
    m_keys.back().hmac.Compute(bytes, length, digest);
    std::memcpy(bytes + offset, digest, size);
}

bool NetworkConnection::IsAuthentic(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const
{
    return IsSignedByNewestKeys(m_keys.size(), bytes, length, offset, size);
}

bool NetworkConnection::IsSignedByNewestKeys(size_t keys, uint8_t* bytes, unsigned length, unsigned offset,
                                             unsigned size) const
{
    bool authentic = false;
    if (bytes != nullptr && length >= offset && length - offset >= size && size <= SHA1::kDigestSize) {
        uint8_t saved[SHA1::kDigestSize];
        std::memcpy(saved, bytes + offset, size);
        // The field stays zeroed on return, so a second check of the same buffer would compare
        // against zeros.
        std::memset(bytes + offset, 0, size);
        // Clamped to the list: asking for 5 of 2 keys tries both, and an empty list leaves the
        // result false.
        auto const last = m_keys.rbegin() + static_cast<std::ptrdiff_t>(std::min(keys, m_keys.size()));
        for (auto key = m_keys.rbegin(); key != last && !authentic; ++key) {
            uint8_t digest[SHA1::kDigestSize];
            key->hmac.Compute(bytes, length, digest);
            authentic = SignaturesMatch(digest, saved, size);
        }
    }
    return authentic;
}

bool NetworkConnection::AuthenticatePacket(uint8_t* bytes, unsigned length, unsigned offset, unsigned size) const
{
    bool const authentic = IsAuthentic(bytes, length, offset, size);
    if (!authentic)
        Log(LOG_ERROR, "Packet Authentication failure!");
    return authentic;
}

} // namespace GAME
