#include "desktop/templates/templates.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cloud/download.hpp"
#include "decoder/animation.hpp"
#include "models/template.hpp"
#include "render/png.hpp"
#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/models/model_fixtures.hpp"
#include "tests/models/sample_projects.hpp"
#include "tests/models/tar_support.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::templates {
namespace {

using catalogs::testing::CatalogService;
using catalogs::testing::StubDirectories;
using catalogs::testing::TestUiLoop;
using morvane::testing::TarEntry;
using preview_worker::PreviewCommand;
using preview_worker::PreviewWorkerHandle;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A template file with `slots` fill slots on one video track.
std::string template_text(std::uint32_t slots) {
  models::Project project = models::Project::make("T", 24, 1);
  EXPECT_TRUE(project.insert_media(models::testing::video_media(1, "media/a.mp4", 480)));
  const models::TrackId video{50};
  EXPECT_TRUE(project.timeline.add_track(models::Track::make(video, models::TrackKind::Video, "v")));
  for (std::uint32_t i = 0; i < slots; ++i) {
    models::Clip clip = models::testing::media_clip(10 + i, 48 * i, 48, {24, 1}, 1);
    clip.replaceable = models::Replaceable{i, models::SlotMedia::Any, std::nullopt};
    EXPECT_TRUE(project.timeline.insert_clip(video, std::move(clip)));
  }
  models::TemplateMeta meta;
  meta.name = "Trip";
  return models::Template::from_project(std::move(project), meta).to_text().value();
}

struct EntrySpec {
  std::string id;
  std::string category = "travel";
  std::string file_url = {};
  std::string checksum = {};
  std::optional<std::string> preview_url = {};
  std::optional<std::uint32_t> min_schema = {};
};

std::string catalog_json(const std::vector<EntrySpec>& entries) {
  std::string out = R"({"entries":[)";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EntrySpec& e = entries[i];
    if (i > 0) out += ",";
    out += fmt::format(R"({{"id":"{}","kind":"template","name":"{} name","category":"{}","file_url":"{}",)"
                       R"("checksum_sha256":"{}","author":"Ann")",
                       e.id, e.id, e.category, e.file_url, e.checksum);
    if (e.preview_url) out += fmt::format(R"(,"preview_url":"{}")", *e.preview_url);
    if (e.min_schema) out += fmt::format(R"(,"min_schema_version":{})", *e.min_schema);
    out += "}";
  }
  return out + "]}";
}

std::string png_bytes(std::uint32_t side) {
  RgbaImage image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 200)};
  const auto bytes = render::encode_png(image).value();
  return {bytes.begin(), bytes.end()};
}

// The pick dialog's stand-in: keeps every task it is asked to open.
class RecordingLauncher final : public TemplatePickLauncher {
 public:
  std::expected<void, std::string> start(TemplatePickTask task) override {
    if (refusal) return std::unexpected(*refusal);
    tasks.push_back(std::move(task));
    return {};
  }
  std::vector<TemplatePickTask> tasks;
  std::optional<std::string> refusal;
};

// One card's history as the UI saw it, change by change.
struct CardStep {
  std::string install_state;
  float progress = 0.0F;
};

struct Harness {
  CatalogService service{"/v1/templates"};
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<StubDirectories> directories = std::make_shared<StubDirectories>();
  std::shared_ptr<TemplatesState> state = std::make_shared<TemplatesState>();
  std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
  std::shared_ptr<cloud::DownloadCache> downloads;
  std::optional<Receiver<PreviewCommand>> preview_commands;
  std::optional<PreviewWorkerHandle> preview;
  std::vector<std::string> statuses;
  std::vector<CardStep> card;  // row 0
  std::optional<catalogs::CatalogWorkerHandle<TemplatesRequest>> worker;

