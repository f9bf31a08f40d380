#include "network/SteamAuth.h"

#include "platform/SteamStandIn.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace GAME {
namespace {

constexpr SteamId kSteamAuthUserA = 76561197960287930ull;
constexpr SteamId kSteamAuthUserB = 76561197960287931ull;

// The stand-in with two local users and a running game server.
class SteamAuthTest : public ::testing::Test
{
protected:
    SteamAuthTest()
    {
        SteamStandInSettings settings;
        settings.userId = kSteamAuthUserA;
        settings.otherLocalUsers = {kSteamAuthUserB};
        settings.authResponses = {{kSteamAuthUserB, kSteamAuthResponseDenied}};
        SteamStandIn::TurnOn(settings);
        // The constructor uses EXPECT_ because ASSERT_ returns from the enclosing function, which
        // a constructor does not allow.
        EXPECT_TRUE(SteamAPI_Init());
        EXPECT_TRUE(SteamGameServer_Init(0, 8766, 1, 27016, 2, "1.0.0.0"));
    }
    ~SteamAuthTest() override
    {
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
    }

    // The bytes are returned by value because the requester ends with this call. Being declared
    // after the acting user, it is destroyed while that user is still acting.
    static std::vector<uint8_t> TicketOf(SteamId user)
    {
        SteamStandInActingUser acting(user);
        SteamAuthRequester requester;
        EXPECT_TRUE(requester.FetchTicket());
        return requester.GetTicket();
    }

    std::vector<std::pair<SteamId, bool>> m_verdicts;
    // Declared after m_verdicts, so the list its callback writes to is built first and destroyed
    // last.
    SteamAuthProvider m_provider{[this](SteamId user, bool authorised) { m_verdicts.emplace_back(user, authorised); }};
};

TEST_F(SteamAuthTest, ASecondFetchWhileATicketIsHeldKeepsTheOldOne)
{
    SteamAuthRequester requester;
    ASSERT_TRUE(requester.FetchTicket());
    std::vector<uint8_t> const first = requester.GetTicket();
    uint32_t const handle = requester.GetHandle();
    EXPECT_FALSE(requester.FetchTicket());
    EXPECT_EQ(requester.GetTicket(), first);
    EXPECT_EQ(requester.GetHandle(), handle);
    // A count of 2 would mean the refused fetch had still asked Steam for another ticket.
    EXPECT_EQ(SteamStandIn::GetRecord().ticketsIssued, 1);
    requester.Cancel();
    EXPECT_EQ(SteamStandIn::GetRecord().ticketsCancelled, 1);
    EXPECT_TRUE(requester.GetTicket().empty());
    EXPECT_TRUE(requester.FetchTicket());
}

TEST_F(SteamAuthTest, ValidationStartsOnlyFromAFreshEntry)
{
    struct Case
    {
        uint32_t state;
        bool valid;
    };
    // An entry already validating answers true without starting a second session, while a settled
    // one answers false. No row may change its state or reach Steam.
    Case const table[] = {
        {SteamAuthProvider::STATE_VALIDATING, true},
        {SteamAuthProvider::STATE_AUTHORISED, false},
        {SteamAuthProvider::STATE_START_REFUSED, false},
        {SteamAuthProvider::STATE_DENIED, false},
    };
    std::vector<uint8_t> const ticket = TicketOf(kSteamAuthUserA);
    for (Case const& row : table) {
        SCOPED_TRACE(row.state);
        m_provider.Add(kSteamAuthUserA);
        m_provider.Find(kSteamAuthUserA)->state = row.state;
        EXPECT_EQ(m_provider.Validate(ticket, kSteamAuthUserA), row.valid);
        EXPECT_EQ(m_provider.Find(kSteamAuthUserA)->state, row.state);
        m_provider.Remove(kSteamAuthUserA);
    }
    EXPECT_TRUE(SteamStandIn::GetRecord().authSessionsBegun.empty());
    // The loop removed the last entry, so this is the case of a user who is not listed.
    EXPECT_FALSE(m_provider.Validate(ticket, kSteamAuthUserA));
}

TEST_F(SteamAuthTest, FindTakesTheLaterEntryAndRemoveTheEarlier)
{
    // A reference to the provider's own list, so duplicates can be planted with times 1 and 2 that
    // tell them apart.
    auto& entries = m_provider.GetEntries();
    entries.push_back({kSteamAuthUserA, SteamAuthProvider::STATE_DENIED, 1});
    entries.push_back({kSteamAuthUserA, SteamAuthProvider::STATE_ADDED, 2});
    EXPECT_EQ(m_provider.Find(kSteamAuthUserA)->time, 2u);
    m_provider.Remove(kSteamAuthUserA);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].time, 2u);
}

