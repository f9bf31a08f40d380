#include "network/NetworkKeyExchange.h"

#include "platform/SecureRandom.h"

#include <algorithm>
#include <bit>
#include <cstring>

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

// The arithmetic's loops carry no fuzzing coverage hooks: a fuzzer learns
// nothing from the paths of a multiplication, and the hooks on every
// comparison made each exponentiation several times slower, key agreements
// in the sanitizer builds' handshakes among them.
#if defined(__clang__)
#define KEY_ARITHMETIC __attribute__((no_sanitize("coverage")))
#else
#define KEY_ARITHMETIC
#endif

// The long division (a base's reduction, and every product of an even
// modulus) runs on 32-bit limbs, least significant first; a number's bytes
// and its limbs are the same little-endian value.
constexpr size_t kLimbs = kKeyNumberBytes / 4;
using Limbs = std::array<uint32_t, kLimbs>;
// A product of two numbers, before its reduction.
using WideLimbs = std::array<uint32_t, 2 * kLimbs>;

Limbs ToLimbs(KeyNumber const& number)
{
    Limbs limbs;
    for (size_t i = 0; i < kLimbs; ++i)
        limbs[i] = uint32_t(number[4 * i]) | uint32_t(number[4 * i + 1]) << 8 | uint32_t(number[4 * i + 2]) << 16 |
                   uint32_t(number[4 * i + 3]) << 24;
    return limbs;
}

KeyNumber ToNumber(Limbs const& limbs)
{
    KeyNumber number;
    for (size_t i = 0; i < kLimbs; ++i)
        for (size_t b = 0; b < 4; ++b)
            number[4 * i + b] = static_cast<uint8_t>(limbs[i] >> (8 * b));
    return number;
}

KEY_ARITHMETIC size_t SignificantLimbs(uint32_t const* limbs, size_t count)
{
    while (count > 0 && limbs[count - 1] == 0)
        --count;
    return count;
}

// The loops below index raw limb pointers: unoptimised builds do not inline
// the array's operator[].
KEY_ARITHMETIC WideLimbs Multiply(Limbs const& aLimbs, Limbs const& bLimbs)
{
    WideLimbs productLimbs{};
    uint32_t const* a = aLimbs.data();
    uint32_t const* b = bLimbs.data();
    uint32_t* product = productLimbs.data();
    size_t const la = SignificantLimbs(a, kLimbs);
    size_t const lb = SignificantLimbs(b, kLimbs);
    for (size_t i = 0; i < la; ++i) {
        uint64_t carry = 0;
        uint64_t const ai = a[i];
        for (size_t j = 0; j < lb; ++j) {
            uint64_t const t = ai * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        product[i + lb] = static_cast<uint32_t>(carry);
    }
    return productLimbs;
}

// u mod v for a divisor of `n` significant limbs (n >= 1), by Knuth's long
// division (The Art of Computer Programming, 4.3.1, algorithm D).
KEY_ARITHMETIC Limbs Remainder(WideLimbs const& u, Limbs const& v, size_t n)
{
    Limbs remainder{};
    size_t const m = SignificantLimbs(u.data(), u.size());
    if (m < n) {
        std::copy_n(u.begin(), m, remainder.begin());
        return remainder;
    }
    if (n == 1) {
        uint64_t rest = 0;
        for (size_t j = m; j-- > 0;)
            rest = ((rest << 32) | u[j]) % v[0];
        remainder[0] = static_cast<uint32_t>(rest);
        return remainder;
    }
    // Normalise so that the divisor's top limb has its top bit set; the
    // estimates of each quotient limb are then off by at most two.
    int const shift = std::countl_zero(v[n - 1]);
    Limbs vnLimbs{};
    for (size_t i = n - 1; i > 0; --i)
        vnLimbs[i] = static_cast<uint32_t>((uint64_t(v[i]) << shift) | (uint64_t(v[i - 1]) >> (32 - shift)));
    vnLimbs[0] = static_cast<uint32_t>(uint64_t(v[0]) << shift);
    std::array<uint32_t, 2 * kLimbs + 1> unLimbs{};
    unLimbs[m] = static_cast<uint32_t>(uint64_t(u[m - 1]) >> (32 - shift));
    for (size_t i = m - 1; i > 0; --i)
        unLimbs[i] = static_cast<uint32_t>((uint64_t(u[i]) << shift) | (uint64_t(u[i - 1]) >> (32 - shift)));
    unLimbs[0] = static_cast<uint32_t>(uint64_t(u[0]) << shift);

    constexpr uint64_t kBase = uint64_t(1) << 32;
    uint32_t* const un = unLimbs.data();
    uint32_t const* const vn = vnLimbs.data();
    for (size_t j = m - n + 1; j-- > 0;) {
        uint64_t const top = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
        uint64_t qhat = top / vn[n - 1];
        uint64_t rhat = top % vn[n - 1];
        while (qhat >= kBase || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
            --qhat;
            rhat += vn[n - 1];
            if (rhat >= kBase)
                break;
        }
        int64_t borrow = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t const p = qhat * vn[i];
            int64_t const t = int64_t(un[i + j]) - borrow - int64_t(p & 0xFFFFFFFFu);
            un[i + j] = static_cast<uint32_t>(t);
            borrow = int64_t(p >> 32) - (t >> 32);
        }
        int64_t const t = int64_t(un[j + n]) - borrow;
        un[j + n] = static_cast<uint32_t>(t);
        if (t < 0) {
            // The estimate was one too large: add the divisor back.
            uint64_t carry = 0;
            for (size_t i = 0; i < n; ++i) {
                uint64_t const s = uint64_t(un[i + j]) + vn[i] + carry;
                un[i + j] = static_cast<uint32_t>(s);
                carry = s >> 32;
            }
            un[j + n] = static_cast<uint32_t>(un[j + n] + carry);
        }
    }
    for (size_t i = 0; i < n; ++i)
        remainder[i] = static_cast<uint32_t>((uint64_t(un[i]) >> shift) | (uint64_t(un[i + 1]) << (32 - shift)));
    return remainder;
}

