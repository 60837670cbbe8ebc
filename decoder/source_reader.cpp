#include "decoder/source_reader.hpp"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/log.hpp"
#include "decoder/mp4_duration.hpp"

namespace morvane::decoder {

namespace {

constexpr std::string_view kLogTarget = "morvane_decoder::source_reader";

constexpr AVRational kTickBase{1, 10'000'000};

// Demuxers of self-contained files. Everything that follows references to
// other resources (playlists, concatenation, image-sequence patterns, session
// descriptions) is left out on purpose.
constexpr std::array<std::string_view, 36> kAllowedDemuxers{
    "mov",      "mp4",       "matroska", "webm",      "avi",      "mpegts",    "mpeg",     "mpegvideo", "m4v",
    "h264",     "hevc",      "ivf",      "flv",       "asf",      "mp3",       "wav",      "w64",       "flac",
    "ogg",      "aac",       "ac3",      "eac3",      "aiff",     "caf",       "au",       "amr",       "wv",
    "loas",     "gif",       "apng",     "png_pipe",  "jpeg_pipe", "webp_pipe", "bmp_pipe", "tiff_pipe", "gif_pipe"};

std::string allowed_demuxer_list() {
  std::string list;
  for (auto name : kAllowedDemuxers) {
    if (!list.empty()) list += ',';
    list += name;
  }
  return list;
}

struct DictionaryDeleter {
  void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// Options every open passes: only local files may be opened, by anyone.
AVDictionary* restricted_options(bool with_formats) {
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  if (with_formats) av_dict_set(&options, "format_whitelist", allowed_demuxer_list().c_str(), 0);
  return options;
}

// The container judged from the first bytes only. No file name is given, so
// an extension cannot pick a demuxer (such as the image-sequence reader).
std::expected<const AVInputFormat*, DecodeError> probe_container(const std::string& url) {
  AVDictionary* options = restricted_options(false);
  AVIOContext* io = nullptr;
  const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return std::unexpected(DecodeError::open(media_library_error_text(opened)));
  const AVInputFormat* format = nullptr;
  const int probed = av_probe_input_buffer2(io, &format, "", nullptr, 0, 0);
  avio_closep(&io);
  if (probed == AVERROR_INVALIDDATA || (probed >= 0 && format == nullptr)) {
    return std::unexpected(DecodeError::unsupported("the media library does not recognize this container format"));
  }
  if (probed < 0) return std::unexpected(DecodeError::open(media_library_error_text(probed)));
  return format;
}

// The library's own messages (damaged packets, stream oddities) go to our log
// instead of standard error: warnings and errors at warn, the rest at debug.
void forward_library_log(void* context, int level, const char* format, va_list args) {
  if (level > av_log_get_level() || level > AV_LOG_VERBOSE) return;
  const log::Level ours = level <= AV_LOG_WARNING ? log::Level::Warn : log::Level::Debug;
  if (!log::enabled(ours, kLogTarget)) return;
  char line[1024];
  int print_prefix = 1;
  av_log_format_line2(context, level, format, args, line, sizeof line, &print_prefix);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return;
  if (ours == log::Level::Warn) {
    log::warn(kLogTarget, "media library message", log::kv("text", std::string(text)));
  } else {
    log::debug(kLogTarget, "media library message", log::kv("text", std::string(text)));
  }
}

void route_library_log_once() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(forward_library_log); });
}

}  // namespace

Status<DecodeError> open_stream_decoder(const AVCodec* codec, const AVStream* stream, bool all_cores,
                                        CodecContextPtr& context, FramePtr& frame, PacketPtr& packet) {
  context.reset(avcodec_alloc_context3(codec));
  frame.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!context || !frame || !packet) {
    return std::unexpected(DecodeError::open(media_library_error_text(AVERROR(ENOMEM))));
  }
  int result = avcodec_parameters_to_context(context.get(), stream->codecpar);
  if (result < 0) return std::unexpected(DecodeError::open(media_library_error_text(result)));
  context->pkt_timebase = stream->time_base;
  if (all_cores) context->thread_count = 0;
  result = avcodec_open2(context.get(), codec, nullptr);
  if (result < 0) return std::unexpected(DecodeError::open(media_library_error_text(result)));
  return {};
}

Status<DecodeError> feed_next_packet(SourceReader& reader, AVCodecContext* codec, AVPacket* packet,
                                     int stream_index, bool& draining) {
  const int read = av_read_frame(reader.format.get(), packet);
  if (read == AVERROR_EOF) {
    avcodec_send_packet(codec, nullptr);
    draining = true;
    return {};
  }
  if (read < 0) return std::unexpected(DecodeError::decode(media_library_error_text(read)));
  if (packet->stream_index == stream_index) {
    const int sent = avcodec_send_packet(codec, packet);
    if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA) {
      av_packet_unref(packet);
      return std::unexpected(DecodeError::decode(media_library_error_text(sent)));
    }
  }
  av_packet_unref(packet);
  return {};
}