TEST_F(SteamAuthTest, SteamsVerdictReachesTheServerOnlyForListedUsers)
{
    m_provider.Add(kSteamAuthUserA);
    m_provider.Add(kSteamAuthUserB);
    ASSERT_TRUE(m_provider.Validate(TicketOf(kSteamAuthUserA), kSteamAuthUserA));
    ASSERT_TRUE(m_provider.Validate(TicketOf(kSteamAuthUserB), kSteamAuthUserB));
    // Validate returned true for B as well: it reports only that the check has started, not how it
    // will end.
    EXPECT_TRUE(m_verdicts.empty());
    SteamGameServer_RunCallbacks();
    EXPECT_EQ(m_verdicts, (std::vector<std::pair<SteamId, bool>>{{kSteamAuthUserA, true}, {kSteamAuthUserB, false}}));
    EXPECT_EQ(m_provider.Find(kSteamAuthUserA)->state, SteamAuthProvider::STATE_AUTHORISED);
    EXPECT_EQ(m_provider.Find(kSteamAuthUserB)->state, SteamAuthProvider::STATE_DENIED);
    EXPECT_EQ(SteamStandIn::GetRecord().authSessionsEnded, std::vector<SteamId>{kSteamAuthUserB});
    m_provider.EndAll();
    // The denial has already ended B's session. EndAll then goes through both listed entries in
    // order, adding A and B again.
    EXPECT_EQ(SteamStandIn::GetRecord().authSessionsEnded, (std::vector<SteamId>{kSteamAuthUserB, kSteamAuthUserA, kSteamAuthUserB}));
    EXPECT_TRUE(m_provider.GetEntries().empty());
}

TEST_F(SteamAuthTest, AVerdictCountsOnlyForAValidationThisServerStarted)
{
    // Sessions Steam runs for both users from before they were listed here:
    // A's would be authorised, B's denied.
    for (SteamId user : {kSteamAuthUserA, kSteamAuthUserB}) {
        std::vector<uint8_t> const ticket = TicketOf(user);
        // Begun directly with Steam and not through Validate, so the entries stay in STATE_ADDED
        // and the verdicts that follow must be ignored.
        ASSERT_EQ(SteamGameServer()->BeginAuthSession(ticket.data(), static_cast<int>(ticket.size()), user),
                  kSteamBeginAuthOK);
        m_provider.Add(user);
    }
    SteamGameServer_RunCallbacks();
    EXPECT_TRUE(m_verdicts.empty());
    EXPECT_EQ(m_provider.Find(kSteamAuthUserA)->state, SteamAuthProvider::STATE_ADDED);
    EXPECT_EQ(m_provider.Find(kSteamAuthUserB)->state, SteamAuthProvider::STATE_ADDED);
}

TEST_F(SteamAuthTest, ATicketProvesOnlyTheUserWhoFetchedIt)
{
    m_provider.Add(kSteamAuthUserB);
    EXPECT_FALSE(m_provider.Validate(TicketOf(kSteamAuthUserA), kSteamAuthUserB));
    // The refusal comes at once from Validate and is kept in the entry, so the later callbacks
    // have no verdict to deliver.
    EXPECT_EQ(m_provider.Find(kSteamAuthUserB)->state, SteamAuthProvider::STATE_START_REFUSED);
    SteamGameServer_RunCallbacks();
    EXPECT_TRUE(m_verdicts.empty());
}

} // namespace
} // namespace GAME
