#include "ai/providers/provider.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/text_cut.hpp"
#include "core/utf8.hpp"

namespace morvane::ai {

std::string ProviderError::message() const {
  switch (kind_) {
    case Kind::NotConfigured: return fmt::format("AI is not configured: {}", detail_);
    case Kind::Transport: return fmt::format("could not reach the AI provider: {}", detail_);
    case Kind::Http: return fmt::format("the AI provider returned HTTP {}: {}", status_, detail_);
    case Kind::BadResponse: return fmt::format("unexpected response from the AI provider: {}", detail_);
    case Kind::Cancelled: return "cancelled";
  }
  return "cancelled";
}

json::Result<json::Value> parse_json_value(std::string_view text) { return json::parse(text); }

std::string compact_json(const json::Value& value) {
  return value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
}

std::string strip_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return std::string(url);
}

std::string_view trim_white(std::string_view text) {
  constexpr std::string_view white = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(white);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white) - first + 1);
}

std::optional<std::string_view> sse_data_payload(std::string_view line) {
  if (line.size() < 5 || !line.starts_with("data:")) return std::nullopt;
  return trim_white(line.substr(5));
}

std::string redacted_url(std::string_view url) {
  if (const auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  const auto scheme_end = url.find("://");
  const std::size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  auto authority_end = url.find('/', authority_start);
  if (authority_end == std::string_view::npos) authority_end = url.size();
  const auto at = url.substr(authority_start, authority_end - authority_start).rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority_start));
  out += url.substr(authority_start + at + 1);
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += alphabet[(n >> 6) & 63];
    out += alphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) n |= std::uint32_t{bytes[i + 1]} << 8;
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += rest == 2 ? alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string image_data_url(const ImageAttachment& image) {
  static const std::vector<std::uint8_t> none;
  const auto& bytes = image.data ? *image.data : none;
  return fmt::format("data:{};base64,{}", image.mime_type, base64_encode(bytes));
}

std::string error_body_excerpt(const ErrorBody& body, std::size_t limit) {
  std::string_view text = body.bytes;
  // A body cut by the transfer's bound may end inside a character: drop the
  // last lead byte within reach and what follows it.
  if (body.truncated) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      const auto byte = static_cast<unsigned char>(text[text.size() - back]);
      if ((byte & 0x80) == 0) break;
      if ((byte & 0xC0) == 0xC0) {
        text.remove_suffix(back);
        break;
      }
    }
  }
  if (body.read_failed || !is_valid_utf8(text)) return "<unreadable error body>";
  if (text.size() <= limit && !body.truncated) return std::string(text);
  if (text.size() <= limit) return std::string(text) + "…";
  std::string out(whole_chars_within(text, limit));
  out += "…";
  return out;
}

void SseLineReader::push(std::string_view bytes) {
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = scanned_ = 0;
  } else if (start_ >= 64 * 1024 && start_ * 2 >= buffer_.size()) {
    buffer_.erase(0, start_);
    scanned_ -= start_;
    start_ = 0;
  }
  buffer_.append(bytes);
}

SseLineReader::Next SseLineReader::next() {
  if (failed_) return {Status::Error, error_};
  const auto newline = buffer_.find('\n', std::max(scanned_, start_));
  std::string_view line;
  if (newline != std::string::npos) {
    line = std::string_view(buffer_).substr(start_, newline - start_);
    start_ = scanned_ = newline + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
  } else {
    scanned_ = buffer_.size();
    if (buffer_.size() - start_ > max_line) {
      failed_ = true;
      error_ = fmt::format("stream line longer than {} bytes", max_line);
      return {Status::Error, error_};
    }
    if (!at_end_) return {Status::NeedMore, {}};
    if (start_ == buffer_.size()) return {Status::End, {}};
    line = std::string_view(buffer_).substr(start_);
    start_ = scanned_ = buffer_.size();
  }
  if (line.size() > max_line) {
    failed_ = true;
    error_ = fmt::format("stream line longer than {} bytes", max_line);
    return {Status::Error, error_};
  }
  if (!is_valid_utf8(line)) {
    failed_ = true;
    error_ = "stream did not contain valid UTF-8";
    return {Status::Error, error_};
  }
  return {Status::Line, line};
}

namespace {

bool retried_status(std::uint16_t status) { return status == 408 || status == 429 || (status >= 500 && status <= 599); }

// Sleeps `ms` in slices of at most 50 ms; false when the flag was raised.
bool wait_unless_cancelled(std::uint32_t ms, const CancelFlag& cancel) {
  if (cancel.load()) return false;
  using clock = std::chrono::steady_clock;
  const auto until = clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto now = clock::now();
    if (now >= until) return !cancel.load();
    std::this_thread::sleep_for(std::min<clock::duration>(until - now, std::chrono::milliseconds(50)));
    if (cancel.load()) return false;
  }
}

}  // namespace

std::expected<AttemptReply, ProviderError> provider_retry(const std::function<AttemptResult()>& send,
                                                          const CancelFlag& cancel, std::size_t excerpt_limit,
                                                          RetryWaits waits) {
  for (int attempt = 1;; ++attempt) {
    if (cancel.load()) return std::unexpected(ProviderError::cancelled());
    AttemptResult result = send();
    const bool last = attempt == 3;
    if (!result) {
      if (result.error().cancelled) return std::unexpected(ProviderError::cancelled());
      if (last) return std::unexpected(ProviderError::transport(std::move(result.error().text)));
    } else if (result->status < 400) {
      return std::move(*result);
    } else if (last || !retried_status(result->status)) {
      return std::unexpected(ProviderError::http(result->status, error_body_excerpt(result->error_body, excerpt_limit)));
    }
    const std::uint32_t wait = attempt == 1 ? waits.after_first_ms : waits.after_second_ms;
    if (!wait_unless_cancelled(wait, cancel)) return std::unexpected(ProviderError::cancelled());
  }
}

}  // namespace morvane::ai
