#include "desktop/sfx/sfx.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/download.hpp"
#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::sfx {
namespace {

using catalogs::testing::CatalogItem;
using catalogs::testing::CatalogService;
using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;
using preview_worker::PreviewCommand;

TEST(SfxRows, DurationAndCreditTexts) {
  struct Case {
    std::optional<double> duration;
    std::string license, author, want_duration, want_credit;
  };
  const std::vector<Case> cases = {
      {65.5, "CC0", "Ann", "1:06", "CC0 \u00b7 Ann"},
      {7.4, "CC0", "", "0:07", "CC0"},
      {4500.0, "", "Ann", "75:00", "Ann"},
      {std::nullopt, "", "", "", ""},
      {std::nan(""), "", "", "0:00", ""},
  };
  for (const Case& c : cases) {
    cloud::CatalogEntry entry;
    entry.id = "boom";
    entry.name = "Boom";
    entry.duration_seconds = c.duration;
    entry.license = c.license;
    entry.author = c.author;
    const SoundEffectTexts texts = sound_effect_row(entry);
    EXPECT_EQ(texts.duration, c.want_duration);
    EXPECT_EQ(texts.credit, c.want_credit);
    EXPECT_EQ(texts.id, "boom");
    EXPECT_EQ(texts.name, "Boom");
  }
}

TEST(SfxRows, FileExtensionOfTheUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://cdn.example/sfx/hit.Wav", "wav"},
      {"https://cdn.example/sfx/hit.ogg#t=1", "ogg"},
      {"https://cdn.example/sfx/hit", "wav"},
      {"https://cdn.example/sfx/hit.tar.gz", "gz"},
      {"https://cdn.example/sfx/boom.MP3?sig=a.b", "mp3"},
      {"https://cdn.example/sfx/boom.flac2", "wav"},
      {"https://cdn.example/boom", "wav"},
      {"https://cdn.example/sfx/boom.", "wav"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(sfx_file_extension(url), want) << url;
}

TEST(SfxHandlers, RetrySendsALoadAndANegativeDownloadSendsNothing) {
  auto [sender, receiver] = channel<SfxRequest>();
  auto retry = retry_handler(sender);
  auto download = download_handler(sender);
  download(-1);
  download(2);
  retry();
  auto first = receiver.try_recv();
  ASSERT_TRUE(first.has_value());
  const auto* picked = std::get_if<SfxRequest::Download>(&first->value);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->index, 2u);
  auto second = receiver.try_recv();
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(std::holds_alternative<SfxRequest::Load>(second->value));
  EXPECT_FALSE(receiver.try_recv().has_value());
}

struct Harness {
  CatalogService service{"/v1/assets/sfx"};
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<SoundEffectsState> state = std::make_shared<SoundEffectsState>();
  std::shared_ptr<cloud::DownloadCache> cache;
  std::unique_ptr<Sender<PreviewCommand>> preview_sender;
  Receiver<PreviewCommand> preview_commands;
  std::unique_ptr<SfxWorker> worker;
  // Every tile change seen on the UI thread: (state, progress) of row 0.
  std::vector<std::pair<std::string, float>> row0;

  Harness() : preview_commands(make_preview()) {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    std::filesystem::create_directories(dir / "download");
    cache = cloud::DownloadCache::make(dir / "download", 1ull << 30);
    worker = std::make_unique<SfxWorker>(SfxWorker{{loop, directories, nullptr},
                                                   UiHandle<SoundEffectsState>::bind_here(state),
                                                   preview_worker::PreviewWorkerHandle(*preview_sender),
                                                   cache,
                                                   service.base(),
                                                   {}});
    loop->after_each = [this] {
      if (state->items.empty()) return;
      const SoundEffectRow& row = state->items[0];
      if (row0.empty() || row0.back() != std::pair(row.download_state, row.progress))
        row0.emplace_back(row.download_state, row.progress);
    };
  }

  Receiver<PreviewCommand> make_preview() {
    auto [tx, rx] = channel<PreviewCommand>();
    preview_sender = std::make_unique<Sender<PreviewCommand>>(std::move(tx));
    return std::move(rx);
  }

  std::string digest(const std::string& bytes) {
    const auto scratch = dir / "scratch";
    std::ofstream(scratch, std::ios::binary | std::ios::trunc) << bytes;
    auto hex = cloud::sha256_file_hex(scratch);
    std::filesystem::remove(scratch);
    return hex.value_or("");
  }

