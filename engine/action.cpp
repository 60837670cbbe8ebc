#include "engine/action.hpp"

namespace morvane::engine {

std::string_view Action::name() const noexcept {
  return std::visit([](const auto& a) { return std::decay_t<decltype(a)>::variant_name; }, value);
}

}  // namespace morvane::engine
