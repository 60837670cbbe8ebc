#pragma once
// Channels: queues that carry values from any number of producing threads to
// the one thread that owns the receiving end.
//
//   auto [tx, rx] = channel<Command>();         // unbounded: send never blocks
//   auto [tx, rx] = bounded_channel<Reply>(1);  // send waits while the queue is full
//
// A `Sender` is copyable; every copy is an independent producer and the
// channel closes for the receiver when the last copy is gone. The `Receiver`
// is move-only. A send to a channel whose receiver is gone fails and hands
// the value back. A receive tells a value, an empty queue (or a deadline
// that passed) and a closed channel apart; the receiver sees the channel
// closed only once every queued value has been taken. A receive may also
// be handed a stop token: it then ends as soon as a stop is requested while
// nothing is queued, however many senders are left. When the receiver
// goes, values still queued are destroyed with it, so reply channels carried
// inside them close too.
//
// Thread-safe: senders on any threads, the receiver on one thread at a time.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

namespace morvane {

enum class RecvError : unsigned char {
  Empty,         // nothing queued (try_recv) or the deadline passed (recv_until)
  Disconnected,  // every sender is gone and the queue is drained
  Stopped,       // the receive's stop token was asked to stop and the queue is empty
};

template <class T>
using RecvResult = std::expected<T, RecvError>;

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;  // a value arrived or the last sender left
  std::condition_variable writable;  // room was made or the receiver left
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) {
      detach();
      state_ = other.state_;
      attach();
    }
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      detach();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { detach(); }

  // Queues the value; on a bounded channel waits while it is full. Fails,
  // handing the value back, when the receiver is gone. Sending changes the
  // channel, never the sender, so a const sender sends too.
  std::expected<void, T> send(T value) const {
    if (!state_) return handed_back(std::move(value));
    std::unique_lock lock(state_->mutex);
    state_->writable.wait(lock, [&] {
      return !state_->receiver_alive || state_->capacity == 0 || state_->queue.size() < state_->capacity;
    });
    if (!state_->receiver_alive) return handed_back(std::move(value));
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return {};
  }

  // Like `send` but never waits: a full bounded channel also hands the value back.
  std::expected<void, T> try_send(T value) const {
    if (!state_) return handed_back(std::move(value));
    std::unique_lock lock(state_->mutex);
    if (!state_->receiver_alive || (state_->capacity != 0 && state_->queue.size() >= state_->capacity))
      return handed_back(std::move(value));
    state_->queue.push_back(std::move(value));
    lock.unlock();
    state_->readable.notify_one();
    return {};
  }

  // Whether the receiver is gone (a later send would fail).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // The refused value, moved once into the result (no std::unexpected in between).
  static std::expected<void, T> handed_back(T&& value) {
    return std::expected<void, T>(std::unexpect, std::move(value));
  }

  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  RecvResult<T> try_recv() {
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  // Waits for a value; Disconnected once the queue is drained and every sender is gone.
  RecvResult<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  // Waits until `deadline` at the latest; Empty when it passed without a value.
  template <class Clock, class Duration>
  RecvResult<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    std::unique_lock lock(state_->mutex);
    state_->readable.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return take(lock);
  }

  template <class Rep, class Period>
  RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout);
  }

  // The same waits that also end, with Stopped, once `stop` is requested
  // while nothing is queued. Values sent before are still handed out first.
  RecvResult<T> recv(const std::stop_token& stop) {
    return recv_stoppable(stop, [&](auto& lock, auto ready) { state_->readable.wait(lock, ready); });
  }
  template <class Clock, class Duration>
  RecvResult<T> recv_until(std::chrono::time_point<Clock, Duration> deadline, const std::stop_token& stop) {
    return recv_stoppable(stop, [&](auto& lock, auto ready) { state_->readable.wait_until(lock, deadline, ready); });
  }
  template <class Rep, class Period>
  RecvResult<T> recv_for(std::chrono::duration<Rep, Period> timeout, const std::stop_token& stop) {
    return recv_until(std::chrono::steady_clock::now() + timeout, stop);
  }

  // Whether a value is waiting right now.
  bool has_queued() const {
    std::lock_guard lock(state_->mutex);
    return !state_->queue.empty();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded_channel(std::size_t capacity);

  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  template <class Wait>
  RecvResult<T> recv_stoppable(const std::stop_token& stop, Wait wait) {
    // Registered before the lock is taken: for a stop already requested the
    // callback runs right here, and it takes the lock itself.
    std::stop_callback wake(stop, [state = state_.get()] {
      { std::lock_guard lock(state->mutex); }
      state->readable.notify_all();
    });
    std::unique_lock lock(state_->mutex);
    wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0 || stop.stop_requested(); });
    if (state_->queue.empty() && state_->senders != 0 && stop.stop_requested())
      return std::unexpected(RecvError::Stopped);
    return take(lock);
  }

  RecvResult<T> take(std::unique_lock<std::mutex>& lock) {
    if (state_->queue.empty())
      return std::unexpected(state_->senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    const bool bounded = state_->capacity != 0;
    lock.unlock();
    if (bounded) state_->writable.notify_one();
    return value;
  }

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
    // `dropped` is destroyed here, outside the lock: its values may own
    // senders of other channels (or even of this one).
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel holding at most `capacity` queued values (0 means unbounded).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  return bounded_channel<T>(0);
}

}  // namespace morvane