  // Effects served as "<id>.wav" under their true digest, or `checksum` when given.
  void serve(const std::vector<std::pair<std::string, std::string>>& files, std::optional<std::string> checksum = {}) {
    std::vector<CatalogItem> items;
    for (const auto& [id, bytes] : files) {
      service.set_file(id + ".wav", bytes);
      items.push_back({id, "Effect " + id, service.file_url(id + ".wav"), checksum.value_or(digest(bytes))});
    }
    service.set_catalog(catalogs::testing::catalog_json(items, "sfx"));
  }

  void load() {
    load_sfx_catalog(*worker);
    loop->run_pending();
  }
  void pick(std::size_t row) {
    import_sound_effect(*worker, row);
    loop->run_pending();
  }

  std::vector<std::filesystem::path> imports() {
    std::vector<std::filesystem::path> paths;
    while (auto command = preview_commands.try_recv()) {
      if (const auto* import = std::get_if<PreviewCommand::ImportMedia>(&command->value))
        paths.push_back(import->path);
    }
    return paths;
  }
};

TEST(SfxLoad, TwoEffectsGiveTwoFreshRowsAndAnEmptyCatalogGivesEmpty) {
  Harness h;
  h.serve({{"boom", "B"}, {"hit", "H"}});
  h.load();
  EXPECT_EQ(h.state->status, "results");
  ASSERT_EQ(h.state->items.size(), 2u);
  EXPECT_EQ(h.state->items[1].id, "hit");
  EXPECT_EQ(h.state->items[1].download_state, "");
  EXPECT_EQ(h.state->items[1].progress, 0.0F);

  h.service.set_catalog(R"({"entries":[]})");
  h.load();
  EXPECT_EQ(h.state->status, "empty");
  EXPECT_TRUE(h.state->items.empty());
}

TEST(SfxLoad, FailuresKeepTheListAndNameTheCatalogue) {
  Harness h;
  h.directories->paths.erase(catalogs::catalog_cache_id);
  h.load();
  EXPECT_EQ(h.state->status, "error");
  EXPECT_EQ(h.state->message, "catalog cache has no disk path");

  h.directories->paths[catalogs::catalog_cache_id] = h.dir / "catalog";
  h.service.fail_with(503);
  h.load();
  EXPECT_EQ(h.state->message, "The SFX catalog is busy \u2014 try again in a moment.");

  // With no kept copy of the catalogue, a failure leaves the last list in place.
  h.serve({{"boom", "B"}});
  h.load();
  ASSERT_EQ(h.state->items.size(), 1u);
  std::filesystem::remove_all(h.dir / "catalog");
  h.worker->base_url = "http://127.0.0.1:1";
  h.load();
  EXPECT_EQ(h.state->status, "error");
  EXPECT_EQ(h.state->message, "Couldn't reach the SFX catalog \u2014 check your connection.");
  EXPECT_EQ(h.state->items.size(), 1u);
  EXPECT_EQ(h.worker->entries.size(), 1u);
}

TEST(SfxImport, FirstClickDownloadsSecondReusesAndAReloadClearsTheTiles) {
  Harness h;
  const std::string bytes(1'000'000, 'x');
  h.serve({{"boom", bytes}});
  h.load();
  h.row0.clear();

  h.pick(0);
  const auto path = h.dir / "download" / "sfx" / "boom.wav";
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(h.cache->protected_snapshot().contains(path));
  EXPECT_EQ(h.imports(), std::vector<std::filesystem::path>{path});
  ASSERT_GE(h.row0.size(), 3u);
  EXPECT_EQ(h.row0.front(), std::pair(std::string("downloading"), 0.0F));
  EXPECT_EQ(h.row0.back(), std::pair(std::string("imported"), 1.0F));
  for (std::size_t i = 1; i + 1 < h.row0.size(); ++i) {
    EXPECT_EQ(h.row0[i].first, "downloading");
    if (h.row0[i].second < 1.0F) {
      EXPECT_GE(h.row0[i].second - h.row0[i - 1].second, 0.05F);
    }
  }
  EXPECT_EQ(h.service.downloads("boom.wav"), 1);

  h.row0.clear();
  h.pick(0);
  EXPECT_EQ(h.service.downloads("boom.wav"), 1);
  EXPECT_EQ(h.imports(), std::vector<std::filesystem::path>{path});
  ASSERT_EQ(h.row0.size(), 1u);
  EXPECT_EQ(h.row0[0].first, "imported");

  h.load();
  EXPECT_EQ(h.state->items[0].download_state, "");
  EXPECT_EQ(h.state->items[0].progress, 0.0F);
}

TEST(SfxImport, ChecksumMismatchDeletesTheFileAndFails) {
  Harness h;
  h.serve({{"zap", "actual bytes"}}, std::string(64, '0'));
  h.load();
  h.pick(0);
  EXPECT_EQ(h.state->items[0].download_state, "failed");
  EXPECT_FALSE(std::filesystem::exists(h.dir / "download" / "sfx" / "zap.wav"));
  EXPECT_TRUE(h.imports().empty());
  const auto lines = morvane::testing::captured_logs("sfx checksum mismatch");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("zap"), std::string::npos);
}

