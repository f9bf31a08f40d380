/*
 * Checks how the event bus delivers an event to the receivers registered for its id, and what
 * happens when that list changes during delivery. Each receiver appends its name to a trace owned
 * by the fixture and may then run a callback that registers, unregisters or sends, so the trace
 * shows the order of calls. Delivery is finished when Send returns, and the singleton bus is
 * destroyed after each case.
 */
#include "core/EventManager.h"

#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

constexpr uint32_t kKind = 0x2A;

// Receivers append their name to one shared trace; a receiver may also act
// on the bus while it handles the event.
class Receiver : public EventHandlerInterface
{
public:
    // The trace is held by reference and the type name by pointer, so both must outlive the
    // receiver.
    Receiver(std::vector<std::string>& trace, std::string name, char const* typeName = "Receiver")
        : m_trace(trace), m_name(std::move(name)), m_typeName(typeName)
    {}

    std::function<void()> onEvent;

    void HandleEvent(GameEvent const* event) override
    {
        // A question mark marks an event of another kind than kKind.
        m_trace.push_back(m_name + (event->kind == kKind ? "" : "?"));
        if (onEvent)
            onEvent();
    }
    char const* GetHandlerTypeName() const override { return m_typeName; }

private:
    std::vector<std::string>& m_trace;
    std::string m_name;
    char const* m_typeName;
};

class EventManagerTest : public testing::Test
{
protected:
    // Receivers are locals of the cases, so their registrations must not reach the next case.
    void TearDown() override { Singleton<EventManager>::Destroy(); }

    EventManager& Bus() { return *Singleton<EventManager>::Get(); }
    void Send() { Bus().Send(&m_event, m_event.kind); }

    std::vector<std::string> m_trace;
    GameEvent m_event{kKind};
};

TEST_F(EventManagerTest, ReceiversRunInRegistrationOrderAndUnRegisterRemovesTheFirst)
{
    Receiver a(m_trace, "A"), b(m_trace, "B"), other(m_trace, "other");
    Bus().Register(kKind, &a);
    Bus().Register(kKind, &b);
    Bus().Register(kKind, &a);
    Bus().Register(kKind + 1, &other);
    Send();
    EXPECT_EQ(m_trace, (std::vector<std::string>{"A", "B", "A"}));

    m_trace.clear();
    // Of A, B, A the first A goes, leaving B, A; dropping the last would leave A, B.
    Bus().UnRegister(kKind, &a);
    Bus().UnRegister(kKind, &other); // not registered for this id: ignored
    Bus().UnRegister(kKind + 7, &a); // no such id: ignored
    Send();
    EXPECT_EQ(m_trace, (std::vector<std::string>{"B", "A"}));
}

TEST_F(EventManagerTest, ReceiverRegisteredDuringDispatchRunsInIt)
{
    Receiver a(m_trace, "A"), late(m_trace, "late");
    a.onEvent = [&] {
        if (m_trace.size() == 1)
            Bus().Register(kKind, &late);
    };
    Bus().Register(kKind, &a);
    Send();
    EXPECT_EQ(m_trace, (std::vector<std::string>{"A", "late"}));
}

TEST_F(EventManagerTest, ReceiverUnregisteringItselfMakesTheNextOneMissThisDispatch)
{
    Receiver a(m_trace, "A"), b(m_trace, "B"), c(m_trace, "C");
    a.onEvent = [&] { Bus().UnRegister(kKind, &a); };
    Bus().Register(kKind, &a);
    Bus().Register(kKind, &b);
    Bus().Register(kKind, &c);
    Send();
    // A leaves slot 0, B moves into it, and the walk goes on at slot 1, which now holds C.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"A", "C"}));
    m_trace.clear();
    Send();
    EXPECT_EQ(m_trace, (std::vector<std::string>{"B", "C"}));
}

TEST_F(EventManagerTest, ReceiverMaySendFurtherEvents)
{
    Receiver a(m_trace, "A"), nested(m_trace, "nested");
    GameEvent second{kKind + 1};
    a.onEvent = [&] { Bus().Send(&second, second.kind); };
    Bus().Register(kKind, &a);
    Bus().Register(kKind + 1, &nested);
    Send();
    // The second event's kind is kKind + 1, hence the question mark.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"A", "nested?"}));
}

TEST_F(EventManagerTest, DebuggingLogsTheReceiversBeforeTheyRun)
{
    GAME::Test::RecordingEngine engine;
    // Types are told apart by the pointer their name comes from.
    static char const kSword[] = "Sword";
    static char const kShield[] = "Shield";
    Receiver a(m_trace, "A", kSword), b(m_trace, "B", kShield), c(m_trace, "C", kSword);
    // Records how many lines were logged when the first receiver ran: 3 means the whole report
    // came before delivery.
    a.onEvent = [&] { m_trace.push_back(std::to_string(engine.Messages().size()) + " lines"); };
    Bus().EnableDebugging(true);
    Bus().Register(kKind, &a);
    Bus().Register(kKind, &b);
    Bus().Register(kKind, &c);
    Send();
    std::vector<GAME::Test::RecordingEngine::Message> const messages = engine.Messages();
    // One header and one line for each of the two types.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "Event '0x0000002a' sent to 3 receivers");
    EXPECT_EQ(messages[0].priority, LOG_NORMAL);
    // Sorted so that the check does not depend on the order of the type lines.
    std::vector<std::string> types = {messages[1].text, messages[2].text};
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{" * 1 receivers of type Shield", " * 2 receivers of type Sword"}));
    EXPECT_EQ(m_trace, (std::vector<std::string>{"A", "3 lines", "B", "C"}));

    engine.ClearMessages();
    // The id passed to Send picks the receivers, not the kind in the event, which is still kKind
    // with three registered.
    Bus().Send(&m_event, kKind + 5);
    EXPECT_TRUE(engine.Messages().empty()) << "an id nobody registered logs nothing";
}

} // namespace
} // namespace GAME