  Harness() {
    directories->paths[catalogs::catalog_cache_id] = dir / "catalog";
    directories->paths[templates_cache_id] = dir / "templates";
    std::filesystem::create_directories(dir / "downloads");
    downloads = cloud::DownloadCache::make(dir / "downloads", 1ull << 30);
    auto [tx, rx] = channel<PreviewCommand>();
    preview_commands.emplace(std::move(rx));
    preview.emplace(std::move(tx));
    loop->after_each = [this] {
      if (statuses.empty() || statuses.back() != state->status) statuses.push_back(state->status);
      if (state->items.empty()) return;
      const TemplateCardRow& row = state->items[0];
      if (card.empty() || card.back().install_state != row.install_state || card.back().progress != row.progress)
        card.push_back({row.install_state, row.progress});
    };
    catalogs::CatalogServices services{loop, directories, std::make_shared<catalogs::FixedApiBaseUrl>(service.base())};
    worker.emplace(
        spawn_templates_worker(UiHandle<TemplatesState>::bind_here(state), *preview, downloads, launcher, services)
            .value());
  }
  ~Harness() {
    if (worker) catalogs::testing::close_and_join(*worker);
  }

  void load(std::string_view category) { load_handler(worker->sender)(category); }
  void use(std::int32_t index) { use_template_handler(worker->sender)(index); }

  // Loads and waits until the list is on screen.
  void load_and_wait(std::string_view category) {
    const int before = loop->posts.load();
    load(category);
    loop->pump_until([&] {
      return loop->posts.load() >= before + 2 && state->status != "loading" && state->status != "idle";
    });
  }
  // Runs every closure posted until the worker has handled one more request.
  void settle() {
    // A load that fails at once posts "loading" and "error"; waiting for both
    // means every earlier request is done.
    const int before = loop->posts.load();
    fail_without_kept_copy(500);
    load("all");
    loop->pump_until([&] { return loop->posts.load() >= before + 2 && state->status == "error"; });
  }

  // The service fails and no earlier answer is kept to stand in for it.
  void fail_without_kept_copy(int status) {
    std::filesystem::remove(dir / "catalog/catalogs/templates.json");
    service.fail_with(status);
  }

  void serve_bundle(const std::string& name, const std::vector<TarEntry>& entries) {
    const auto path = dir / ("bundle-" + name + ".tar");
    morvane::testing::write_tar(path, entries);
    service.set_file(name, read_file(path));
  }
  std::string digest_of(const std::string& name) const {
    const auto path = dir / ("bundle-" + name + ".tar");
    return cloud::sha256_file_hex(path).value();
  }
  std::vector<std::string> states() const {
    std::vector<std::string> out;
    for (const CardStep& step : card) {
      if (out.empty() || out.back() != step.install_state) out.push_back(step.install_state);
    }
    return out;
  }
};

std::vector<TarEntry> good_bundle(std::uint32_t slots, std::size_t filler = 16) {
  return {
      {"bundle.json", TarEntry::Kind::File, R"({"format_version": 1, "name": "Trip", "min_schema_version": 2})"},
      {"template.morvanet", TarEntry::Kind::File, template_text(slots)},
      {"media/", TarEntry::Kind::Dir},
      {"media/a.mp4", TarEntry::Kind::File, std::string(filler, 'v')},
  };
}

// ---- card texts, names and rows --------------------------------------------------

TEST(TemplateCards, SubtitleAndNewerSchema) {
  struct Case {
    std::optional<double> duration;
    std::optional<std::uint32_t> slots;
    std::optional<std::uint32_t> min_schema;
    const char* subtitle;
    bool newer;
  };
  const Case cases[] = {
      {65.4, 3, std::nullopt, "1:05 \u00b7 3 clips", false},
      {0.4, 1, 2, "0:00 \u00b7 1 clip", false},
      {std::nullopt, 0, 3, "", true},
      {4500.0, std::nullopt, std::nullopt, "75:00", false},
      {2.5, std::nullopt, std::nullopt, "0:03", false},
      {std::nan(""), 2, std::nullopt, "0:00 \u00b7 2 clips", false},
  };
  for (const Case& c : cases) {
    cloud::CatalogEntry entry;
    entry.id = "t";
    entry.duration_seconds = c.duration;
    entry.slot_count = c.slots;
    entry.min_schema_version = c.min_schema;
    const TemplateCardText text = template_card_row(entry);
    EXPECT_EQ(text.subtitle, c.subtitle);
    EXPECT_EQ(text.needs_newer_version, c.newer) << c.subtitle;
  }
}

