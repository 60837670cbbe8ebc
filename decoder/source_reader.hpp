#pragma once
// SourceReader: one media file opened for demuxing through the media library
// (libavformat), shared by the video decoder, the audio reader and probing.
//
// Media paths come from project and template files, so opening is strict: the
// path must be valid UTF-8 and name a local regular file; it is handed to the
// library through the "file:" protocol only (a name such as "http:x" is a
// file name, never a URL), only the "file" protocol is allowed for anything
// the demuxer opens, and only demuxers of self-contained media formats are
// accepted (playlists, concatenation scripts and image-sequence patterns,
// which open further resources, are refused).
//
// Thread-compatible: a reader is used by one thread at a time.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/error.hpp"
#include "core/utf8.hpp"
#include "decoder/error.hpp"
#include "models/time.hpp"

namespace morvane::decoder {

struct FormatContextDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
  void operator()(SwrContext* c) const { swr_free(&c); }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

struct SourceReader {
  FormatContextPtr format;
  // Subtracted from every timestamp: the file's start time for formats whose
  // timestamps do not start at zero by design (transport streams), else 0.
  std::int64_t origin_ticks = 0;
};

// Whether the demuxer of that name may be used (names as the library gives
// them, such as "mov,mp4,m4a,3gp,3g2,mj2").
bool is_allowed_demuxer(std::string_view name);

// Opens the file and reads its stream information. Failures: Open "path is not
// valid UTF-8", Open "not a regular file: {path}", Unsupported "the media
// library does not recognize this container format", Unsupported "container
// format {name} is not allowed", Open with the library's text otherwise.
std::expected<SourceReader, DecodeError> create_source_reader(const std::string& path);

// The index of the first stream of that type (attached cover pictures are not
// video), or none.
std::optional<int> first_stream_of(const SourceReader& reader, AVMediaType type);

// The length of the presentation in 100-ns ticks when the container declares
// one; otherwise, when a path is given, the MP4 box scan's answer for it.
std::optional<models::RationalTime> read_source_duration(const SourceReader& reader,
                                                         const std::optional<std::string>& path);

// The decoding state of one stream: `codec` opened on `stream` with the
// stream's parameters and time base, plus an empty frame and packet.
// `all_cores` lets the decoder pick its own thread count.
Status<DecodeError> open_stream_decoder(const AVCodec* codec, const AVStream* stream, bool all_cores,
                                        CodecContextPtr& context, FramePtr& frame, PacketPtr& packet);

// One step of a decode loop after the decoder asked for more input: reads the
// next packet and sends it to `codec` when it belongs to `stream_index`. At the
// end of the file the decoder is told to drain and `draining` is set. A damaged
// packet is dropped like a lost sample; decoding goes on.
Status<DecodeError> feed_next_packet(SourceReader& reader, AVCodecContext* codec, AVPacket* packet,
                                     int stream_index, bool& draining);

// Repositions the file so that reading resumes at the last key frame of the
// stream at or before `ts` (stream time base); a time before the first key
// frame goes to the first key frame. Answers the library's result.
int seek_at_or_before(SourceReader& reader, int stream_index, std::int64_t ts);

// Repositions to the very start of the file, before the first key frame even
// where it is decoded before time zero.
int seek_to_start(SourceReader& reader, int stream_index);

// Stream timestamps <-> 100-ns ticks, exact rational rescaling rounded to the
// nearest tick (halves away from zero), or down where a seek must not overshoot.
std::int64_t ticks_from_stream_time(std::int64_t ts, AVRational time_base);
std::int64_t stream_time_from_ticks(std::int64_t ticks, AVRational time_base, AVRounding rounding);

}  // namespace morvane::decoder
