#include "decoder/frame_pool.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/log_capture.hpp"

namespace morvane::decoder {
namespace {

class FramePoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = SharedFramePool::create(device_, 4, 2);
    ASSERT_TRUE(created.has_value());
    pool_ = *created;
  }

  // A 4×2 NV12 picture: 8 luma and 4 chroma bytes, all `value`.
  std::expected<PoolLease, DecodeError> acquire(std::uint8_t value) {
    pictures_.push_back(std::vector<std::uint8_t>(12, value));
    holders_.push_back(CpuSurfacePicture{pictures_.back()});
    return SharedFramePool::acquire(pool_, DecodedSurface{&holders_.back(), 0});
  }

  std::shared_ptr<CpuSurfaceDevice> device_ = std::make_shared<CpuSurfaceDevice>();
  std::shared_ptr<SharedFramePool> pool_;
  std::deque<std::vector<std::uint8_t>> pictures_;
  std::deque<CpuSurfacePicture> holders_;
};

TEST_F(FramePoolTest, SixteenFramesMayBeHeldAtOnce) {
  std::vector<std::optional<PoolLease>> held;
  for (int i = 0; i < 16; ++i) {
    auto lease = acquire(static_cast<std::uint8_t>(i));
    ASSERT_TRUE(lease.has_value()) << i << ": " << lease.error().message();
    EXPECT_EQ(lease->slot(), static_cast<std::size_t>(i));
    EXPECT_EQ(lease->payload().fence_value, static_cast<std::uint64_t>(i + 1));
    held.emplace_back(std::move(*lease));
  }
  auto seventeenth = acquire(99);
  ASSERT_FALSE(seventeenth.has_value());
  EXPECT_EQ(seventeenth.error().message(), "decode failed: GPU frame pool exhausted (frames not being released?)");

  const std::uint64_t key_of_five = held[5]->payload().texture_key;
  held[9].reset();
  held[5].reset();
  auto reused = acquire(42);
  ASSERT_TRUE(reused.has_value());
  EXPECT_EQ(reused->slot(), 5u) << "the lowest free slot";
  EXPECT_EQ(reused->payload().texture_key, key_of_five) << "the same surface, so the same key";
  EXPECT_EQ(pool_->slot_count(), 16u);
  EXPECT_EQ(reused->payload().fence_value, 17u);
  EXPECT_EQ(CpuSurfaceDevice::fence_completed(reused->payload().fence_handle), 17u);
  const auto bytes = CpuSurfaceDevice::texture_bytes(reused->payload().texture_handle);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), std::vector<std::uint8_t>(12, 42));
}

TEST_F(FramePoolTest, KeysAreNeverReused) {
  auto a = acquire(1);
  auto b = acquire(2);
  ASSERT_TRUE(a.has_value() && b.has_value());
  auto other = SharedFramePool::create(device_, 4, 2);
  ASSERT_TRUE(other.has_value());
  const std::uint64_t keys[] = {pool_->fence_key(), a->payload().texture_key, b->payload().texture_key,
                                (*other)->fence_key()};
  for (std::size_t i = 1; i < std::size(keys); ++i) EXPECT_LT(keys[i - 1], keys[i]);
  EXPECT_GE(keys[0], 1u);
  EXPECT_EQ(a->payload().fence_key, pool_->fence_key());
  EXPECT_NE(a->payload().texture_handle, b->payload().texture_handle);
}

TEST_F(FramePoolTest, AFailedSurfaceLeavesTheSlotsAsTheyWere) {
  device_->limit_textures(1);
  auto first = acquire(1);
  ASSERT_TRUE(first.has_value());
  auto second = acquire(2);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "decode failed: shared NV12 texture creation failed: out of surface memory");
  EXPECT_EQ(pool_->slot_count(), 1u);
  EXPECT_EQ(pool_->slots_in_use(), 1u);

  // A failed copy happens after a slot was taken, and gives it back.
  first = std::unexpected(DecodeError::decode("released"));  // the frame is released
  std::vector<std::uint8_t> wrong(5);
  CpuSurfacePicture picture{wrong};
  auto copied = SharedFramePool::acquire(pool_, DecodedSurface{&picture, 0});
  ASSERT_FALSE(copied.has_value());
  EXPECT_EQ(pool_->slot_count(), 1u);
  EXPECT_EQ(pool_->slots_in_use(), 0u);
}

TEST_F(FramePoolTest, LeasesOutliveTheirDecoderAndReleaseOnAnyThread) {
  std::vector<PoolLease> leases;
  for (int i = 0; i < 8; ++i) leases.push_back(std::move(*acquire(static_cast<std::uint8_t>(i))));
  std::weak_ptr<SharedFramePool> watch = pool_;
  pool_.reset();  // the decoder closes; its frames are still out
  EXPECT_FALSE(watch.expired());
  std::vector<std::thread> threads;
  for (auto& lease : leases) threads.emplace_back([l = std::move(lease)]() mutable { PoolLease gone = std::move(l); });
  for (auto& t : threads) t.join();
  leases.clear();
  EXPECT_TRUE(watch.expired()) << "the pool goes with its last frame";
}

TEST(SharedDecodeDevice, AbsentInThisBuildAndSaidOnce) {
  EXPECT_EQ(shared_decode_device(), nullptr);
  EXPECT_EQ(shared_decode_device(), nullptr);
  EXPECT_EQ(morvane::testing::captured_logs("no hardware decode device; decoding in software").size(), 1u);
}

}  // namespace
}  // namespace morvane::decoder
