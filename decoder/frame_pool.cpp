#include "decoder/frame_pool.hpp"

#include <cstring>
#include <mutex>

#include "core/log.hpp"

namespace morvane::decoder {

namespace {

constexpr std::string_view kLogTarget = "morvane_decoder::frame_pool";

std::atomic<std::uint64_t> g_next_key{1};

struct CpuTexture {
  std::vector<std::uint8_t> bytes;
};

struct CpuFence {
  std::atomic<std::uint64_t> completed{0};
};

std::uint64_t nv12_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width, h = height;
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

}  // namespace

const SharedDecodeDevice* shared_decode_device() {
  static std::once_flag once;
  std::call_once(once, [] {
    log::warn(kLogTarget, "no hardware decode device; decoding in software",
              log::kv("error", std::string("hardware video decoding is not available in this build")));
  });
  return nullptr;
}

std::uint64_t next_shared_key() { return g_next_key.fetch_add(1); }

PoolLease::PoolLease(std::shared_ptr<SharedFramePool> pool, D3d11SurfacePayload payload, std::size_t slot)
    : pool_(std::move(pool)), payload_(payload), slot_(slot) {}

PoolLease::PoolLease(PoolLease&& other) noexcept
    : pool_(std::move(other.pool_)), payload_(other.payload_), slot_(other.slot_) {}

PoolLease& PoolLease::operator=(PoolLease&& other) noexcept {
  if (this != &other) {
    release();
    pool_ = std::move(other.pool_);
    payload_ = other.payload_;
    slot_ = other.slot_;
  }
  return *this;
}

PoolLease::~PoolLease() { release(); }

void PoolLease::release() {
  if (!pool_) return;
  pool_->release(slot_);
  pool_.reset();
}

SharedFramePool::SharedFramePool(std::shared_ptr<FramePoolDevice> device, FramePoolDevice::SharedObject fence,
                                 std::uint32_t width, std::uint32_t height)
    : device_(std::move(device)), fence_(std::move(fence)), fence_key_(next_shared_key()), width_(width),
      height_(height) {}

std::expected<std::shared_ptr<SharedFramePool>, DecodeError> SharedFramePool::create(
    std::shared_ptr<FramePoolDevice> device, std::uint32_t width, std::uint32_t height) {
  auto fence = MORVANE_TRY(device->create_shared_fence());
  return std::shared_ptr<SharedFramePool>(new SharedFramePool(std::move(device), std::move(fence), width, height));
}

std::expected<PoolLease, DecodeError> SharedFramePool::acquire(const std::shared_ptr<SharedFramePool>& pool,
                                                               const DecodedSurface& source) {
  std::size_t index = 0;
  FramePoolDevice::SharedObject texture;
  std::uint64_t key = 0;
  {
    std::lock_guard lock(pool->mutex_);
    while (index < pool->slots_.size() && pool->slots_[index].in_use) ++index;
    if (index == pool->slots_.size()) {
      if (pool->slots_.size() >= kMaxSlots) {
        return std::unexpected(DecodeError::decode("GPU frame pool exhausted (frames not being released?)"));
      }
      auto created = MORVANE_TRY(pool->device_->create_shared_texture(pool->width_, pool->height_));
      pool->slots_.push_back(PoolSlot{std::move(created), next_shared_key(), false});
    }
    PoolSlot& slot = pool->slots_[index];
    slot.in_use = true;
    texture = slot.texture;
    key = slot.key;
  }
  const std::uint64_t value = pool->fence_value_.fetch_add(1) + 1;
  // The slot is held from here on; a failed copy gives it back.
  PoolLease lease(pool, D3d11SurfacePayload{texture.handle, key, pool->fence_.handle, pool->fence_key_, value}, index);
  MORVANE_TRY_VOID(pool->device_->copy_and_signal(texture, source, pool->fence_, value));
  return lease;
}

std::size_t SharedFramePool::slot_count() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

std::size_t SharedFramePool::slots_in_use() const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& slot : slots_) n += slot.in_use ? 1 : 0;
  return n;
}

void SharedFramePool::release(std::size_t slot) {
  std::lock_guard lock(mutex_);
  if (slot < slots_.size()) slots_[slot].in_use = false;
}

std::expected<FramePoolDevice::SharedObject, DecodeError> CpuSurfaceDevice::create_shared_fence() {
  auto fence = std::make_shared<CpuFence>();
  const auto handle = reinterpret_cast<std::uintptr_t>(fence.get());
  return SharedObject{std::move(fence), handle};
}

std::expected<FramePoolDevice::SharedObject, DecodeError> CpuSurfaceDevice::create_shared_texture(
    std::uint32_t width, std::uint32_t height) {
  if (texture_budget_ == 0) {
    return std::unexpected(DecodeError::decode("shared NV12 texture creation failed: out of surface memory"));
  }
  --texture_budget_;
  auto texture = std::make_shared<CpuTexture>();
  texture->bytes.assign(nv12_size(width, height), 0);
  const auto handle = reinterpret_cast<std::uintptr_t>(texture.get());
  return SharedObject{std::move(texture), handle};
}

Status<DecodeError> CpuSurfaceDevice::copy_and_signal(const SharedObject& texture, const DecodedSurface& source,
                                                      const SharedObject& fence, std::uint64_t value) {
  auto* target = static_cast<CpuTexture*>(texture.object.get());
  const auto* picture = static_cast<const CpuSurfacePicture*>(source.texture);
  if (picture == nullptr || picture->nv12.size() != target->bytes.size()) {
    return std::unexpected(DecodeError::decode("source picture does not match the pool surface size"));
  }
  std::memcpy(target->bytes.data(), picture->nv12.data(), target->bytes.size());
  static_cast<CpuFence*>(fence.object.get())->completed.store(value);
  return {};
}

std::span<const std::uint8_t> CpuSurfaceDevice::texture_bytes(std::uintptr_t handle) {
  return reinterpret_cast<const CpuTexture*>(handle)->bytes;
}

std::uint64_t CpuSurfaceDevice::fence_completed(std::uintptr_t handle) {
  return reinterpret_cast<const CpuFence*>(handle)->completed.load();
}

}  // namespace morvane::decoder
