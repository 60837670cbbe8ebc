#include "desktop/templates/templates.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "cloud/client.hpp"
#include "cloud/download.hpp"
#include "core/log.hpp"
#include "decoder/animation.hpp"
#include "models/template.hpp"
#include "models/template_bundle.hpp"

namespace morvane::desktop::templates {
namespace {

constexpr std::string_view kLogTarget = "morvane_desktop::templates";

constexpr std::string_view ui_word = "templates";
constexpr std::string_view noun = "template catalog";
constexpr float whole_fraction = 0.9999999701976776F;  // 1 - 2^-25

void post(const TemplatesWorker& worker, UiClosure closure) {
  catalogs::post_catalog_update(*worker.services.poster, ui_word, kLogTarget, std::move(closure));
}

// Row `row` of the list while it still shows template `id`.
TemplateCardRow* matching_row(TemplatesState& state, std::uint32_t row, const std::string& id) {
  if (row >= state.items.size() || state.items[row].id != id) return nullptr;
  return &state.items[row];
}

void set_card_state(const TemplatesWorker& worker, std::uint32_t row, const std::string& id, std::string state_text) {
  post(worker, [window = worker.window, row, id, state_text = std::move(state_text)] {
    const auto state = window.upgrade();
    if (!state) return;
    TemplateCardRow* card = matching_row(*state, row, id);
    if (!card) return;
    if (state_text == "downloading") card->progress = 0.0F;
    card->install_state = state_text;
  });
}

void set_card_progress(const TemplatesWorker& worker, std::uint32_t row, const std::string& id, float fraction) {
  post(worker, [window = worker.window, row, id, fraction] {
    const auto state = window.upgrade();
    if (!state) return;
    if (TemplateCardRow* card = matching_row(*state, row, id)) card->progress = fraction;
  });
}

bool is_ascii_kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_digest(std::string_view computed, std::string_view expected) {
  if (computed.size() != expected.size()) return false;
  for (std::size_t i = 0; i < computed.size(); ++i) {
    if (ascii_lower(computed[i]) != ascii_lower(expected[i])) return false;
  }
  return true;
}

std::int64_t whole_seconds(double seconds) {
  if (std::isnan(seconds)) return 0;
  const double rounded = std::round(seconds);
  if (rounded >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (rounded <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

bool is_plain_file(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// The bundle of a template: its file in the download cache, downloaded and
// verified when it is not there yet.
struct BundleSource {
  std::filesystem::path path;
  bool downloaded = false;
};

std::expected<BundleSource, std::string> obtain_bundle(const TemplatesWorker& worker, std::uint32_t row,
                                                       const cloud::CatalogEntry& entry,
                                                       const cloud::CacheOperation& operation,
                                                       const std::string& key) {
  if (auto cached = cloud::lookup_cached_file(*worker.download_cache, key)) return BundleSource{*cached, false};

  set_card_state(worker, row, entry.id, "downloading");
  TemplateDownloadProgress thinning;
  const cloud::DownloadProgress progress = [&](float fraction) {
    if (const auto report = thinning.step(fraction)) set_card_progress(worker, row, entry.id, *report);
  };
  if (auto downloaded =
          cloud::download_to_file(entry.file_url, operation.path(), catalogs::cancel_flag(worker.services), progress);
      !downloaded) {
    return std::unexpected(downloaded.error().message());
  }
  if (!entry.checksum_sha256.empty()) {
    const auto digest = cloud::sha256_file_hex(operation.path());
    if (!digest) return std::unexpected(digest.error().message());
    if (!same_digest(*digest, entry.checksum_sha256)) {
      std::error_code ignored;
      std::filesystem::remove(operation.path(), ignored);
      return std::unexpected(
          fmt::format("checksum mismatch for {} (expected {}, got {})", entry.id, entry.checksum_sha256, *digest));
    }
  }
  return BundleSource{operation.path(), true};
}

}  // namespace

// ---- handlers -------------------------------------------------------------------

std::function<void(std::string_view)> load_handler(Sender<TemplatesRequest> sender) {
  return [sender = std::move(sender)](std::string_view category) mutable {
    (void)sender.send(TemplatesRequest{TemplatesRequest::Load{std::string(category)}});
  };
}

std::function<void(std::int32_t)> use_template_handler(Sender<TemplatesRequest> sender) {
  return [sender = std::move(sender)](std::int32_t index) mutable {
    if (index < 0) return;
    (void)sender.send(TemplatesRequest{TemplatesRequest::Use{static_cast<std::uint32_t>(index)}});
  };
}

// ---- card texts -------------------------------------------------------------------

TemplateCardText template_card_row(const cloud::CatalogEntry& entry) {
  TemplateCardText card{entry.id, entry.name, entry.author, entry.category, {}, false};
  std::vector<std::string> parts;
  if (entry.duration_seconds) {
    const std::int64_t count = whole_seconds(*entry.duration_seconds);
    parts.push_back(fmt::format("{}:{:02}", count / 60, count % 60));
  }
  if (entry.slot_count) {
    if (*entry.slot_count == 1) {
      parts.emplace_back("1 clip");
    } else if (*entry.slot_count != 0) {
      parts.push_back(fmt::format("{} clips", *entry.slot_count));
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) card.subtitle += " \u00b7 ";
    card.subtitle += parts[i];
  }
  card.needs_newer_version = entry.min_schema_version && *entry.min_schema_version > current_schema_version;
  return card;
}

std::vector<TemplateCardRow> collect_template_rows(std::vector<TemplateCardText> cards,
                                                   const std::vector<TemplateCardRow>& current) {
  std::vector<TemplateCardRow> rows;
  rows.reserve(cards.size());
  for (TemplateCardText& card : cards) {
    TemplateCardRow row;
    for (const TemplateCardRow& shown : current) {
      if (shown.id == card.id && shown.has_preview) {
        row.preview = shown.preview;
        row.has_preview = true;
        break;
      }
    }
    row.id = std::move(card.id);
    row.name = std::move(card.name);
    row.author = std::move(card.author);
    row.category = std::move(card.category);
    row.subtitle = std::move(card.subtitle);
    row.install_state = card.needs_newer_version ? "unsupported" : "";
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string template_cache_name(std::string_view id) {
  std::string kept;
  for (const char c : id) {
    if (is_ascii_kept(c)) kept.push_back(c);
  }
  const auto first = kept.find_first_not_of('.');
  if (first == std::string::npos) return "unnamed";
  const auto last = kept.find_last_not_of('.');
  return kept.substr(first, last - first + 1);
}

std::expected<std::pair<std::filesystem::path, std::filesystem::path>, std::string> template_cache_paths(
    const catalogs::CacheDirectoryView& layout, std::string_view name) {
  const auto root = layout.disk_cache_path(templates_cache_id);
  if (!root) return std::unexpected(std::string("template cache has no disk path"));
  std::filesystem::path directory = *root / std::string(name);
  std::filesystem::path file = directory / "template.morvanet";
  return std::pair{std::move(directory), std::move(file)};
}

std::optional<float> TemplateDownloadProgress::step(float fraction) {
  if (fraction >= whole_fraction || fraction - last_ >= 0.05F) {
    last_ = fraction;
    return fraction;
  }
  return std::nullopt;
}

// ---- the pick ---------------------------------------------------------------------

std::string template_pick_title(std::size_t slot_count) {
  if (slot_count == 1) return "Choose a clip for the template's slot";
  return fmt::format("Choose up to {} clips, in slot order", slot_count);
}

const std::vector<std::string_view>& template_pick_extensions() {
  static const std::vector<std::string_view> extensions = {"mp4", "mov", "mkv",  "webm", "m4v",
                                                           "png", "jpg", "jpeg", "webp"};
  return extensions;
}

void start_template_pick(TemplatePickLauncher& launcher, TemplatePickTask task) {
  if (auto started = launcher.start(std::move(task)); !started)
    log::error(kLogTarget, fmt::format("failed to open template pick dialog: {}", started.error()));
}

void finish_template_pick(TemplatePickTask task, std::optional<std::vector<std::filesystem::path>> chosen) {
  if (const auto state = task.window.upgrade()) {
    if (TemplateCardRow* card = matching_row(*state, task.row, task.id)) card->install_state.clear();
  }
  if (!chosen) return;
  std::vector<engine::TemplatePick> picks;
  const std::size_t count = std::min(chosen->size(), task.slot_count);
  picks.reserve(count);
  for (std::size_t i = 0; i < count; ++i) picks.push_back(engine::TemplatePick{(*chosen)[i], std::nullopt});
  if (!task.threads) task.threads = std::make_shared<ThreadSet>();
  if (auto spawned = spawn_template_apply_worker(*task.threads, std::move(task.storage), std::move(task.preview),
                                                 task.name, std::move(picks));
      !spawned) {
    log::warn(kLogTarget, spawned.error());
  }
}

std::expected<void, std::string> spawn_template_apply_worker(
    ThreadSet& threads, std::shared_ptr<const catalogs::CacheDirectorySource> storage,
    preview_worker::PreviewWorkerHandle preview, std::string name, std::vector<engine::TemplatePick> picks) {
  auto started = threads.start(std::string(apply_thread_name), [storage = std::move(storage),
                                                               preview = std::move(preview), name = std::move(name),
                                                               picks = std::move(picks)]() mutable {
    template_apply_worker_main(*storage, std::move(preview), name, std::move(picks));
  });
  if (!started) return std::unexpected(std::string("template apply worker could not start"));
  return {};
}

void template_apply_worker_main(const catalogs::CacheDirectorySource& storage,
                                preview_worker::PreviewWorkerHandle preview, const std::string& name,
                                std::vector<engine::TemplatePick> picks) {
  std::filesystem::path file;
  {
    const auto layout = storage.read();
    auto paths = template_cache_paths(*layout, name);
    if (!paths) {
      log::warn(kLogTarget, paths.error());
      return;
    }
    file = std::move(paths->second);
  }
  (void)preview.send(preview_worker::PreviewCommand::SaveProject{std::nullopt});
  (void)preview.send(preview_worker::PreviewCommand::ApplyTemplate{std::move(file), std::move(picks)});
}

// ---- the worker -------------------------------------------------------------------

void post_templates_status(const TemplatesWorker& worker, std::string status, std::string message) {
  post(worker, [window = worker.window, status = std::move(status), message = std::move(message)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    if (status == "loading") state->items.clear();
    state->status = std::move(status);
    state->message = std::move(message);
  });
}

void load_templates(TemplatesWorker& worker, const std::string& category) {
  worker.preview_queue.clear();
  cloud::CloudResult<cloud::CatalogResponse> catalog = cloud::CatalogResponse{};
  {
    const auto directories = worker.services.storage->read();
    const auto catalog_dir = directories->disk_cache_path(catalogs::catalog_cache_id);
    if (!catalog_dir) {
      worker.entries.clear();
      post_templates_status(worker, "error", "catalog cache has no disk path");
      return;
    }
    post_templates_status(worker, "loading", "");
    const auto client =
        cloud::CloudClient::without_session(worker.base_url, *catalog_dir, catalogs::client_options(worker.services));
    catalog = cloud::fetch_templates_catalog(client);
  }
  if (!catalog) {
    worker.entries.clear();
    post_templates_status(worker, "error", catalogs::catalog_error_message(catalog.error(), noun));
    return;
  }

  std::vector<cloud::CatalogEntry> kept;
  for (cloud::CatalogEntry& entry : catalog->entries) {
    if (category == "all" || entry.category == category) kept.push_back(std::move(entry));
  }
  worker.entries = std::move(kept);

  std::vector<TemplateCardText> cards;
  cards.reserve(worker.entries.size());
  for (const cloud::CatalogEntry& entry : worker.entries) cards.push_back(template_card_row(entry));
  const std::string status(catalogs::finished_load_state(!cards.empty()));
  post(worker, [window = worker.window, status, cards = std::move(cards)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    state->items = collect_template_rows(std::move(cards), state->items);
    state->status = status;
  });

  for (std::size_t row = 0; row < worker.entries.size(); ++row) {
    if (worker.entries[row].preview_url)
      worker.preview_queue.push_back(PreviewJob{static_cast<std::uint32_t>(row), worker.entries[row]});
  }
}

void fetch_template_previews(const TemplatesWorker& worker, std::uint32_t row, const cloud::CatalogEntry& entry) {
  if (!entry.preview_url || entry.preview_url->empty()) return;
  const std::string key = fmt::format("template-previews/{}.img", template_cache_name(entry.id));
  auto operation = cloud::begin_cache_operation(*worker.download_cache, key);
  if (!operation) {
    log::warn(kLogTarget, fmt::format("template preview cache path failed: {}", operation.error().message()));
    return;
  }
  if (!is_plain_file(operation->path())) {
    if (auto downloaded =
            cloud::download_to_file(*entry.preview_url, operation->path(), catalogs::cancel_flag(worker.services));
        !downloaded) {
      log::warn(kLogTarget, fmt::format("template preview download failed: {}", downloaded.error().message()));
      cloud::end_cache_operation(std::move(*operation));
      return;
    }
  }
  // Never more than the image decoder takes: a larger file gets no preview.
  auto bytes = decoder::read_regular_file(operation->path(), decoder::max_image_file_bytes);
  cloud::end_cache_operation(std::move(*operation));
  if (!bytes) return;
  auto image = decoder::decode_image_bytes(*bytes);
  if (!image) {
    log::warn(kLogTarget, fmt::format("template preview decode failed for {}", entry.id));
    return;
  }
  post(worker, [window = worker.window, row, id = entry.id, image = std::move(*image)]() mutable {
    const auto state = window.upgrade();
    if (!state) return;
    TemplateCardRow* card = matching_row(*state, row, id);
    if (!card) return;
    card->preview = std::move(image);
    card->has_preview = true;
  });
}

void use_template(TemplatesWorker& worker, std::uint32_t row) {
  if (row >= worker.entries.size()) return;
  const cloud::CatalogEntry entry = worker.entries[row];
  if (entry.min_schema_version && *entry.min_schema_version > current_schema_version) {
    set_card_state(worker, row, entry.id, "unsupported");
    return;
  }

  const std::string name = template_cache_name(entry.id);
  std::optional<models::ModelResult<models::Template>> loaded;
  {
    const auto layout = worker.services.storage->read();
    const auto paths = template_cache_paths(*layout, name);
    if (!paths) {
      log::warn(kLogTarget, paths.error());
      set_card_state(worker, row, entry.id, "failed");
      return;
    }
    const auto& [directory, file] = *paths;
    if (is_plain_file(file)) {
      loaded = models::load_template(file);
    } else {
      const std::string key = fmt::format("templates/{}.morvaneb", name);
      auto operation = cloud::begin_cache_operation(*worker.download_cache, key);
      std::expected<BundleSource, std::string> bundle = std::unexpected(std::string());
      if (operation) {
        bundle = obtain_bundle(worker, row, entry, *operation, key);
      } else {
        bundle = std::unexpected(operation.error().message());
      }
      if (!bundle) {
        log::warn(kLogTarget, fmt::format("template bundle download failed: {}", bundle.error()));
        if (operation) cloud::end_cache_operation(std::move(*operation));
        set_card_state(worker, row, entry.id, "failed");
        return;
      }
      set_card_state(worker, row, entry.id, "installing");
      loaded = models::import_template_bundle(bundle->path, directory);
      cloud::end_cache_operation(std::move(*operation));
      if (bundle->downloaded) cloud::evict_download_cache(*worker.download_cache);
    }
  }
  if (!*loaded) {
    log::warn(kLogTarget, fmt::format("template install failed for {}: {}", entry.id, loaded->error().message()));
    set_card_state(worker, row, entry.id, "failed");
    return;
  }

  const std::size_t slots = (*loaded)->replaceable_slots().size();
  log::info(kLogTarget, "template installed; asking for picks", log::kv("id", entry.id), log::kv("slots", slots));
  set_card_state(worker, row, entry.id, "picking");
  TemplatePickTask task{worker.preview, entry.id, name, worker.window, worker.services.storage, slots, row,
                        worker.services.one_shots};
  auto posted = worker.services.poster->post(
      [launcher = worker.launcher, task = std::move(task)]() mutable {
        start_template_pick(*launcher, std::move(task));
      });
  if (!posted) {
    log::warn(kLogTarget,
              fmt::format("template pick flow failed to reach the UI thread: {}", posted.error().message()));
  }
}

void run_templates_worker(TemplatesWorker& worker, Receiver<TemplatesRequest>& requests,
                          const std::stop_token& stop) {
  // A stop drops what is queued: loads and card previews only fill the panel.
  while (!stop.stop_requested()) {
    std::optional<TemplatesRequest> request;
    if (worker.preview_queue.empty()) {
      auto received = requests.recv(stop);
      if (!received || stop.stop_requested()) return;
      request = std::move(*received);
    } else if (auto waiting = requests.try_recv()) {
      request = std::move(*waiting);
    } else {
      const PreviewJob job = std::move(worker.preview_queue.front());
      worker.preview_queue.pop_front();
      fetch_template_previews(worker, job.row, job.entry);
      continue;
    }
    if (auto* load = std::get_if<TemplatesRequest::Load>(&request->value)) {
      load_templates(worker, load->category);
    } else {
      use_template(worker, std::get<TemplatesRequest::Use>(request->value).row);
    }
  }
}

std::expected<catalogs::CatalogWorkerHandle<TemplatesRequest>, std::string> spawn_templates_worker(
    UiHandle<TemplatesState> window, preview_worker::PreviewWorkerHandle preview,
    std::shared_ptr<cloud::DownloadCache> download_cache, std::shared_ptr<TemplatePickLauncher> launcher,
    catalogs::CatalogServices services) {
  return catalogs::spawn_catalog_worker<TemplatesRequest>(
      std::string(thread_name),
      [window = std::move(window), preview = std::move(preview), download_cache = std::move(download_cache),
       launcher = std::move(launcher),
       services = std::move(services)](Receiver<TemplatesRequest> requests, std::stop_token stop) mutable {
        services.cancel = shared_stop_flag(stop);
        TemplatesWorker worker{std::move(services), std::move(window), std::move(preview), std::move(download_cache),
                               std::move(launcher), {}, {}, {}};
        worker.base_url = worker.services.api->api_base_url();
        run_templates_worker(worker, requests, stop);
      });
}

}  // namespace morvane::desktop::templates
