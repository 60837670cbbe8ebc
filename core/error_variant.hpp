#pragma once
// ErrorVariant: the shape of every error type of ours that is one of several
// cases. A `Cases` struct declares one plain struct per case and `Variant`,
// the std::variant of them; the error type derives from
// ErrorVariant<itself, Cases>, takes its constructors and writes `message()`:
//
//   struct LutErrorCases {
//     struct MissingSize {};
//     struct InvalidSize { std::uint32_t size = 0; };
//     using Variant = std::variant<MissingSize, InvalidSize>;
//   };
//   class LutError : public ErrorVariant<LutError, LutErrorCases> {
//    public:
//     using ErrorVariant::ErrorVariant;
//     std::string message() const;
//   };
//
//   return std::unexpected(LutError::InvalidSize{size});  // a case converts implicitly
//
// Where `Cases` also names its cases by an enum `Kind`, in the same order,
// `kind()` gives the case held as that enum; where every case carries one
// `std::string text`, `text()` gives the text of the case held.
//
// Two errors are equal when they hold the same case and show the same
// message: the message is the one form in which an error is shown.

#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvane {

namespace detail {

template <class C>
concept TextCase = requires(const C& c) {
  { c.text } -> std::same_as<const std::string&>;
};

template <class Variant>
inline constexpr bool every_case_is_a_text = false;
template <class... C>
inline constexpr bool every_case_is_a_text<std::variant<C...>> = (TextCase<C> && ...);

}  // namespace detail

template <class Error, class Cases>
class ErrorVariant : public Cases {
 public:
  using Variant = typename Cases::Variant;

  template <class T>
    requires std::is_constructible_v<Variant, T&&>
  ErrorVariant(T&& payload) : value_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  const Variant& variant() const noexcept { return value_; }
  std::size_t index() const noexcept { return value_.index(); }
  auto kind() const noexcept
    requires requires { typename Cases::Kind; }
  {
    return static_cast<typename Cases::Kind>(value_.index());
  }
  const std::string& text() const noexcept
    requires detail::every_case_is_a_text<Variant>
  {
    return std::visit([](const auto& c) -> const std::string& { return c.text; }, value_);
  }
  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get_if() const noexcept {
    return std::get_if<T>(&value_);
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.index() == b.index() && a.message() == b.message();
  }

 private:
  Variant value_;
};

}  // namespace morvane
