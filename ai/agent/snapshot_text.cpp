// The compact text of the snapshot, written member by member in the byte
// order of the keys (each writer below lists its keys in that order).

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>
#include <cmath>
#include <string_view>

#include "ai/agent/snapshot.hpp"
#include "core/utf8.hpp"

namespace morvane::ai {

namespace {

// Writes into a buffer whose room it grows itself, so that each token is one
// bounds check and one copy.
class TextWriter {
 public:
  explicit TextWriter(std::size_t expected) { buffer_.resize(expected); }

  std::string finish() && {
    buffer_.resize(length_);
    return std::move(buffer_);
  }

  void open_object() { open('{'); }
  void close_object() { close('}'); }
  void open_array() { open('['); }
  void close_array() { close(']'); }

  void key(std::string_view name) {
    char* p = room(name.size() + 4);
    if (!first_) *p++ = ',';
    first_ = false;
    *p++ = '"';
    std::memcpy(p, name.data(), name.size());
    p += name.size();
    *p++ = '"';
    *p++ = ':';
    advance(p);
    after_key_ = true;
  }

  // The shortest digits that read back, laid out as the JSON values' own
  // writer does: positional for decimal exponents -5 to 15 (with ".0" on
  // integral values), scientific with a signed two-digit exponent otherwise.
  void real(double value) {
    value_start();
    if (!std::isfinite(value)) {
      put("null");
      return;
    }
    char* p = room(48);
    if (value == std::trunc(value) && std::fabs(value) < 1e15 && !(value == 0.0 && std::signbit(value))) {
      char* end = std::to_chars(p, p + 24, static_cast<std::int64_t>(value)).ptr;
      *end++ = '.';
      *end++ = '0';
      advance(end);
      return;
    }
    char sci[32];
    const char* sci_end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* c = sci;
    if (*c == '-') *p++ = *c++;
    char digits[20];
    int k = 0;
    for (; *c != 'e'; ++c)
      if (*c != '.') digits[k++] = *c;
    int exponent = 0;
    std::from_chars(c[1] == '+' ? c + 2 : c + 1, sci_end, exponent);
    const int n = exponent + 1;  // value = 0.d1d2...dk × 10^n
    if (k <= n && n <= 15) {
      p = std::copy(digits, digits + k, p);
      p = std::fill_n(p, n - k, '0');
      *p++ = '.';
      *p++ = '0';
    } else if (0 < n && n <= 15) {
      p = std::copy(digits, digits + n, p);
      *p++ = '.';
      p = std::copy(digits + n, digits + k, p);
    } else if (-4 < n && n <= 0) {
      *p++ = '0';
      *p++ = '.';
      p = std::fill_n(p, -n, '0');
      p = std::copy(digits, digits + k, p);
    } else {
      *p++ = digits[0];
      if (k > 1) {
        *p++ = '.';
        p = std::copy(digits + 1, digits + k, p);
      }
      *p++ = 'e';
      const int e = n - 1;
      *p++ = e < 0 ? '-' : '+';
      const int magnitude = e < 0 ? -e : e;
      if (magnitude < 10) *p++ = '0';
      p = std::to_chars(p, p + 4, magnitude).ptr;
    }
    advance(p);
  }

  template <class I>
  void integer(I value) {
    value_start();
    char* p = room(24);
    advance(std::to_chars(p, p + 24, value).ptr);
  }

  void boolean(bool value) {
    value_start();
    put(value ? std::string_view("true") : std::string_view("false"));
  }

  void string(std::string_view text) {
    value_start();
    if (!is_valid_utf8(text)) {
      quote(utf8_lossy(text));
      return;
    }
    quote(text);
  }

  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& values) {
    open_array();
    for (std::uint8_t v : values) integer(static_cast<unsigned>(v));
    close_array();
  }

  void real_member(std::string_view name, double value) {
    key(name);
    real(value);
  }
  template <class I>
  void integer_member(std::string_view name, I value) {
    key(name);
    integer(value);
  }
  void string_member(std::string_view name, std::string_view text) {
    key(name);
    string(text);
  }
  void true_member(std::string_view name) {
    key(name);
    boolean(true);
  }