TEST(TemplateCards, CacheNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Summer Trip!", "SummerTrip"}, {"..a.b..", "a.b"}, {"???", "unnamed"},
      {"../../etc", "etc"},            {"a-b_c.9", "a-b_c.9"}, {"", "unnamed"},
  };
  for (const auto& [id, name] : cases) EXPECT_EQ(template_cache_name(id), name) << id;
}

TEST(TemplateCards, ReloadKeepsPreviewsByIdAndResetsInstallStates) {
  std::vector<TemplateCardRow> shown(2);
  shown[0].id = "a";
  shown[0].has_preview = true;
  shown[0].preview = RgbaImage{1, 1, {1, 2, 3, 4}};
  shown[0].install_state = "failed";
  shown[1].id = "b";
  shown[1].install_state = "picking";
  shown[1].progress = 0.5F;
  const auto rows = collect_template_rows({{"b", "B", "", "", "", false}, {"a", "A", "", "", "", true}}, shown);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].id, "b");
  EXPECT_FALSE(rows[0].has_preview);
  EXPECT_EQ(rows[0].install_state, "");
  EXPECT_EQ(rows[0].progress, 0.0F);
  EXPECT_TRUE(rows[1].has_preview);
  EXPECT_EQ(rows[1].preview.pixels, (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(rows[1].install_state, "unsupported");
}

TEST(TemplateCards, ProgressIsThinnedToSteps) {
  TemplateDownloadProgress progress;
  std::vector<float> posted;
  for (const float f : {0.01F, 0.04F, 0.05F, 0.08F, 0.11F, 0.5F, 0.52F, 0.999F, 1.0F}) {
    if (const auto step = progress.step(f)) posted.push_back(*step);
  }
  EXPECT_EQ(posted, (std::vector<float>{0.05F, 0.11F, 0.5F, 0.999F, 1.0F}));
}

TEST(TemplateCards, HandlersSendLoadsAndIgnoreNegativeIndexes) {
  auto [tx, rx] = channel<TemplatesRequest>();
  load_handler(tx)("travel");
  use_template_handler(tx)(-1);
  use_template_handler(tx)(4);
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<TemplatesRequest::Load>(first->value).category, "travel");
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(std::get<TemplatesRequest::Use>(second->value).row, 4u);
  EXPECT_FALSE(rx.try_recv());
}

TEST(TemplateCards, PickTitles) {
  EXPECT_EQ(template_pick_title(1), "Choose a clip for the template's slot");
  EXPECT_EQ(template_pick_title(3), "Choose up to 3 clips, in slot order");
  EXPECT_EQ(template_pick_title(0), "Choose up to 0 clips, in slot order");
}

// ---- loads -------------------------------------------------------------------------

TEST(TemplatesWorker, LoadFiltersByExactCategory) {
  Harness h;
  h.service.set_catalog(catalog_json({{"t1", "travel", "u"}, {"t2", "Travel", "u"}, {"t3", "vlog", "u"},
                                      {"t4", "travel", "u"}}));
  h.load_and_wait("travel");
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"loading", "results"}));
  ASSERT_EQ(h.state->items.size(), 2u);
  EXPECT_EQ(h.state->items[0].id, "t1");
  EXPECT_EQ(h.state->items[1].id, "t4");
  EXPECT_EQ(h.state->items[0].name, "t1 name");
  EXPECT_EQ(h.state->items[0].author, "Ann");

  h.load_and_wait("all");
  EXPECT_EQ(h.state->items.size(), 4u);
  h.load_and_wait("wedding");
  EXPECT_EQ(h.state->status, "empty");
  EXPECT_TRUE(h.state->items.empty());
}

