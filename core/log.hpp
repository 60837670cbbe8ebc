#pragma once
// Structured logging: every event has a level, a target (the module path of
// the code that logs, "morvane_<library>::<module>" such as
// "morvane_engine::engine"), a message and named fields
// rendered as key=value after the message.
//
// `install_logging` installs the process-wide logger once, at start-up; the
// filter comes from the MORVANE_LOG environment variable. Before installation
// every event is dropped. Logging is thread-safe.
//
//   log::info("morvane_decoder::video", "opened video", log::kv("width", w), log::kv("path", p));

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace spdlog::sinks {
class sink;
}

namespace morvane::log {

enum class Level : std::uint8_t { Error = 1, Warn, Info, Debug, Trace };

std::string_view level_name(Level level);  // "ERROR", "WARN", "INFO", "DEBUG", "TRACE"

// Which events pass, from a comma-separated list of directives:
//   "info"                      every target at INFO and more severe
//   "morvane_engine=debug"      targets "morvane_engine" and "morvane_engine::..." at DEBUG
//   "morvane_render::transactional_file"  that target at every level
//   "off" / "morvane_engine=off"  nothing (for that target)
// The most specific matching target wins; with no global level, events of
// unmatched targets are dropped.
class LogFilter {
 public:
  static std::optional<LogFilter> parse(std::string_view directives);
  static LogFilter default_filter();  // "info"
  bool enabled(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    int max_level;       // 0 = off, else the least severe Level allowed
  };
  std::vector<Directive> directives_;  // most specific first
};

// Reads MORVANE_LOG (unset or malformed: "info") and installs a logger that
// writes one line per event to standard error. Installing twice is a
// programming error and ends the program.
void install_logging();

// The same with an explicit filter and sink (tests capture output this way).
void install_logging_with(LogFilter filter, std::shared_ptr<spdlog::sinks::sink> sink);

bool enabled(Level level, std::string_view target);

struct Field {
  std::string_view key;
  std::string value;
};

template <class T>
struct Kv {
  std::string_view key;
  const T& value;
};

template <class T>
Kv<T> kv(std::string_view key, const T& value) {
  return {key, value};
}

void emit(Level level, std::string_view target, std::string_view message,
          const std::vector<Field>& fields);

// The text of one event after the time stamp: "INFO target: message k=v k2=v2".
// Values with spaces, quotes or '=' are quoted.
std::string format_event(Level level, std::string_view target, std::string_view message,
                         const std::vector<Field>& fields);

namespace detail {
template <class... T>
void log(Level level, std::string_view target, std::string_view message, const Kv<T>&... fields) {
  if (!enabled(level, target)) return;
  std::vector<Field> rendered;
  rendered.reserve(sizeof...(T));
  (rendered.push_back(Field{fields.key, fmt::format("{}", fields.value)}), ...);
  emit(level, target, message, rendered);
}
}  // namespace detail

template <class... T>
void error(std::string_view target, std::string_view message, const Kv<T>&... fields) {
  detail::log(Level::Error, target, message, fields...);
}
template <class... T>
void warn(std::string_view target, std::string_view message, const Kv<T>&... fields) {
  detail::log(Level::Warn, target, message, fields...);
}
template <class... T>
void info(std::string_view target, std::string_view message, const Kv<T>&... fields) {
  detail::log(Level::Info, target, message, fields...);
}
template <class... T>
void debug(std::string_view target, std::string_view message, const Kv<T>&... fields) {
  detail::log(Level::Debug, target, message, fields...);
}
template <class... T>
void trace(std::string_view target, std::string_view message, const Kv<T>&... fields) {
  detail::log(Level::Trace, target, message, fields...);
}

}  // namespace morvane::log
