/*
 * Plays the matchmaking service against a MatchmakingAdvertiser over loopback sockets and checks
 * both the messages it sends and the state it keeps. A publication runs in a fixed order: an add
 * request with a new token, the service's answer with a server id and a refresh period, one update
 * per dirty field, and an activation once a field is acknowledged. The tests collect what was
 * sent, answer it with the token taken from the request, and let Update read the reply. Time
 * reaches the advertiser only as the milliseconds passed to Update, so the timers can be tested
 * without waiting.
 */
#include "network/MatchmakingAdvertiser.h"

#include "core/Clock.h"
#include "core/MurmurHash3.h"
#include "core/TestClock.h"
#include "network/DiscoveryPackets.h"
#include "network/MatchmakingMessages.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace GAME {
namespace {

using Test::FakeMatchmakingService;
using AdvertiserMessages = std::vector<FakeMatchmakingService::Message>;

// Any value would do: the replies hand it to the advertiser, and later messages have to repeat it.
constexpr uint32_t kAdvertiserServerId = 0x00C0FFEEu;
constexpr uint16_t kAdvertiserGamePort = 42801;

class MatchmakingAdvertiserTest : public ::testing::Test
{
protected:
    // The fields expected in the tests below come from these values, for example "xr" from the 2
    // players and "xm" from the level name.
    MatchmakingAdvertiserTest()
    {
        m_game.info.SetGameName(L"Hall");
        m_game.info.SetMaxPlayers(2);
        m_game.info.SetLevelName(std::string("Map"));
        m_game.expansionLevel = 2;
    }

    // The answer to the public address query is planted and awaited before Initialize, because the
    // test cannot answer while that call is running. With a null `publicAddress` the query stays
    // unanswered.
    std::unique_ptr<MatchmakingAdvertiser> MakeAdvertiser(char const* publicAddress)
    {
        // Copies `m_game` whenever the advertiser asks, so a test changes the game by editing
        // `m_game`. The callback holds `this`, so the advertiser must not outlive the fixture.
        auto advertiser = std::make_unique<MatchmakingAdvertiser>([this](AnnouncedGame& game) { game = m_game; });
        if (publicAddress != nullptr) {
            IpEndpoint local;
            EXPECT_TRUE(GetSocketEndpoint(advertiser->GetSocketHandle(), local));
            m_service.PlantEchoAnswer(local, publicAddress);
            EXPECT_EQ(WaitUntilReadable(advertiser->GetSocketHandle(), GAME::Test::kWaitLimitMicroseconds), 1);
        }
        IPVNetworkAddress const game(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kAdvertiserGamePort));
        EXPECT_TRUE(advertiser->Initialize(game));
        return advertiser;
    }
    // Sends a reply to the advertiser and runs one frame of `elapsedMs` once
    // it can be read.
    void Deliver(MatchmakingAdvertiser& advertiser, std::vector<uint8_t> const& reply, int elapsedMs = 0)
    {
        m_service.Answer(reply);
        // Waiting first keeps Update from running before the reply has arrived. A failed assertion
        // leaves only this function, not the test that called it.
        ASSERT_EQ(WaitUntilReadable(advertiser.GetSocketHandle(), GAME::Test::kWaitLimitMicroseconds), 1);
        advertiser.Update(elapsedMs);
    }
    // Publishes and answers "added" with the refresh period.
    void Add(MatchmakingAdvertiser& advertiser, uint32_t refreshSeconds)
    {
        advertiser.SetActive(true);
        AdvertiserMessages const sent = m_service.Collect();
        ASSERT_EQ(sent.size(), 1u);
        // The token sent in word11 of the add has to come back in the reply, or the advertiser
        // takes the answer for another publication's.
        Deliver(advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, sent[0].word11,
                                                                    kAdvertiserServerId, refreshSeconds));
        ASSERT_TRUE(advertiser.IsAdded());
    }
    // Skips other kinds of message and keeps the last of several with one key, so a result as
    // large as the input proves that each message was a field update and no key came twice.
    static std::map<std::string, FakeMatchmakingService::Message> ByKey(AdvertiserMessages const& messages)
    {
        std::map<std::string, FakeMatchmakingService::Message> fields;
        for (auto const& message : messages)
            if (message.kind == MATCHMAKING_FIELD_UPDATE)
                fields[message.key] = message;
        return fields;
    }
    static size_t CountKind(AdvertiserMessages const& messages, uint8_t kind)
    {
        return static_cast<size_t>(std::count_if(messages.begin(), messages.end(),
                                                 [kind](auto const& message) { return message.kind == kind; }));
    }

    FakeMatchmakingService m_service;
    GAME::Test::MatchmakingLogLines m_log;
    AnnouncedGame m_game;
};

