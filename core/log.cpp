#include "core/log.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

namespace morvane::log {
namespace {

struct Installed {
  LogFilter filter;
  std::shared_ptr<spdlog::logger> logger;
};

std::atomic<const Installed*> g_installed{nullptr};

std::optional<int> parse_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "off") return 0;
  if (lower == "error") return static_cast<int>(Level::Error);
  if (lower == "warn") return static_cast<int>(Level::Warn);
  if (lower == "info") return static_cast<int>(Level::Info);
  if (lower == "debug") return static_cast<int>(Level::Debug);
  if (lower == "trace") return static_cast<int>(Level::Trace);
  return std::nullopt;
}

bool valid_target(std::string_view target) {
  if (target.empty()) return false;
  return std::all_of(target.begin(), target.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '-';
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool target_matches(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (!target.starts_with(directive)) return false;
  return target.size() == directive.size() || target.substr(directive.size()).starts_with("::");
}

bool needs_quotes(std::string_view value) {
  if (value.empty()) return true;
  return std::any_of(value.begin(), value.end(), [](char c) {
    return c == ' ' || c == '"' || c == '=' || c == '\n' || c == '\t';
  });
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "?";
}

std::optional<LogFilter> LogFilter::parse(std::string_view directives) {
  LogFilter filter;
  std::size_t pos = 0;
  while (pos <= directives.size()) {
    std::size_t comma = directives.find(',', pos);
    if (comma == std::string_view::npos) comma = directives.size();
    std::string_view part = trim(directives.substr(pos, comma - pos));
    pos = comma + 1;
    if (part.empty()) {
      if (comma == directives.size()) break;
      continue;
    }
    Directive d;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(part)) {
        d = {"", *level};
      } else if (valid_target(part)) {
        d = {std::string(part), static_cast<int>(Level::Trace)};
      } else {
        return std::nullopt;
      }
    } else {
      std::string_view target = trim(part.substr(0, eq));
      auto level = parse_level(trim(part.substr(eq + 1)));
      if (!level || !valid_target(target)) return std::nullopt;
      d = {std::string(target), *level};
    }
    // A later directive for the same target replaces the earlier one.
    std::erase_if(filter.directives_, [&](const Directive& e) { return e.target == d.target; });
    filter.directives_.push_back(std::move(d));
  }
  if (filter.directives_.empty()) return std::nullopt;
  // Most specific first. Targets are distinct, and two distinct targets of
  // one length never both match an event, so ties need no order.
  std::sort(filter.directives_.begin(), filter.directives_.end(),
            [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

LogFilter LogFilter::default_filter() { return *parse("info"); }

bool LogFilter::enabled(Level level, std::string_view target) const {
  for (const Directive& d : directives_) {
    if (target_matches(d.target, target)) return static_cast<int>(level) <= d.max_level;
  }
  return false;
}

void install_logging() {
  const char* env = std::getenv("MORVANE_LOG");
  std::optional<LogFilter> filter;
  if (env != nullptr) filter = LogFilter::parse(env);
  install_logging_with(filter.value_or(LogFilter::default_filter()),
                       std::make_shared<spdlog::sinks::stderr_sink_mt>());
}

void install_logging_with(LogFilter filter, std::shared_ptr<spdlog::sinks::sink> sink) {
  static std::mutex install_mutex;
  std::lock_guard lock(install_mutex);
  if (g_installed.load() != nullptr) {
    std::fputs("morvane: logging installed twice\n", stderr);
    std::abort();
  }
  auto logger = std::make_shared<spdlog::logger>("morvane", std::move(sink));
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %v", spdlog::pattern_time_type::utc);
  logger->set_level(spdlog::level::trace);
  logger->flush_on(spdlog::level::trace);
  // Lives for the rest of the process.
  g_installed.store(new Installed{std::move(filter), std::move(logger)});
}

bool enabled(Level level, std::string_view target) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr && installed->filter.enabled(level, target);
}

std::string format_event(Level level, std::string_view target, std::string_view message,
                         const std::vector<Field>& fields) {
  std::string line = fmt::format("{:>5} {}: {}", level_name(level), target, message);
  for (const Field& f : fields) {
    if (needs_quotes(f.value)) {
      std::string escaped;
      for (char c : f.value) {
        if (c == '"' || c == '\\') escaped.push_back('\\');
        if (c == '\n') {
          escaped += "\\n";
          continue;
        }
        escaped.push_back(c);
      }
      line += fmt::format(" {}=\"{}\"", f.key, escaped);
    } else {
      line += fmt::format(" {}={}", f.key, f.value);
    }
  }
  return line;
}

void emit(Level level, std::string_view target, std::string_view message,
          const std::vector<Field>& fields) {
  const Installed* installed = g_installed.load(std::memory_order_acquire);
  if (installed == nullptr) return;
  installed->logger->log(spdlog::level::info, format_event(level, target, message, fields));
}

}  // namespace morvane::log
