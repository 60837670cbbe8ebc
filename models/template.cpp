#include "models/template.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/error.hpp"
#include "models/project_edit.hpp"
#include "models/project_file.hpp"

namespace morvane::models {
namespace {

ModelError invalid_file(std::string text) { return ModelError::InvalidProjectFile{std::move(text)}; }

json::Result<std::uint64_t> read_template_id(const json::Value& node) {
  const std::uint64_t id = MORVANE_TRY(json::read_u64(node));
  template_id_counter.observe(id);
  return id;
}

json::Result<std::vector<std::string>> read_tags(const json::Value& node) { return json::read_string_list(node); }

bool slot_takes(SlotMedia accepts, MediaKind kind) {
  switch (accepts) {
    case SlotMedia::Any: return kind != MediaKind::Audio;
    case SlotMedia::VideoOnly: return kind == MediaKind::Video;
    case SlotMedia::ImageOnly: return kind == MediaKind::Image;
    case SlotMedia::AudioOnly: return kind == MediaKind::Audio;
  }
  return false;
}

bool is_retimed(const Clip& slot) {
  if (slot.reversed) return true;
  const float* curve = slot.speed_curve.constant_value();
  return curve == nullptr || !(*curve == 1.0f);
}

// Media ticks a slot of `duration` timeline ticks consumes: the ceiling of
// d*Td*Sn*Mn / (Tn*Sd*Md), at least 1. Nothing when a rate or the speed has
// a zero or negative part, or the result leaves the tick range.
std::optional<std::int64_t> needed_media_ticks(std::int64_t duration, Rational timeline_rate, Rational speed,
                                               Rational media_rate) {
  if (!timeline_rate.is_positive() || !media_rate.is_positive() || speed.num <= 0 || speed.den <= 0)
    return std::nullopt;
  __int128 numerator = duration;
  __int128 denominator = timeline_rate.num;
  for (std::int32_t factor : {timeline_rate.den, speed.num, media_rate.num})
    if (__builtin_mul_overflow(numerator, static_cast<__int128>(factor), &numerator)) return std::nullopt;
  for (std::int32_t factor : {speed.den, media_rate.den})
    if (__builtin_mul_overflow(denominator, static_cast<__int128>(factor), &denominator)) return std::nullopt;
  __int128 quotient = numerator / denominator;
  if (numerator % denominator != 0 && numerator > 0) ++quotient;
  if (quotient < 1) quotient = 1;
  if (quotient > std::numeric_limits<std::int64_t>::max()) return std::nullopt;
  return static_cast<std::int64_t>(quotient);
}

ModelResult<Template> decode_template(json::Value tree) {
  const ProjectSchema header = MORVANE_TRY(read_schema_header(tree));
  if (header.kind != Template::kind || (header.version != 1 && header.version != 2))
    return std::unexpected(ModelError::UnsupportedSchema{header, Template::current_schema()});
  auto read = Template::from_json(tree);
  if (!read) return std::unexpected(invalid_file(read.error().text));
  read->schema = header;
  MORVANE_TRY_VOID(check_project_structure(read->project));
  read->project.timeline.normalize_main_track();
  read->project.timeline.sort_order();
  return std::move(*read);
}

}  // namespace

void write_json(json::Writer& w, TemplateCategory category) {
  w.string(template_category_names[static_cast<std::size_t>(category)]);
}

json::Result<TemplateCategory> template_category_from_json(const json::Value& node) {
  const auto index = MORVANE_TRY(json::read_unit_variant(node, "TemplateCategory", template_category_names));
  return static_cast<TemplateCategory>(index);
}

void TemplateMeta::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("name");
  w.string(name);
  if (author) {
    w.key("author");
    w.string(*author);
  }
  w.key("category");
  models::write_json(w, category);
  if (!tags.empty()) {
    w.key("tags");
    w.string_list(tags);
  }
  if (cover) {
    w.key("cover");
    cover->write_json(w);
  }
  if (description) {
    w.key("description");
    w.string(*description);
  }
  w.end_object();
}

json::Result<TemplateMeta> TemplateMeta::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "TemplateMeta", 6));
  TemplateMeta out;
  out.name = MORVANE_TRY(r.required("name", json::read_string));
  out.author = MORVANE_TRY(r.optional_or_absent("author", json::read_string));
  out.category = MORVANE_TRY(r.with_default("category", template_category_from_json, TemplateCategory::Trending));
  out.tags = MORVANE_TRY(r.with_default("tags", read_tags, std::vector<std::string>{}));
  out.cover = MORVANE_TRY(r.optional_or_absent("cover", RationalTime::from_json));
  out.description = MORVANE_TRY(r.optional_or_absent("description", json::read_string));
  return out;
}

MediaKind media_kind_of(const MediaSource& media) noexcept {
  if (media.is_image) return MediaKind::Image;
  if (media.width == 0 && media.has_audio) return MediaKind::Audio;
  return MediaKind::Video;
}

