#pragma once
// Handing a file, a folder or a web address to the desktop: reveal a path in
// the file browser with the item selected, or open an http(s) URL or an
// existing path in the user's default application. The input may come from
// the assistant's model, so every target is checked strictly first, and a
// path that would run a program (an executable file or a `.desktop`
// launcher) is never opened.
//
// Children start from an argument vector (never a shell) through a
// `Launcher`; the system launcher returns as soon as the child has started
// and reaps it on a short-lived thread "morvane-reaper" that it owns. At
// quit the wiring stops and joins those threads: a child still running is
// left to the system. Tests record the commands instead.
//
// Stateless apart from the launcher; any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/thread_set.hpp"

namespace morvane::desktop::external_open {

inline constexpr std::size_t kMaxTargetCharacters = 8192;
inline constexpr std::string_view kOpenProgram = "xdg-open";
inline constexpr std::string_view kRevealProgram = "dbus-send";

// A checked target: an http(s) URL (the trimmed text) or an absolute path
// that existed when it was checked.
struct ExternalTarget {
  enum class Kind : std::uint8_t { Url, Path };
  Kind kind = Kind::Url;
  std::string text;
  friend bool operator==(const ExternalTarget&, const ExternalTarget&) = default;
};

// One child process: the program (looked up on PATH) and its arguments.
struct LaunchCommand {
  std::string program;
  std::vector<std::string> arguments;
  friend bool operator==(const LaunchCommand&, const LaunchCommand&) = default;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `command` and returns at once. `fallback` is started instead when
  // the command cannot start or exits unsuccessfully. Fails only when
  // nothing could be started, with the system's error text.
  virtual std::expected<void, std::string> launch(const LaunchCommand& command,
                                                  const std::optional<LaunchCommand>& fallback) = 0;
};

// posix_spawnp with standard streams on /dev/null; every child is reaped
// unless the reapers are stopped first.
class SpawnLauncher final : public Launcher {
 public:
  std::expected<void, std::string> launch(const LaunchCommand& command,
                                          const std::optional<LaunchCommand>& fallback) override;
  // Stops the reapers still waiting and joins them; later launches start new ones.
  void join_reapers() { reapers_.stop_and_join(); }

 private:
  void start_reaper(std::move_only_function<void(std::stop_token)> body);

  ThreadSet reapers_;
};

std::shared_ptr<Launcher> system_launcher();

// `join_reapers` of the system launcher; the wiring calls it at quit.
void join_system_launcher_reapers();

// "external path must be absolute" / "external path does not exist".
std::expected<void, std::string> check_existing_absolute_path(const std::filesystem::path& path);

// An existing absolute path that does not run anything when opened: a
// regular file with an execute bit or a `.desktop` launcher is refused with
// "external path is an executable or launcher". Folders pass.
std::expected<void, std::string> check_openable_path(const std::filesystem::path& path);

std::expected<ExternalTarget, std::string> check_external_url(std::string_view target);

std::string external_target_text(const ExternalTarget& target);

// "file://" and the path with every byte but the unreserved ones and '/'
// percent-encoded (so that a ',' cannot split a D-Bus array argument).
std::string file_uri(const std::filesystem::path& path);

// Starts `program` with `arguments`; "could not launch the system opener: "
// and the error when it cannot start.
std::expected<void, std::string> launch_system_opener(Launcher& launcher, std::string_view program,
                                                      std::vector<std::string> arguments,
                                                      std::optional<LaunchCommand> fallback = std::nullopt);

// Reveals the path: the file manager's ShowItems call with the file URI, or
// when that fails `xdg-open` on the parent folder.
std::expected<void, std::string> open_external(Launcher& launcher, const std::filesystem::path& path);

// `xdg-open` with the URL or path as its one argument; a path is checked
// again first (it may have changed since it was checked).
std::expected<void, std::string> open_external_target(Launcher& launcher, const ExternalTarget& target);

// The seam the settings page, the export reveal and the account sign-in
// hold; tests override what they watch.
class ExternalOpener {
 public:
  explicit ExternalOpener(std::shared_ptr<Launcher> launcher = system_launcher()) : launcher_(std::move(launcher)) {}
  virtual ~ExternalOpener() = default;
  virtual std::expected<ExternalTarget, std::string> check(std::string_view target) {
    return check_external_url(target);
  }
  virtual std::expected<void, std::string> open(const ExternalTarget& target) {
    return open_external_target(*launcher_, target);
  }
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    return open_external(*launcher_, path);
  }

 private:
  std::shared_ptr<Launcher> launcher_;
};

using SystemExternalOpener = ExternalOpener;

}  // namespace morvane::desktop::external_open
