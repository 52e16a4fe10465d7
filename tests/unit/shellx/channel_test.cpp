// The paste worker's channel: order, closing from either end, and many senders' messages
// arriving whole across threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "shellx/channel.hpp"

namespace kestrin {
namespace {

TEST(Channel, DeliversInSendingOrderThenReportsClosed) {
    auto [sender, receiver] = make_channel<int>();
    for (int value : {5, 1, 4}) {
        ASSERT_TRUE(sender.send(value));
    }
    { const ChannelSender<int> closing = std::move(sender); }
    std::vector<int> got;
    // The scoped move above destroys the only live sender, which closes the channel; receive still
    // hands out the three queued values in sending order and only then returns an empty optional.
    while (const auto value = receiver.receive()) {
        got.push_back(*value);
    }
    EXPECT_EQ(got, (std::vector<int>{5, 1, 4}));
    // Once closed and drained, receive keeps returning empty instead of blocking.
    EXPECT_FALSE(receiver.receive().has_value());
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [sender, receiver] = make_channel<int>();
    ASSERT_TRUE(sender.send(1));
    { const ChannelReceiver<int> closing = std::move(receiver); }
    // Destroying the receiver closes the channel from that end, so send reports false even though
    // the first value was accepted.
    EXPECT_FALSE(sender.send(2));
}

TEST(Channel, MovedFromEndsAreInert) {
    auto [sender, receiver] = make_channel<int>();
    ChannelSender<int> moved_sender = std::move(sender);
    ChannelReceiver<int> moved_receiver = std::move(receiver);
    // A moved-from end holds no channel: it fails at once instead of blocking, while the moved-to
    // ends still share the original one.
    EXPECT_FALSE(sender.send(1)); // NOLINT(bugprone-use-after-move): the point of the test
    EXPECT_FALSE(receiver.receive().has_value()); // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(moved_sender.send(2));
    EXPECT_EQ(moved_receiver.receive(), 2);
}

TEST(Channel, WaitingReceiverWakesForEachMessageAndForTheClose) {
    auto [sender, receiver] = make_channel<int>();
    std::vector<int> got;
    // The init-capture binds a reference to the structured binding's receiver; the thread sleeps
    // in receive until a message or the close arrives.
    std::thread consumer([&receiver = receiver, &got] {
        while (const auto value = receiver.receive()) {
            got.push_back(*value);
        }
    });
    constexpr int kMessages = 2000;
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_TRUE(sender.send(i));
    }
    { const ChannelSender<int> closing = std::move(sender); }
    // join returns only after the consumer has seen the close, so a lost wakeup for the last
    // message or for the close would hang here.
    consumer.join();
    std::vector<int> expected(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        expected[static_cast<std::size_t>(i)] = i;
    }
    EXPECT_EQ(got, expected);
}

} // namespace
} // namespace kestrin
