#pragma once
// Waveform peaks: a file's audio reduced to peak levels for drawing. The
// whole track is decoded once at 48 kHz mono, cut into fixed runs of samples,
// and each run is represented by its largest absolute sample (clamped to 1;
// a sample that is not a number counts as 1). Free functions.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "decoder/error.hpp"

namespace morvane::decoder {

inline constexpr std::uint32_t kPeakSampleRate = 48000;

// One peak per `bucket_size` samples, the last bucket possibly shorter; may be empty.
std::expected<std::vector<float>, DecodeError> compute_peaks(const std::string& path, std::uint64_t bucket_size);

// Exactly `buckets` peaks for the whole file. Unsupported "zero waveform
// buckets"; Unsupported "audio stream has no samples".
std::expected<std::vector<float>, DecodeError> waveform_peaks(const std::string& path, std::uint64_t buckets);

// Peaks at about `buckets_per_second`, at most `max_buckets` of them, with the
// rate they really have. Unsupported "invalid waveform resolution" (before the
// file is opened); Unsupported "audio stream has no samples".
std::expected<std::pair<std::vector<float>, double>, DecodeError> waveform_peaks_per_second(
    const std::string& path, double buckets_per_second, std::uint64_t max_buckets);

// `count` buckets from `peaks` (at least one): bucket i takes the largest of
// peaks ⌊i·L/n⌋ up to ⌈(i+1)·L/n⌉ (at least one, at most to the end).
std::vector<float> regroup_peaks(const std::vector<float>& peaks, std::uint64_t count);

}  // namespace morvane::decoder