bool is_allowed_demuxer(std::string_view name) {
  while (!name.empty()) {
    const std::size_t comma = name.find(',');
    const std::string_view token = name.substr(0, comma);
    for (auto allowed : kAllowedDemuxers) {
      if (token == allowed) return true;
    }
    if (comma == std::string_view::npos) break;
    name.remove_prefix(comma + 1);
  }
  return false;
}

std::expected<SourceReader, DecodeError> create_source_reader(const std::string& path) {
  if (!is_valid_utf8(path)) return std::unexpected(DecodeError::open("path is not valid UTF-8"));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::unexpected(DecodeError::open(fmt::format("{}: {}", path, std::strerror(errno))));
  }
  if (!S_ISREG(info.st_mode)) return std::unexpected(DecodeError::open(fmt::format("not a regular file: {}", path)));

  route_library_log_once();
  const std::string url = "file:" + path;
  const AVInputFormat* container = MORVANE_TRY(probe_container(url));
  if (!is_allowed_demuxer(container->name)) {
    return std::unexpected(
        DecodeError::unsupported(fmt::format("container format {} is not allowed", container->name)));
  }

  AVFormatContext* raw = avformat_alloc_context();
  if (raw == nullptr) return std::unexpected(DecodeError::open(media_library_error_text(AVERROR(ENOMEM))));
  std::unique_ptr<AVDictionary, DictionaryDeleter> options(restricted_options(true));
  AVDictionary* options_raw = options.release();
  const int opened = avformat_open_input(&raw, url.c_str(), container, &options_raw);
  options.reset(options_raw);
  if (opened < 0) return std::unexpected(DecodeError::open(media_library_error_text(opened)));
  SourceReader reader{FormatContextPtr(raw), 0};
  const int found = avformat_find_stream_info(raw, nullptr);
  if (found < 0) return std::unexpected(DecodeError::open(media_library_error_text(found)));
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    // Every time in such a stream would be meaningless.
    const AVStream* stream = raw->streams[i];
    const AVMediaType type = stream->codecpar->codec_type;
    if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO) continue;
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
      return std::unexpected(DecodeError::unsupported(fmt::format("{}: stream {} has the time base {}/{}", path, i,
                                                                  stream->time_base.num, stream->time_base.den)));
  }
  if ((raw->iformat->flags & AVFMT_TS_DISCONT) != 0 && raw->start_time != AV_NOPTS_VALUE) {
    reader.origin_ticks = ticks_from_stream_time(raw->start_time, AVRational{1, AV_TIME_BASE});
  }
  return reader;
}

std::optional<int> first_stream_of(const SourceReader& reader, AVMediaType type) {
  for (unsigned i = 0; i < reader.format->nb_streams; ++i) {
    const AVStream* stream = reader.format->streams[i];
    if (stream->codecpar->codec_type != type) continue;
    if (type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) continue;
    return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<models::RationalTime> read_source_duration(const SourceReader& reader,
                                                         const std::optional<std::string>& path) {
  const std::int64_t duration = reader.format->duration;
  if (duration != AV_NOPTS_VALUE && duration > 0) {
    return models::RationalTime{ticks_from_stream_time(duration, AVRational{1, AV_TIME_BASE}), {10'000'000, 1}};
  }
  if (path) return scan_mp4_duration(*path);
  return std::nullopt;
}

int seek_at_or_before(SourceReader& reader, int stream_index, std::int64_t ts) {
  AVFormatContext* format = reader.format.get();
  int result = avformat_seek_file(format, stream_index, INT64_MIN, ts, ts, 0);
  if (result >= 0) return result;
  // No key frame at or before the time: the first one there is.
  return avformat_seek_file(format, stream_index, INT64_MIN, ts, INT64_MAX, 0);
}

int seek_to_start(SourceReader& reader, int stream_index) {
  AVFormatContext* format = reader.format.get();
  // Streams without a key-frame index (transport and program streams) start
  // where their bytes start; indexed containers seek to their first entry.
  if ((format->iformat->flags & AVFMT_TS_DISCONT) != 0) {
    const int result = av_seek_frame(format, -1, 0, AVSEEK_FLAG_BYTE);
    if (result >= 0) return result;
  }
  const AVStream* stream = format->streams[stream_index];
  const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  return seek_at_or_before(reader, stream_index, start);
}

std::int64_t ticks_from_stream_time(std::int64_t ts, AVRational time_base) {
  return av_rescale_q_rnd(ts, time_base, kTickBase,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

std::int64_t stream_time_from_ticks(std::int64_t ticks, AVRational time_base, AVRounding rounding) {
  return av_rescale_q_rnd(ticks, kTickBase, time_base, static_cast<AVRounding>(rounding | AV_ROUND_PASS_MINMAX));
}

}  // namespace morvane::decoder