// Odd moduli (every Diffie-Hellman group's) take Montgomery's reduction over
// 64-bit words: no division per product, a quarter of the 32-bit limbs'
// partial products. Loops index raw pointers: unoptimised builds do not
// inline the array's operator[].
constexpr size_t kWords = kKeyNumberBytes / 8;
using Words = std::array<uint64_t, kWords>;
using Wide = unsigned __int128;

KeyNumber NumberFromWords(Words const& words)
{
    KeyNumber number;
    for (size_t i = 0; i < kKeyNumberBytes; ++i)
        number[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    return number;
}

Words WordsFromLimbs(Limbs const& limbs)
{
    Words words;
    for (size_t i = 0; i < kWords; ++i)
        words[i] = uint64_t(limbs[2 * i]) | uint64_t(limbs[2 * i + 1]) << 32;
    return words;
}

// a - b over n words, in place; the borrow out.
KEY_ARITHMETIC uint64_t SubtractWords(uint64_t* a, uint64_t const* b, size_t n)
{
    uint64_t borrow = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t const d = a[i] - b[i];
        uint64_t const out = d - borrow;
        borrow = (a[i] < b[i]) | (d < borrow);
        a[i] = out;
    }
    return borrow;
}

// Whether a >= b over n words.
KEY_ARITHMETIC bool NotBelow(uint64_t const* a, uint64_t const* b, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return true;
}

// Products modulo an odd m of n words, in Montgomery's form x R mod m with
// R = 2^(64 n).
class MontgomeryField
{
public:
    KEY_ARITHMETIC MontgomeryField(Words const& modulus, size_t n) : m_modulus(modulus), m_n(n)
    {
        // -m^-1 mod 2^64 by Newton's iteration: each step doubles the bits
        // that are right, and m is its own inverse mod 8.
        uint64_t inverse = modulus[0];
        for (int i = 0; i < 5; ++i)
            inverse *= 2 - modulus[0] * inverse;
        m_minusInverse = 0 - inverse;
        // R^2 mod m by doubling 1 2 * 64 n times.
        Words& rr = m_rSquared;
        rr = Words{};
        rr[0] = n == 1 && modulus[0] == 1 ? 0 : 1;
        for (size_t i = 0; i < 2 * 64 * n; ++i)
            Double(rr);
    }

