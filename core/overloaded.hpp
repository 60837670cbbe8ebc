#pragma once
// One visitor out of several lambdas, for std::visit:
//
//   std::visit(Overloaded{[](const A& a) { ... }, [](const B& b) { ... }}, value);

namespace morvane {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace morvane
