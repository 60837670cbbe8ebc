#include "decoder/audio_reader.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "decoder/source_reader.hpp"

namespace morvane::decoder {

namespace {

constexpr int kReadBudget = 1024;
constexpr std::int64_t kTicksPerSecond = 10'000'000;

// One decoded sample as a float: integers scaled so that their most negative
// value becomes −1.0.
float sample_as_float(const std::uint8_t* data, std::size_t at, AVSampleFormat packed) {
  switch (packed) {
    case AV_SAMPLE_FMT_U8: return (static_cast<float>(data[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
      std::int16_t v;
      std::memcpy(&v, data + at * 2, 2);
      return static_cast<float>(v) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
      std::int32_t v;
      std::memcpy(&v, data + at * 4, 4);
      return static_cast<float>(static_cast<double>(v) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
      std::int64_t v;
      std::memcpy(&v, data + at * 8, 8);
      return static_cast<float>(static_cast<double>(v) / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
      float v;
      std::memcpy(&v, data + at * 4, 4);
      return v;
    }
    case AV_SAMPLE_FMT_DBL: {
      double v;
      std::memcpy(&v, data + at * 8, 8);
      return static_cast<float>(v);
    }
    default: return 0.0f;
  }
}

bool is_convertible(AVSampleFormat format) {
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S64:
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_DBL: return true;
    default: return false;
  }
}

}  // namespace

struct AudioStreamState {
  SourceReader reader;
  int stream_index = 0;
  AVRational time_base{1, 1};
  CodecContextPtr codec;
  FramePtr frame;
  PacketPtr packet;
  bool draining = false;
};

std::expected<AudioReader, DecodeError> open_audio_reader(const std::string& path, std::uint32_t rate,
                                                          std::uint16_t channels) {
  if (rate == 0 || channels == 0) return std::unexpected(DecodeError::unsupported("zero audio rate or channels"));
  auto state = std::make_unique<AudioStreamState>();
  state->reader = MORVANE_TRY(create_source_reader(path));
  const auto index = first_stream_of(state->reader, AVMEDIA_TYPE_AUDIO);
  if (!index) return std::unexpected(DecodeError::unsupported("no audio track found"));
  state->stream_index = *index;
  AVStream* stream = state->reader.format->streams[*index];
  state->time_base = stream->time_base;
  for (unsigned i = 0; i < state->reader.format->nb_streams; ++i) {
    state->reader.format->streams[i]->discard = static_cast<int>(i) == *index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) {
    return std::unexpected(DecodeError::unsupported("could not negotiate PCM output for the audio track"));
  }
  MORVANE_TRY_VOID(open_stream_decoder(codec, stream, false, state->codec, state->frame, state->packet));
  const int src_rate = state->codec->sample_rate;
  const int src_channels = state->codec->ch_layout.nb_channels;
  if (src_rate <= 0 || src_channels <= 0) {
    return std::unexpected(DecodeError::open("audio output type reports zero rate or channels"));
  }
  if (state->codec->sample_fmt != AV_SAMPLE_FMT_NONE && !is_convertible(state->codec->sample_fmt)) {
    return std::unexpected(DecodeError::unsupported(
        fmt::format("unexpected audio sample format: {}", av_get_sample_fmt_name(state->codec->sample_fmt))));
  }

  const auto duration = read_source_duration(state->reader, path);
  AudioReader reader(std::move(state), rate, channels, static_cast<std::uint32_t>(src_rate),
                     static_cast<std::uint64_t>(src_channels));
  if (duration && duration->value > 0) {
    reader.total_frames_ = static_cast<std::uint64_t>(static_cast<unsigned __int128>(duration->value) * rate /
                                                      kTicksPerSecond);
  }
  return reader;
}

std::expected<std::unique_ptr<AudioSource>, DecodeError> open_audio_source(const std::string& path,
                                                                           std::uint32_t rate,
                                                                           std::uint16_t channels) {
  auto reader = MORVANE_TRY(open_audio_reader(path, rate, channels));
  return std::make_unique<AudioReader>(std::move(reader));
}

AudioReader::AudioReader(std::unique_ptr<AudioStreamState> stream, std::uint32_t out_rate, std::uint64_t out_channels,
                         std::uint32_t src_rate, std::uint64_t src_channels)
    : stream_(std::move(stream)), out_channels_(out_channels), src_channels_(src_channels), out_rate_(out_rate),
      src_rate_(src_rate) {}

AudioReader::AudioReader(AudioReader&&) noexcept = default;
AudioReader& AudioReader::operator=(AudioReader&&) noexcept = default;
AudioReader::~AudioReader() = default;

void AudioReader::append_frames(const float* interleaved, std::uint64_t frames) {
  const std::uint64_t in = src_channels_;
  const std::uint64_t out = out_channels_;
  buffer_.reserve(buffer_.size() + frames * out);
  for (std::uint64_t f = 0; f < frames; ++f) {
    const float* source = interleaved + f * in;
    if (in == out) {
      buffer_.insert(buffer_.end(), source, source + in);
    } else if (in == 1) {
      buffer_.insert(buffer_.end(), out, source[0]);
    } else if (out == 1) {
      float sum = 0.0f;
      for (std::uint64_t c = 0; c < in; ++c) sum += source[c];
      buffer_.push_back(sum / static_cast<float>(in));
    } else {
      for (std::uint64_t j = 0; j < out; ++j) buffer_.push_back(source[std::min(j, in - 1)]);
    }
  }
}

std::expected<bool, DecodeError> AudioReader::fill() {
  if (end_of_stream_) return false;
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(consumed_ * out_channels_));
  consumed_ = 0;
  AudioStreamState& s = *stream_;
  for (int attempt = 0; attempt < kReadBudget; ++attempt) {
    const int received = avcodec_receive_frame(s.codec.get(), s.frame.get());
    if (received == 0) {
      const AVFrame& frame = *s.frame;
      const auto format = static_cast<AVSampleFormat>(frame.format);
      const std::uint64_t frames = frame.nb_samples > 0 ? static_cast<std::uint64_t>(frame.nb_samples) : 0;
      if (frames == 0 || static_cast<std::uint64_t>(frame.ch_layout.nb_channels) != src_channels_ ||
          !is_convertible(format)) {
        av_frame_unref(s.frame.get());
        continue;
      }
      if (buffer_.empty()) {
        const std::int64_t best = frame.best_effort_timestamp;
        const std::int64_t ticks =
            best == AV_NOPTS_VALUE ? 0 : ticks_from_stream_time(best, s.time_base) - s.reader.origin_ticks;
        const auto start = static_cast<unsigned __int128>(std::max<std::int64_t>(ticks, 0));
        buffer_start_ = static_cast<std::uint64_t>((start * src_rate_ + kTicksPerSecond / 2) / kTicksPerSecond);
      }
      const bool planar = av_sample_fmt_is_planar(format) != 0;
      const AVSampleFormat packed = av_get_packed_sample_fmt(format);
      scratch_.resize(frames * src_channels_);
      for (std::uint64_t i = 0; i < frames; ++i) {
        for (std::uint64_t c = 0; c < src_channels_; ++c) {
          const std::uint8_t* data = frame.extended_data[planar ? c : 0];
          scratch_[i * src_channels_ + c] = sample_as_float(data, planar ? i : i * src_channels_ + c, packed);
        }
      }
      av_frame_unref(s.frame.get());
      append_frames(scratch_.data(), frames);
      return true;
    }
    if (received == AVERROR_EOF) {
      end_of_stream_ = true;
      return false;
    }
    if (received != AVERROR(EAGAIN)) return std::unexpected(DecodeError::decode(media_library_error_text(received)));
    if (s.draining) continue;
    MORVANE_TRY_VOID(feed_next_packet(s.reader, s.codec.get(), s.packet.get(), s.stream_index, s.draining));
  }
  return std::unexpected(DecodeError::decode("source reader produced no audio within the read budget"));
}

Status<DecodeError> AudioReader::anchor_position(std::optional<std::uint64_t> requested) {
  if (unconsumed() == 0 && !end_of_stream_) MORVANE_TRY(fill());
  if (unconsumed() > 0) {
    const auto s = static_cast<std::uint64_t>(
        (static_cast<unsigned __int128>(out_rate_) * buffer_start_ + src_rate_ / 2) / src_rate_);
    position_ = requested ? std::max(*requested, s) : s;
  } else {
    position_ = requested.value_or(0);
  }
  return {};
}

std::expected<std::uint64_t, DecodeError> AudioReader::read_samples(std::span<float> out) {
  const std::uint64_t wanted = out.size() / out_channels_;
  if (!position_) MORVANE_TRY_VOID(anchor_position(std::nullopt));
  if (src_rate_ == out_rate_) return read_same_rate(out, wanted);
  return read_resampled(out, wanted);
}

std::expected<std::uint64_t, DecodeError> AudioReader::read_same_rate(std::span<float> out, std::uint64_t wanted) {
  std::uint64_t p = *position_;
  std::uint64_t written = 0;
  while (written < wanted) {
    if (unconsumed() == 0) {
      if (end_of_stream_) break;
      const bool appended = MORVANE_TRY(fill());
      if (!appended) break;
      continue;
    }
    const std::uint64_t available = unconsumed();
    if (buffer_start_ < p) {
      const std::uint64_t skip = std::min(available, p - buffer_start_);
      consumed_ += skip;
      buffer_start_ += skip;
    } else if (p < buffer_start_) {
      // A hole in the source becomes silence.
      const std::uint64_t zeros = std::min(wanted - written, buffer_start_ - p);
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(written * out_channels_), zeros * out_channels_, 0.0f);
      p += zeros;
      written += zeros;
    } else {
      const std::uint64_t count = std::min(wanted - written, available);
      std::copy_n(buffered_frame(0), count * out_channels_,
                  out.begin() + static_cast<std::ptrdiff_t>(written * out_channels_));
      p += count;
      consumed_ += count;
      buffer_start_ += count;
      written += count;
    }
  }
  position_ = p;
  return written;
}

std::expected<std::uint64_t, DecodeError> AudioReader::read_resampled(std::span<float> out, std::uint64_t wanted) {
  std::uint64_t p = *position_;
  std::uint64_t written = 0;
  const std::uint64_t channels = out_channels_;
  while (written < wanted) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(p) * src_rate_;
    const auto e = static_cast<std::uint64_t>(scaled / out_rate_);
    const float w = static_cast<float>(static_cast<double>(scaled % out_rate_) / out_rate_);
    while (buffer_start_ + unconsumed() <= e + 1 && !end_of_stream_) {
      const bool appended = MORVANE_TRY(fill());
      if (!appended) break;
    }
    if (buffer_start_ < e && unconsumed() > 0) {
      const std::uint64_t skip = std::min(unconsumed(), e - buffer_start_);
      const float* last = buffered_frame(skip - 1);
      prev_frame_ = std::make_pair(buffer_start_ + skip - 1, std::vector<float>(last, last + channels));
      consumed_ += skip;
      buffer_start_ += skip;
    }
    if (unconsumed() == 0) break;
    float* target = out.data() + written * channels;
    const float* first = buffered_frame(0);
    if (buffer_start_ == e) {
      const float* next = unconsumed() >= 2 ? buffered_frame(1) : first;
      for (std::uint64_t c = 0; c < channels; ++c) target[c] = first[c] + (next[c] - first[c]) * w;
    } else if (buffer_start_ == e + 1) {
      const float* a = prev_frame_ && prev_frame_->first == e ? prev_frame_->second.data() : first;
      for (std::uint64_t c = 0; c < channels; ++c) target[c] = a[c] + (first[c] - a[c]) * w;
    } else {
      std::fill_n(target, channels, 0.0f);
    }
    ++p;
    ++written;
  }
  position_ = p;
  return written;
}

Status<DecodeError> AudioReader::seek(std::int64_t frame) {
  const std::uint64_t r = static_cast<std::uint64_t>(std::max<std::int64_t>(frame, 0));
  if (position_ == r) return {};
  if (position_ && *position_ < r && r - *position_ <= out_rate_) {
    position_ = r;
    return {};
  }
  if (total_frames_ && r >= *total_frames_) {
    buffer_.clear();
    consumed_ = 0;
    end_of_stream_ = true;
    position_ = r;
    return {};
  }
  AudioStreamState& s = *stream_;
  const auto ticks = static_cast<std::int64_t>(
      std::min<unsigned __int128>(static_cast<unsigned __int128>(r) * kTicksPerSecond / out_rate_, INT64_MAX));
  std::int64_t position = 0;
  if (__builtin_add_overflow(ticks, s.reader.origin_ticks, &position)) position = ticks;
  const std::int64_t ts = stream_time_from_ticks(position, s.time_base, AV_ROUND_DOWN);
  const int result =
      ticks <= 0 ? seek_to_start(s.reader, s.stream_index) : seek_at_or_before(s.reader, s.stream_index, ts);
  if (result < 0) return std::unexpected(DecodeError::seek(media_library_error_text(result)));
  ++file_seeks_;
  avcodec_flush_buffers(s.codec.get());
  s.draining = false;
  buffer_.clear();
  prev_frame_.reset();
  end_of_stream_ = false;
  consumed_ = 0;
  buffer_start_ = 0;
  position_.reset();
  return anchor_position(r);
}

}  // namespace morvane::decoder
