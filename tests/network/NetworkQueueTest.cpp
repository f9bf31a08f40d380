/*
 * Exercises a byte ring of fixed capacity: order across the wrap, refusal of requests that do not
 * fit, and use by two threads at once. The data are runs of consecutive byte values, so a lost,
 * repeated or misplaced byte shows up as a break in the count. Insert, Remove and Peek either
 * handle the whole length asked for or return false and leave the contents as they were.
 */
#include "network/NetworkQueue.h"

#include "tests/support/RecordingEngine.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// The values wrap after 255, so Counting(254, 4) is 254, 255, 0, 1. The threaded test relies on
// this for a run far longer than 256 bytes.
std::vector<uint8_t> Counting(uint8_t from, int count)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(from + i);
    return bytes;
}

TEST(NetworkQueue, TheTailWrapsAndBytesComeOutInOrder)
{
    GAME::Test::RecordingEngine engine;
    NetworkQueue queue(8);
    EXPECT_EQ(queue.GetSpaceFree(), 8);
    ASSERT_TRUE(queue.Insert(Counting(1, 6).data(), 6));
    std::vector<uint8_t> out(8, 0);
    ASSERT_TRUE(queue.Remove(out.data(), 4));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), Counting(1, 4));
    // The first six bytes fill slots 0 to 5 and four of them are gone, so this insert takes slots
    // 6 and 7, then 0 to 2. That leaves 2 + 5 = 7 bytes, the values 5 to 11, and one free slot.
    ASSERT_TRUE(queue.Insert(Counting(7, 5).data(), 5)) << "two bytes to the end, three from the start";
    EXPECT_EQ(queue.GetDataSize(), 7);
    EXPECT_EQ(queue.GetSpaceFree(), 1);
    EXPECT_EQ(queue.PeekHead(), 5);

    std::vector<uint8_t> peeked(7, 0);
    ASSERT_TRUE(queue.Peek(peeked.data(), 7));
    EXPECT_EQ(peeked, Counting(5, 7));
    EXPECT_EQ(queue.GetDataSize(), 7) << "a peek takes nothing";
    ASSERT_TRUE(queue.Remove(out.data(), 7));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 7), Counting(5, 7));
    EXPECT_EQ(queue.GetDataSize(), 0);
    EXPECT_FALSE(engine.Logged("Queue Error"));
}

TEST(NetworkQueue, RefusalsChangeNothing)
{
    GAME::Test::RecordingEngine engine;
    NetworkQueue queue(8);
    ASSERT_TRUE(queue.Insert(Counting(1, 6).data(), 6));
    // Nine bytes, so that even the longest request below has real data behind it, and values from
    // 50 up, which could not be mistaken for the queued 1 to 6.
    std::vector<uint8_t> const big = Counting(50, 9);
    struct Case
    {
        char const* what;
        int length;
    };
    for (Case const c :
         {Case{"more than the free space", 3}, Case{"more than the capacity", 9}, Case{"negative", -1}}) {
        // Cleared for each case, or the message of an earlier refusal would satisfy the check for
        // a later one.
        engine.ClearMessages();
        EXPECT_FALSE(queue.Insert(big.data(), c.length)) << c.what;
        EXPECT_TRUE(engine.Logged("NetworkQueue: Buffer overrun.")) << c.what;
        EXPECT_EQ(queue.GetDataSize(), 6) << c.what;
    }
    // The filler shows that a refused Remove or Peek writes nothing to the caller's buffer, not
    // even the six bytes it could have supplied.
    std::vector<uint8_t> out(9, 0xEE);
    EXPECT_FALSE(queue.Remove(out.data(), 7));
    EXPECT_FALSE(queue.Remove(out.data(), -1));
    EXPECT_FALSE(queue.Peek(out.data(), 7));
    EXPECT_EQ(out, std::vector<uint8_t>(9, 0xEE));
    ASSERT_TRUE(queue.Remove(out.data(), 6));
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 6), Counting(1, 6)) << "the refused bytes never got in";
}

TEST(NetworkQueue, OneProducerAndOneConsumerOnTwoThreads)
{
    // Odd sizes against a small ring, so that nearly every transfer wraps.
    constexpr int kTotal = 200000;
    NetworkQueue queue(61);
    std::vector<uint8_t> received;
    received.reserve(kTotal);
    // A side that must wait for the other sleeps briefly rather than
    // yielding: on a busy machine a thread woken from a sleep gets its
    // processor back at once, where one that yields queues behind whatever
    // else runs there, once for each of the thousands of times the ring fills.
    GAME::Test::RunWithTimeOut("the queue's producer and consumer", [&] {
        std::thread producer([&] {
            int sent = 0;
            while (sent < kTotal) {
                // Lengths run from 1 to 13, and the last one is cut so that the total is met
                // exactly.
                int const length = std::min(1 + sent % 13, kTotal - sent);
                std::vector<uint8_t> const bytes = Counting(static_cast<uint8_t>(sent), length);
                // Only this thread inserts, so the free space it has seen can only grow before the
                // Insert. When there is too little, sent stays put and the same bytes are built
                // again after the sleep.
                if (queue.GetSpaceFree() >= length && queue.Insert(bytes.data(), length))
                    sent += length;
                else
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        uint8_t chunk[17];
        while (static_cast<int>(received.size()) < kTotal) {
            // Never more than is queued, and at most 17, the size of chunk. An empty queue gives
            // 0, which leads to the sleep below.
            int const length = std::min({1 + static_cast<int>(received.size()) % 17, queue.GetDataSize(),
                                         kTotal - static_cast<int>(received.size())});
            if (length > 0 && queue.Remove(chunk, length))
                received.insert(received.end(), chunk, chunk + length);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // A std::thread must be joined before it is destroyed, and the producer uses the queue by
        // reference.
        producer.join();
    });
    ASSERT_EQ(static_cast<int>(received.size()), kTotal);
    EXPECT_EQ(received, Counting(0, kTotal));
    EXPECT_EQ(queue.GetDataSize(), 0);
}

} // namespace
} // namespace GAME