// Follows one publication from the add to the removal. The steps cannot be reordered: each reply
// needs the token of the add, and the activation and removal carry the server id that the
// service's answer brought.
TEST_F(MatchmakingAdvertiserTest, AddsSendsEveryFieldThenActivates)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    // 203, 0, 113 and 9 are 0xCB, 0x00, 0x71 and 0x09, with the first octet in the highest byte.
    EXPECT_EQ(advertiser->GetPublicAddress(), 0xCB007109u);

    advertiser->SetActive(true);
    AdvertiserMessages const add = m_service.Collect();
    ASSERT_EQ(add.size(), 1u);
    EXPECT_EQ(add[0].kind, MATCHMAKING_ADD);
    // The length field counts the whole message, and the token's four bytes from offset 11 end it:
    // 11 + 4 = 15. Activation and removal have one more word at 15, hence their 19.
    EXPECT_EQ(add[0].length, 15u);
    EXPECT_EQ(add[0].bytes.size(), 15u);
    EXPECT_EQ(add[0].marker, GetPublicAddressEchoSettings().protocolMarker);
    EXPECT_EQ(add[0].applicationId, GetPublicAddressEchoSettings().applicationId);
    uint32_t const token = add[0].word11;
    // 0 is the token of an advertiser without a publication, so a running one needs another value.
    EXPECT_NE(token, 0u);

    // Answers for another publication change nothing.
    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, token + 1, kAdvertiserServerId, 30));
    EXPECT_FALSE(advertiser->IsAdded());

    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, token, kAdvertiserServerId, 30));
    EXPECT_TRUE(advertiser->IsAdded());
    EXPECT_EQ(m_log.Count("Successfully added server to Quillmark matchmaking service."), 1u);
    AdvertiserMessages const updates = m_service.Collect();
    auto const fields = ByKey(updates);
    EXPECT_EQ(fields.size(), updates.size()) << "one update per dirty field";
    std::map<std::string, std::string> const expected = {
        {"xn", "Hall"},     {"gameaddr", "203.0.113.9:42801"},
        {"xr", "2"},        {"xs", "0"},
        {"xm", "Map"},      {"xq", "0"},
        {"vr", "v1.1.9.3"}, {"cp", "1"},
        {"ex", "2"},        {"si", "0"},
    };
    for (auto const& [key, value] : expected) {
        ASSERT_EQ(fields.count(key), 1u) << key;
        EXPECT_EQ(fields.at(key).value, value) << key;
    }
    for (auto const& [key, message] : fields) {
        // 27 bytes are fixed and the two texts add theirs: "xn" with "Hall" is 27 + 2 + 4 = 33.
        EXPECT_EQ(message.length, 27u + key.size() + message.value.size()) << key;
        EXPECT_EQ(message.bytes.size(), message.length) << key;
        EXPECT_EQ(message.word11, kAdvertiserServerId) << key;
        EXPECT_EQ(message.word15, token) << key;
    }

    // The service names fields by MurmurHash3 of the key, seed 0x9747b28c;
    // an unknown name changes nothing.
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_FIELD_RESULT, token,
                                                                 MurmurHash3_x86_32("zz", 0x9747b28cu), 1));
    EXPECT_FALSE(advertiser->GetSendActivation());
    EXPECT_EQ(advertiser->GetEntryFields().size(), fields.size());
    for (auto const& [hash, field] : advertiser->GetEntryFields()) {
        EXPECT_TRUE(field.dirty) << field.key;
        EXPECT_EQ(hash, MurmurHash3_x86_32(field.key, 0x9747b28cu)) << field.key;
    }

    // One acknowledged field is enough to make the advertiser want activation, though the others
    // are still dirty. The last argument is the result, with 1 for success.
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_FIELD_RESULT, token,
                                                                 MurmurHash3_x86_32("xn", 0x9747b28cu), 1));
    EXPECT_TRUE(advertiser->GetSendActivation());
    EXPECT_FALSE(advertiser->GetEntryFields().at(MurmurHash3_x86_32("xn", 0x9747b28cu)).dirty);

    // The period sends what is still dirty and the activation.
    advertiser->PublishNow();
    AdvertiserMessages const period = m_service.Collect();
    EXPECT_EQ(ByKey(period).count("xn"), 0u);
    EXPECT_EQ(ByKey(period).size(), fields.size() - 1);
    ASSERT_EQ(CountKind(period, MATCHMAKING_ACTIVATION), 1u);
    auto const activation = std::find_if(period.begin(), period.end(),
                                         [](auto const& message) { return message.kind == MATCHMAKING_ACTIVATION; });
    EXPECT_EQ(activation->length, 19u);
    EXPECT_EQ(activation->word11, kAdvertiserServerId);
    EXPECT_EQ(activation->word15, token);
    EXPECT_EQ(m_log.Count("Sending server activation to Quillmark matchmaking service."), 1u);

    // A confirmation naming another server is not this one's.
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ACTIVATION,
                                                                 GetPublicAddressEchoSettings().applicationId,
                                                                 kAdvertiserServerId + 1, token));
    EXPECT_FALSE(advertiser->IsActivationConfirmed());
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ACTIVATION,
                                                                 GetPublicAddressEchoSettings().applicationId,
                                                                 kAdvertiserServerId, token));
    EXPECT_TRUE(advertiser->IsActivationConfirmed());
    // The confirmation clears the flag that the acknowledged field had set.
    EXPECT_FALSE(advertiser->GetSendActivation());
    EXPECT_EQ(m_log.Count("Quillmark matchmaking service confirmed server activation."), 1u);

    advertiser->SetActive(false);
    AdvertiserMessages const removal = m_service.Collect();
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].kind, MATCHMAKING_REMOVE);
    EXPECT_EQ(removal[0].length, 19u);
    EXPECT_EQ(removal[0].word11, kAdvertiserServerId);
    EXPECT_EQ(removal[0].word15, token);
    EXPECT_FALSE(advertiser->IsAdded());
}

