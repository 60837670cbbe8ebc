#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/channel.hpp"

namespace morvane {
namespace {

using namespace std::chrono_literals;

TEST(Channel, ReceiveTellsValueEmptyAndDisconnectedApart) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv().error(), RecvError::Empty);
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now()).error(), RecvError::Empty) << "a passed deadline";

  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(tx.send(2));
  {
    Sender<int> copy = tx;  // copies are independent senders
    ASSERT_TRUE(copy.send(3));
  }
  EXPECT_EQ(rx.try_recv().value(), 1);

  { auto gone = std::move(tx); }
  // Every sender is gone, yet the queued values still come out first, in order.
  EXPECT_EQ(rx.recv().value(), 2);
  EXPECT_EQ(rx.recv_for(1h).value(), 3);
  EXPECT_EQ(rx.try_recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv().error(), RecvError::Disconnected);
  EXPECT_EQ(rx.recv_for(1h).error(), RecvError::Disconnected) << "does not wait for the deadline";
}

TEST(Channel, SendToAGoneReceiverHandsTheValueBack) {
  auto [tx, rx] = channel<std::unique_ptr<std::string>>();
  ASSERT_TRUE(tx.send(std::make_unique<std::string>("queued")));
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  auto back = tx.send(std::make_unique<std::string>("late"));
  ASSERT_FALSE(back);
  ASSERT_TRUE(back.error());
  EXPECT_EQ(*back.error(), "late");
}

TEST(Channel, QueuedValuesDieWithTheReceiverSoNestedRepliesClose) {
  auto [reply_tx, reply_rx] = bounded_channel<int>(1);
  {
    auto [tx, rx] = channel<Sender<int>>();
    ASSERT_TRUE(tx.send(std::move(reply_tx)));
  }
  EXPECT_EQ(reply_rx.try_recv().error(), RecvError::Disconnected);
}

TEST(Channel, BoundedSendWaitsForRoomAndTrySendRefusesWhenFull) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.try_send(1));
  EXPECT_EQ(tx.try_send(2).error(), 2) << "full";

  std::atomic<bool> sent{false};
  std::thread producer([&, tx = tx]() mutable {
    ASSERT_TRUE(tx.send(2));
    sent = true;
  });
  EXPECT_EQ(rx.recv().value(), 1);
  EXPECT_EQ(rx.recv().value(), 2);
  producer.join();
  EXPECT_TRUE(sent);
}

TEST(Channel, AConstSenderSendsAndStaysASender) {
  static_assert(requires(const Sender<int>& tx) {
    tx.send(1);
    tx.try_send(1);
  });
  auto [tx, rx] = bounded_channel<int>(1);
  const Sender<int>& shared = tx;
  ASSERT_TRUE(shared.send(1));
  EXPECT_EQ(shared.try_send(2).error(), 2) << "full: the value comes back";
  EXPECT_EQ(rx.try_recv().value(), 1);
  ASSERT_TRUE(shared.try_send(3));
  EXPECT_EQ(rx.try_recv().value(), 3);
  EXPECT_FALSE(shared.is_closed());
}

TEST(Channel, BlockedSenderIsReleasedWhenTheReceiverGoes) {
  auto [tx, rx] = bounded_channel<int>(1);
  ASSERT_TRUE(tx.send(1));
  std::thread producer([tx = tx]() mutable { EXPECT_EQ(tx.send(2).error(), 2); });
  { auto gone = std::move(rx); }
  producer.join();
}

TEST(Channel, ManyProducersKeepEachOnesOrderAndLoseNothing) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  auto [tx, rx] = channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx = tx]() mutable {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  { auto last = std::move(tx); }
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (auto item = rx.recv()) {
    EXPECT_EQ(item->second, next[item->first]++);
    ++total;
  }
  EXPECT_EQ(total, kProducers * kEach);
  for (auto& t : producers) t.join();
}

TEST(Channel, RecvWakesForALateValueAndForTheLastSenderLeaving) {
  auto [tx, rx] = channel<int>();
  std::thread late([tx = std::move(tx)]() mutable {
    ASSERT_TRUE(tx.send(7));
    // dropping the only sender closes the channel
  });
  EXPECT_EQ(rx.recv_for(1h).value(), 7);
  EXPECT_EQ(rx.recv_for(1h).error(), RecvError::Disconnected);
  late.join();
}

TEST(Channel, AStopEndsAWaitThatSendersKeepOpenButQueuedValuesComeFirst) {
  auto [tx, rx] = channel<int>();
  std::stop_source stop;
  ASSERT_TRUE(tx.send(1));
  stop.request_stop();
  EXPECT_EQ(rx.recv(stop.get_token()).value(), 1) << "a value sent before the stop is still handed out";
  EXPECT_EQ(rx.recv(stop.get_token()).error(), RecvError::Stopped) << "a stop already requested ends at once";
  EXPECT_EQ(rx.recv_for(1h, stop.get_token()).error(), RecvError::Stopped);

  // A stop requested while the receiver waits wakes it, with a sender alive.
  std::stop_source later;
  std::thread stopper([&later] {
    std::this_thread::sleep_for(20ms);
    later.request_stop();
  });
  EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + 1h, later.get_token()).error(), RecvError::Stopped);
  stopper.join();

  // Without a stop the same calls tell Empty and Disconnected apart as before.
  std::stop_source idle;
  EXPECT_EQ(rx.recv_for(1ms, idle.get_token()).error(), RecvError::Empty);
  ASSERT_TRUE(tx.send(2));
  EXPECT_EQ(rx.recv(idle.get_token()).value(), 2);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv(idle.get_token()).error(), RecvError::Disconnected);
}

}  // namespace
}  // namespace morvane