Template Template::from_project(Project project, TemplateMeta meta) {
  Template out;
  out.id = template_id_counter.next().value_or(std::numeric_limits<std::uint64_t>::max());
  out.meta = std::move(meta);
  out.project = std::move(project);
  return out;
}

void Template::write_json(json::Writer& w) const {
  w.begin_object();
  w.key("schema");
  schema.write_json(w);
  w.key("id");
  w.u64(id);
  w.key("meta");
  meta.write_json(w);
  w.key("project");
  project.write_json(w);
  w.end_object();
}

json::Result<Template> Template::from_json(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "Template", 4));
  Template out;
  out.schema = MORVANE_TRY(r.required("schema", ProjectSchema::record_from_json));
  out.id = MORVANE_TRY(r.required("id", read_template_id));
  out.meta = MORVANE_TRY(r.required("meta", TemplateMeta::from_json));
  auto project = r.required("project", Project::from_json);
  if (!project) return std::unexpected(std::move(project).error());
  out.project = std::move(*project);
  return out;
}

std::expected<std::string, json::WriteError> Template::to_text() const {
  Template copy = *this;
  copy.schema = current_schema();
  json::Writer w(4096);
  copy.write_json(w);
  auto text = std::move(w).finish();
  if (!text) return text;
  text->push_back('\n');
  return text;
}

IoResult<void> Template::to_json(const std::filesystem::path& path, FileOps& ops) const {
  auto text = to_text();
  if (!text) return std::unexpected(IoError::other(text.error().text));
  return write_project_atomically(path, *text, ops);
}

std::vector<std::reference_wrapper<const Clip>> Template::replaceable_slots() const {
  std::vector<std::reference_wrapper<const Clip>> slots;
  for (TrackId id : project.timeline.order) {
    const Track* lane = project.timeline.track(id);
    if (lane == nullptr) continue;
    for (const auto& [clip_id, clip] : lane->clips) {
      if (clip.replaceable && clip.replaceable->accepts != SlotMedia::AudioOnly) slots.emplace_back(clip);
    }
  }
  std::sort(slots.begin(), slots.end(), [](const Clip& a, const Clip& b) {
    if (a.replaceable->order != b.replaceable->order) return a.replaceable->order < b.replaceable->order;
    return a.id < b.id;
  });
  return slots;
}

ModelResult<Project> Template::fill_slots(const std::vector<SlotPick>& picks) const {
  const auto slots = replaceable_slots();
  if (picks.size() > slots.size()) return std::unexpected(ModelError::PickCountMismatch{picks.size(), slots.size()});

  Project filled = project.clone();
  const auto fresh_id = project_id_counter.next();
  if (!fresh_id) return std::unexpected(ModelError::ids_exhausted("project"));
  filled.id = *fresh_id;

  for (std::size_t i = 0; i < picks.size(); ++i) {
    const Clip& slot = slots[i];
    const SlotPick& pick = picks[i];
    const MediaSource& media = pick.media;

    const MediaKind kind = media_kind_of(media);
    if (!slot_takes(slot.replaceable->accepts, kind))
      return std::unexpected(ModelError::SlotMediaMismatch{slot.id, slot.replaceable->accepts, kind});
    if (is_retimed(slot)) return std::unexpected(ModelError::SlotRetimed{slot.id});

    const auto needed =
        needed_media_ticks(slot.timeline.duration.value, project.timeline.frame_rate, slot.speed, media.frame_rate);
    if (!needed)
      return std::unexpected(ModelError::invalid_parameter(
          fmt::format("template slot {} cannot be filled: its length at this speed and rate is out of range",
                      slot.id)));
    std::int64_t start = 0;
    if (pick.start) {
      const auto rescaled = rescale_time(*pick.start, media.frame_rate.num, media.frame_rate.den);
      if (!rescaled) return std::unexpected(ModelError::SlotTooShort{slot.id});
      start = rescaled->value;
    }
    if (start < 0) return std::unexpected(ModelError::SlotTooShort{slot.id});
    if (kind != MediaKind::Image) {
      const auto end = checked_add(start, *needed);
      if (!end || *end > media.duration.value) return std::unexpected(ModelError::SlotTooShort{slot.id});
    }

    filled.media_pool.insert_or_assign(media.id, media);
    const TimeRange source{RationalTime{start, media.frame_rate}, RationalTime{*needed, media.frame_rate}};
    MORVANE_TRY_VOID(filled.replace_clip_media(slot.id, media.id, source));
  }
  return filled;
}

ModelResult<Template> template_from_text(std::string_view text) {
  return decode_template(MORVANE_TRY(parse_json_text(text)));
}

ModelResult<Template> load_template(const std::filesystem::path& path) {
  const std::string text = MORVANE_TRY(read_project_text(path));
  return template_from_text(text);
}

}  // namespace morvane::models