    // a b R^-1 mod m, for a, b < m.
    KEY_ARITHMETIC Words Multiply(Words const& aWords, Words const& bWords) const
    {
        uint64_t t[2 * kWords] = {};
        uint64_t const* a = aWords.data();
        uint64_t const* b = bWords.data();
        size_t const n = m_n;
        for (size_t i = 0; i < n; ++i) {
            uint64_t carry = 0;
            uint64_t const bi = b[i];
            for (size_t j = 0; j < n; ++j) {
                Wide const s = Wide(a[j]) * bi + t[i + j] + carry;
                t[i + j] = static_cast<uint64_t>(s);
                carry = static_cast<uint64_t>(s >> 64);
            }
            t[i + n] = carry;
        }
        return Reduce(t);
    }

    // a a R^-1 mod m, for a < m: each product of two different words is
    // taken once and doubled, most of the exponentiation being squares.
    KEY_ARITHMETIC Words Square(Words const& aWords) const
    {
        uint64_t t[2 * kWords] = {};
        uint64_t const* a = aWords.data();
        size_t const n = m_n;
        for (size_t i = 0; i + 1 < n; ++i) {
            uint64_t carry = 0;
            uint64_t const ai = a[i];
            for (size_t j = i + 1; j < n; ++j) {
                Wide const s = Wide(a[j]) * ai + t[i + j] + carry;
                t[i + j] = static_cast<uint64_t>(s);
                carry = static_cast<uint64_t>(s >> 64);
            }
            t[i + n] = carry;
        }
        for (size_t k = 2 * n; k-- > 1;)
            t[k] = t[k] << 1 | t[k - 1] >> 63;
        t[0] <<= 1;
        uint64_t carry = 0;
        for (size_t i = 0; i < n; ++i) {
            Wide s = Wide(a[i]) * a[i] + t[2 * i] + carry;
            t[2 * i] = static_cast<uint64_t>(s);
            s = Wide(t[2 * i + 1]) + static_cast<uint64_t>(s >> 64);
            t[2 * i + 1] = static_cast<uint64_t>(s);
            carry = static_cast<uint64_t>(s >> 64);
        }
        return Reduce(t);
    }

    Words ToForm(Words const& reduced) const { return Multiply(reduced, m_rSquared); }
    Words FromForm(Words const& form) const
    {
        Words one{};
        one[0] = 1;
        return Multiply(form, one);
    }
    // R mod m, the form of 1.
    Words One() const { return FromForm(m_rSquared); }

private:
    // T R^-1 mod m for the 2 n words of T < m R (Montgomery's reduction):
    // adding q m at each word clears it, and the cleared words are the
    // division by R.
    KEY_ARITHMETIC Words Reduce(uint64_t* t) const
    {
        uint64_t const* m = m_modulus.data();
        size_t const n = m_n;
        uint64_t over = 0;
        for (size_t i = 0; i < n; ++i) {
            uint64_t const q = t[i] * m_minusInverse;
            uint64_t carry = 0;
            for (size_t j = 0; j < n; ++j) {
                Wide const s = Wide(q) * m[j] + t[i + j] + carry;
                t[i + j] = static_cast<uint64_t>(s);
                carry = static_cast<uint64_t>(s >> 64);
            }
            Wide const s = Wide(t[i + n]) + carry + over;
            t[i + n] = static_cast<uint64_t>(s);
            over = static_cast<uint64_t>(s >> 64);
        }
        // Below 2 m: one subtraction at most.
        uint64_t* result = t + n;
        if (over != 0 || NotBelow(result, m, n))
            SubtractWords(result, m, n);
        Words reduced{};
        std::copy_n(result, n, reduced.begin());
        return reduced;
    }

