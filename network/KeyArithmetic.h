#pragma once

#include "network/NetworkKeyExchange.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// A key-agreement number as 64-bit words, least significant first.
inline constexpr size_t kKeyWords = kKeyNumberBytes / 8;
using KeyWords = std::array<uint64_t, kKeyWords>;

// base ^ exponent mod modulus, for any three numbers: exponent 0 gives 1
// whatever the modulus is, and a zero modulus gives 0 for any other exponent.
// An odd modulus takes OddKeyField; an even one long division.
KeyNumber KeyModularPower(KeyNumber const& base, KeyNumber const& exponent, KeyNumber const& modulus);
bool IsZeroNumber(KeyNumber const& number);

KeyWords KeyWordsOf(KeyNumber const& number);
KeyNumber KeyNumberOf(KeyWords const& words);

// Products modulo an odd modulus m below 2^1024 in Montgomery's form
// x R mod m, with R = 2^(64 n) for m's n significant words: no division, and
// for a modulus of all 16 words (every 1024-bit group's) one unrolled loop.
// Read-only once made, so any thread may use one.
class OddKeyField
{
public:
    explicit OddKeyField(KeyWords const& modulus);

    // a b R^-1 mod m, for a below R and b <= m.
    KeyWords Multiply(KeyWords const& a, KeyWords const& b) const;
    // a a R^-1 mod m, for a < m.
    KeyWords Square(KeyWords const& a) const;
    // The form of any number below 2^1024, which reduces it as well.
    KeyWords ToForm(KeyWords const& number) const;
    KeyWords FromForm(KeyWords const& form) const;
    // R mod m, the form of 1.
    KeyWords const& One() const { return m_one; }

    // base ^ exponent mod m for any base below 2^1024; exponent 0 gives
    // 1 mod m.
    KeyWords Power(KeyWords const& base, KeyNumber const& exponent) const;

private:
    // x = 2 x mod m, for x < m.
    void Double(KeyWords& x) const;

    KeyWords m_modulus;
    size_t m_words = kKeyWords;  // n
    uint64_t m_minusInverse = 0; // -m^-1 mod 2^64
    KeyWords m_one{};
    KeyWords m_rSquared{};
};

// The powers of one base modulo one odd modulus (a group's generator, whose
// power every key pair takes), from a table made once: the products of the
// base's powers 2^(128 r) for every set of the eight rows r (Lim and Lee's
// comb). A power is then 127 squares and at most 128 products, where a
// window over the exponent takes 1024 squares. Read-only once made.
class FixedBaseKeyPowers
{
public:
    FixedBaseKeyPowers(KeyWords const& modulus, KeyWords const& base);

    bool IsOf(KeyWords const& modulus, KeyWords const& base) const;
    // base ^ exponent mod m; exponent 0 gives 1 mod m.
    KeyWords Power(KeyNumber const& exponent) const;

private:
    OddKeyField m_field;
    KeyWords m_modulus;
    KeyWords m_base;
    std::vector<KeyWords> m_table; // 256 forms, 32 KB
};

} // namespace GAME