TEST_F(MatchmakingAdvertiserTest, RefreshesEveryPeriodOnTheFrameClock)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    Add(*advertiser, 30);
    EXPECT_EQ(advertiser->GetRefreshPeriod(), 30000);
    uint32_t const token = advertiser->GetToken();
    m_service.Collect();

    TestClock clock;
    // Read after the test clock is in place, so the first difference is the 1000 ms of the first
    // step and not a jump from real time.
    int last = GetMachineTime();
    std::vector<int> refreshedAt;
    for (int second = 1; second <= 90; ++second) {
        clock.AdvanceSeconds(1);
        int const now = GetMachineTime();
        advertiser->Update(now - last);
        last = now;
        for (auto const& message : m_service.Collect()) {
            if (message.kind != MATCHMAKING_REFRESH)
                continue;
            refreshedAt.push_back(second);
            EXPECT_EQ(message.length, 19u);
            // The two words are swapped compared with field updates, activations and removals:
            // here the token comes first and the server id second.
            EXPECT_EQ(message.word11, token);
            EXPECT_EQ(message.word15, kAdvertiserServerId);
        }
    }
    EXPECT_EQ(refreshedAt, (std::vector<int>{30, 60, 90}));
}

TEST_F(MatchmakingAdvertiserTest, APeriodPastTheTimersRangeRefreshesNever)
{
    // 4294968 s is 4294968000 ms: cut to 32 bits it would be 704 ms.
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    Add(*advertiser, 4294968u);
    m_service.Collect();
    // Ten seconds of frames: with a period of 704 ms a refresh would already go out in the first
    // of them.
    for (int frame = 0; frame < 10; ++frame)
        advertiser->Update(1000);
    EXPECT_EQ(CountKind(m_service.Collect(), MATCHMAKING_REFRESH), 0u);
}

TEST_F(MatchmakingAdvertiserTest, UnansweredPublicationsSlowDownUntilAdded)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    for (int call = 1; call <= 6; ++call) {
        advertiser->Publish();
        // The first five calls leave the resend period at 10 s and the sixth raises it to 180 s,
        // as no answer has come. Being added brings it back to 10 s below.
        EXPECT_EQ(advertiser->GetResendPeriod(), call <= 5 ? 10000 : 180000) << call;
    }
    // Only the first of them asked: the others found a publication running.
    AdvertiserMessages const sent = m_service.Collect();
    ASSERT_EQ(sent.size(), 1u);

    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, sent[0].word11, kAdvertiserServerId, 0));
    EXPECT_TRUE(advertiser->IsAdded());
    EXPECT_EQ(advertiser->GetResendPeriod(), 10000);
}