TEST(TemplatesWorker, FailedLoadShowsTheMessageAndForgetsTheList) {
  struct Case {
    int status;
    const char* message;
  };
  const Case cases[] = {
      {404, "The template catalog rejected the request (404)."},
      {503, "The template catalog is busy \u2014 try again in a moment."},
  };
  for (const Case& c : cases) {
    Harness h;
    h.serve_bundle("b", good_bundle(1));
    h.service.fail_with(c.status);
    h.load_and_wait("all");
    EXPECT_EQ(h.state->status, "error");
    EXPECT_EQ(h.state->message, c.message);
  }

  // A list that was on screen is gone with a failed load: using its first
  // card does nothing.
  Harness h;
  h.serve_bundle("b", good_bundle(1));
  h.service.set_catalog(catalog_json({{"t1", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.fail_without_kept_copy(404);
  h.load_and_wait("all");
  EXPECT_EQ(h.state->status, "error");
  EXPECT_TRUE(h.state->items.empty());
  h.use(0);
  h.settle();
  EXPECT_EQ(h.service.downloads("b"), 0);
  EXPECT_TRUE(h.launcher->tasks.empty());
  EXPECT_FALSE(std::filesystem::exists(h.dir / "templates"));
}

TEST(TemplatesWorker, MissingCatalogCacheIsAnErrorWithoutLoading) {
  Harness h;
  h.directories->paths.erase(catalogs::catalog_cache_id);
  h.load("all");
  h.loop->pump_until([&] { return h.state->status == "error"; });
  EXPECT_EQ(h.state->message, "catalog cache has no disk path");
  EXPECT_EQ(h.statuses, (std::vector<std::string>{"error"}));
  EXPECT_EQ(h.service.catalog_requests(), 0);
}

TEST(TemplatesWorker, PreviewsAreDownloadedOnceAndReadFromTheCacheOnReload) {
  Harness h;
  h.service.set_file("p1.png", png_bytes(3));
  h.service.set_file("p2.png", png_bytes(4));
  h.service.set_file("junk", "not an image");
  h.service.set_catalog(catalog_json({{"a", "travel", "u", "", h.service.file_url("p1.png")},
                                      {"junk-preview", "travel", "u", "", h.service.file_url("junk")},
                                      {"c", "travel", "u"}}));
  h.load_and_wait("all");
  h.loop->pump_until(
      [&] { return !morvane::testing::captured_logs("template preview decode failed for junk-preview").empty(); });
  h.loop->run_pending();
  ASSERT_EQ(h.state->items.size(), 3u);
  EXPECT_TRUE(h.state->items[0].has_preview);
  EXPECT_EQ(h.state->items[0].preview.width, 3u);
  EXPECT_FALSE(h.state->items[1].has_preview);
  EXPECT_FALSE(h.state->items[2].has_preview);
  EXPECT_TRUE(std::filesystem::is_regular_file(h.dir / "downloads/template-previews/a.img"));

  // Jobs run in list order: once "d" shows its preview, "a" was read again
  // from the download cache.
  h.service.set_catalog(catalog_json({{"a", "travel", "u", "", h.service.file_url("p1.png")},
                                      {"d", "travel", "u", "", h.service.file_url("p2.png")}}));
  h.load_and_wait("all");
  h.loop->pump_until([&] { return h.state->items.size() == 2 && h.state->items[1].has_preview; });
  EXPECT_TRUE(h.state->items[0].has_preview);
  EXPECT_EQ(h.state->items[1].preview.width, 4u);
  EXPECT_EQ(h.service.downloads("p1.png"), 1) << "the second load reads the cached file";
}

TEST(TemplatesWorker, PreviewUpdatesMatchRowAndIdAndOversizedFilesGiveNone) {
  morvane::testing::TempDir dir;
  std::filesystem::create_directories(dir / "downloads/template-previews");
  {
    std::ofstream(dir / "downloads/template-previews/old.img", std::ios::binary) << png_bytes(2);
    std::ofstream(dir / "downloads/template-previews/huge.img", std::ios::binary) << png_bytes(2);
    std::filesystem::resize_file(dir / "downloads/template-previews/huge.img", decoder::max_image_file_bytes + 1);
  }
  auto loop = std::make_shared<TestUiLoop>();
  auto state = std::make_shared<TemplatesState>();
  state->items.resize(5);
  for (std::size_t i = 0; i < 5; ++i) state->items[i].id = fmt::format("t{}", i);
  state->items[4].id = "other";
  auto [tx, rx] = channel<PreviewCommand>();
  TemplatesWorker worker{{loop, std::make_shared<StubDirectories>(), nullptr},
                         UiHandle<TemplatesState>::bind_here(state),
                         PreviewWorkerHandle(std::move(tx)),
                         cloud::DownloadCache::make(dir / "downloads", 1ull << 30),
                         nullptr,
                         {},
                         {},
                         {}};
  cloud::CatalogEntry entry;
  entry.preview_url = "http://127.0.0.1:1/unused";

  entry.id = "old";
  fetch_template_previews(worker, 4, entry);  // row 4 now holds "other"
  entry.id = "huge";
  state->items[3].id = "huge";
  fetch_template_previews(worker, 3, entry);
  loop->run_pending();
  EXPECT_FALSE(state->items[4].has_preview);
  EXPECT_FALSE(state->items[3].has_preview);

  state->items[4].id = "old";
  entry.id = "old";
  fetch_template_previews(worker, 4, entry);
  loop->run_pending();
  EXPECT_TRUE(state->items[4].has_preview) << "the same closure lands on a row that still shows its template";
  EXPECT_EQ(state->items[4].preview.width, 2u);
}

// ---- use -----------------------------------------------------------------------------

TEST(TemplatesWorker, NewerSchemaIsUnsupportedWithoutNetworkOrDisk) {
  Harness h;
  h.serve_bundle("b", good_bundle(1));
  h.service.set_catalog(catalog_json({{"new", "travel", h.service.file_url("b"), "", std::nullopt, 3},
                                      {"ok", "travel", h.service.file_url("b"), "", std::nullopt, 2}}));
  h.load_and_wait("all");
  EXPECT_EQ(h.state->items[0].install_state, "unsupported");
  EXPECT_EQ(h.state->items[1].install_state, "");

  h.state->items[0].install_state = "";
  h.card.clear();
  h.use(0);
  h.loop->pump_until([&] { return h.state->items[0].install_state == "unsupported"; });
  h.settle();
  EXPECT_EQ(h.service.downloads("b"), 0);
  EXPECT_FALSE(std::filesystem::exists(h.dir / "templates"));
  EXPECT_FALSE(std::filesystem::exists(h.dir / "downloads/templates"));
}

TEST(TemplatesWorker, FirstUseDownloadsInstallsAndPicksThenSecondUseGoesStraightToPicking) {
  Harness h;
  h.serve_bundle("b", good_bundle(3, 1 << 20));
  const std::string upper = [&] {
    std::string d = h.digest_of("b");
    std::transform(d.begin(), d.end(), d.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return d;
  }();
  h.service.set_catalog(catalog_json({{"Summer Trip!", "travel", h.service.file_url("b"), upper}}));
  h.load_and_wait("all");

  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 1; });
  EXPECT_EQ(h.states(), (std::vector<std::string>{"", "downloading", "installing", "picking"}));
  std::vector<float> progress;
  for (const CardStep& step : h.card) {
    if (step.install_state == "downloading") progress.push_back(step.progress);
  }
  ASSERT_GE(progress.size(), 3u);
  for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
    EXPECT_GE(progress[i] - progress[i - 1], 0.05F - 1e-6F) << i;
  }
  EXPECT_EQ(progress.back(), 1.0F);
  EXPECT_TRUE(std::filesystem::is_regular_file(h.dir / "templates/SummerTrip/template.morvanet"));
  EXPECT_EQ(morvane::testing::captured_logs("template installed; asking for picks id=\"Summer Trip!\" slots=3").size(),
            1u);

  const TemplatePickTask& task = h.launcher->tasks[0];
  EXPECT_EQ(task.id, "Summer Trip!");
  EXPECT_EQ(task.name, "SummerTrip");
  EXPECT_EQ(task.slot_count, 3u);
  EXPECT_EQ(task.row, 0u);

  // The catalogue now offers another bundle; the installed template wins.
  h.serve_bundle("b2", good_bundle(1));
  h.service.set_catalog(catalog_json({{"Summer Trip!", "travel", h.service.file_url("b2")}}));
  h.load_and_wait("all");
  h.card.clear();
  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 2; });
  EXPECT_EQ(h.states(), (std::vector<std::string>{"picking"}));
  EXPECT_EQ(h.service.downloads("b"), 1);
  EXPECT_EQ(h.service.downloads("b2"), 0);
  EXPECT_EQ(h.launcher->tasks[1].slot_count, 3u);
}