TEST(SfxImport, AFailedDownloadAndAnIndexPastTheEnd) {
  Harness h;
  h.serve({{"gone", "G"}});
  h.load();
  h.service.drop_file("gone.wav");
  h.pick(0);
  EXPECT_EQ(h.state->items[0].download_state, "failed");
  EXPECT_TRUE(h.imports().empty());
  EXPECT_FALSE(morvane::testing::captured_logs("sfx download failed").empty());

  const int posts = h.loop->posts.load();
  h.pick(1);
  EXPECT_EQ(h.loop->posts.load(), posts);
  EXPECT_TRUE(h.imports().empty());
}

TEST(SfxImport, AnUpdateForARowThatNowHoldsAnotherEffectIsDropped) {
  Harness h;
  h.serve({{"old", "O"}});
  h.load();
  // A reload on the UI side put another effect at row 0 before the old
  // effect's updates arrive.
  h.state->items = sound_effect_rows({{"new", "New", "", ""}});
  h.pick(0);
  EXPECT_EQ(h.state->items[0].download_state, "");
  EXPECT_EQ(h.imports().size(), 1u);
}

TEST(SfxWorkerThread, ClicksThroughTheHandlersOnTheWorkerThread) {
  Harness h;
  h.serve({{"boom", std::string(200'000, 'b')}});
  catalogs::FixedApiBaseUrl api(h.service.base());
  auto handle = spawn_sfx_worker(UiHandle<SoundEffectsState>::bind_here(h.state),
                                 preview_worker::PreviewWorkerHandle(*h.preview_sender), h.cache,
                                 {h.loop, h.directories, std::make_shared<catalogs::FixedApiBaseUrl>(api)});
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto retry = retry_handler(handle->sender);
  auto download = download_handler(handle->sender);
  retry();
  ASSERT_TRUE(h.loop->pump_until([&] { return h.state->status == "results"; }));
  download(0);
  ASSERT_TRUE(h.loop->pump_until([&] { return h.state->items[0].download_state == "imported"; }));
  download(0);
  { auto dropped = std::move(retry); }
  { auto dropped = std::move(download); }
  catalogs::testing::close_and_join(*handle);
  h.loop->run_pending();
  EXPECT_EQ(h.imports().size(), 2u);
  EXPECT_EQ(h.service.downloads("boom.wav"), 1);
}

TEST(SfxWorkerThread, AStopDuringADownloadCancelsItAndLeavesNoPartialFile) {
  std::atomic<bool> release{false};
  Harness h;
  // Sends a little, then nothing: only a cancel ends the transfer before release.
  h.service.server.server.Get("/stall.wav", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100'000, "audio/wav", [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset == 0) return sink.write("RIFF012345", 10);
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return false;
    });
  });
  h.service.set_catalog(
      catalogs::testing::catalog_json({{"stall", "Stall", h.service.server.url("/stall.wav"), ""}}, "sfx"));
  const auto api = std::make_shared<catalogs::FixedApiBaseUrl>(h.service.base());
  auto handle = spawn_sfx_worker(UiHandle<SoundEffectsState>::bind_here(h.state),
                                 preview_worker::PreviewWorkerHandle(*h.preview_sender), h.cache,
                                 {h.loop, h.directories, api});
  ASSERT_TRUE(handle.has_value()) << handle.error();
  auto retry = retry_handler(handle->sender);
  auto download = download_handler(handle->sender);
  retry();
  ASSERT_TRUE(h.loop->pump_until([&] { return h.state->status == "results"; }));
  download(0);
  const auto partial = cloud::part_path(h.dir / "download" / "sfx" / "stall.wav");
  while (!std::filesystem::exists(partial)) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  handle->thread.stop_and_join();  // the senders are still open: the stop alone ends the download and the thread
  release = true;
  h.loop->run_pending();
  EXPECT_FALSE(std::filesystem::exists(partial)) << "the partial download is removed";
  EXPECT_FALSE(std::filesystem::exists(h.dir / "download" / "sfx" / "stall.wav"));
  EXPECT_TRUE(h.imports().empty());
}

}  // namespace
}  // namespace morvane::desktop::sfx