TEST_F(MatchmakingAdvertiserTest, AnUnansweredAddIsRepeatedWithANewToken)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    advertiser->SetActive(true);
    AdvertiserMessages const first = m_service.Collect();
    ASSERT_EQ(first.size(), 1u);
    // One millisecond short of the 10000 ms resend period, so the Update(1) that follows is the
    // one that reaches it.
    advertiser->Update(9999);
    EXPECT_TRUE(m_service.Collect().empty());
    advertiser->Update(1);
    AdvertiserMessages const second = m_service.Collect();
    ASSERT_EQ(CountKind(second, MATCHMAKING_ADD), 1u);
    EXPECT_NE(second[0].word11, first[0].word11);

    // The old publication's answer is not taken.
    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, first[0].word11, kAdvertiserServerId, 0));
    EXPECT_FALSE(advertiser->IsAdded());
}

TEST_F(MatchmakingAdvertiserTest, PlayersTravelAsUtf8AndOnlyChangesAreSent)
{
    m_game.info.AddPlayer(L"Zo\u00eb \u00c5ngstr\u00f6m", "warrior", {}, 12, "second", "third", {5, 7}, 3, true, 0,
                          "tagCine");
    m_game.info.SetNumOfPlayers(1);
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    Add(*advertiser, 0);
    auto const fields = ByKey(m_service.Collect());
    ASSERT_EQ(fields.count("pn0"), 1u);
    // Wide characters become UTF-8: U+00EB, for instance, is written as the bytes C3 AB.
    EXPECT_EQ(fields.at("pn0").value, "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m");
    EXPECT_EQ(fields.at("pl0").value, "12");
    EXPECT_EQ(fields.at("pm0").value, "1");
    // A colon follows each number, including the last.
    EXPECT_EQ(fields.at("pq0").value, "5:7:");
    EXPECT_EQ(fields.at("il0").value, "3");
    EXPECT_EQ(fields.at("xq").value, "1");
    EXPECT_EQ(fields.at("fl").value, "0");

    // Every field acknowledged, then one player's level changes: the next
    // period sends that field alone.
    uint32_t const token = advertiser->GetToken();
    for (auto const& [key, message] : fields)
        Deliver(*advertiser,
                FakeMatchmakingService::AdvertiserReply(MATCHMAKING_FIELD_RESULT, token, HashMatchmakingField(key), 1));
    EXPECT_FALSE(advertiser->IsAnyDirty());
    // The player is built again with level 13 for 12 and the rest alike. Dirtiness has to follow
    // from comparing values, or the rebuilt player's other fields would be sent too.
    m_game.info.ClearPlayerList();
    m_game.info.AddPlayer(L"Zo\u00eb \u00c5ngstr\u00f6m", "warrior", {}, 13, "second", "third", {5, 7}, 3, true, 0,
                          "tagCine");
    advertiser->PublishNow();
    AdvertiserMessages const period = m_service.Collect();
    auto const changed = ByKey(period);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->first, "pl0");
    EXPECT_EQ(changed.begin()->second.value, "13");
}

TEST_F(MatchmakingAdvertiserTest, FailuresAndRequestsToPublishAgainRestartThePublication)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    Add(*advertiser, 30);
    m_service.Collect();
    uint32_t const token = advertiser->GetToken();

    // A failed field update from another publication is not ours.
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_FIELD_RESULT, token + 1,
                                                                 HashMatchmakingField("xn"), 0));
    EXPECT_TRUE(advertiser->IsAdded());
    // A result of 0 under the current token ends the whole publication, not just the one field:
    // token and refresh period go back to 0, and the server has to be added anew.
    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_FIELD_RESULT, token, HashMatchmakingField("xn"), 0));
    EXPECT_FALSE(advertiser->IsAdded());
    EXPECT_EQ(advertiser->GetToken(), 0u);
    EXPECT_EQ(advertiser->GetRefreshPeriod(), 0);
    EXPECT_EQ(m_log.Count("Error updating server entry for Quillmark matchmaking service, republishing server..."), 1u);

    // The next period publishes again under a new token.
    advertiser->PublishNow();
    AdvertiserMessages const again = m_service.Collect();
    ASSERT_EQ(CountKind(again, MATCHMAKING_ADD), 1u);
    EXPECT_NE(again[0].word11, token);
    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, again[0].word11, kAdvertiserServerId, 0));
    EXPECT_TRUE(advertiser->IsAdded());
    // This request is obeyed although its token is 0 and not the current one. The fields turn
    // dirty again, so the next entry gets them afresh.
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_PUBLISH_AGAIN, 0, 0, 0));
    EXPECT_FALSE(advertiser->IsAdded());
    EXPECT_TRUE(advertiser->IsAnyDirty());
}

