#pragma once
// Declaration helpers for the UI globals: a property is a typed value with a
// getter, a setter that notifies only when the value changes and a change
// signal; a callback is an invokable method with one replaceable handler.
// A callback raised while it has no handler returns the result type's
// default and logs one warning naming the global and the callback, once per
// callback for the life of the process: after start-up every callback has
// its handler, so a missing one is a wiring fault.

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane::ui {

// The callbacks of one global by name, so that code holding only the global
// (a start-up check walking every global) can ask which callbacks it has and
// whether each has its handler. A child of its global, filled by the
// global's MV_CALLBACK members as they are built. UI thread.
class CallbackHandlers : public QObject {
  Q_OBJECT

 public:
  explicit CallbackHandlers(QObject* global) : QObject(global) {}

  // The table of `global`; nullptr for a global that declares none (one
  // without callbacks).
  static const CallbackHandlers* of(const QObject& global);

  // The callbacks in declaration order.
  QStringList names() const;
  // Whether the callback has a handler; nothing for a name that is no
  // callback of the global.
  std::optional<bool> has_handler(std::string_view callback) const;

  // One callback's entry: made by MV_CALLBACK beside the handler it checks.
  class Entry {
   public:
    template <class Signature>
    Entry(CallbackHandlers& table, const char* name, const std::function<Signature>& handler) {
      table.entries_.push_back({name, &handler, [](const void* h) {
                                  return static_cast<bool>(*static_cast<const std::function<Signature>*>(h));
                                }});
    }
  };

 private:
  struct Row {
    const char* name;
    const void* handler;
    bool (*installed)(const void* handler);
  };
  std::vector<Row> entries_;
};

// Logs that `callback` of `global` was raised without a handler.
void warn_missing_handler(const QObject& global, const char* callback);

}  // namespace morvane::ui

#define MV_PROPERTY(Type, name, ...) MV_PROPERTY_SETTER(Type, name, set_##name, __VA_ARGS__)

// For a property whose plain setter name is taken by a callback.
#define MV_PROPERTY_SETTER(Type, name, setter, ...)                                        \
 private:                                                                   \
  Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)    \
                                                                            \
 public:                                                                    \
  const Type& name() const { return name##_; }                              \
  void setter(const Type& value) {                                      \
    if (name##_ == value) return;                                           \
    name##_ = value;                                                        \
    Q_EMIT name##Changed();                                                \
  }                                                                         \
  Q_SIGNAL void name##Changed();                                           \
                                                                            \
 private:                                                                   \
  Type name##_{__VA_ARGS__};

// The table a global's callbacks enter; declared before the first
// MV_CALLBACK of the class.
#define MV_CALLBACK_TABLE \
 private:                 \
  ::morvane::ui::CallbackHandlers callbacks_{this};

// MV_CALLBACK(Ret, name, (Type a0, Type a1), (a0, a1))
// The warning flag is the invokable's own static: one per callback of a
// class, shared by every instance of it.
#define MV_CALLBACK(Ret, name, Params, Args)                                \
 public:                                                                    \
  Q_INVOKABLE Ret name Params {                                             \
    if (name##_handler_) return name##_handler_ Args;                       \
    static std::atomic_flag warned;                                         \
    if (!warned.test_and_set(std::memory_order_relaxed)) ::morvane::ui::warn_missing_handler(*this, #name); \
    return Ret();                                                           \
  }                                                                         \
  void on_##name(std::function<Ret Params> handler) { name##_handler_ = std::move(handler); } \
  bool has_##name##_handler() const { return static_cast<bool>(name##_handler_); } \
                                                                            \
 private:                                                                   \
  std::function<Ret Params> name##_handler_;                                \
  ::morvane::ui::CallbackHandlers::Entry name##_entry_{callbacks_, #name, name##_handler_};
