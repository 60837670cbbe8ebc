#pragma once
// Declaration helpers for the UI globals: a property is a typed value with a
// getter, a setter that notifies only when the value changes and a change
// signal; a callback is an invokable method with one replaceable handler that
// returns the result type's default while no handler is installed.

#include <functional>
#include <utility>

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

// MV_CALLBACK(Ret, name, (Type a0, Type a1), (a0, a1))
#define MV_CALLBACK(Ret, name, Params, Args)                                \
 public:                                                                    \
  Q_INVOKABLE Ret name Params {                                             \
    if (name##_handler_) return name##_handler_ Args;                       \
    return Ret();                                                           \
  }                                                                         \
  void on_##name(std::function<Ret Params> handler) { name##_handler_ = std::move(handler); } \
  bool has_##name##_handler() const { return static_cast<bool>(name##_handler_); } \
                                                                            \
 private:                                                                   \
  std::function<Ret Params> name##_handler_;
