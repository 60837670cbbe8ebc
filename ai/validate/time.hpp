#pragma once
// The translations from the assistant's edit arguments (seconds, fractions,
// optional members) into the model's values (ticks at exact rates,
// rationals, complete look records), each with its tests in a fixed order.
// The first failing test returns the one-line rejection the model reads; it
// names the argument as the tool spells it.
//
// Also the number forms those texts use.
//
// Pure functions of their inputs and the project they read; any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ai/wire/wire_command.hpp"
#include "models/clip.hpp"
#include "models/generator.hpp"
#include "models/look.hpp"
#include "models/media.hpp"
#include "models/param.hpp"
#include "models/project.hpp"
#include "models/time.hpp"

namespace morvane::ai {

// A value, or the rejection text addressed to the model.
template <class T>
using Checked = std::expected<T, std::string>;
using CheckStatus = Checked<void>;

// ---- number forms of rejection texts -----------------------------------------

// Fewest digits that read back, never an exponent: 1, 0.25, -1, 0.0000001,
// inf, NaN.
std::string plain_number(double value);
// Single-precision values (effect bounds, crop sides) in their own shortest form.
std::string plain_number(float value);
// Exactly three digits after the point.
std::string three_decimals(double value);
// Seconds of `ticks` at `rate`: ticks × den ÷ num; 0 when num is 0.
double ticks_to_seconds(std::int64_t ticks, models::Rational rate) noexcept;

// ---- times ---------------------------------------------------------------------

// Ticks at the timeline's rate.
Checked<models::RationalTime> seconds_to_ticks(const models::Project& project, double seconds,
                                               std::string_view name);
Checked<std::int64_t> seconds_to_ticks_at(double seconds, models::Rational rate, std::string_view name);
CheckStatus check_not_negative(double seconds, std::string_view name);
Checked<models::Rational> check_speed(double speed);
Checked<models::TimeRange> check_timeline_range(const models::Project& project, double start, double duration);

struct SourcePlacement {
  models::TimeRange source;    // at the media's rate
  models::RationalTime start;  // at the timeline's rate
};
Checked<SourcePlacement> check_source_range(const models::Project& project, const models::MediaSource& media,
                                            double source_start, double source_duration, double start,
                                            std::string_view start_name);
Checked<models::RationalTime> check_keyframe_time(const models::Project& project, const models::Clip& clip,
                                                  double at);
Checked<std::int64_t> check_fade(models::Rational rate, const models::Clip& clip, std::int64_t current,
                                 std::optional<double> seconds, std::string_view name);

// ---- fractions and look records --------------------------------------------------

Checked<float> check_crop_side(std::optional<double> given, float current, std::string_view name);
Checked<float> check_unit_signed(double value, std::string_view name);
// A number the model sent that is finite as a double but not once narrowed
// to the project's 32-bit floats (1e39) is refused here, before it can reach
// a project that then could not be saved.
Checked<float> narrow_finite(double value, std::string_view name);

Checked<models::ParamValue> param_value(wire::WireClipParam param, std::optional<double> value,
                                        std::optional<wire::Pair> position);
Checked<models::Mask> mask_from_wire(const wire::WireMask& mask);
Checked<models::ChromaKey> chroma_from_wire(const wire::WireChromaKey& chroma);
Checked<models::Filter> filter_from_wire(const wire::WireFilter& filter);

// Width and height of a shape, when given, must be finite and positive.
CheckStatus check_generator_size(const wire::WireGenerator& generator);
// Never fails. A text keeps the style of a current text, a shape the size
// (when not given), corner radius and stroke of a current shape.
models::Generator generator_from_wire(const wire::WireGenerator& generator, const models::Generator* current);

std::string_view clip_param_name(wire::WireClipParam param) noexcept;

}  // namespace morvane::ai
