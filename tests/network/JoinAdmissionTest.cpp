#include "network/JoinAdmission.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "network/AddressResolver.h"
#include "network/NetworkConnectionSettings.h"
#include "network/RefusalLog.h"
#include "platform/IpSockets.h"
#include "tests/support/CaseName.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress AdmissionAddress(char const* ip, uint16_t port = 42804)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip, HostToNetwork16(port));
}

// The n-th of many addresses, 10.x.y.z.
IPVNetworkAddress ManyAddress(uint32_t n)
{
    return IPVNetworkAddress(HostToNetwork32(0x0A000000u + n), HostToNetwork16(42804));
}

class JoinAdmissionTest : public ::testing::Test
{
protected:
    JoinAdmissionTest()
    {
        m_clock.SetMachineTime(100000);
        UpdateTime();
        m_admission.Clear();
    }
    // A frame of the server's: the clock moves on, and the admission's frame
    // begins.
    void Advance(int milliseconds)
    {
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        m_admission.BeginFrame();
    }

    void SetAsideTurnsKeepTheirOrder();

    TestClock m_clock;
    JoinAdmission m_admission;
};

// A cookie holds for the address and port it was sent to, in its half minute
// and the next: one that does not hear its answers has none, and a cookie
// heard once is good for a minute at most.
TEST_F(JoinAdmissionTest, ACookieHoldsForItsAddressAndPortAndTheNextSpanOnly)
{
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    struct Case
    {
        char const* name;
        int later;
        IPVNetworkAddress asker;
        bool newSecret;
        bool holds;
    };
    Case const cases[] = {
        {"at once", 0, client, false, true},
        {"in the next span", JoinAdmission::kCookieSpan, client, false, true},
        {"two spans on", 2 * JoinAdmission::kCookieSpan, client, false, false},
        {"from another port", 0, AdmissionAddress("127.0.0.2", 42805), false, false},
        {"from another address", 0, AdmissionAddress("127.0.0.3"), false, false},
        {"after the server started again", 0, client, true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_admission.Clear();
        uint32_t const cookie = m_admission.MakeCookie(client);
        EXPECT_NE(cookie, 0u);
        Advance(c.later);
        if (c.newSecret)
            m_admission.Clear();
        EXPECT_EQ(m_admission.IsCookie(c.asker, cookie), c.holds);
        EXPECT_FALSE(m_admission.IsCookie(c.asker, cookie ^ 1u));
        EXPECT_FALSE(m_admission.IsCookie(c.asker, 0));
    }
    // Cookies of many addresses differ: none is another's.
    std::vector<uint32_t> cookies;
    for (uint32_t n = 0; n < 64; ++n)
        cookies.push_back(m_admission.MakeCookie(ManyAddress(n)));
    for (uint32_t n = 1; n < cookies.size(); ++n)
        EXPECT_FALSE(m_admission.IsCookie(ManyAddress(n), cookies[n - 1]));
}

// A cookie travels as a refusal's reason: the client reads exactly the
// prefix and eight hex digits, never 0, and leaves every other reason to
// end its attempt.
TEST_F(JoinAdmissionTest, OnlyAWholeCookieReasonIsReadAsOne)
{
    struct Case
    {
        std::string reason;
        std::optional<uint32_t> cookie;
    };
    Case const cases[] = {
        {"ServerBusy:9e3779b9", 0x9E3779B9u},
        {"ServerBusy:9E3779B9", 0x9E3779B9u},
        {"ServerBusy:00000001", 1u},
        {"ServerBusy:00000000", std::nullopt},
        {"ServerBusy:9e3779b", std::nullopt},
        {"ServerBusy:9e3779b9a", std::nullopt},
        {"ServerBusy:9e37 9b9", std::nullopt},
        {"ServerBusy:-e3779b9", std::nullopt},
        {"ServerBusy:0x3779b9", std::nullopt},
        {"serverbusy:9e3779b9", std::nullopt},
        {"ServerBusy9e3779b9x", std::nullopt},
        {std::string("ServerBusy:9e37\0"
                     "9b9",
                     19),
         std::nullopt},
        {"GameFull", std::nullopt},
        {"", std::nullopt},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        uint32_t cookie = 7;
        EXPECT_EQ(JoinAdmission::ReadCookieReason(c.reason, cookie), c.cookie.has_value());
        EXPECT_EQ(cookie, c.cookie.value_or(7));
    }
    for (uint32_t const value : {1u, 0xABCDEFu, 0xFFFFFFFFu}) {
        uint32_t read = 0;
        ASSERT_TRUE(JoinAdmission::ReadCookieReason(JoinAdmission::CookieReason(value), read));
        EXPECT_EQ(read, value);
    }
}

// An unloaded server lets every new attempt through, as it always did. Past
// a few dozen new attempts a second, or once something new attempts need ran
// short, a new attempt needs its source's cookie or to repeat an answered
// request, until the load has eased for a while.
TEST_F(JoinAdmissionTest, NewAttemptsNeedACookieOnlyWhileTheServerIsLoaded)
{
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    IPVNetworkAddress const repeater = AdmissionAddress("127.0.0.3");
    m_admission.RememberAnswered(repeater, 77);
    // Attempts spread over seconds never load it.
    for (uint32_t n = 0; n < 3 * JoinAdmission::kLoadedAttemptsPerSecond; ++n) {
        EXPECT_EQ(m_admission.GateNewAttempt(ManyAddress(n), 100 + n), JoinAdmission::GATE_PASS) << n;
        Advance(1000 / static_cast<int>(JoinAdmission::kLoadedAttemptsPerSecond) + 5);
    }
    EXPECT_FALSE(m_admission.IsLoaded());
    // A burst does, once the spread ones are past.
    Advance(2000);
    uint32_t passed = 0;
    for (uint32_t n = 0; n < 2 * JoinAdmission::kLoadedAttemptsPerSecond; ++n)
        passed += m_admission.GateNewAttempt(ManyAddress(1000 + n), 500 + n) == JoinAdmission::GATE_PASS ? 1 : 0;
    EXPECT_EQ(passed, JoinAdmission::kLoadedAttemptsPerSecond - 1);
    EXPECT_TRUE(m_admission.IsLoaded());
    EXPECT_EQ(m_admission.GateNewAttempt(client, 5), JoinAdmission::GATE_COOKIE);
    EXPECT_EQ(m_admission.GateNewAttempt(client, m_admission.MakeCookie(client)), JoinAdmission::GATE_PASS);
    EXPECT_EQ(m_admission.GateNewAttempt(repeater, 77), JoinAdmission::GATE_PASS);
    EXPECT_EQ(m_admission.GateNewAttempt(AdmissionAddress("127.0.0.3", 42805), 77), JoinAdmission::GATE_COOKIE);
    // The load holds a while past its last sign, then eases.
    Advance(JoinAdmission::kLoadHold - 1);
    EXPECT_TRUE(m_admission.IsLoaded());
    Advance(1);
    EXPECT_FALSE(m_admission.IsLoaded());
    EXPECT_EQ(m_admission.GateNewAttempt(client, 6), JoinAdmission::GATE_PASS);
    // A shortage loads it too.
    m_admission.NoteShortage();
    EXPECT_EQ(m_admission.GateNewAttempt(client, 7), JoinAdmission::GATE_COOKIE);
    // An answered request is remembered its time, no longer.
    Advance(JoinAdmission::kAnsweredTime);
    EXPECT_FALSE(m_admission.WasAnswered(repeater, 77));
}

// The answered requests kept for a repeat's priority are bounded: many
// addresses push out the oldest, never grow the memory.
TEST_F(JoinAdmissionTest, AnsweredRequestsKeptAreBounded)
{
    for (uint32_t n = 0; n < 3 * JoinAdmission::kMaxAnswered; ++n)
        m_admission.RememberAnswered(ManyAddress(n), n + 1);
    EXPECT_EQ(m_admission.GetAnsweredCount(), JoinAdmission::kMaxAnswered);
    EXPECT_FALSE(m_admission.WasAnswered(ManyAddress(0), 1));
    uint32_t const last = 3 * JoinAdmission::kMaxAnswered - 1;
    EXPECT_TRUE(m_admission.WasAnswered(ManyAddress(last), last + 1));
    EXPECT_FALSE(m_admission.WasAnswered(ManyAddress(last), 0));
}

// Turns at the key pairs: addresses that ask, on beats of their own, each
// under its cookie as a client whose link lapsed asks again (the server
// remembers every answered request), and a client that first asks some time
// into the flood and again every resend interval until it has its key pair.
struct TurnCase
{
    char const* name;
    uint32_t loud;
    int everyMilliseconds;
    int clientAfter;
};

void PrintTo(TurnCase const& c, std::ostream* out)
{
    *out << c.name;
}

class JoinAdmissionTurnTest : public JoinAdmissionTest, public ::testing::WithParamInterface<TurnCase>
{};

// However many addresses ask, and however fast or slowly, each has a turn a
// round: the client's comes within a round of the addresses asking (it among
// them) and its resend interval, whether it starts with the flood or into
// it, and no address takes more than its turns. The budget bounds the key
// pairs of all, and while the addresses ask for more than it gives, it gives
// all it may: no key pair waits for an address that asks only every few
// seconds while others are due.
TEST_P(JoinAdmissionTurnTest, AClientHasItsTurnWithinARoundHoweverFastTheOthersAsk)
{
    TurnCase const& c = GetParam();
    constexpr int kStep = 10;
    constexpr int kResend = ClientAddressResolver::kResendInterval;
    constexpr uint32_t kFollowerTag = 0x5F000001u;
    int const rate = static_cast<int>(JoinAdmission::kNewKeyPairsPerSecondInAll);
    int const round = static_cast<int>((c.loud + 1) * 1000 / JoinAdmission::kNewKeyPairsPerSecondInAll);
    int const seconds = (c.clientAfter + round + 2 * kResend) / 1000 + 1;
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    std::vector<int> granted(c.loud, 0);
    int total = 0;
    int clientGranted = -1;
    int clientAsks = 0;
    for (int ran = 0; ran < seconds * 1000; ran += kStep) {
        for (uint32_t n = 0; n < c.loud; ++n) {
            int const beat = static_cast<int>(static_cast<int64_t>(c.everyMilliseconds) * n / c.loud);
            if (ran % c.everyMilliseconds != beat - beat % kStep)
                continue;
            if (m_admission.AllowKeyPair(ManyAddress(n)) == JoinAdmission::KEY_PAIR_GRANTED) {
                m_admission.RememberAnswered(ManyAddress(n), kFollowerTag + n);
                ++granted[n];
                ++total;
            }
        }
        if (clientGranted < 0 && ran >= c.clientAfter && (ran - c.clientAfter) % kResend == 0) {
            ++clientAsks;
            if (m_admission.AllowKeyPair(client) == JoinAdmission::KEY_PAIR_GRANTED) {
                clientGranted = ran - c.clientAfter;
                ++total;
            }
        }
        Advance(kStep);
    }
    RecordProperty("clientWaitedMilliseconds", clientGranted);
    RecordProperty("keyPairsASecond", total / seconds);
    ASSERT_GE(clientGranted, 0) << "after " << clientAsks << " requests";
    EXPECT_LE(clientGranted, round + kResend);
    EXPECT_LT(clientGranted, ClientAddressResolver::kAbortTime);
    EXPECT_LE(total, rate * (seconds + 1));
    // Asked for twice what it gives, the budget gives all of it but what a
    // second may lose: each key pair is made, or set aside for an address
    // that will ask again.
    if (static_cast<int64_t>(c.loud) * 1000 >= int64_t(2) * rate * c.everyMilliseconds) {
        int const given = total + static_cast<int>(m_admission.GetSetAsideCount());
        EXPECT_GE(given, rate * (seconds - 1)) << total << " made of " << rate * seconds;
    }
    // A turn a round, one more owed from before, and the address's burst
    // ahead of its round.
    int const burst = static_cast<int>(GetNetworkConnectionSettings().keyPairsPerSourcePerSecond);
    int const turns = seconds * rate / static_cast<int>(c.loud + 1) + 1 + burst;
    for (uint32_t n = 0; n < c.loud; ++n)
        EXPECT_LE(granted[n], turns) << n;
    EXPECT_LE(m_admission.GetTurnCount(), static_cast<size_t>(c.loud + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Turns, JoinAdmissionTurnTest,
    ::testing::Values(TurnCase{"FiftyAddressesFortyASecond", 50, 1250, 1000},
                      TurnCase{"ThreeHundredAddressesAThousandASecond", 300, 300, 1000},
                      TurnCase{"ThreeHundredAddressesAThousandASecondTheClientTwentySecondsIn", 300, 300, 20000},
                      TurnCase{"ThreeHundredAddressesFifteenThousandASecond", 300, 20, 5000},
                      TurnCase{"AThousandAddressesAThousandASecond", 1000, 1000, 1000},
                      TurnCase{"AThousandAddressesAThousandASecondTheClientWithThem", 1000, 1000, 0},
                      TurnCase{"AThousandAddressesAThousandASecondTheClientLate", 1000, 1000, 40000},
                      // At a client's own pace, and slower than a turn waits.
                      TurnCase{"EightHundredAddressesEveryResendInterval", 800, ClientAddressResolver::kResendInterval,
                               1000},
                      TurnCase{"EightHundredAddressesEveryResendIntervalTheClientThirtySecondsIn", 800,
                               ClientAddressResolver::kResendInterval, 30000},
                      TurnCase{"AThousandAddressesEveryResendIntervalTheClientWithThem", 1000,
                               ClientAddressResolver::kResendInterval, 0},
                      TurnCase{"ThreeHundredAddressesEveryThreeSeconds", 300, 3000, 5000},
                      TurnCase{"EightHundredAddressesEverySixSeconds", 800, 6000, 1000}),
    GAME::Test::CaseName());

// A key pair the budget gives while the turns due wait for their addresses
// is set aside for the one due longest, and waits for its address while
// that asks as a client does (every resend interval), while the budget goes
// on giving to the turns due after it. Quiet past kTurnQuiet (its request
// lost), the address has its key pair given back to the next turn waiting;
// asking again, it takes one set aside for a turn due after its own: the
// order of the turns holds whatever the addresses' pace. Key pairs set aside
// but lost track of could keep the admission from ever giving them back: the
// test fails within a bounded wait rather than hang.
TEST_F(JoinAdmissionTest, AKeyPairSetAsideWaitsForItsAddressAndTheTurnsKeepTheirOrder)
{
    GAME::Test::RunWithTimeOut(
        "the turns of key pairs set aside", [this] { SetAsideTurnsKeepTheirOrder(); },
        std::chrono::duration_cast<std::chrono::seconds>(GAME::Test::kWaitLimit));
}

void JoinAdmissionTest::SetAsideTurnsKeepTheirOrder()
{
    uint32_t const rate = JoinAdmission::kNewKeyPairsPerSecondInAll;
    constexpr int kResend = ClientAddressResolver::kResendInterval;
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    // More addresses than the budget gives in two resend intervals, due
    // after the client, asking every second and finding no room for a link
    // (so none takes what is set aside for it).
    constexpr uint32_t kLater = 400;
    static_assert(kLater > JoinAdmission::kNewKeyPairsPerSecondInAll * 2 * kResend / 1000);
    auto const laterAsk = [&] {
        for (uint32_t n = 0; n < kLater; ++n)
            m_admission.CheckKeyPair(ManyAddress(1000 + n));
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the client asks again in time" : "the client's next request is lost");
        m_admission.Clear();
        for (uint32_t n = 0; n < rate; ++n)
            ASSERT_EQ(m_admission.AllowKeyPair(ManyAddress(n)), JoinAdmission::KEY_PAIR_GRANTED);
        EXPECT_EQ(m_admission.AllowKeyPair(client), JoinAdmission::KEY_PAIR_BUDGET);
        Advance(1);
        laterAsk();
        Advance(24);
        laterAsk();
        EXPECT_TRUE(m_admission.HoldsSetAside(client));
        EXPECT_EQ(m_admission.GetSetAsideCount(), 1u);
        int waited = 25;
        int const back = round == 0 ? kResend : 2 * kResend;
        while (waited + 1000 <= back) {
            Advance(1000);
            waited += 1000;
            laterAsk();
            // Its key pair waits while it may ask again as a client does.
            EXPECT_EQ(m_admission.HoldsSetAside(client), waited < JoinAdmission::kTurnQuiet) << waited;
        }
        // The budget went on giving, to the turns due after the client's.
        EXPECT_GE(m_admission.GetSetAsideCount(), size_t(rate * (back - 1000) / 1000)) << back;
        Advance(back - waited);
        // The budget gave all it had: a newcomer, due last, finds none.
        EXPECT_EQ(m_admission.CheckKeyPair(ManyAddress(5000)), JoinAdmission::KEY_PAIR_NOT_ITS_TURN);
        EXPECT_EQ(m_admission.AllowKeyPair(client), JoinAdmission::KEY_PAIR_GRANTED);
    }
}

// An address that asked once, then kept quiet for many rounds while others
// asked, is owed one turn from then at most: asking again as fast as its own
// rate allows, it has that one and its round's, then a turn a round, however
// many rounds it let pass.
TEST_F(JoinAdmissionTest, AnAddressQuietForManyRoundsIsOwedOneTurnAtMost)
{
    // Others asking at a client's pace: a round of two seconds.
    constexpr uint32_t kOthers = 79;
    constexpr int kEvery = ClientAddressResolver::kResendInterval;
    constexpr int kStep = 10;
    int const round = static_cast<int>((kOthers + 1) * 1000 / JoinAdmission::kNewKeyPairsPerSecondInAll);
    IPVNetworkAddress const quiet = AdmissionAddress("127.0.0.2");
    int ran = 0;
    auto const step = [&] {
        for (uint32_t n = 0; n < kOthers; ++n) {
            int const beat = kEvery * static_cast<int>(n) / static_cast<int>(kOthers);
            if (ran % kEvery == beat - beat % kStep)
                m_admission.AllowKeyPair(ManyAddress(n));
        }
        Advance(kStep);
        ran += kStep;
    };
    ASSERT_EQ(m_admission.AllowKeyPair(quiet), JoinAdmission::KEY_PAIR_GRANTED);
    // Quiet for four rounds and more, within the window that keeps its turn.
    while (ran < JoinAdmission::kTurnWindow - 1000)
        step();
    ASSERT_GE(ran, 4 * round);
    ASSERT_TRUE(m_admission.HoldsTurn(quiet));
    // Back, asking every few frames for two rounds: its own rate would let
    // it have fifteen.
    int taken = 0;
    for (int back = 0; back < 2 * round; back += kStep) {
        if (back % 50 == 0)
            taken += m_admission.AllowKeyPair(quiet) == JoinAdmission::KEY_PAIR_GRANTED ? 1 : 0;
        step();
    }
    // The one owed, its round's, a turn a round after, and its own burst
    // ahead of its round when nobody waiting needs the budget.
    int const burst = static_cast<int>(GetNetworkConnectionSettings().keyPairsPerSourcePerSecond) - 1;
    EXPECT_LE(taken, 2 + 2 + burst);
    EXPECT_GE(taken, 2);
}

// Addresses that kept the key pairs set aside for them and then ask at once
// have no more made at once than the budget's second, and the rest at the
// pace of making as they ask again: a burst stalls the frame no longer than
// the budget's second would, and none of them loses its key pair.
TEST_F(JoinAdmissionTest, KeyPairsKeptAndAskedForAtOnceAreMadeAtThePaceOfMaking)
{
    constexpr uint32_t kMany = 300;
    constexpr int kStep = 250;
    int made = 0;
    for (uint32_t n = 0; n < kMany; ++n)
        made += m_admission.AllowKeyPair(ManyAddress(n)) == JoinAdmission::KEY_PAIR_GRANTED ? 1 : 0;
    ASSERT_EQ(made, static_cast<int>(JoinAdmission::kNewKeyPairsPerSecondInAll));
    // The others keep still while the budget sets key pairs aside for them.
    Advance(JoinAdmission::kTurnQuiet - 100);
    m_admission.CheckKeyPair(AdmissionAddress("127.0.0.2"));
    std::vector<uint32_t> holders;
    for (uint32_t n = 0; n < kMany; ++n) {
        if (m_admission.HoldsSetAside(ManyAddress(n)))
            holders.push_back(n);
    }
    ASSERT_GT(holders.size(), size_t(3 * JoinAdmission::kKeyPairsMadeAtOnce));
    // All at once, then every quarter second those not yet served.
    std::vector<bool> served(holders.size(), false);
    size_t left = holders.size();
    int waited = 0;
    for (int second = 0; left > 0 && waited < 10000; ++second) {
        int madeThisSecond = 0;
        for (int step = 0; step < 1000 / kStep && left > 0; ++step, waited += kStep) {
            for (size_t i = 0; i < holders.size(); ++i) {
                if (served[i] ||
                    m_admission.AllowKeyPair(ManyAddress(holders[i])) != JoinAdmission::KEY_PAIR_GRANTED)
                    continue;
                served[i] = true;
                --left;
                ++madeThisSecond;
            }
            if (second == 0 && step == 0) {
                EXPECT_LE(madeThisSecond, static_cast<int>(JoinAdmission::kKeyPairsMadeAtOnce));
            }
            Advance(kStep);
        }
        EXPECT_LE(madeThisSecond,
                  static_cast<int>(second == 0 ? JoinAdmission::kKeyPairsMadeAtOnce +
                                                     JoinAdmission::kKeyPairsMadePerSecond
                                               : JoinAdmission::kKeyPairsMadePerSecond))
            << second;
    }
    EXPECT_EQ(left, 0u) << "of " << holders.size();
    int const drain = static_cast<int>(1000 * (holders.size() - JoinAdmission::kKeyPairsMadeAtOnce) /
                                       JoinAdmission::kKeyPairsMadePerSecond);
    EXPECT_LE(waited, drain + 2 * kStep);
}

// Nobody else asking, the turns hold nobody back, as before them: each
// newcomer has its key pair at once, the budget's second at once and then
// its rate, an address under new tags its own rate. An IPv6 /64 is one
// address.
TEST_F(JoinAdmissionTest, WithoutAFloodEveryNewcomerHasItsKeyPairAtOnce)
{
    uint32_t const perSource = GetNetworkConnectionSettings().keyPairsPerSourcePerSecond;
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    EXPECT_EQ(m_admission.AllowKeyPair(client), JoinAdmission::KEY_PAIR_GRANTED);
    Advance(1000);
    // A LAN's players joining at once.
    for (uint32_t n = 0; n < 8; ++n)
        EXPECT_EQ(m_admission.AllowKeyPair(ManyAddress(n)), JoinAdmission::KEY_PAIR_GRANTED) << n;
    // One address asking again and again: its own rate a second.
    Advance(1000);
    int again = 0;
    for (int step = 0; step < 50; ++step) {
        again += m_admission.AllowKeyPair(client) == JoinAdmission::KEY_PAIR_GRANTED ? 1 : 0;
        Advance(100);
    }
    EXPECT_GE(again, static_cast<int>(perSource) * 5 - 1);
    EXPECT_LE(again, static_cast<int>(perSource) * 6);
    // The budget's second at once; then its rate.
    m_admission.Clear();
    uint32_t const rate = JoinAdmission::kNewKeyPairsPerSecondInAll;
    for (uint32_t n = 0; n < rate; ++n)
        EXPECT_EQ(m_admission.AllowKeyPair(ManyAddress(100 + n)), JoinAdmission::KEY_PAIR_GRANTED) << n;
    EXPECT_EQ(m_admission.AllowKeyPair(ManyAddress(100 + rate)), JoinAdmission::KEY_PAIR_BUDGET);
    Advance(1000 / static_cast<int>(rate));
    EXPECT_EQ(m_admission.AllowKeyPair(ManyAddress(100 + rate)), JoinAdmission::KEY_PAIR_GRANTED);
    // Two addresses of one /64 share their turns; another /64 has its own.
    m_admission.Clear();
    uint8_t bytes[16] = {0xFD, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    for (uint32_t n = 0; n < perSource; ++n)
        EXPECT_EQ(m_admission.AllowKeyPair(IPVNetworkAddress(bytes, HostToNetwork16(42804))),
                  JoinAdmission::KEY_PAIR_GRANTED);
    bytes[15] = 2;
    EXPECT_EQ(m_admission.CheckKeyPair(IPVNetworkAddress(bytes, HostToNetwork16(42805))),
              JoinAdmission::KEY_PAIR_NOT_ITS_TURN);
    EXPECT_EQ(m_admission.GetTurnCount(), 1u);
    bytes[7] = 2;
    EXPECT_EQ(m_admission.CheckKeyPair(IPVNetworkAddress(bytes, HostToNetwork16(42804))),
              JoinAdmission::KEY_PAIR_GRANTED);
    EXPECT_EQ(m_admission.GetTurnCount(), 2u);
}

// The table of turns is bounded. Full of turns not yet taken, it has no
// place for a newcomer, however many come; an address quiet past a client's
// resend interval gives its place, one served lately (its turn far off)
// gives its place first, and one that asks as a client does keeps its own.
// Addresses quiet past the window are forgotten.
TEST_F(JoinAdmissionTest, TheTableOfTurnsIsBoundedAndKeepsTheTurnsThatWait)
{
    size_t const places = JoinAdmission::kTurnSources;
    IPVNetworkAddress const waiting = ManyAddress(0);
    for (uint32_t n = 0; n < places; ++n)
        ASSERT_NE(m_admission.CheckKeyPair(ManyAddress(n)), JoinAdmission::KEY_PAIR_NO_PLACE) << n;
    EXPECT_EQ(m_admission.GetTurnCount(), places);
    EXPECT_EQ(m_admission.CheckKeyPair(ManyAddress(places)), JoinAdmission::KEY_PAIR_NO_PLACE);
    EXPECT_FALSE(m_admission.HoldsTurn(ManyAddress(places)));
    // One asks again as a client does; the rest go quiet.
    Advance(JoinAdmission::kTurnQuiet - 1000);
    EXPECT_NE(m_admission.CheckKeyPair(waiting), JoinAdmission::KEY_PAIR_NO_PLACE);
    Advance(1000);
    // A flood of newcomers takes the quiet places, and only those.
    for (uint32_t n = 1; n < places; ++n)
        ASSERT_NE(m_admission.CheckKeyPair(ManyAddress(places + n)), JoinAdmission::KEY_PAIR_NO_PLACE) << n;
    EXPECT_EQ(m_admission.CheckKeyPair(ManyAddress(2 * places)), JoinAdmission::KEY_PAIR_NO_PLACE);
    EXPECT_TRUE(m_admission.HoldsTurn(waiting));
    EXPECT_FALSE(m_admission.HoldsTurn(ManyAddress(1)));
    EXPECT_EQ(m_admission.GetTurnCount(), places);
    // The one that waited longest has its key pair first; served, its place
    // is the next to go.
    EXPECT_EQ(m_admission.AllowKeyPair(waiting), JoinAdmission::KEY_PAIR_GRANTED);
    EXPECT_NE(m_admission.CheckKeyPair(ManyAddress(2 * places)), JoinAdmission::KEY_PAIR_NO_PLACE);
    EXPECT_FALSE(m_admission.HoldsTurn(waiting));
    EXPECT_TRUE(m_admission.HoldsTurn(ManyAddress(2 * places)));
    // Quiet past the window, all are forgotten.
    Advance(JoinAdmission::kTurnWindow);
    EXPECT_EQ(m_admission.CheckKeyPair(waiting), JoinAdmission::KEY_PAIR_GRANTED);
    EXPECT_EQ(m_admission.GetTurnCount(), 1u);
}

// What the server remembers of who asked it ends when its life says,
// however long the server has run: a span of weeks past 2^31 ms read as
// negative, and one of a whole turn of 2^32 ms as none, where a 32-bit
// machine-time difference measured it.
struct UptimeCase
{
    char const* name;
    int64_t later;
};

void PrintTo(UptimeCase const& c, std::ostream* out)
{
    *out << c.name;
}

class JoinAdmissionUptimeTest : public JoinAdmissionTest, public ::testing::WithParamInterface<UptimeCase>
{};

TEST_P(JoinAdmissionUptimeTest, NoStateReturnsAfterWeeksOfUptime)
{
    UptimeCase const& c = GetParam();
    uint32_t const perSource = GetNetworkConnectionSettings().keyPairsPerSourcePerSecond;
    uint32_t const rate = JoinAdmission::kNewKeyPairsPerSecondInAll;
    IPVNetworkAddress const client = AdmissionAddress("127.0.0.2");
    // Each piece in an admission of its own, made now.
    JoinAdmission loaded;
    loaded.NoteShortage();
    JoinAdmission answered;
    answered.RememberAnswered(client, 77);
    JoinAdmission const cookies;
    uint32_t const cookie = cookies.MakeCookie(client);
    // A second's attempts, one short of loading it.
    JoinAdmission attempts;
    for (uint32_t n = 0; n + 1 < JoinAdmission::kLoadedAttemptsPerSecond; ++n)
        ASSERT_EQ(attempts.GateNewAttempt(ManyAddress(n), n + 1), JoinAdmission::GATE_PASS);
    // Key pairs: the client's own rate spent, then the budget's second, each
    // a turn of its own.
    JoinAdmission keyPairs;
    for (uint32_t n = 0; n < perSource; ++n)
        ASSERT_EQ(keyPairs.AllowKeyPair(client), JoinAdmission::KEY_PAIR_GRANTED);
    for (uint32_t n = perSource; n < rate; ++n)
        ASSERT_EQ(keyPairs.AllowKeyPair(ManyAddress(n)), JoinAdmission::KEY_PAIR_GRANTED);
    ASSERT_EQ(keyPairs.AllowKeyPair(ManyAddress(rate)), JoinAdmission::KEY_PAIR_BUDGET);
    // The lines of refusals an interval logs one by one.
    RefusalLog lines("uptime test", {"asked"}, 1000);
    for (unsigned n = 0; n < RefusalLog::kDetailedPerInterval; ++n)
        ASSERT_TRUE(lines.Count(0));
    ASSERT_FALSE(lines.Count(0));

    m_clock.AdvanceMilliseconds(c.later);
    UpdateTime();
    keyPairs.BeginFrame();

    EXPECT_FALSE(loaded.IsLoaded());
    EXPECT_EQ(loaded.GateNewAttempt(client, 5), JoinAdmission::GATE_PASS);
    EXPECT_FALSE(answered.WasAnswered(client, 77));
    EXPECT_FALSE(cookies.IsCookie(client, cookie));
    EXPECT_EQ(attempts.GateNewAttempt(ManyAddress(1000), 1000), JoinAdmission::GATE_PASS);
    EXPECT_FALSE(attempts.IsLoaded());
    // The turns are forgotten, the client's rate and the budget whole again.
    for (uint32_t n = 0; n < perSource; ++n)
        EXPECT_EQ(keyPairs.AllowKeyPair(client), JoinAdmission::KEY_PAIR_GRANTED) << n;
    EXPECT_EQ(keyPairs.GetTurnCount(), 1u);
    uint32_t granted = perSource;
    for (uint32_t n = perSource; n < rate; ++n)
        granted += keyPairs.AllowKeyPair(ManyAddress(1000 + n)) == JoinAdmission::KEY_PAIR_GRANTED ? 1 : 0;
    EXPECT_EQ(granted, rate);
    EXPECT_TRUE(lines.Count(0));
    // Back, so that the cases after this one do not start weeks ahead.
    m_clock.AdvanceMilliseconds(-c.later);
}

constexpr int64_t kDay = 86400000;
constexpr int64_t kMachineTimeTurn = int64_t(1) << 32;

INSTANTIATE_TEST_SUITE_P(Uptime, JoinAdmissionUptimeTest,
                         ::testing::Values(UptimeCase{"TwentyFiveDays", 25 * kDay},
                                           UptimeCase{"JustPastHalfATurnOfMachineTime", kMachineTimeTurn / 2 + 100},
                                           UptimeCase{"FiftyDays", 50 * kDay},
                                           UptimeCase{"JustPastATurnOfMachineTime", kMachineTimeTurn + 100},
                                           UptimeCase{"AHundredDays", 100 * kDay},
                                           UptimeCase{"JustPastTwoTurnsOfMachineTime", 2 * kMachineTimeTurn + 100}),
                         GAME::Test::CaseName());

// The waiting links the room cases' table holds.
constexpr size_t kRoomCapacity = 32;

struct RoomCase
{
    char const* name;
    // Each link's source address (127.0.0.x) and age in milliseconds.
    std::vector<std::pair<int, int>> links;
    int asker;
    JoinAdmission::RoomKind kind;
    // The link closed, when one is.
    size_t close = 0;
};

void PrintTo(RoomCase const& c, std::ostream* out)
{
    *out << c.name;
}

class JoinAdmissionRoomTest : public JoinAdmissionTest, public ::testing::WithParamInterface<RoomCase>
{};

// Where a new attempt's link goes. The table fills only to its size; a full
// one gives way from the address holding the most, and only a link past its
// minimum life goes, so that a client's verify (and its resends) finds its
// link.
TEST_P(JoinAdmissionRoomTest, RoomComesFromTheAddressHoldingTheMostAndNeverFromAYoungLink)
{
    RoomCase const& c = GetParam();
    int const life = GetNetworkConnectionSettings().waitingLinkMinimumLife;
    int const now = GetMachineTime();
    std::vector<JoinAdmission::WaitingLinkView> links;
    for (auto const& [ip, age] : c.links) {
        std::string const text = "127.0.0." + std::to_string(ip);
        links.push_back({AdmissionAddress(text.c_str(), static_cast<uint16_t>(42000 + links.size())), now - age});
    }
    std::string const asker = "127.0.0." + std::to_string(c.asker);
    JoinAdmission::Room const room =
        JoinAdmission::FindRoom(links, AdmissionAddress(asker.c_str()), now, life, kRoomCapacity);
    EXPECT_EQ(room.kind, c.kind);
    if (c.kind == JoinAdmission::ROOM_BY_CLOSING) {
        EXPECT_EQ(room.close, c.close);
    }
}

// A full table of links from 127.0.0.10 up, each `age` old, the first
// `doubled` addresses holding two.
std::vector<std::pair<int, int>> FullTable(int age, size_t doubled = 0)
{
    std::vector<std::pair<int, int>> links;
    int ip = 10;
    while (links.size() < kRoomCapacity) {
        links.emplace_back(ip, age);
        if (links.size() <= 2 * doubled && links.size() % 2 == 1 && links.size() < kRoomCapacity)
            links.emplace_back(ip, age);
        ++ip;
    }
    return links;
}

std::vector<RoomCase> RoomCases()
{
    int const life = NetworkConnectionSettings().waitingLinkMinimumLife;
    std::vector<RoomCase> cases;
    cases.push_back({"AnEmptyTable", {}, 2, JoinAdmission::ROOM_FREE});
    cases.push_back({"ATableWithRoom", {{3, 10}, {4, 10}}, 2, JoinAdmission::ROOM_FREE});
    // Full of links too young to close: none closes, however new the asker.
    cases.push_back({"AFullTableOfYoungLinks", FullTable(life - 1), 2, JoinAdmission::ROOM_NONE});
    {
        // The oldest link is a single address's; the address holding two
        // gives its oldest instead.
        RoomCase c{"TheAddressHoldingTheMostGives", FullTable(life + 100, 1), 2, JoinAdmission::ROOM_BY_CLOSING, 0};
        c.links[0].second = life + 500;
        c.links[1].second = life + 200;
        c.links[2].second = life + 5000;
        cases.push_back(c);
    }
    {
        // Its old link young still: the next-most address gives.
        RoomCase c{"YoungLinksOfTheMostHoldingAddressStay", FullTable(life + 100, 1), 2, JoinAdmission::ROOM_BY_CLOSING,
                   2};
        c.links[0].second = life - 1;
        c.links[1].second = life - 1;
        c.links[2].second = life + 5000;
        cases.push_back(c);
    }
    {
        // A newcomer to a full table of single links takes the oldest's
        // room.
        RoomCase c{"ANewcomerTakesTheOldestOfEquals", FullTable(life + 100), 2, JoinAdmission::ROOM_BY_CLOSING, 5};
        c.links[5].second = life + 5000;
        cases.push_back(c);
    }
    {
        // An address holding one among addresses holding one starts over in
        // its own room.
        RoomCase c{"AnAddressAmongEqualsGivesItsOwn", FullTable(life + 100), 12, JoinAdmission::ROOM_BY_CLOSING, 2};
        c.links[0].second = life + 5000;
        cases.push_back(c);
    }
    {
        // At its limit an address gives its own oldest, if that is old
        // enough, whatever room the table has.
        cases.push_back({"AnAddressAtItsLimitGivesItsOwnOldest",
                         {{5, life + 10}, {2, life + 300}, {2, life + 200}},
                         2,
                         JoinAdmission::ROOM_BY_CLOSING,
                         1});
        cases.push_back({"AnAddressAtItsLimitWithYoungLinksGetsNone",
                         {{5, life + 10}, {2, life - 1}, {2, 10}},
                         2,
                         JoinAdmission::ROOM_NONE});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rooms, JoinAdmissionRoomTest, ::testing::ValuesIn(RoomCases()), GAME::Test::CaseName());

} // namespace
} // namespace GAME