 private:
  // Room for `n` more bytes; returns where they go.
  char* room(std::size_t n) {
    if (length_ + n > buffer_.size()) buffer_.resize(std::max(buffer_.size() * 2, length_ + n));
    return buffer_.data() + length_;
  }
  void advance(const char* end) { length_ = static_cast<std::size_t>(end - buffer_.data()); }
  void put(std::string_view text) {
    char* p = room(text.size());
    std::memcpy(p, text.data(), text.size());
    length_ += text.size();
  }
  void put(char c) {
    *room(1) = c;
    ++length_;
  }
  void value_start() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (!first_) put(',');
    first_ = false;
  }
  void open(char bracket) {
    value_start();
    put(bracket);
    first_ = true;
  }
  void close(char bracket) {
    put(bracket);
    first_ = false;
  }
  void quote(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // At most six bytes per input byte (\u00XX) and the two quotes.
    char* p = room(text.size() * 6 + 2);
    *p++ = '"';
    for (char ch : text) {
      const auto c = static_cast<unsigned char>(ch);
      if (c >= 0x20 && c != '"' && c != '\\') {
        *p++ = ch;
        continue;
      }
      *p++ = '\\';
      switch (c) {
        case '"': *p++ = '"'; break;
        case '\\': *p++ = '\\'; break;
        case '\b': *p++ = 'b'; break;
        case '\f': *p++ = 'f'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\t': *p++ = 't'; break;
        default:
          *p++ = 'u';
          *p++ = '0';
          *p++ = '0';
          *p++ = hex[c >> 4];
          *p++ = hex[c & 0xF];
      }
    }
    *p++ = '"';
    advance(p);
  }

  std::string buffer_;
  std::size_t length_ = 0;
  bool first_ = true;
  bool after_key_ = false;
};

void write_effect(TextWriter& w, const EffectSnapshot& effect) {
  w.open_object();
  w.string_member("effect", effect.effect);
  if (!effect.params.empty()) {
    // Parameter names in byte order; catalogue entries hold a handful, so
    // the order is found on the stack when it fits there.
    using Param = std::pair<std::string, double>;
    std::array<const Param*, 8> small{};
    std::vector<const Param*> large;
    std::span<const Param*> sorted;
    if (effect.params.size() <= small.size()) {
      sorted = std::span<const Param*>(small.data(), effect.params.size());
    } else {
      large.resize(effect.params.size());
      sorted = large;
    }
    for (std::size_t i = 0; i < effect.params.size(); ++i) sorted[i] = &effect.params[i];
    std::sort(sorted.begin(), sorted.end(), [](const Param* a, const Param* b) { return a->first < b->first; });
    w.key("params");
    w.open_object();
    for (const auto* param : sorted) w.real_member(param->first, param->second);
    w.close_object();
  }
  w.close_object();
}

void write_clip(TextWriter& w, const ClipSnapshot& clip) {
  const auto* media = std::get_if<MediaContentSnapshot>(&clip.content);
  const auto* text = std::get_if<TextContentSnapshot>(&clip.content);
  const auto* solid = std::get_if<SolidContentSnapshot>(&clip.content);
  const auto* shape = std::get_if<ShapeContentSnapshot>(&clip.content);
  const auto* other = std::get_if<OtherContentSnapshot>(&clip.content);
  w.open_object();
  if (clip.animation_combo) w.string_member("animation_combo", *clip.animation_combo);
  if (clip.animation_in) w.string_member("animation_in", *clip.animation_in);
  if (clip.animation_out) w.string_member("animation_out", *clip.animation_out);
  if (clip.audio_role) w.string_member("audio_role", *clip.audio_role);
  w.string_member("content", media ? "media" : text ? "text" : solid ? "solid" : shape ? "shape" : "other");
  if (clip.crop) {
    w.key("crop");
    w.open_array();
    for (double side : *clip.crop) w.real(side);
    w.close_array();
  }
  w.integer_member("duration_frames", clip.duration_frames);
  w.real_member("duration_seconds", clip.duration_seconds);
  if (!clip.effects.empty()) {
    w.key("effects");
    w.open_array();
    for (const EffectSnapshot& effect : clip.effects) write_effect(w, effect);
    w.close_array();
  }
  if (clip.fade_in) w.real_member("fade_in", *clip.fade_in);
  if (clip.fade_out) w.real_member("fade_out", *clip.fade_out);
  if (media) w.string_member("file", media->file);
  if (clip.filter) w.string_member("filter", *clip.filter);
  if (clip.flip_h) w.true_member("flip_h");
  if (clip.flip_v) w.true_member("flip_v");
  if (shape) w.real_member("height", shape->height);
  w.integer_member("id", clip.id);
  if (other) w.string_member("kind", other->kind);
  if (clip.link) w.integer_member("link", *clip.link);
  if (clip.mask) w.string_member("mask", *clip.mask);
  if (media) w.integer_member("media", media->media);
  if (clip.pitch_follows_speed) w.true_member("pitch_follows_speed");
  if (clip.reversed) w.true_member("reversed");
  if (solid || shape) {
    w.key("rgba");
    w.bytes(solid ? solid->rgba : shape->rgba);
  }
  if (shape) w.string_member("shape", shape->shape);
  if (media) {
    w.real_member("source_duration_seconds", media->source_duration_seconds);
    w.real_member("source_start_seconds", media->source_start_seconds);
  }
  if (clip.speed) w.real_member("speed", *clip.speed);
  if (clip.speed_ramp) w.true_member("speed_ramp");
  w.integer_member("start_frames", clip.start_frames);
  w.real_member("start_seconds", clip.start_seconds);
  if (text) w.string_member("text", text->text);
  if (clip.transition) w.string_member("transition", *clip.transition);
  if (clip.volume) w.real_member("volume", *clip.volume);
  if (shape) w.real_member("width", shape->width);
  w.close_object();
}

