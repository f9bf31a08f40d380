#include "network/JoinAdmission.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/SHA1.h"
#include "network/NetworkConnectionSettings.h"
#include "platform/SecureRandom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace GAME {

namespace {

constexpr uint64_t kCreditPerKeyPair = 1000;
constexpr size_t kCookieDigits = 8;

// Thousandths of a key pair the budget gains a millisecond: as many key
// pairs a second as it allows.
constexpr uint64_t kBudgetPerMillisecond = JoinAdmission::kNewKeyPairsPerSecondInAll;
constexpr uint64_t kBudgetMax = uint64_t(JoinAdmission::kNewKeyPairsPerSecondInAll) * kCreditPerKeyPair;
// A round in millionths, and what the rounds gain a millisecond per address
// asking: all of them together take the budget.
constexpr uint64_t kRound = 1000000;
constexpr uint64_t kRoundsPerMillisecondInAll = JoinAdmission::kNewKeyPairsPerSecondInAll * (kRound / 1000);
constexpr uint64_t kMakingPerMillisecond = JoinAdmission::kKeyPairsMadePerSecond;
constexpr uint64_t kMakingMax = uint64_t(JoinAdmission::kKeyPairsMadeAtOnce) * kCreditPerKeyPair;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

JoinAdmission::JoinAdmission()
    : m_perSource(GetNetworkConnectionSettings().keyPairsPerSourcePerSecond,
                  GetNetworkConnectionSettings().keyPairsPerSourcePerSecond, kKeyPairSources)
{
    Clear();
}

void JoinAdmission::Clear()
{
    m_hasSecret = FillSecureRandomBytes(m_secret.data(), m_secret.size());
    if (!m_hasSecret)
        Log(LOG_ERROR, gLogRelease, "No random numbers for the connect cookies: a loaded server offers none.");
    m_attemptSecond = 0;
    m_attemptsThisSecond = 0;
    m_attemptsLastSecond = 0;
    m_everLoaded = false;
    m_loadSeen = 0;
    m_answered.clear();
    m_answeredIndex.clear();
    unsigned const perSource = GetNetworkConnectionSettings().keyPairsPerSourcePerSecond;
    m_perSource = SourceRateLimiter(perSource, perSource, kKeyPairSources);
    m_turnsAhead = perSource > 1 ? perSource - 1 : 0;
    m_budgetStarted = false;
    m_budgetCredit = 0;
    m_makingCredit = kMakingMax;
    m_makingTime = GetWideMachineTime();
    m_round = 0;
    m_roundStarted = false;
    m_heardOrder.clear();
    m_turns.clear();
    m_dueOrder.clear();
    m_setAside.clear();
    m_setAsideByDue.clear();
}

JoinAdmission::SourceKey JoinAdmission::KeyOf(IPVNetworkAddress const& source, bool port)
{
    SourceKey key{};
    NetworkAddressType const type = source.GetAddressType();
    if (type == NETWORK_ADDRESS_NONE)
        return key;
    uint8_t const* const bytes = source.GetStorage().bytes;
    // Bytes 0-1 the family, 2-3 the port; IPv4 keeps its address at 4-7,
    // IPv6 at 8-23.
    std::memcpy(key.data(), bytes, 2);
    if (port)
        std::memcpy(key.data() + 2, bytes + 2, 2);
    if (type == NETWORK_ADDRESS_IPV4)
        std::memcpy(key.data() + 4, bytes + 4, 4);
    else
        std::memcpy(key.data() + 8, bytes + 8, port ? 16 : 8);
    return key;
}

uint32_t JoinAdmission::CookieOf(IPVNetworkAddress const& source, uint32_t span) const
{
    SourceKey const key = KeyOf(source, true);
    uint8_t message[sizeof(SourceKey) + 4];
    std::memcpy(message, key.data(), key.size());
    for (int i = 0; i < 4; ++i)
        message[key.size() + i] = static_cast<uint8_t>(span >> (8 * i));
    HMACSHA1Key const mac(m_secret.data(), m_secret.size());
    uint8_t digest[SHA1::kDigestSize];
    mac.Compute(message, sizeof(message), digest);
    uint32_t const cookie =
        uint32_t(digest[0]) | uint32_t(digest[1]) << 8 | uint32_t(digest[2]) << 16 | uint32_t(digest[3]) << 24;
    // Tag 0 names no attempt.
    return cookie != 0 ? cookie : 1;
}

uint32_t JoinAdmission::CookieSpanNow()
{
    // Spans counted from the library's load: the count's low 32 bits wrap
    // only after 4,000 years, so a cookie never holds again.
    return static_cast<uint32_t>(GetWideMachineTime() / kCookieSpan);
}

uint32_t JoinAdmission::MakeCookie(IPVNetworkAddress const& source) const
{
    return CookieOf(source, CookieSpanNow());
}

bool JoinAdmission::IsCookie(IPVNetworkAddress const& source, uint32_t tag) const
{
    if (!m_hasSecret || tag == 0 || source.GetAddressType() == NETWORK_ADDRESS_NONE)
        return false;
    uint32_t const span = CookieSpanNow();
    return tag == CookieOf(source, span) || tag == CookieOf(source, span - 1);
}

std::string JoinAdmission::CookieReason(uint32_t cookie)
{
    char digits[kCookieDigits + 1];
    std::snprintf(digits, sizeof(digits), "%08x", static_cast<unsigned>(cookie));
    return std::string(kCookiePrefix) + digits;
}

bool JoinAdmission::ReadCookieReason(std::string const& reason, uint32_t& cookie)
{
    std::string const prefix = kCookiePrefix;
    if (reason.size() != prefix.size() + kCookieDigits || reason.compare(0, prefix.size(), prefix) != 0)
        return false;
    uint32_t value = 0;
    for (size_t i = prefix.size(); i < reason.size(); ++i) {
        int const digit = HexValue(reason[i]);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    if (value == 0)
        return false;
    cookie = value;
    return true;
}

void JoinAdmission::CountAttempt(int64_t now)
{
    int64_t const second = now / 1000;
    if (second != m_attemptSecond) {
        m_attemptsLastSecond = second == m_attemptSecond + 1 ? m_attemptsThisSecond : 0;
        m_attemptsThisSecond = 0;
        m_attemptSecond = second;
    }
    ++m_attemptsThisSecond;
    // The last second's count, the part of it still within a second of now,
    // and this one's.
    uint64_t const into = static_cast<uint64_t>(now - second * 1000);
    uint64_t const recent = uint64_t(m_attemptsLastSecond) * (1000u - into) / 1000u + m_attemptsThisSecond;
    if (recent >= kLoadedAttemptsPerSecond)
        NoteShortage();
}

void JoinAdmission::NoteShortage()
{
    m_everLoaded = true;
    m_loadSeen = GetWideMachineTime();
}

bool JoinAdmission::IsLoaded() const
{
    return m_everLoaded && WideMachineTimeElapsed(m_loadSeen, GetWideMachineTime()) < kLoadHold;
}

JoinAdmission::Gate JoinAdmission::GateNewAttempt(IPVNetworkAddress const& source, uint32_t tag)
{
    CountAttempt(GetWideMachineTime());
    if (!IsLoaded() || !m_hasSecret || IsCookie(source, tag) || WasAnswered(source, tag))
        return GATE_PASS;
    return GATE_COOKIE;
}

void JoinAdmission::RememberAnswered(IPVNetworkAddress const& source, uint32_t tag)
{
    int64_t const now = GetWideMachineTime();
    while (!m_answered.empty() && (m_answered.size() >= kMaxAnswered ||
                                   WideMachineTimeElapsed(m_answered.front().time, now) >= kAnsweredTime)) {
        Answered const& oldest = m_answered.front();
        // A request answered again since stands later in the order.
        auto const indexed = m_answeredIndex.find({oldest.key, oldest.tag});
        if (indexed != m_answeredIndex.end() && indexed->second == oldest.time)
            m_answeredIndex.erase(indexed);
        m_answered.pop_front();
    }
    SourceKey const key = KeyOf(source, true);
    m_answered.push_back(Answered{key, tag, now});
    m_answeredIndex[{key, tag}] = now;
}

bool JoinAdmission::WasAnswered(IPVNetworkAddress const& source, uint32_t tag) const
{
    if (tag == 0)
        return false;
    auto const found = m_answeredIndex.find({KeyOf(source, true), tag});
    return found != m_answeredIndex.end() &&
           WideMachineTimeElapsed(found->second, GetWideMachineTime()) < kAnsweredTime;
}

bool JoinAdmission::Waits(Turn const& turn, int64_t now)
{
    return turn.heardRound >= turn.due && WideMachineTimeElapsed(turn.heard, now) < kTurnQuiet;
}

void JoinAdmission::GiveBudget(int64_t now)
{
    if (!m_budgetStarted) {
        m_budgetStarted = true;
        m_budgetCredit = kBudgetMax;
        m_budgetTime = now;
    }
    // A clock that went back gives nothing. What a span longer than a turn
    // waits and the budget's second would give has no turn waiting now to go
    // to.
    int64_t const elapsed =
        std::min<int64_t>(WideMachineTimeElapsed(m_budgetTime, now), kTurnQuiet + kBudgetMax / kBudgetPerMillisecond);
    m_budgetTime = now;
    m_budgetCredit += uint64_t(elapsed) * kBudgetPerMillisecond;
    // Due longest first, each turn due and waiting its key pair, until the
    // budget holds no whole one; those waiting and due later (and any
    // address asking) find it spent.
    for (auto next = m_dueOrder.begin(); next != m_dueOrder.end() && m_budgetCredit >= kCreditPerKeyPair; ++next) {
        Turn& turn = *next->second;
        if (turn.due > m_round)
            break;
        if (turn.setAside || !Waits(turn, now))
            continue;
        SetAside(next->second);
        m_budgetCredit -= kCreditPerKeyPair;
    }
    m_budgetCredit = std::min(m_budgetCredit, kBudgetMax);
}

void JoinAdmission::SetAside(TurnList::iterator turn)
{
    turn->setAside = true;
    m_setAside.emplace(std::make_pair(turn->heard, turn->key), turn);
    m_setAsideByDue.emplace(std::make_pair(turn->due, turn->key), turn);
}

void JoinAdmission::Unset(Turn& turn)
{
    turn.setAside = false;
    m_setAside.erase({turn.heard, turn.key});
    m_setAsideByDue.erase({turn.due, turn.key});
}

void JoinAdmission::GiveBack(Turn& turn)
{
    if (!turn.setAside)
        return;
    Unset(turn);
    m_budgetCredit += kCreditPerKeyPair;
}

void JoinAdmission::AdvanceTurns(int64_t now)
{
    // A clock that went back moves nothing; past the window every turn is
    // forgotten below, and the rounds it would add move none.
    int64_t const elapsed =
        m_roundStarted ? std::min<int64_t>(WideMachineTimeElapsed(m_roundTime, now), kTurnWindow) : 0;
    m_roundStarted = true;
    m_roundTime = now;
    if (!m_turns.empty())
        m_round += uint64_t(elapsed) * kRoundsPerMillisecondInAll / m_turns.size();
    // Key pairs set aside for addresses gone quiet go to the next waiting,
    // as the budget is next given.
    while (!m_setAside.empty() && WideMachineTimeElapsed(m_setAside.begin()->first.first, now) >= kTurnQuiet)
        GiveBack(*m_setAside.begin()->second);
    while (!m_heardOrder.empty() && WideMachineTimeElapsed(m_heardOrder.front().heard, now) >= kTurnWindow)
        ForgetTurn(m_heardOrder.begin());
}

void JoinAdmission::ForgetTurn(TurnList::iterator turn)
{
    GiveBack(*turn);
    m_dueOrder.erase({turn->due, turn->key});
    m_turns.erase(turn->key);
    m_heardOrder.erase(turn);
}

bool JoinAdmission::MakeTurnPlace(int64_t now)
{
    // The turn furthest off, when it is not due: its address was served
    // lately, and comes back behind the turns due then, as it would have.
    auto const furthest = std::prev(m_dueOrder.end());
    if (furthest->first.first > m_round) {
        ForgetTurn(furthest->second);
        return true;
    }
    // Every turn is due: only an address that stopped asking as a client
    // asks gives way, so a flood of newcomers pushes out none that waits.
    if (WideMachineTimeElapsed(m_heardOrder.front().heard, now) >= kTurnQuiet) {
        ForgetTurn(m_heardOrder.begin());
        return true;
    }
    return false;
}

JoinAdmission::TurnList::iterator JoinAdmission::NoteAsker(SourceKey const& key, int64_t now)
{
    auto const known = m_turns.find(key);
    if (known != m_turns.end()) {
        Turn& turn = *known->second;
        // A key pair set aside for it waits kTurnQuiet from now, should room
        // or the address's own rate keep it from taking it at once.
        if (turn.setAside) {
            m_setAside.erase({turn.heard, key});
            m_setAside.emplace(std::make_pair(now, key), known->second);
        }
        turn.heard = now;
        turn.heardRound = m_round;
        m_heardOrder.splice(m_heardOrder.end(), m_heardOrder, known->second);
        return known->second;
    }
    if (m_turns.size() >= kTurnSources && !MakeTurnPlace(now))
        return m_heardOrder.end();
    // Due now: behind every turn that fell due before.
    m_heardOrder.push_back(Turn{key, m_round, m_round, now, false});
    auto const turn = std::prev(m_heardOrder.end());
    m_turns.emplace(key, turn);
    m_dueOrder.emplace(std::make_pair(m_round, key), turn);
    return turn;
}

JoinAdmission::KeyPairVerdict JoinAdmission::CheckKeyPair(IPVNetworkAddress const& source)
{
    int64_t const now = GetWideMachineTime();
    AdvanceTurns(now);
    SourceKey const key = KeyOf(source, false);
    auto const turn = NoteAsker(key, now);
    if (turn == m_heardOrder.end())
        return KEY_PAIR_NO_PLACE;
    // The key pairs the budget gave went to the turns due longest among the
    // addresses waiting for theirs, this one's among them once it is due: one
    // due later waits while those may still ask, however often it asks
    // itself, and they wait without holding the budget back.
    GiveBudget(now);
    KeyPairVerdict const verdict = CheckTurn(turn);
    // A turn refused here keeps what is set aside for it: it asked.
    if (verdict == KEY_PAIR_GRANTED && !MayMakeNow())
        return KEY_PAIR_BUDGET;
    return verdict;
}

void JoinAdmission::BeginFrame()
{
    int64_t const now = GetWideMachineTime();
    // A clock that went back gives nothing.
    uint64_t const elapsed =
        uint64_t(std::min<int64_t>(WideMachineTimeElapsed(m_makingTime, now), kMakingMax / kMakingPerMillisecond + 1));
    m_makingTime = now;
    m_makingCredit = std::min(kMakingMax, m_makingCredit + elapsed * kMakingPerMillisecond);
}

bool JoinAdmission::MayMakeNow() const
{
    return m_makingCredit >= kCreditPerKeyPair;
}

JoinAdmission::KeyPairVerdict JoinAdmission::CheckTurn(TurnList::iterator turn)
{
    if (turn->setAside)
        return KEY_PAIR_GRANTED;
    if (turn->due <= m_round) {
        // One set aside for a turn due after this one (while this one's
        // address was not waiting) is this one's: the order of the turns
        // holds among the addresses that ask, whatever their pace.
        if (!m_setAsideByDue.empty()) {
            auto const latest = std::prev(m_setAsideByDue.end());
            if (latest->first > std::make_pair(turn->due, turn->key)) {
                Unset(*latest->second);
                SetAside(turn);
                return KEY_PAIR_GRANTED;
            }
        }
        return m_setAside.empty() ? KEY_PAIR_BUDGET : KEY_PAIR_NOT_ITS_TURN;
    }
    // An address may run a few turns ahead of its round while nobody waiting
    // needs what the budget holds: alone, it asks as it always could.
    if (turn->due > m_round + m_turnsAhead * kRound)
        return KEY_PAIR_NOT_ITS_TURN;
    return m_budgetCredit >= kCreditPerKeyPair ? KEY_PAIR_GRANTED : KEY_PAIR_BUDGET;
}

JoinAdmission::KeyPairVerdict JoinAdmission::AllowKeyPair(IPVNetworkAddress const& source)
{
    KeyPairVerdict const verdict = CheckKeyPair(source);
    if (verdict != KEY_PAIR_GRANTED)
        return verdict;
    // The address's own rate last: a refusal above costs it nothing.
    if (!m_perSource.Allow(source))
        return KEY_PAIR_SOURCE_RATE;
    m_makingCredit -= kCreditPerKeyPair;
    auto const turn = m_turns.at(KeyOf(source, false));
    if (turn->setAside) {
        Unset(*turn);
    } else {
        m_budgetCredit -= kCreditPerKeyPair;
    }
    m_dueOrder.erase({turn->due, turn->key});
    // Its next turn a round on; an address owed more than a round (it asked
    // seldom) keeps only one of them.
    uint64_t const floor = m_round > kRound ? m_round - kRound : 0;
    turn->due = std::max(turn->due, floor) + kRound;
    m_dueOrder.emplace(std::make_pair(turn->due, turn->key), turn);
    return KEY_PAIR_GRANTED;
}

JoinAdmission::Room JoinAdmission::FindRoom(std::vector<WaitingLinkView> const& links, IPVNetworkAddress const& source,
                                            int now, int minimumLife, size_t capacity)
{
    SourceKey const own = KeyOf(source, false);
    size_t const ownLinks = static_cast<size_t>(std::count_if(
        links.begin(), links.end(), [&](WaitingLinkView const& link) { return KeyOf(link.source, false) == own; }));
    auto const closable = [&](WaitingLinkView const& link) {
        return MachineTimeElapsed(link.firstAnswered, now) >= minimumLife;
    };
    // The oldest closable link among those `pick` takes, if any.
    auto const oldest = [&](auto const& pick) {
        Room room;
        int oldestAge = -1;
        for (size_t i = 0; i < links.size(); ++i) {
            int const age = MachineTimeElapsed(links[i].firstAnswered, now);
            if (pick(links[i]) && closable(links[i]) && age > oldestAge) {
                room.kind = ROOM_BY_CLOSING;
                room.close = i;
                oldestAge = age;
            }
        }
        return room;
    };
    // An address at its limit starts over: its own oldest link makes way, or
    // nothing does.
    if (ownLinks >= kMaxWaitingLinksPerSource)
        return oldest([&](WaitingLinkView const& link) { return KeyOf(link.source, false) == own; });
    if (links.size() < capacity)
        return Room{ROOM_FREE, 0};
    // The addresses holding the most give first, and only to one that holds
    // fewer.
    std::map<SourceKey, size_t> held;
    for (WaitingLinkView const& link : links)
        ++held[KeyOf(link.source, false)];
    size_t most = 0;
    for (auto const& [key, count] : held)
        most = std::max(most, count);
    for (size_t count = most; count > ownLinks; --count) {
        Room const room = oldest([&](WaitingLinkView const& link) { return held[KeyOf(link.source, false)] == count; });
        if (room.kind == ROOM_BY_CLOSING)
            return room;
    }
    // Nobody holds more: the address starts over in its own room.
    return oldest([&](WaitingLinkView const& link) { return KeyOf(link.source, false) == own; });
}

} // namespace GAME
