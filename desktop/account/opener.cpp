#include "desktop/account/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace morvane::desktop::account {

namespace {

constexpr std::size_t max_target_characters = 8192;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Code points of UTF-8 text; invalid bytes count one each and are not
// control characters.
struct Scan {
  std::size_t characters = 0;
  bool control = false;
};

Scan scan(std::string_view text) {
  Scan out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) == 0x80) continue;
    ++out.characters;
    if (byte < 32 || byte == 127) out.control = true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) out.control = true;
    }
  }
  return out;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::expected<ExternalTarget, std::string> check_external_url(std::string_view target) {
  const std::string_view text = trim(target);
  if (text.empty()) return std::unexpected(std::string("external target must not be empty"));
  const Scan s = scan(text);
  if (s.characters > max_target_characters) return std::unexpected(std::string("external target is too long"));
  if (s.control) return std::unexpected(std::string("external target contains control characters"));
  if (const std::size_t sep = text.find("://"); sep != std::string_view::npos) {
    const std::string scheme = lower(text.substr(0, sep));
    if (scheme != "http" && scheme != "https")
      return std::unexpected(std::string("external URLs must use http or https"));
    const std::string_view rest = text.substr(sep + 3);
    if (rest.empty() || std::any_of(rest.begin(), rest.end(), [](char c) { return is_space(c); }))
      return std::unexpected(std::string("external URL is malformed"));
    return ExternalTarget{ExternalTarget::Kind::Url, std::string(text)};
  }
  const std::filesystem::path path{std::string(text)};
  if (!path.is_absolute()) return std::unexpected(std::string("external path must be absolute"));
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::unexpected(std::string("external path does not exist"));
  return ExternalTarget{ExternalTarget::Kind::Path, std::string(text)};
}

std::expected<void, std::string> SystemExternalOpener::open(const ExternalTarget& target) {
  std::string program = "xdg-open";
  std::string argument = target.text;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::unexpected(fmt::format("could not launch the system opener: {}", std::strerror(rc)));
  // Reaps the opener without making the caller wait for it.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace morvane::desktop::account