// A refusal holds against both things that would otherwise start a new add: the service's request
// to publish again and the resend period, which passes twice here.
TEST_F(MatchmakingAdvertiserTest, ARefusedServerIsNeverPublishedAgainByThePeriod)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    advertiser->SetActive(true);
    AdvertiserMessages const add = m_service.Collect();
    ASSERT_EQ(add.size(), 1u);
    Deliver(*advertiser,
            FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADD_REFUSED, add[0].word11, kAdvertiserServerId, 0));
    EXPECT_TRUE(advertiser->IsRefused());
    EXPECT_EQ(m_log.Count("server refused request!"), 1u);
    Deliver(*advertiser, FakeMatchmakingService::AdvertiserReply(MATCHMAKING_PUBLISH_AGAIN, 0, 0, 0));
    advertiser->Update(10000);
    advertiser->Update(10000);
    EXPECT_EQ(CountKind(m_service.Collect(), MATCHMAKING_ADD), 0u);
}

TEST_F(MatchmakingAdvertiserTest, ShortAndStrangeRepliesAreIgnored)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    advertiser->SetActive(true);
    AdvertiserMessages const add = m_service.Collect();
    ASSERT_EQ(add.size(), 1u);
    // The same reply is cut short, then sent by a stranger, then delivered whole. Only the last
    // one counts, which shows that length and sender made the difference and not the content.
    std::vector<uint8_t> const added =
        FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, add[0].word11, kAdvertiserServerId, 0);
    for (size_t size : {size_t(1), size_t(11), size_t(18)}) {
        Deliver(*advertiser, std::vector<uint8_t>(added.begin(), added.begin() + static_cast<long>(size)));
        EXPECT_FALSE(advertiser->IsAdded()) << size;
    }
    m_service.AnswerAsStranger(added);
    // Connected to the service, the socket never hears the stranger:
    // loopback datagrams are queued before their send returns.
    EXPECT_EQ(WaitUntilReadable(advertiser->GetSocketHandle(), 0), 0);
    advertiser->Update(0);
    EXPECT_FALSE(advertiser->IsAdded());
    Deliver(*advertiser, added);
    EXPECT_TRUE(advertiser->IsAdded());
}

TEST_F(MatchmakingAdvertiserTest, NothingIsRemovedBeforeTheServiceAnswered)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser("203.0.113.9");
    advertiser->SetActive(true);
    // Drops the add request, so anything collected later would come from the deactivation.
    m_service.Collect();
    // Without an answer there is no server id that a removal could name, so nothing is sent.
    advertiser->SetActive(false);
    EXPECT_TRUE(m_service.Collect().empty());
}

TEST_F(MatchmakingAdvertiserTest, ASilentEchoIsAskedThreeTimesThenTheEntryNamesNoAddress)
{
    std::unique_ptr<MatchmakingAdvertiser> advertiser = MakeAdvertiser(nullptr);
    EXPECT_EQ(m_service.CollectEchoQueries(), 3);
    EXPECT_EQ(advertiser->GetPublicAddress(), 0u);
    EXPECT_EQ(m_log.Count("Error retrieving public ip from Quillmark matchmaking service!"), 1u);
    Add(*advertiser, 0);
    auto const fields = ByKey(m_service.Collect());
    ASSERT_EQ(fields.count("gameaddr"), 1u);
    EXPECT_EQ(fields.at("gameaddr").value, "0.0.0.0:42801");
}

TEST(MatchmakingAdvertiserListTest, OnlyTheServiceHasAnAdvertiserHere)
{
    // Declared before the list, so it is there when the list creates its advertiser and still
    // there when the list is destroyed.
    FakeMatchmakingService service;
    ServerAdvertiserList list;
    IPVNetworkAddress const game(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kAdvertiserGamePort));
    // An infrastructure without an advertiser is turned down and leaves the list as it was.
    EXPECT_FALSE(list.Create(NETWORK_IT_STEAM, game, nullptr));
    EXPECT_FALSE(list.Create(NETWORK_IT_LOOPBACK, game, nullptr));
    EXPECT_EQ(list.Size(), 0u);
    ASSERT_TRUE(list.Create(NETWORK_IT_UDP, game, nullptr));
    EXPECT_EQ(list.Size(), 1u);
    list.SetActive(true);
    list.Publish();
    // One add request: the second publication only counts.
    EXPECT_EQ(service.Collect().size(), 1u);
}

} // namespace
} // namespace GAME
