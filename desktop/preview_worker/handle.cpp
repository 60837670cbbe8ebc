#include "desktop/preview_worker/handle.hpp"

#include <cstdint>

#include "core/log.hpp"

namespace morvane::desktop::preview_worker {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::preview_worker::handle";

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point starting at `at` and its length; length 0 for a malformed sequence.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

}  // namespace

std::string_view trim_unicode_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, length] = decode_at(text, begin);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    auto [c, length] = decode_at(text, start);
    if (length == 0 || start + length != end || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

bool PreviewWorkerHandle::send(PreviewCommand command) { return sender_.send(std::move(command)).has_value(); }

void PreviewWorkerHandle::set_speed_curve(std::string clip, std::string_view preset) {
  const std::string_view name = trim_unicode_space(preset);
  if (name == "normal" || name == "none") {
    send(PreviewCommand::SetSpeedCurve{std::move(clip), std::nullopt});
    return;
  }
  auto curve = models::speed_curve_preset(name);
  if (!curve) {
    log::warn(kLogTarget, "set-speed-curve ignored: unknown preset", log::kv("preset", name));
    return;
  }
  send(PreviewCommand::SetSpeedCurve{std::move(clip), std::move(curve)});
}

void PreviewWorkerHandle::set_speed_curve_point(std::string clip, std::int32_t index, float value) {
  if (index < 0) {
    log::warn(kLogTarget, "set-speed-curve-point ignored: negative index", log::kv("index", index));
    return;
  }
  send(PreviewCommand::SetSpeedCurvePoint{std::move(clip), static_cast<std::uint32_t>(index), value});
}

void PreviewWorkerHandle::import_media(std::filesystem::path path) {
  send(PreviewCommand::ImportMedia{std::move(path)});
}

std::optional<PlanReply> PreviewWorkerHandle::apply_agent_plan(StagedPlan plan, std::uint64_t source_project) {
  auto [reply, answer] = bounded_channel<PlanReply>(1);
  if (!send(PreviewCommand::ApplyAgentPlan{std::move(plan), std::move(reply), source_project})) return std::nullopt;
  auto received = answer.recv();
  if (!received) return std::nullopt;
  return std::move(*received);
}

std::optional<models::Project> PreviewWorkerHandle::snapshot_project() {
  auto [reply, answer] = bounded_channel<models::Project>(1);
  if (!send(PreviewCommand::SnapshotProject{std::move(reply)})) return std::nullopt;
  auto received = answer.recv();
  if (!received) return std::nullopt;
  return std::move(*received);
}

}  // namespace morvane::desktop::preview_worker
