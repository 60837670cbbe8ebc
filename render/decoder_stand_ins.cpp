#include "render/decoder_stand_ins.hpp"

#include <fmt/format.h>

namespace morvane::render {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string DecodeError::message() const {
  return std::visit(Overloaded{
                        [](const Open& e) { return fmt::format("failed to open source: {}", e.message); },
                        [](const Io& e) { return fmt::format("source i/o error: {}", e.message); },
                        [](const Decode& e) { return fmt::format("decode failed: {}", e.message); },
                        [](const Seek& e) { return fmt::format("seek failed: {}", e.message); },
                        [](const Unsupported& e) { return fmt::format("unsupported: {}", e.message); },
                    },
                    value_);
}

std::string EncodeError::message() const {
  return std::visit(Overloaded{
                        [](const Start& e) { return fmt::format("failed to start encoder: {}", e.message); },
                        [](const Encode& e) { return fmt::format("encode failed: {}", e.message); },
                        [](const Unsupported& e) { return fmt::format("unsupported: {}", e.message); },
                    },
                    value_);
}

}  // namespace morvane::render
