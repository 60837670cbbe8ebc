#pragma once
// Opening web pages in the user's browser: the check of an outside target
// and the system opener, behind `ExternalOpener` so that tests record what
// would have been opened.
//
// Stateless; any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace morvane::desktop::account {

struct ExternalTarget {
  enum class Kind : std::uint8_t { Url, Path };
  Kind kind = Kind::Url;
  std::string text;  // trimmed
};

// The target with surrounding white space removed, judged: a URL (its text
// has "://"; only http and https) or an absolute, existing path; else the
// reason it was refused.
std::expected<ExternalTarget, std::string> check_external_url(std::string_view target);

class ExternalOpener {
 public:
  virtual ~ExternalOpener() = default;
  virtual std::expected<ExternalTarget, std::string> check(std::string_view target) {
    return check_external_url(target);
  }
  // Opens a checked target and returns at once.
  virtual std::expected<void, std::string> open(const ExternalTarget& target) = 0;
};

// Starts "xdg-open" with the target as its only argument (no shell).
class SystemExternalOpener final : public ExternalOpener {
 public:
  std::expected<void, std::string> open(const ExternalTarget& target) override;
};

}  // namespace morvane::desktop::account
