#include "desktop/catalog_worker/catalog_worker.hpp"

#include <fmt/format.h>

#include "cloud/download.hpp"
#include "core/log.hpp"
#include "text/text_renderer.hpp"

namespace morvane::desktop::catalogs {
namespace {

class SharedLayoutView final : public CacheDirectoryView {
 public:
  explicit SharedLayoutView(storage::SharedStorageLayout::ReadGuard guard) : guard_(std::move(guard)) {}
  std::optional<std::filesystem::path> disk_cache_path(storage::CacheId id) const override {
    return storage::disk_cache_path(guard_.layout(), id);
  }

 private:
  storage::SharedStorageLayout::ReadGuard guard_;
};

class SharedLayoutSource final : public CacheDirectorySource {
 public:
  explicit SharedLayoutSource(storage::SharedStorageLayout layout) : layout_(std::move(layout)) {}
  std::unique_ptr<CacheDirectoryView> read() const override {
    return std::make_unique<SharedLayoutView>(layout_.read());
  }

 private:
  storage::SharedStorageLayout layout_;
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view catalog_load_state_text(CatalogLoadState state) {
  switch (state) {
    case CatalogLoadState::Idle: return "idle";
    case CatalogLoadState::Loading: return "loading";
    case CatalogLoadState::Error: return "error";
    case CatalogLoadState::Empty: return "empty";
    case CatalogLoadState::Results: return "results";
  }
  return "idle";
}

std::string catalog_error_message(const cloud::CloudError& error, std::string_view noun,
                                  std::string_view interrupted) {
  using cloud::CloudError;
  if (error.is<CloudError::Network>()) return fmt::format("Couldn't reach the {} \u2014 check your connection.", noun);
  if (const auto* server = error.get_if<CloudError::Server>()) {
    if (server->status == 429 || server->status >= 500)
      return fmt::format("The {} is busy \u2014 try again in a moment.", noun);
    return fmt::format("The {} rejected the request ({}).", noun, server->status);
  }
  if (error.is<CloudError::BadResponse>()) return fmt::format("The {} sent an unexpected response.", noun);
  return std::string(interrupted);
}

bool checksum_matches(const std::filesystem::path& file, std::string_view expected) {
  if (expected.empty()) return true;
  const auto digest = cloud::sha256_file_hex(file);
  if (!digest || digest->size() != expected.size()) return false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (ascii_lower((*digest)[i]) != ascii_lower(expected[i])) return false;
  }
  return true;
}

std::optional<std::string> plain_url_extension(std::string_view url) {
  const std::string_view path = url.substr(0, url.find_first_of("?#"));
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view tail = path.substr(dot + 1);
  if (tail.empty() || tail.size() > 4) return std::nullopt;
  std::string lower;
  for (const char c : tail) {
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!digit && !letter) return std::nullopt;
    lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return lower;
}

std::optional<std::string> catalog_file_name(std::string_view id, std::string_view extension) {
  if (id.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) return std::nullopt;
  std::string name = std::string(id) + std::string(extension);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  return name;
}

bool is_cached_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::regular;
}

std::shared_ptr<const CacheDirectorySource> shared_layout_directories(storage::SharedStorageLayout layout) {
  return std::make_shared<SharedLayoutSource>(std::move(layout));
}

const std::atomic<bool>& cancel_flag(const CatalogServices& services) {
  static const std::atomic<bool> never{false};
  return services.cancel ? *services.cancel : never;
}

cloud::ClientOptions client_options(const CatalogServices& services) {
  cloud::ClientOptions options;
  options.cancel = &cancel_flag(services);
  return options;
}

std::function<void()> catalog_load_handler(Sender<CatalogLoadRequest> sender) {
  return [sender = std::move(sender)]() mutable { (void)sender.send(CatalogLoadRequest{}); };
}

void post_catalog_update(UiPoster& poster, std::string_view word, std::string_view target, UiClosure closure) {
  if (auto posted = poster.post(std::move(closure)); !posted)
    log::warn(target, fmt::format("{} UI update failed: {}", word, posted.error().message()));
}

std::expected<void, std::string> start_font_family_thread(ThreadSet& threads, std::shared_ptr<UiPoster> poster,
                                                          FontFamilyApply apply,
                                                          std::function<std::vector<std::string>()> list) {
  if (!list) list = [] { return text::list_font_families(); };
  auto started = threads.start("morvane-fonts", [poster = std::move(poster), apply = std::move(apply),
                                                 list = std::move(list)]() mutable {
    std::vector<std::string> families = list();
    (void)poster->post([apply = std::move(apply), families = std::move(families)]() mutable {
      apply(std::move(families));
    });
  });
  if (!started) return std::unexpected(std::string("failed to spawn thread"));
  return {};
}

}  // namespace morvane::desktop::catalogs
