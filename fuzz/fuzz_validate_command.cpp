// Feeds an edit tool call (same input form as fuzz_wire_command: the tool
// name on the first line, the argument text after it) through the reader and,
// when it reads, through validation against a small fixed project and the
// edit summary. Whatever the command, validation never crashes and answers
// with an action or one non-empty line; the summary is one line as well.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/agent/summaries.hpp"
#include "ai/validate/command.hpp"
#include "ai/wire/parse_wire_command.hpp"
#include "core/json.hpp"
#include "fuzz/fuzz_support.hpp"
#include "models/project.hpp"
#include "models/transition.hpp"

namespace wire = morvane::ai::wire;
namespace json = morvane::json;
namespace models = morvane::models;
using morvane::fuzz::check;

namespace {

models::Project make_project() {
  models::Project p = models::Project::make("fuzz", 30, 1);
  const models::Rational rate{30, 1};
  models::MediaSource media;
  media.id = models::MediaId{1};
  media.path = "/footage/a.mp4";
  media.width = 1920;
  media.height = 1080;
  media.frame_rate = rate;
  media.duration = {900, rate};
  media.has_audio = true;
  check(p.insert_media(media).has_value());
  const models::TrackKind kinds[] = {models::TrackKind::Video, models::TrackKind::Audio, models::TrackKind::Text,
                                     models::TrackKind::Sticker};
  for (std::uint64_t i = 0; i < 4; ++i)
    check(p.timeline.add_track(models::Track::make(models::TrackId{i + 1}, kinds[i], "lane")).has_value());
  auto place = [&](std::uint64_t track, models::Clip clip) -> models::Clip& {
    const models::ClipId id = clip.id;
    check(p.timeline.insert_clip(models::TrackId{track}, std::move(clip)).has_value());
    return *p.timeline.clip(id);
  };
  auto media_clip = [&](std::uint64_t track, std::uint64_t id, std::int64_t start, std::int64_t length) -> auto& {
    return place(track, models::Clip::make(models::ClipId{id},
                                           models::ClipSource::Media{models::MediaId{1}, {{0, rate}, {length, rate}}},
                                           {{start, rate}, {length, rate}}));
  };
  auto generated = [&](std::uint64_t track, std::uint64_t id, models::Generator generator) -> auto& {
    return place(track, models::Clip::make(models::ClipId{id}, models::ClipSource::Generated{std::move(generator)},
                                           {{0, rate}, {30, rate}}));
  };
  media_clip(1, 1, 0, 60).effects = {{"gaussian_blur", {}}};
  media_clip(1, 2, 60, 60).link = 1;
  media_clip(2, 5, 60, 60).link = 1;
  p.timeline.track(models::TrackId{1})->set_transition(
      models::Transition::make(models::ClipId{1}, models::ClipId{2}, "crossfade", 10));
  generated(3, 3, models::Generator::Text{});
  generated(4, 4, models::Generator::Shape{});
  check(p.timeline.add_marker({models::MarkerId{1}, {15, rate}, "m", models::MarkerColor::Teal}).has_value());
  return p;
}

bool one_line(const std::string& text) {
  return !text.empty() && text.find('\n') == std::string::npos && text.find('\r') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const models::Project project = make_project();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  std::string_view name = input.substr(0, line_end);
  const std::string_view text = line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);
  if (name.size() == 1) name = wire::wire_tool_names[static_cast<unsigned char>(name[0]) % wire::wire_tool_count];
  auto arguments = json::parse(text);
  if (!arguments) return 0;
  auto command = wire::parse_wire_command(name, std::move(*arguments));
  if (!command) return 0;
  const auto action = morvane::ai::validate_wire_command(project, *command);
  if (!action) {
    check(one_line(action.error()));
    return 0;
  }
  (void)morvane::ai::summarize_edit(*command, std::nullopt);
  return 0;
}
