/*
 * Checks big-number modular powers against a fixed table, both through the key exchange class and
 * through the plain function. Rows of the table hold short names, which the helpers turn into
 * numbers stored least significant byte first, while the expected hex is written the other way
 * round and reversed on reading. The key pair test hands a row's exponent to the engine through a
 * global that a test random source copies out, so the global has to be set before the pair is
 * generated. The last test leaves the table aside and compares squaring with multiplying inside
 * the field of an odd modulus.
 */
#include "network/KeyArithmetic.h"
#include "network/NetworkKeyExchange.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GAME {
namespace {

// The inputs are made in code and the expected powers were computed
// independently of the engine, with python3's pow(base, exponent, modulus)
// over the same inputs (most significant digit first).

// splitmix64's words, least significant first, cut to `bytes`.
KeyNumber KeyTableSeeded(uint64_t seed, size_t bytes = kKeyNumberBytes)
{
    // Starts at zero because the loops write only the first `bytes` bytes, and the rest must stay
    // zero for the number to be a short one. The table's expected values depend on the exact bytes
    // made here, so a change to the constants, the shifts or the seeds makes those rows wrong.
    KeyNumber number{};
    uint64_t state = seed;
    for (size_t word = 0; word < kKeyWords; ++word) {
        state += 0x9E3779B97F4A7C15ull;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // The second condition can stop inside a word. With 65 bytes, words 0 to 7 fill bytes 0 to
        // 63, word 8 gives just byte 64, and later words write nothing.
        for (size_t b = 0; b < 8 && 8 * word + b < bytes; ++b)
            number[8 * word + b] = static_cast<uint8_t>(z >> (8 * b));
    }
    return number;
}

// A modulus of `bytes` bytes with its top bit set and the given lowest bit.
KeyNumber KeyTableModulus(uint64_t seed, size_t bytes, bool odd)
{
    KeyNumber number = KeyTableSeeded(seed, bytes);
    // The set top bit fixes the length: without it a seed whose last byte came out small would
    // give a modulus shorter than `bytes`. `bytes` must be at least 1 for this index to be valid.
    number[bytes - 1] |= 0x80;
    // Only the lowest bit changes, so the odd and even forms of one seed differ by at most one.
    number[0] = static_cast<uint8_t>(odd ? number[0] | 1 : number[0] & 0xFE);
    return number;
}

// Reads hex written most significant digit first. Leading zeros may be left out, since unwritten
// bytes stay zero, but the text must not have more than two digits for each byte of a KeyNumber,
// because nothing checks the index.
KeyNumber KeyTableFromHex(std::string const& hex)
{
    KeyNumber number{};
    // Takes 0 to 9 and capital A to F. A small letter would give a value above 15 and spill into
    // neighbouring bits, so the table keeps to capitals.
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
    for (size_t i = 0; i < hex.size(); ++i) {
        // Counts digits from the least significant end. For "1A", the 1 has nibble 1 and goes into
        // the high half of byte 0, then the A has nibble 0 and fills the low half, giving 0x1A.
        size_t const nibble = hex.size() - 1 - i;
        number[nibble / 2] |= static_cast<uint8_t>(digit(hex[i]) << (4 * (nibble % 2)));
    }
    return number;
}

KeyNumber KeyTableSmall(uint8_t value)
{
    KeyNumber number{};
    number[0] = value;
    return number;
}

// As a base this is larger than the group modulus, so it has to be reduced first. The row with
// exponent one shows that alone: its expected value is all ones minus p, which begins 36F0255D
// where p, after its leading ones, has C90FDAA2.
KeyNumber KeyTableAllOnes()
{
    KeyNumber number;
    number.fill(0xFF);
    return number;
}

// m + delta for a small delta of either sign.
KeyNumber KeyTableOffset(KeyNumber number, int delta)
{
    // Adds one at a time. A byte that wraps to 0 carries into the next, and the inner loop ends at
    // the first byte that does not wrap. The number is a copy, so the caller's modulus is left as
    // it was.
    for (; delta > 0; --delta) {
        for (size_t i = 0; i < kKeyNumberBytes && ++number[i] == 0; ++i) {
        }
    }
    for (; delta < 0; ++delta) {
        // A byte that was 0 before the decrement becomes 0xFF and borrows from the next. Taking 1
        // from 0x0100 turns byte 0 into 0xFF and byte 1 into 0, giving 0x00FF. Zero itself would
        // wrap to all ones.
        for (size_t i = 0; i < kKeyNumberBytes && number[i]-- == 0; ++i) {
        }
    }
    return number;
}

// Turns a row's modulus name into its number. A name matched by none of the tests falls through to
// the group, so a misspelt name is not reported here but shows up as a wrong power.
KeyNumber KeyTableModulusNamed(std::string const& name)
{
    if (name == "odd")
        return KeyTableModulus(11, 128, true);
    if (name == "shortOdd")
        return KeyTableModulus(12, 65, true);
    if (name == "even")
        return KeyTableModulus(13, 128, false);
    if (name == "shortEven")
        return KeyTableModulus(14, 40, false);
    if (name == "addBack")
        return KeyTableFromHex("4000000080000000FFFFFFFE");
    if (name == "zero")
        return KeyNumber{};
    if (name == "one")
        return KeyTableSmall(1);
    // The bytes are copied without reversing, so the settings must hold the modulus least
    // significant byte first, and in no more bytes than a KeyNumber has. Tests that change the
    // settings have to keep this modulus for the "group" rows to hold.
    std::vector<uint8_t> const& group = GetNetworkKeySettings().modulus;
    KeyNumber number{};
    std::memcpy(number.data(), group.data(), group.size());
    return number;
}

// The names built on p are relative to the row's modulus, which is why it is passed in. The other
// names give the same number whatever the modulus.
KeyNumber KeyTableBaseNamed(std::string const& name, KeyNumber const& modulus)
{
    if (name == "zero")
        return KeyNumber{};
    if (name == "one" || name == "two" || name == "five")
        return KeyTableSmall(name == "one" ? 1 : name == "two" ? 2 : 5);
    if (name == "pMinusOne" || name == "p" || name == "pPlusOne")
        return KeyTableOffset(modulus, name == "pMinusOne" ? -1 : name == "p" ? 0 : 1);
    if (name == "allOnes")
        return KeyTableAllOnes();
    if (name == "addBack") {
        // Over the "addBack" modulus, these top limbs make the long
        // division's first quotient limb come out one too large even after
        // its estimate's correction, which only adding the divisor back
        // repairs.
        KeyNumber number = KeyTableSeeded(33, 112);
        // The 32 digits are 16 bytes, laid over bytes 112 to 127, just above the 112 seeded ones.
        // They must stay at the very top, because the long division reads its first quotient limb
        // from there.
        KeyNumber const top = KeyTableFromHex("400000004000000000000002FFFFFFFF");
        std::memcpy(number.data() + 112, top.data(), 16);
        return number;
    }
    // Any name not matched above and other than "y1" gives the number of "y2".
    return KeyTableSeeded(name == "y1" ? 31 : 32);
}

KeyNumber KeyTableExponentNamed(std::string const& name)
{
    if (name == "zero")
        return KeyNumber{};
    if (name == "one")
        return KeyTableSmall(1);
    if (name == "allOnes")
        return KeyTableAllOnes();
    // A single set bit in the highest place, so the power takes the longest run of squarings with
    // no other exponent bit set along the way.
    if (name == "topBit") {
        KeyNumber number{};
        number[kKeyNumberBytes - 1] = 0x80;
        return number;
    }
    // The two exponents differ in parity, which the "pMinusOne" rows use: p - 1 is -1 modulo p, so
    // the odd x1 gives p - 1 back and the even x2 gives 1.
    return KeyTableSeeded(name == "x1" ? 21 : 22);
}

// One row as written: the first three fields are names for the KeyTable...Named functions, and the
// last is the result in hex for KeyTableFromHex.
struct KeyTableRow
{
    char const* modulus;
    char const* base;
    char const* exponent;
    char const* expected;
};

// The group is the default one (RFC 2409's second Oakley group); the other
// moduli take the odd and even ways through the arithmetic at full and short
// lengths. An even modulus's p - 1 and the "addBack" pair make its long
// division add the divisor back; moduli 0 and 1 are the edges the
// arithmetic's contract names.
KeyTableRow const kKeyTable[] = {
    {"group", "two", "x1",
     "6C5DF3DD1A32C5F49B5C39D34F74E25700971A133CCF1BCA0B07EF947874105AE3D5079EC6AD270490E247203922454DDCE12E8B20A5ED200"
     "F9A02EBA8E9CBF549DD2B44F09406811996C3A455013F95530330132E4AE407AF26C8C958DDFEE3FAA5B033A4860A75C74F41A0EE09E6C9BE"
     "D0F36BE2706A2277FCB4F7DF3183C6"},
    {"group", "two", "x2",
     "28A39E5882CD53CDD7CFB108A78AE23CB352DCF461B87F362D6D8E1F3808A7D6801C7CD8940584E058A556CC2F67CD1E1F9ED8417BC174B6A"
     "EC579AF12EC32F9BA3328CF16B276F98D0AE792016C1D423837E7B54B439A6E66FBDCFE3C5447B286D0BCF1B95A836D4FF5EAFCFC0D14D5F1"
     "A914F497D40D3C1B7FBE757DEE0737"},
    {"group", "two", "allOnes",
     "E8B2D838973757CF8659CD297CD748716B2B57611B3DA53126701DBAC8B5E1B9AACBE7B2C478289A3DE42BC26E918DE214D04FC520A832B46"
     "0C5734FB7910F3E1CAAA9FA69ACAF3E24A3442553E93AB1E468089310FAC783454BBC59BDBF40BE64DA233AD23182CC0A1C22E89D17E05115"
     "12B859E8F31C383DEDFB37E4048832"},
    {"group", "two", "topBit",
     "FE6341C1F8B28C1CA5F051CB461E3011D0F856C41746592AF791C8E0754D91903CE505F194609BAE3A8C3438F8FBA8143C97773A02DA198BD"
     "6EDFCAC5D07D498D7FC6D145174488759047704E479ABCFC739C8186F3A6CD9E4FE9497E4DC5C3CCBBA616AD5FCEBEF4C99FCF75FD761E600"
     "9C11A338A2863CD30614ECA4706107"},
    {"group", "two", "one", "2"},
    {"group", "two", "zero", "1"},
    {"group", "y1", "x1",
     "1A788BEC792328F4273E8057AA0ED957394E5BFF5A5DA0FB3789775B1DBC18B7B4E155D9A83A7406FA1A2F138800195826993BC085C779C39"
     "45AA58E8BBE87DE7EE2F04A67E47778B91430DDAA1527AE43757967E55D15C30AFC621A048AE87E459AB41E78CA483263C29591F8DA2684F4"
     "385AE458A862F10AD56918007F204C"},
    {"group", "y2", "x2",
     "821226077EF01B139BD4E9548B3BFB03ED25F405CA8B8CF560F5A757743A4FC965B809525A6F16CA627196DCDC71C532046046445EB434B8A"
     "2A6DE4E12B8BFF4537DB9CE68C8C5A91CAD3CB72B3E2F90AA89FD4232B6E1A31F44381AD17A2EED470F2BBCC4E980E6A5048888A8C4C76843"
     "71872DDE6B4FF0886EB01B421803A6"},
    {"group", "y1", "allOnes",
     "27D16354F10C75845914C7BE9A7C5C48ABACEEED6B78339D76FA2816FAC32E8FBE92339513C726471F15A83B6FF6DBE601212775FF741D573"
     "818D13F382846C57E15A3EB831BA2322F557B09268069E3B2292598BB15EB6B1F646A15DD0844ECC0577CB97A8ACD7298D3334A31903C9587"
     "38B013DF07B7C0F7AF4EBE6270FFC7"},
    {"group", "zero", "x1", "0"},
    {"group", "one", "x1", "1"},
    {"group", "pMinusOne", "x1",
     "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B3"
     "02B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649"
     "286651ECE65381FFFFFFFFFFFFFFFE"},
    {"group", "pMinusOne", "x2", "1"},
    {"group", "p", "x1", "0"},
    {"group", "pPlusOne", "x1", "1"},
    {"group", "allOnes", "x2",
     "7314F34B90EA21CA719888A33FE8628DA05347F1FC4B8250CC89D7D5168BA02B3C5DCDC0C03A0239E86CCEF0374AAE442600A1FBEA1129462"
     "ADDDA7A60828E57468C2E6A310248512DE4046658A1EA370CB25BCCCD7F2EB8697980392AF095CA6D6D70FE8DEB35031966E9D3798E42BE5B"
     "0B129C27CA616923CC99B3A3DBDCC3"},
    {"group", "y1", "zero", "1"},
    {"group", "p", "zero", "1"},
    {"group", "allOnes", "one",
     "36F0255DDE973DCB3B399D747F23E32ED6FDB1F77598338BFDF44159C4EC64DDAEB5F78671CBFB22106AE64C32C5BCE4CFD4F5920DA0EBC8B"
     "01ECA9292AE3DBA1B7A4A899DA181390BB3BD1659C81294F400A3490BF9481211C79404A576605A5160DBEE83B4E019B6D799AE1319AC7E00"
     "00000000000000"},
    {"odd", "y1", "x1",
     "33BBF951B5B00DFEF4CFEB621498D18D89A79D146254863CD3E90D4768203F90E443F91AA465BB0BA0C207068FC427FD4030AE3C6D3DC91A6"
     "6243A82704D63C0610876E7BE728BEFDF9D6BB59FF3ECA2D93A83DCACB6F4BD8E9CA13353ED68DD15DD38D51E31D94A75E4F03AB265E011BA"
     "2283FA3955FA338E6E9F2568B5590A"},
    {"odd", "two", "x2",
     "605D623FC4DD72D860BCB26C6130017B521F4D9392C51B5E00CC30516774BA410001917CB7C3ACC53FC4125C669BA3F34CBFADE41FDFFA032"
     "B82F8BC2053F7C8C9A8B9A0FD06D4E3D3ED5AF54F2FAEC79563B3FBC4F7200D92805131A22DA3F6E065B04D241D7A13C2225D949CF8CC6BCF"
     "FB49A8B4E81C96B0A7A4ECDCE9B998"},
    {"odd", "five", "allOnes",
     "555B569AC4F3C4828A38ED26AA516E294B5B22A53778F0383024878B5313012EDE6CF355E393D0C7BC86CA6A0F5E230DE5A35220AFEBC5D97"
     "5A07C7B7A83292790FD50B7987680C9AE183FB88D167391779BCAC64434300FD3E3E2CF9444764F8EA7F60CDF2B6F74AE10F8A8E62D48E75C"
     "A91B91120B6271752F351210E822A4"},
    {"odd", "allOnes", "x1",
     "9F57A573922C6F76F1B78CF05245A5986F6E93ED8CD18123CB8B62A0F392597531FDCEE25B91F3FA03197DEEA9CFE329EEB0B92543D7A45A5"
     "B691952ADA8171E6169C53E9077D5A80E038934C080AD124ABE3623431A55B1CD79A6ED3740B9319BAD257F0CD8DFC8DC33E5F219A365E2C2"
     "07DE703FCB52B941887FE822957BCE"},
    {"shortOdd", "y2", "x1",
     "34AB9714317F52955BF904537A88FA5FA395A0F6986DE3CE5BF585CADF31108EE8CC598DFF2370D31921108BE0C7B0CFD7FC11918DCB31D1E"
     "FC110A077263DCF23"},
    {"shortOdd", "two", "topBit",
     "41A28E92D33B048E384BB775ED4E830C83C6315282FE52BB2FE70C7E6B3128CF20681623BE7E47D7E2B487FCA19C0236C7D5F3039CD5F02D1"
     "242E88101F878A787"},
    {"shortOdd", "pMinusOne", "x2", "1"},
    {"even", "y1", "x1",
     "7E3CE28A8833A3E5F4611082CE76CE076889708B309A159B8CEF6DAC54F83790197BE7B6C5F4B75DB1B920930AB7CAFBB1E1C00BE41C42B8B"
     "1CCB6145E08A407DDFD5469DD204ECA86698E82908D1EE30600CED059D7064EB492526568962B5B5AD1CDB864E56C3AAFF5E26DF22A288F89"
     "3DA794321F460A81F65CA76325C104"},
    {"even", "two", "x2",
     "414B04A9BED99DB064E093FA6495842AA79F446AFCEF8D63C67F132598D7C99EA69BCAC7CB815F2A9C5876C10DE7841E86428A7EE9F0808D7"
     "6457F0B96F398E523F7481E5AB9CF3ED4120A1888DF549BD35BE0985B76EFADB99137307775EF74B378FC53DB78973862CFA2C09EC34108C5"
     "FF8D535BBBCFBB0FC196F7CA0F3950"},
    {"even", "allOnes", "allOnes",
     "8282168FDBE6B4D2F1045900F954DFD2A3A7ACDEE77C3D5733AFA11E49CB28171A3F1E9BD9B75C553E62DE2A92CEC27A9CDFF123FA8905676"
     "6EBD8C0D4F1F8AD39B7959613780A59793D51EEA50E4842B029505FC237CA89AE025F7DECC7145AA4A0F395E3EFCEC2D9C56EA2D141F2E67E"
     "4435E03875FB077BBF77D06DBF30F9"},
    {"shortEven", "y2", "x2", "33B6E0E1FA6A51C6B397CE4BE16D542411004822917B5C57CCBB6ED152B61EBF798859FB3E0D26F7"},
    {"shortEven", "five", "x1", "2FC288ACC71EE833E34FC04CE69FE7FB926F8F131361A7F3565E6DFF7D1336C5662E3BF391A62A4D"},
    {"even", "pMinusOne", "x1",
     "9AE66E17C865ADBAD07E1D7D5403D988F76F69338032A9D56E8ECE30E7C99B12A0707F64D84F65CC86C7F95146758D49B3D8A436E4EE950"
     "F3635E7E0E3DEB64164B73C80038A9E54B9D34B092E6AD2975973D0E7375FD624D10B2C9710F0F7634AA578C52EEF3873A202A2257A25F4C8"
     "5424E3DEAF36A071C4CA37B7F8AD8AFD"},
    {"shortEven", "pMinusOne", "allOnes",
     "E6728348C2812B97A90210C958454E9203D29D629C5F930A124119F8F5ACC27A6AA9D61435DBE63D"},
    {"addBack", "addBack", "one", "3968FBAF8AE6D381F8E1AA2E"},
    {"addBack", "addBack", "x2", "1948EE3FE63255FF9F883948"},
    // Exponent 0 gives 1 whatever the modulus, 1 and 0 included; modulus 0
    // gives 0 for any other exponent.
    {"one", "y1", "zero", "1"},
    {"one", "zero", "zero", "1"},
    {"zero", "y1", "zero", "1"},
    {"zero", "zero", "zero", "1"},
    {"zero", "y1", "x1", "0"},
    {"zero", "two", "one", "0"},
    {"one", "y1", "x1", "0"},
};

// A row turned into numbers, with a name such as "group two^x1" that failure messages print to
// tell which row went wrong.
struct KeyTableCase
{
    std::string name;
    KeyNumber modulus;
    KeyNumber base;
    KeyNumber exponent;
    KeyNumber expected;
};

KeyTableCase KeyTableCaseOf(KeyTableRow const& row)
{
    KeyTableCase c;
    c.name = std::string(row.modulus) + " " + row.base + "^" + row.exponent;
    c.modulus = KeyTableModulusNamed(row.modulus);
    // Comes after the modulus is set, because bases such as "pMinusOne" are worked out from it.
    c.base = KeyTableBaseNamed(row.base, c.modulus);
    c.exponent = KeyTableExponentNamed(row.exponent);
    c.expected = KeyTableFromHex(row.expected);
    return c;
}

// The exponent a key pair draws, handed out by the random source.
KeyNumber g_keyTableDrawn{};

// Copies out the exponent set for the current row in place of random bytes. A request of another
// size is refused, since the global holds just one KeyNumber and a partial draw would not be the
// row's exponent.
bool KeyTableDrawnSource(void* buffer, size_t size)
{
    if (size != kKeyNumberBytes)
        return false;
    std::memcpy(buffer, g_keyTableDrawn.data(), size);
    return true;
}

TEST(KeyArithmetic, ModularPowersMatchATableComputedIndependently)
{
    for (KeyTableRow const& row : kKeyTable) {
        KeyTableCase const c = KeyTableCaseOf(row);
        // No generator is given, because ModularPower takes its base as an argument.
        NetworkKeyExchange const exchange(c.modulus.data(), c.modulus.size(), nullptr, 0);
        EXPECT_EQ(exchange.ModularPower(c.base, c.exponent), c.expected) << c.name;
        EXPECT_EQ(KeyModularPower(c.base, c.exponent, c.modulus), c.expected) << c.name;
    }
}

// A key pair takes the generator's power from its own table and the shared
// value from the window: both give the table's values, group after group.
TEST(KeyArithmetic, KeyPairsAndSharedValuesMatchTheSameTable)
{
    // Kept as a copy, since the settings are replaced below. The changed settings differ from it
    // only in the random source, so the "group" modulus stays the same during the loop.
    NetworkKeySettings const previous = GetNetworkKeySettings();
    NetworkKeySettings drawn = previous;
    drawn.randomSource = &KeyTableDrawnSource;
    SetNetworkKeySettings(drawn);
    for (KeyTableRow const& row : kKeyTable) {
        KeyTableCase const c = KeyTableCaseOf(row);
        // Has to be set before GenerateKeyPair, which draws its private exponent from the random
        // source.
        g_keyTableDrawn = c.exponent;
        // The row's base serves as the generator here and again as the other side's public value
        // below, so one expected power answers for both the public and the shared value.
        NetworkKeyExchange exchange(c.modulus.data(), c.modulus.size(), c.base.data(), c.base.size());
        ASSERT_TRUE(exchange.GenerateKeyPair()) << c.name;
        EXPECT_EQ(exchange.GetPublicValue(), c.expected) << c.name;
        EXPECT_EQ(exchange.ComputeSharedValue(c.base), c.expected) << c.name;
    }
    SetNetworkKeySettings(previous);
}

// Squares take their own loop (cross products once, doubled): they equal the
// product of a number with itself where every column carries the most, over
// moduli of all-ones words.
TEST(KeyArithmetic, SquaresEqualProductsOfANumberWithItself)
{
    // All four moduli are odd, as the field needs. Taking 512 from all ones keeps it so: only the
    // second byte changes, from 0xFF to 0xFD.
    for (KeyNumber const& modulus : {KeyTableAllOnes(), KeyTableOffset(KeyTableAllOnes(), -(1 << 9)),
                                     KeyTableModulusNamed("group"), KeyTableModulus(41, 128, true)}) {
        OddKeyField const field(KeyWordsOf(modulus));
        for (KeyNumber const& number :
             {KeyTableOffset(modulus, -1), KeyTableOffset(modulus, -2), KeyTableSeeded(42), KeyTableSmall(3)}) {
            // Both operations work on numbers in the field's own form, so the comparison is made
            // there, with no need to convert back.
            KeyWords const form = field.ToForm(KeyWordsOf(number));
            // The low bytes are cast to int because a uint8_t would be printed as a character.
            EXPECT_EQ(field.Square(form), field.Multiply(form, form)) << int(modulus[0]) << " " << int(number[0]);
        }
    }
}

} // namespace
} // namespace GAME
