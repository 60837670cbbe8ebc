#pragma once
// The assistant's view of a language model: one streamed turn at a time
// through `ModelProvider::stream_turn`, and the helpers both wire protocols
// share (the attempt rule, error-body excerpts, the stream line reader, the
// JSON text reader, Base64 for image data URLs).
//
// Threading: a provider runs on the thread that calls it (the assistant's
// worker); another thread may only set the cancel flag, which the provider
// polls. Nothing here keeps global state.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/agent_message.hpp"
#include "ai/providers/tool_types.hpp"
#include "core/json.hpp"

namespace morvane::ai {

// The failure of a model turn or of the connection probe. `message()` is the
// fixed display text of the variant.
class ProviderError {
 public:
  enum class Kind : std::uint8_t { NotConfigured, Transport, Http, BadResponse, Cancelled };

  static ProviderError not_configured(std::string message) { return {Kind::NotConfigured, 0, std::move(message)}; }
  static ProviderError transport(std::string message) { return {Kind::Transport, 0, std::move(message)}; }
  static ProviderError http(std::uint16_t status, std::string body) { return {Kind::Http, status, std::move(body)}; }
  static ProviderError bad_response(std::string message) { return {Kind::BadResponse, 0, std::move(message)}; }
  static ProviderError cancelled() { return {Kind::Cancelled, 0, {}}; }

  Kind kind() const { return kind_; }
  // Http only.
  std::uint16_t status() const { return status_; }
  // The variant's payload: the message, or the body excerpt for Http.
  const std::string& detail() const { return detail_; }
  std::string& detail() { return detail_; }

  std::string message() const;

  friend bool operator==(const ProviderError&, const ProviderError&) = default;

 private:
  ProviderError(Kind kind, std::uint16_t status, std::string detail)
      : kind_(kind), status_(status), detail_(std::move(detail)) {}

  Kind kind_;
  std::uint16_t status_;
  std::string detail_;
};

enum class TurnStop : std::uint8_t { Completed = 0, ToolCalls = 1, Length = 2, Other = 3 };

struct StreamDelta {
  enum class Kind : std::uint8_t { Text = 0, Reasoning = 1 };
  Kind kind;
  std::string_view text;  // valid for the duration of the sink call
};

using DeltaSink = std::function<void(const StreamDelta&)>;
using CancelFlag = std::atomic<bool>;

struct TurnRequest {
  std::span<const AgentMessage> messages;  // oldest first, system prompt included
  std::span<const ToolSpec> tools;
};

struct TurnOutput {
  std::string text;
  std::string reasoning;
  std::vector<ToolCall> tool_calls;
  TurnStop stop = TurnStop::Other;
};

using TurnResult = std::expected<TurnOutput, ProviderError>;

class ModelProvider {
 public:
  virtual ~ModelProvider() = default;
  // Blocks for the whole turn; `sink` is called on this thread, in stream
  // order, once per non-empty piece of text.
  virtual TurnResult stream_turn(const TurnRequest& request, const CancelFlag& cancel, const DeltaSink& sink) = 0;
};

// ---- JSON ------------------------------------------------------------------

// One JSON value; at most 127 nested levels, nothing but JSON white space after it.
json::Result<json::Value> parse_json_value(std::string_view text);

// The compact form the assistant sends: no spaces, object members in
// ascending key order, non-finite numbers as null.
std::string compact_json(const json::Value& value);

// ---- HTTP conventions ------------------------------------------------------

// `text` without spaces, tabs, line feeds, carriage returns, form feeds and
// vertical tabs at either end.
std::string_view trim_white(std::string_view text);

// The payload of a server-sent "data:" line, trimmed; nothing for any other
// line (shorter than five bytes, or not starting with exactly "data:").
std::optional<std::string_view> sse_data_payload(std::string_view line);

// The base URL without any trailing "/" ("http://h/v1///" -> "http://h/v1").
std::string strip_trailing_slashes(std::string_view url);

// A URL as it may be shown: without userinfo, query or fragment, which may
// carry keys ("https://u:p@h/x?key=1" -> "https://h/x").
std::string redacted_url(std::string_view url);

// Standard Base64 (RFC 4648 alphabet, "=" fill).
std::string base64_encode(std::span<const std::uint8_t> bytes);

// "data:{mime};base64,{bytes}".
std::string image_data_url(const ImageAttachment& image);

// ---- error bodies ----------------------------------------------------------

// An error reply's body as the transfer kept it: at most `max_error_body`
// bytes (`truncated` when the reply held more).
struct ErrorBody {
  std::string bytes;
  bool truncated = false;
  bool read_failed = false;
};

inline constexpr std::size_t max_error_body = 64 * 1024;
inline constexpr std::size_t turn_excerpt_limit = 500;
inline constexpr std::size_t probe_excerpt_limit = 200;

// The body cut at the last character boundary at or before `limit` bytes,
// with "…" when cut; "<unreadable error body>" when it is not UTF-8.
std::string error_body_excerpt(const ErrorBody& body, std::size_t limit);

// ---- stream lines ----------------------------------------------------------

// Splits a streamed body into lines: a line ends at "\n", a "\r" before it
// is dropped, a last line without "\n" is returned whole at the end of the
// body. A line that is not UTF-8 is a read error; a line longer than
// `max_line` bytes is one too, so a server cannot make us buffer without end.
class SseLineReader {
 public:
  static constexpr std::size_t max_line = 16 * 1024 * 1024;

  enum class Status : std::uint8_t { Line, NeedMore, End, Error };
  struct Next {
    Status status;
    std::string_view line;  // Line: valid until the next call; Error: the error text
  };

  void push(std::string_view bytes);
  void finish() { at_end_ = true; }
  Next next();

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t scanned_ = 0;
  bool at_end_ = false;
  bool failed_ = false;
  std::string error_;
};

// The next line of the reader (the buffered form of the reader above).
inline SseLineReader::Next read_sse_line(SseLineReader& reader) { return reader.next(); }

// ---- attempts ----------------------------------------------------------------

// What one attempt of a request produced.
struct AttemptReply {
  std::uint16_t status = 0;
  ErrorBody error_body;  // status 400 and above
};

struct NoReply {
  std::string text;  // "{url}: {client error}"
  bool cancelled = false;
};

using AttemptResult = std::expected<AttemptReply, NoReply>;

struct RetryWaits {
  std::uint32_t after_first_ms = 300;
  std::uint32_t after_second_ms = 900;
};

// At most three attempts: retried on no reply and on 408, 429 and 5xx; the
// cancel flag is read before each attempt and every 50 ms of a wait.
std::expected<AttemptReply, ProviderError> provider_retry(const std::function<AttemptResult()>& send,
                                                          const CancelFlag& cancel, std::size_t excerpt_limit,
                                                          RetryWaits waits = {});

}  // namespace morvane::ai
