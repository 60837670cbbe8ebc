#pragma once
// Zero-copy GPU frames: the process-wide hardware decode device and the pool
// of shareable NV12 surfaces each hardware decoder hands its pictures out in.
//
// A decoded picture lives in a surface the decoder recycles on its next read,
// so it cannot be handed to the compositor. Each hardware decoder therefore
// owns a SharedFramePool of at most 16 NV12 surfaces that another device can
// open through shared handles, plus one shared fence: every GPU frame is a
// GPU-side copy of the decoder's picture into a free pool surface followed by
// a fence signal. The frame's owner (a PoolLease) returns the surface to the
// pool when the frame is released, on whatever thread that happens.
//
// The GPU work itself is behind FramePoolDevice so that a platform back end
// can provide it. This build decodes in software only: `shared_decode_device`
// answers none, and CpuSurfaceDevice stands in for a device (surfaces are
// memory buffers, the fence a counter) so that the slot, lease and key rules
// run the same everywhere.
//
// Thread-safety: the slot list is behind a lock (leases are released on any
// thread), the fence counter and the key counter are atomic.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "decoder/error.hpp"

namespace morvane::decoder {

// The record a GPU frame's `handle` points at (fields in this order).
struct D3d11SurfacePayload {
  std::uintptr_t texture_handle = 0;  // the slot surface's shared handle
  std::uint64_t texture_key = 0;
  std::uintptr_t fence_handle = 0;
  std::uint64_t fence_key = 0;
  std::uint64_t fence_value = 0;  // signalled once this picture was copied
};

// A decoder's picture as the device knows it; opaque to the pool.
struct DecodedSurface {
  const void* texture = nullptr;
  std::uint32_t subresource = 0;
};

// What a pool needs from the decode device.
class FramePoolDevice {
 public:
  // A shareable object and its shared handle; dropping `object` releases both.
  struct SharedObject {
    std::shared_ptr<void> object;
    std::uintptr_t handle = 0;
  };

  virtual ~FramePoolDevice() = default;
  virtual std::expected<SharedObject, DecodeError> create_shared_fence() = 0;
  virtual std::expected<SharedObject, DecodeError> create_shared_texture(std::uint32_t width,
                                                                         std::uint32_t height) = 0;
  // Copies the whole picture into `texture`, then signals `fence` with `value`.
  virtual Status<DecodeError> copy_and_signal(const SharedObject& texture, const DecodedSurface& source,
                                              const SharedObject& fence, std::uint64_t value) = 0;
};

// The process-wide hardware decode device.
class SharedDecodeDevice {
 public:
  virtual ~SharedDecodeDevice() = default;
  virtual std::shared_ptr<FramePoolDevice> pool_device() const = 0;
};

// Created on the first call (exactly once, also under concurrent first calls)
// and the same answer ever after. This build has no hardware decode device:
// the answer is none, and the first call logs the warning once.
const SharedDecodeDevice* shared_decode_device();

// Draws the next process-wide key (the first is 1); keys of pool surfaces and
// fences are never reused while the process runs.
std::uint64_t next_shared_key();

class SharedFramePool;

// The owner of one GPU frame: holds its pool slot until destroyed.
class PoolLease {
 public:
  PoolLease(std::shared_ptr<SharedFramePool> pool, D3d11SurfacePayload payload, std::size_t slot);
  PoolLease(PoolLease&& other) noexcept;
  PoolLease& operator=(PoolLease&& other) noexcept;
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;
  ~PoolLease();

  const D3d11SurfacePayload& payload() const { return payload_; }
  std::size_t slot() const { return slot_; }

 private:
  void release();

  std::shared_ptr<SharedFramePool> pool_;
  D3d11SurfacePayload payload_;
  std::size_t slot_ = 0;
};

class SharedFramePool {
 public:
  static constexpr std::size_t kMaxSlots = 16;

  // Creates the shared fence and draws its key; no surfaces yet.
  static std::expected<std::shared_ptr<SharedFramePool>, DecodeError> create(std::shared_ptr<FramePoolDevice> device,
                                                                              std::uint32_t width,
                                                                              std::uint32_t height);

  // Copies the picture into the lowest free slot (creating a surface while
  // fewer than 16 exist) and signals the fence with the next value.
  static std::expected<PoolLease, DecodeError> acquire(const std::shared_ptr<SharedFramePool>& pool,
                                                       const DecodedSurface& source);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::uint64_t fence_key() const { return fence_key_; }
  std::size_t slot_count() const;
  std::size_t slots_in_use() const;

 private:
  friend class PoolLease;

  struct PoolSlot {
    FramePoolDevice::SharedObject texture;
    std::uint64_t key = 0;
    bool in_use = false;
  };

  SharedFramePool(std::shared_ptr<FramePoolDevice> device, FramePoolDevice::SharedObject fence, std::uint32_t width,
                  std::uint32_t height);
  void release(std::size_t slot);

  std::shared_ptr<FramePoolDevice> device_;
  FramePoolDevice::SharedObject fence_;
  std::uint64_t fence_key_ = 0;
  std::atomic<std::uint64_t> fence_value_{0};
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  mutable std::mutex mutex_;
  std::vector<PoolSlot> slots_;
};

// The software stand-in for a decode device: NV12 surfaces in memory and a
// fence that is a counter. A DecodedSurface's `texture` points at a
// CpuSurfacePicture holding the NV12 bytes of the pool's size.
struct CpuSurfacePicture {
  std::span<const std::uint8_t> nv12;
};

class CpuSurfaceDevice final : public FramePoolDevice {
 public:
  std::expected<SharedObject, DecodeError> create_shared_fence() override;
  std::expected<SharedObject, DecodeError> create_shared_texture(std::uint32_t width, std::uint32_t height) override;
  Status<DecodeError> copy_and_signal(const SharedObject& texture, const DecodedSurface& source,
                                      const SharedObject& fence, std::uint64_t value) override;

  // After this many more surfaces, creation fails (to exercise failures).
  void limit_textures(std::size_t remaining) { texture_budget_ = remaining; }

  // The bytes of a surface this device created, from its shared handle.
  static std::span<const std::uint8_t> texture_bytes(std::uintptr_t handle);
  // The last value signalled on a fence this device created.
  static std::uint64_t fence_completed(std::uintptr_t handle);

 private:
  std::size_t texture_budget_ = SIZE_MAX;
};

}  // namespace morvane::decoder