TEST(TemplatesWorker, CachedBundleInstallsWithoutDownload) {
  Harness h;
  const auto bundle = h.dir / "downloads/templates/trip.morvaneb";
  std::filesystem::create_directories(bundle.parent_path());
  morvane::testing::write_tar(bundle, good_bundle(2));
  h.service.set_catalog(catalog_json({{"trip", "travel", h.service.file_url("missing"), "ffff"}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 1; });
  EXPECT_EQ(h.states(), (std::vector<std::string>{"", "installing", "picking"}));
  EXPECT_EQ(h.service.total_downloads(), 0);
  EXPECT_EQ(h.launcher->tasks[0].slot_count, 2u);
}

TEST(TemplatesWorker, ChecksumOfAnotherLengthFailsAndDeletesTheBundle) {
  Harness h;
  h.serve_bundle("b", good_bundle(1));
  const std::string short_digest = h.digest_of("b").substr(0, 40);
  h.service.set_catalog(catalog_json({{"bad", "travel", h.service.file_url("b"), short_digest}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.state->items[0].install_state == "failed"; });
  EXPECT_EQ(morvane::testing::captured_logs(fmt::format(
                                                "template bundle download failed: checksum mismatch for bad "
                                                "(expected {}, got {})",
                                                short_digest, h.digest_of("b")))
                .size(),
            1u);
  EXPECT_FALSE(std::filesystem::exists(h.dir / "downloads/templates/bad.morvaneb"));
  EXPECT_FALSE(std::filesystem::exists(h.dir / "templates/bad"));
  EXPECT_TRUE(h.launcher->tasks.empty());
}

TEST(TemplatesWorker, UnsafeBundleFailsAndLeavesNoInstall) {
  Harness h;
  auto entries = good_bundle(1);
  entries.push_back({"../escape.txt", TarEntry::Kind::File, "x"});
  h.serve_bundle("b", entries);
  h.service.set_catalog(catalog_json({{"evil", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.state->items[0].install_state == "failed"; });
  const auto logged = morvane::testing::captured_logs("template install failed for evil: ");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("bundle refused: unsafe entry path"), std::string::npos) << logged[0];
  std::vector<std::filesystem::path> left;
  if (std::filesystem::exists(h.dir / "templates")) {
    for (const auto& e : std::filesystem::recursive_directory_iterator(h.dir / "templates")) left.push_back(e.path());
  }
  EXPECT_TRUE(left.empty());
  EXPECT_FALSE(std::filesystem::exists(h.dir / "escape.txt"));
}

TEST(TemplatesWorker, MissingTemplatesCacheFailsTheCard) {
  Harness h;
  h.directories->paths.erase(templates_cache_id);
  h.service.set_catalog(catalog_json({{"t", "travel", "u"}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.state->items[0].install_state == "failed"; });
  EXPECT_FALSE(morvane::testing::captured_logs("template cache has no disk path").empty());
}

// ---- pick and apply ---------------------------------------------------------------------

TEST(TemplatesPick, ChosenFilesAreAppliedInDialogOrderUpToTheSlotCount) {
  Harness h;
  h.serve_bundle("b", good_bundle(3));
  h.service.set_catalog(catalog_json({{"trip", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 1; });
  EXPECT_EQ(h.state->items[0].install_state, "picking");

  const std::vector<std::filesystem::path> chosen = {"/m/e.mp4", "/m/a.png", "/m/c.mov", "/m/b.mp4", "/m/d.jpg"};
  finish_template_pick(std::move(h.launcher->tasks[0]), chosen);
  EXPECT_EQ(h.state->items[0].install_state, "");

  auto save = h.preview_commands->recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(save);
  const auto* save_project = save->get_if<PreviewCommand::SaveProject>();
  ASSERT_NE(save_project, nullptr);
  EXPECT_FALSE(save_project->path);
  auto apply = h.preview_commands->recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(apply);
  const auto* apply_template = apply->get_if<PreviewCommand::ApplyTemplate>();
  ASSERT_NE(apply_template, nullptr);
  EXPECT_EQ(apply_template->path, h.dir / "templates/trip/template.morvanet");
  ASSERT_EQ(apply_template->picks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(apply_template->picks[i].path, chosen[i]);
    EXPECT_FALSE(apply_template->picks[i].start);
  }
}

TEST(TemplatesPick, CancelResetsTheCardAndSendsNothing) {
  Harness h;
  h.serve_bundle("b", good_bundle(1));
  h.service.set_catalog(catalog_json({{"trip", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 1; });
  TemplatePickTask task = h.launcher->tasks[0];
  finish_template_pick(std::move(task), std::nullopt);
  EXPECT_EQ(h.state->items[0].install_state, "");
  // The apply thread would have sent at once; a later send through the same
  // handle proves nothing came before it.
  (void)h.preview->send(PreviewCommand::Undo{});
  auto next = h.preview_commands->recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->is<PreviewCommand::Undo>());
}

TEST(TemplatesPick, ReloadedListKeepsItsCardButTheFilesAreStillApplied) {
  Harness h;
  h.serve_bundle("b", good_bundle(1));
  h.service.set_catalog(catalog_json({{"trip", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.use(0);
  h.loop->pump_until([&] { return h.launcher->tasks.size() == 1; });
  h.state->items[0].id = "another";
  h.state->items[0].install_state = "downloading";
  finish_template_pick(h.launcher->tasks[0], std::vector<std::filesystem::path>{"/m/a.mp4"});
  EXPECT_EQ(h.state->items[0].install_state, "downloading");
  auto save = h.preview_commands->recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(save);
  EXPECT_TRUE(save->is<PreviewCommand::SaveProject>());
  auto apply = h.preview_commands->recv_for(std::chrono::seconds(60));
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->get_if<PreviewCommand::ApplyTemplate>()->picks.size(), 1u);
}

TEST(TemplatesPick, RefusedDialogIsLoggedAndTheCardStaysPicking) {
  Harness h;
  h.launcher->refusal = "no dialog service";
  h.serve_bundle("b", good_bundle(1));
  h.service.set_catalog(catalog_json({{"trip", "travel", h.service.file_url("b")}}));
  h.load_and_wait("all");
  h.use(0);
  const std::string refused = "failed to open template pick dialog: no dialog service";
  h.loop->pump_until([&] { return !morvane::testing::captured_logs(refused).empty(); });
  EXPECT_EQ(h.state->items[0].install_state, "picking");
}

}  // namespace
}  // namespace morvane::desktop::templates
