#pragma once
// The gate that keeps cache operations and settings writes from running at
// once. Callers only ever try it: a busy gate is a refusal, not a wait. A
// holder that leaves by an exception poisons the gate, after which every try
// is refused until the program restarts (the state it guarded is unknown).
//
// Thread-safe; owned by the cache registry and shared by reference.

#include <atomic>
#include <expected>
#include <mutex>
#include <utility>

namespace morvane::settings {

enum class GateRefusal { Busy, Poisoned };

class OperationGate {
 public:
  // Held while alive; releases on destruction and poisons the gate when it is
  // destroyed by an exception unwinding through its holder.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : gate_(std::exchange(other.gate_, nullptr)), exceptions_(other.exceptions_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      if (gate_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_) gate_->poison();
      gate_->mutex_.unlock();
    }

   private:
    friend class OperationGate;
    explicit Guard(OperationGate& gate) : gate_(&gate), exceptions_(std::uncaught_exceptions()) {}
    OperationGate* gate_;
    int exceptions_;
  };

  std::expected<Guard, GateRefusal> try_enter() {
    if (poisoned()) return std::unexpected(GateRefusal::Poisoned);
    if (!mutex_.try_lock()) return std::unexpected(GateRefusal::Busy);
    if (poisoned()) {
      mutex_.unlock();
      return std::unexpected(GateRefusal::Poisoned);
    }
    return Guard(*this);
  }

  void poison() { poisoned_.store(true); }
  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace morvane::settings
