#include "network/KeyArithmetic.h"

#include <algorithm>
#include <bit>

namespace GAME {

namespace {

// The arithmetic's loops carry no fuzzing coverage hooks: a fuzzer learns
// nothing from the paths of a multiplication, and the hooks on every
// comparison made each exponentiation several times slower, key agreements
// in the sanitizer builds' handshakes among them.
#if defined(__clang__)
#define KEY_ARITHMETIC __attribute__((no_sanitize("coverage")))
#else
#define KEY_ARITHMETIC
#endif

// An even modulus has no Montgomery form: its products take Knuth's long
// division, as does a long base's reduction by a short modulus. It runs on
// 32-bit limbs, least significant first; a number's bytes and its limbs are
// the same little-endian value.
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

constexpr size_t kN = kKeyWords;
using Wide = unsigned __int128;

// A column of word products is summed in three words: the column's word,
// then its carry into the next two. Each product joins with one addition and
// two carries, where a scan by rows also carries each row's words.
struct ColumnSum
{
    uint64_t low = 0;
    uint64_t middle = 0;
    uint64_t high = 0;
};

KEY_ARITHMETIC inline __attribute__((always_inline)) void AddWide(ColumnSum& sum, Wide value)
{
    Wide const total = (Wide(sum.middle) << 64 | sum.low) + value;
    sum.high += total < value;
    sum.low = static_cast<uint64_t>(total);
    sum.middle = static_cast<uint64_t>(total >> 64);
}

KEY_ARITHMETIC inline __attribute__((always_inline)) void AddProduct(ColumnSum& sum, uint64_t a, uint64_t b)
{
    AddWide(sum, Wide(a) * b);
}

// sum += 2 cross: a square's products of two different words, taken once.
KEY_ARITHMETIC inline __attribute__((always_inline)) void AddDoubled(ColumnSum& sum, ColumnSum const& cross)
{
    sum.high += cross.high << 1 | cross.middle >> 63;
    AddWide(sum, (Wide(cross.middle) << 64 | cross.low) << 1);
}

// The column's word is out; its carry starts the next column.
KEY_ARITHMETIC inline __attribute__((always_inline)) void NextColumn(ColumnSum& sum)
{
    sum.low = sum.middle;
    sum.middle = sum.high;
    sum.high = 0;
}

// The Montgomery result r (n words and a carry word `over`) is below 2 m:
// one subtraction of m at most, taken when r >= m.
KEY_ARITHMETIC void SubtractOnceBelow(uint64_t* r, uint64_t over, uint64_t const* m, size_t n)
{
    uint64_t difference[kN];
    uint64_t borrow = 0;
    for (size_t i = 0; i < n; ++i) {
        Wide const d = Wide(r[i]) - m[i] - borrow;
        difference[i] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    if (over != 0 || borrow == 0) {
        for (size_t i = 0; i < n; ++i)
            r[i] = difference[i];
    }
}

// Montgomery's product over n words by columns with the reduction
// interleaved (Koc, Acar and Kaliski's finely integrated product scanning):
// column i sums a_j b_(i-j) and q_j m_(i-j); below n, the column's word picks
// q_i so that adding q_i m clears it. Inlined into a full-size product, whose
// loops then unroll completely, and into one for shorter moduli. Raw
// pointers: unoptimised builds do not inline the array's operator[].
KEY_ARITHMETIC inline __attribute__((always_inline)) KeyWords
MontgomeryProduct(uint64_t const* a, uint64_t const* b, uint64_t const* m, uint64_t minusInverse, size_t n)
{
    uint64_t q[kN];
    KeyWords result{};
    uint64_t* r = result.data();
    ColumnSum sum;
#pragma GCC unroll 16
    for (size_t i = 0; i < n; ++i) {
#pragma GCC unroll 16
        for (size_t j = 0; j < i; ++j) {
            AddProduct(sum, a[j], b[i - j]);
            AddProduct(sum, q[j], m[i - j]);
        }
        AddProduct(sum, a[i], b[0]);
        q[i] = sum.low * minusInverse;
        AddProduct(sum, q[i], m[0]);
        NextColumn(sum);
    }
#pragma GCC unroll 16
    for (size_t i = n; i < 2 * n; ++i) {
#pragma GCC unroll 16
        for (size_t j = i - n + 1; j < n; ++j) {
            AddProduct(sum, a[j], b[i - j]);
            AddProduct(sum, q[j], m[i - j]);
        }
        r[i - n] = sum.low;
        NextColumn(sum);
    }
    SubtractOnceBelow(r, sum.low, m, n);
    return result;
}

// The same for a a: each product of two different words is taken once and
// doubled, most of an exponentiation being squares.
KEY_ARITHMETIC inline __attribute__((always_inline)) KeyWords MontgomerySquare(uint64_t const* a, uint64_t const* m,
                                                                               uint64_t minusInverse, size_t n)
{
    uint64_t q[kN];
    KeyWords result{};
    uint64_t* r = result.data();
    ColumnSum sum;
#pragma GCC unroll 32
    for (size_t i = 0; i < 2 * n; ++i) {
        size_t const first = i < n ? 0 : i - n + 1;
        size_t const crossEnd = (i + 1) / 2;
        size_t const reductionEnd = i < n ? i : n;
        ColumnSum cross;
#pragma GCC unroll 16
        for (size_t j = first; j < crossEnd; ++j)
            AddProduct(cross, a[j], a[i - j]);
        AddDoubled(sum, cross);
        if (i % 2 == 0)
            AddProduct(sum, a[i / 2], a[i / 2]);
#pragma GCC unroll 16
        for (size_t j = first; j < reductionEnd; ++j)
            AddProduct(sum, q[j], m[i - j]);
        if (i < n) {
            q[i] = sum.low * minusInverse;
            AddProduct(sum, q[i], m[0]);
        } else {
            r[i - n] = sum.low;
        }
        NextColumn(sum);
    }
    SubtractOnceBelow(r, sum.low, m, n);
    return result;
}

// A modulus of all 16 words (every 1024-bit group's) takes the unrolled
// products; a shorter one, R being 2^(64 n), the loops.
KEY_ARITHMETIC KeyWords FullProduct(uint64_t const* a, uint64_t const* b, uint64_t const* m, uint64_t minusInverse)
{
    return MontgomeryProduct(a, b, m, minusInverse, kN);
}

KEY_ARITHMETIC KeyWords ShortProduct(uint64_t const* a, uint64_t const* b, uint64_t const* m, uint64_t minusInverse,
                                     size_t n)
{
    return MontgomeryProduct(a, b, m, minusInverse, n);
}

KEY_ARITHMETIC KeyWords FullSquare(uint64_t const* a, uint64_t const* m, uint64_t minusInverse)
{
    return MontgomerySquare(a, m, minusInverse, kN);
}

KEY_ARITHMETIC KeyWords ShortSquare(uint64_t const* a, uint64_t const* m, uint64_t minusInverse, size_t n)
{
    return MontgomerySquare(a, m, minusInverse, n);
}

KEY_ARITHMETIC bool IsOne(KeyWords const& words)
{
    for (size_t i = 1; i < kN; ++i) {
        if (words[i] != 0)
            return false;
    }
    return words[0] == 1;
}

// The number the exponent's bits [first, first + count) stand for; bits past
// the top are 0.
KEY_ARITHMETIC unsigned ExponentBits(KeyNumber const& exponent, size_t first, size_t count)
{
    unsigned bits = 0;
    for (size_t b = 0; b < count; ++b) {
        size_t const bit = first + b;
        if (bit < 8 * kKeyNumberBytes)
            bits |= unsigned((exponent[bit / 8] >> (bit % 8)) & 1) << b;
    }
    return bits;
}

// Windows of 5 exponent bits, most significant first: 1024 squares and at
// most 205 products from a table of 32 powers (the 4-bit window's 256 and 16,
// the bit-by-bit ladder's 512 on average).
constexpr size_t kWindowBits = 5;
constexpr size_t kWindows = (8 * kKeyNumberBytes + kWindowBits - 1) / kWindowBits;

// The comb's rows: the exponent's bits r * 128 + c, for row r and column c.
constexpr size_t kCombRows = 8;
constexpr size_t kCombColumns = 8 * kKeyNumberBytes / kCombRows;

// base ^ exponent mod an even modulus, the long division's way: left to
// right over the exponent's bits.
KeyNumber EvenModularPower(KeyNumber const& base, KeyNumber const& exponent, Limbs const& modulus, size_t n)
{
    WideLimbs wideBase{};
    std::copy_n(ToLimbs(base).begin(), kLimbs, wideBase.begin());
    Limbs const b = Remainder(wideBase, modulus, n);
    Limbs result{};
    result[0] = 1;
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

} // namespace

KeyNumber KeyModularPower(KeyNumber const& base, KeyNumber const& exponent, KeyNumber const& modulus)
{
    KeyNumber one{};
    one[0] = 1;
    if (IsZeroNumber(exponent))
        return one;
    if ((modulus[0] & 1) != 0)
        return KeyNumberOf(OddKeyField(KeyWordsOf(modulus)).Power(KeyWordsOf(base), exponent));
    Limbs const limbs = ToLimbs(modulus);
    size_t const n = SignificantLimbs(limbs.data(), kLimbs);
    if (n == 0)
        return KeyNumber{};
    return EvenModularPower(base, exponent, limbs, n);
}

bool IsZeroNumber(KeyNumber const& number)
{
    return std::all_of(number.begin(), number.end(), [](uint8_t b) { return b == 0; });
}

KeyWords KeyWordsOf(KeyNumber const& number)
{
    KeyWords words{};
    for (size_t i = 0; i < kKeyNumberBytes; ++i)
        words[i / 8] |= uint64_t(number[i]) << (8 * (i % 8));
    return words;
}

KeyNumber KeyNumberOf(KeyWords const& words)
{
    KeyNumber number;
    for (size_t i = 0; i < kKeyNumberBytes; ++i)
        number[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
    return number;
}

KEY_ARITHMETIC OddKeyField::OddKeyField(KeyWords const& modulus) : m_modulus(modulus)
{
    // -m^-1 mod 2^64 by Newton's iteration: each step doubles the bits that
    // are right, and m is its own inverse mod 8.
    uint64_t inverse = modulus[0];
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - modulus[0] * inverse;
    m_minusInverse = 0 - inverse;
    while (m_words > 1 && modulus[m_words - 1] == 0)
        --m_words;
    if (IsOne(modulus))
        return; // every number is 0 mod 1
    // R mod m: m's top power of two (below m, m being odd) doubled up to R.
    size_t const topBit = 64 * m_words - 1 - static_cast<size_t>(std::countl_zero(modulus[m_words - 1]));
    m_one[topBit / 64] = uint64_t(1) << (topBit % 64);
    for (size_t bit = topBit; bit < 64 * m_words; ++bit)
        Double(m_one);
    // R^2 mod m, the form of R = 2^(64 n), from the form of 1 by squares
    // and doublings over the bits of 64 n.
    m_rSquared = m_one;
    size_t const rBits = 64 * m_words;
    for (int bit = std::bit_width(rBits); bit-- > 0;) {
        m_rSquared = Square(m_rSquared);
        if ((rBits >> bit) & 1)
            Double(m_rSquared);
    }
}

KEY_ARITHMETIC KeyWords OddKeyField::Multiply(KeyWords const& a, KeyWords const& b) const
{
    if (m_words == kN)
        return FullProduct(a.data(), b.data(), m_modulus.data(), m_minusInverse);
    return ShortProduct(a.data(), b.data(), m_modulus.data(), m_minusInverse, m_words);
}

KEY_ARITHMETIC KeyWords OddKeyField::Square(KeyWords const& a) const
{
    if (m_words == kN)
        return FullSquare(a.data(), m_modulus.data(), m_minusInverse);
    return ShortSquare(a.data(), m_modulus.data(), m_minusInverse, m_words);
}

KEY_ARITHMETIC KeyWords OddKeyField::ToForm(KeyWords const& number) const
{
    // A product's factor must be below R: a number longer than a short
    // modulus is reduced by long division first.
    bool const belowR = std::all_of(number.begin() + m_words, number.end(), [](uint64_t w) { return w == 0; });
    if (belowR)
        return Multiply(number, m_rSquared);
    WideLimbs wide{};
    std::copy_n(ToLimbs(KeyNumberOf(number)).begin(), kLimbs, wide.begin());
    Limbs const modulus = ToLimbs(KeyNumberOf(m_modulus));
    KeyWords const reduced = KeyWordsOf(ToNumber(Remainder(wide, modulus, SignificantLimbs(modulus.data(), kLimbs))));
    return Multiply(reduced, m_rSquared);
}

KEY_ARITHMETIC KeyWords OddKeyField::FromForm(KeyWords const& form) const
{
    KeyWords one{};
    one[0] = 1;
    return Multiply(form, one);
}

KEY_ARITHMETIC void OddKeyField::Double(KeyWords& xWords) const
{
    uint64_t* x = xWords.data();
    size_t const n = m_words;
    uint64_t const over = x[n - 1] >> 63;
    for (size_t i = n; i-- > 1;)
        x[i] = x[i] << 1 | x[i - 1] >> 63;
    x[0] <<= 1;
    SubtractOnceBelow(x, over, m_modulus.data(), n);
}

KEY_ARITHMETIC KeyWords OddKeyField::Power(KeyWords const& base, KeyNumber const& exponent) const
{
    std::array<KeyWords, size_t(1) << kWindowBits> powers;
    powers[0] = m_one;
    powers[1] = ToForm(base);
    for (size_t i = 2; i < powers.size(); ++i)
        powers[i] = i % 2 == 0 ? Square(powers[i / 2]) : Multiply(powers[i - 1], powers[1]);
    KeyWords result = m_one;
    bool started = false;
    for (size_t window = kWindows; window-- > 0;) {
        unsigned const bits = ExponentBits(exponent, window * kWindowBits, kWindowBits);
        if (started) {
            for (size_t s = 0; s < kWindowBits; ++s)
                result = Square(result);
            if (bits != 0)
                result = Multiply(result, powers[bits]);
        } else if (bits != 0) {
            result = powers[bits];
            started = true;
        }
    }
    return FromForm(result);
}

KEY_ARITHMETIC FixedBaseKeyPowers::FixedBaseKeyPowers(KeyWords const& modulus, KeyWords const& base)
    : m_field(modulus), m_modulus(modulus), m_base(base), m_table(size_t(1) << kCombRows)
{
    m_table[0] = m_field.One();
    KeyWords row = m_field.ToForm(base);
    for (size_t r = 0; r < kCombRows; ++r) {
        if (r > 0) {
            for (size_t s = 0; s < kCombColumns; ++s)
                row = m_field.Square(row);
        }
        m_table[size_t(1) << r] = row;
    }
    for (size_t rows = 3; rows < m_table.size(); ++rows) {
        size_t const lowest = rows & (0 - rows);
        if (rows != lowest)
            m_table[rows] = m_field.Multiply(m_table[rows - lowest], m_table[lowest]);
    }
}

bool FixedBaseKeyPowers::IsOf(KeyWords const& modulus, KeyWords const& base) const
{
    return modulus == m_modulus && base == m_base;
}

KEY_ARITHMETIC KeyWords FixedBaseKeyPowers::Power(KeyNumber const& exponent) const
{
    KeyWords result = m_field.One();
    bool started = false;
    for (size_t column = kCombColumns; column-- > 0;) {
        unsigned rows = 0;
        for (size_t r = 0; r < kCombRows; ++r)
            rows |= ExponentBits(exponent, r * kCombColumns + column, 1) << r;
        if (started) {
            result = m_field.Square(result);
            if (rows != 0)
                result = m_field.Multiply(result, m_table[rows]);
        } else if (rows != 0) {
            result = m_table[rows];
            started = true;
        }
    }
    return m_field.FromForm(result);
}

} // namespace GAME
