#include "decoder/peaks.hpp"

#include <cmath>
#include <limits>

#include "decoder/audio_reader.hpp"

namespace morvane::decoder {

namespace {

constexpr std::size_t kReadSamples = 32768;

}  // namespace

std::expected<std::vector<float>, DecodeError> compute_peaks(const std::string& path, std::uint64_t bucket_size) {
  auto source = MORVANE_TRY(open_audio_source(path, kPeakSampleRate, 1));
  std::vector<float> buffer(kReadSamples, 0.0f);
  std::vector<float> peaks;
  float maximum = 0.0f;
  std::uint64_t count = 0;
  while (true) {
    const std::uint64_t frames = MORVANE_TRY(source->read_samples(buffer));
    if (frames == 0) break;
    for (std::uint64_t i = 0; i < frames; ++i) {
      const float magnitude = std::abs(buffer[i]);
      const float v = magnitude < 1.0f ? magnitude : 1.0f;  // NaN fails the test and counts as 1
      maximum = std::max(maximum, v);
      if (++count == bucket_size) {
        peaks.push_back(maximum);
        maximum = 0.0f;
        count = 0;
      }
    }
  }
  if (count > 0) peaks.push_back(maximum);
  return peaks;
}

std::expected<std::vector<float>, DecodeError> waveform_peaks(const std::string& path, std::uint64_t buckets) {
  if (buckets == 0) return std::unexpected(DecodeError::unsupported("zero waveform buckets"));
  const auto peaks = MORVANE_TRY(compute_peaks(path, 1024));
  if (peaks.empty()) return std::unexpected(DecodeError::unsupported("audio stream has no samples"));
  return regroup_peaks(peaks, buckets);
}

std::expected<std::pair<std::vector<float>, double>, DecodeError> waveform_peaks_per_second(
    const std::string& path, double buckets_per_second, std::uint64_t max_buckets) {
  if (!(buckets_per_second > 0.0) || max_buckets == 0) {
    return std::unexpected(DecodeError::unsupported("invalid waveform resolution"));
  }
  const double exact = std::round(static_cast<double>(kPeakSampleRate) / buckets_per_second);
  constexpr double kLimit = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
  const std::uint64_t size = exact >= kLimit ? std::numeric_limits<std::uint64_t>::max()
                                             : std::max<std::uint64_t>(static_cast<std::uint64_t>(exact), 1);
  auto peaks = MORVANE_TRY(compute_peaks(path, size));
  if (peaks.empty()) return std::unexpected(DecodeError::unsupported("audio stream has no samples"));
  const double rate = static_cast<double>(kPeakSampleRate) / static_cast<double>(size);
  if (peaks.size() > max_buckets) {
    const double scaled = rate * static_cast<double>(max_buckets) / static_cast<double>(peaks.size());
    return std::make_pair(regroup_peaks(peaks, max_buckets), scaled);
  }
  return std::make_pair(std::move(peaks), rate);
}

std::vector<float> regroup_peaks(const std::vector<float>& peaks, std::uint64_t count) {
  const auto length = static_cast<unsigned __int128>(peaks.size());
  std::vector<float> out;
  out.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto start = static_cast<std::uint64_t>(i * length / count);
    auto end = static_cast<std::uint64_t>(((i + 1) * length + count - 1) / count);
    end = std::min<std::uint64_t>(std::max(end, start + 1), peaks.size());
    float maximum = 0.0f;
    for (std::uint64_t k = start; k < end; ++k) {
      if (!std::isnan(peaks[k])) maximum = std::max(maximum, peaks[k]);
    }
    out.push_back(maximum);
  }
  return out;
}

}  // namespace morvane::decoder