void write_track(TextWriter& w, const TrackSnapshot& track) {
  w.open_object();
  w.key("clips");
  w.open_array();
  for (const ClipSnapshot& clip : track.clips) write_clip(w, clip);
  w.close_array();
  w.key("enabled");
  w.boolean(track.enabled);
  w.integer_member("id", track.id);
  w.string_member("kind", track.kind);
  w.key("locked");
  w.boolean(track.locked);
  if (track.main) w.true_member("main");
  w.key("muted");
  w.boolean(track.muted);
  w.string_member("name", track.name);
  w.close_object();
}

void write_project(TextWriter& w, const AgentSnapshot& s) {
  w.open_object();
  if (s.canvas) {
    w.key("canvas");
    w.open_object();
    w.string_member("aspect", s.canvas->aspect);
    w.key("background");
    w.bytes(s.canvas->background);
    w.close_object();
  }
  w.real_member("duration_seconds", s.duration_seconds);
  w.real_member("frame_rate_fps", s.frame_rate_fps);
  if (!s.markers.empty()) {
    w.key("markers");
    w.open_array();
    for (const MarkerSnapshot& m : s.markers) {
      w.open_object();
      w.integer_member("at_frames", m.at_frames);
      w.real_member("at_seconds", m.at_seconds);
      w.string_member("color", m.color);
      w.integer_member("id", m.id);
      if (!m.name.empty()) w.string_member("name", m.name);
      w.close_object();
    }
    w.close_array();
  }
  w.key("media");
  w.open_array();
  for (const MediaSnapshot& m : s.media) {
    w.open_object();
    w.real_member("duration_seconds", m.duration_seconds);
    w.string_member("file", m.file);
    w.real_member("fps", m.fps);
    w.key("has_audio");
    w.boolean(m.has_audio);
    w.integer_member("height", m.height);
    w.integer_member("id", m.id);
    w.integer_member("width", m.width);
    w.close_object();
  }
  w.close_array();
  w.string_member("name", s.name);
  w.key("tracks");
  w.open_array();
  for (const TrackSnapshot& track : s.tracks) write_track(w, track);
  w.close_array();
  w.close_object();
}

void write_editor(TextWriter& w, const AgentEditorState& e) {
  w.open_object();
  if (e.in_point_seconds) w.real_member("in_point_seconds", *e.in_point_seconds);
  if (e.out_point_seconds) w.real_member("out_point_seconds", *e.out_point_seconds);
  w.real_member("playhead_seconds", e.playhead_seconds);
  w.key("selected_clips");
  w.open_array();
  for (const std::string& id : e.selected_clips) w.string(id);
  w.close_array();
  w.close_object();
}

std::size_t estimated_size(const AgentSnapshot& s) {
  std::size_t clips = 0;
  for (const TrackSnapshot& track : s.tracks) clips += track.clips.size();
  return 256 + 160 * s.media.size() + 96 * s.markers.size() + 240 * clips;
}

}  // namespace

std::string snapshot_project_text(const AgentSnapshot& snapshot) {
  TextWriter w(estimated_size(snapshot));
  write_project(w, snapshot);
  return std::move(w).finish();
}

std::string agent_snapshot_text(const AgentEditorState& editor, const AgentSnapshot& snapshot) {
  TextWriter w(estimated_size(snapshot) + 64 + 8 * editor.selected_clips.size());
  w.open_object();
  w.key("editor");
  write_editor(w, editor);
  w.key("project");
  write_project(w, snapshot);
  w.close_object();
  return std::move(w).finish();
}

}  // namespace morvane::ai