    // x = 2 x mod m, for x < m.
    KEY_ARITHMETIC void Double(Words& xWords) const
    {
        uint64_t* x = xWords.data();
        uint64_t const top = x[m_n - 1] >> 63;
        for (size_t i = m_n; i-- > 1;)
            x[i] = x[i] << 1 | x[i - 1] >> 63;
        x[0] <<= 1;
        if (top != 0 || NotBelow(x, m_modulus.data(), m_n))
            SubtractWords(x, m_modulus.data(), m_n);
    }

    Words m_modulus;
    size_t m_n;
    uint64_t m_minusInverse = 0;
    Words m_rSquared{};
};

// The exponent in windows of 4 bits, most significant first: 1024
// squarings and at most 256 products from a table of 16 powers, against
// the bit-by-bit ladder's 512 products on average.
constexpr int kWindowBits = 4;

KEY_ARITHMETIC Words OddModularPower(Words const& reducedBase, KeyNumber const& exponent, Words const& modulus,
                                     size_t n)
{
    MontgomeryField const field(modulus, n);
    std::array<Words, size_t(1) << kWindowBits> powers;
    powers[0] = field.One();
    powers[1] = field.ToForm(reducedBase);
    for (size_t i = 2; i < powers.size(); ++i)
        powers[i] = field.Multiply(powers[i - 1], powers[1]);
    Words result{};
    bool started = false;
    for (size_t byte = kKeyNumberBytes; byte-- > 0;) {
        for (int shift = 8 - kWindowBits; shift >= 0; shift -= kWindowBits) {
            unsigned const window = (exponent[byte] >> shift) & ((1u << kWindowBits) - 1);
            if (started) {
                for (int s = 0; s < kWindowBits; ++s)
                    result = field.Square(result);
                if (window != 0)
                    result = field.Multiply(result, powers[window]);
            } else if (window != 0) {
                result = powers[window];
                started = true;
            }
        }
    }
    return field.FromForm(result);
}

bool IsZero(KeyNumber const& number)
{
    return std::all_of(number.begin(), number.end(), [](uint8_t b) { return b == 0; });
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
    m_publicValue = ModularPower(m_generator, m_privateValue);
    m_hasKeyPair = true;
    return true;
}

KeyNumber NetworkKeyExchange::ComputeSharedValue(KeyNumber const& peer) const
{
    return ModularPower(peer, m_privateValue);
}

KeyNumber NetworkKeyExchange::ModularPower(KeyNumber const& base, KeyNumber const& exponent) const
{
    KeyNumber one{};
    one[0] = 1;
    if (IsZero(exponent))
        return one;
    Limbs const modulus = ToLimbs(m_modulus);
    size_t const n = SignificantLimbs(modulus.data(), kLimbs);
    if (n == 0)
        return KeyNumber{};
    WideLimbs wideBase{};
    std::copy_n(ToLimbs(base).begin(), kLimbs, wideBase.begin());
    Limbs const b = Remainder(wideBase, modulus, n);
    if ((m_modulus[0] & 1) != 0) {
        Words const words = WordsFromLimbs(modulus);
        return NumberFromWords(OddModularPower(WordsFromLimbs(b), exponent, words, (n + 1) / 2));
    }
    // An even modulus has no Montgomery form: the long division's way, left
    // to right over the exponent's bits.
    Limbs result = ToLimbs(one);
    bool started = false;
    for (size_t byte = kKeyNumberBytes; byte-- > 0;) {
        for (int bit = 7; bit >= 0; --bit) {
            bool const set = (exponent[byte] >> bit) & 1;
            if (started)
                result = Remainder(Multiply(result, result), modulus, n);
            if (set) {
                result = Remainder(Multiply(result, b), modulus, n);
                started = true;
            }
        }
    }
    return ToNumber(result);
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
    Limbs const y = ToLimbs(NumberFromBytes(peerKey.data() + 4, kKeyNumberBytes));
    Limbs const p = ToLimbs(m_exchange.GetModulus());
    Limbs pMinusOne = p;
    for (size_t i = 0; i < kLimbs && pMinusOne[i]-- == 0; ++i) {
    }
    auto below = [](Limbs const& a, Limbs const& b) {
        return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    };
    Limbs two{};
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
