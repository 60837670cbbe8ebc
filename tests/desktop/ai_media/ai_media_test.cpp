#include "desktop/ai_media/ai_media.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "render/png.hpp"
#include "tests/desktop/catalog_worker/catalog_fixtures.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::ai_media {
namespace {

using catalogs::testing::TestUiLoop;
using preview_worker::PreviewCommand;

constexpr std::uint64_t start_unix = 1'800'000'000;

// Virtual time: sleeping moves the steady clock and the wall clock alike.
class VirtualClock final : public AiMediaClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override { return origin_ + elapsed; }
  void sleep_for(std::chrono::steady_clock::duration duration) override {
    elapsed += duration;
    ++sleeps;
  }
  std::optional<std::uint64_t> unix_seconds() override {
    return start_unix + static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
  }
  std::optional<std::uint64_t> unix_millis() override {
    return start_unix * 1000 +
           static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

  std::chrono::steady_clock::duration elapsed{};
  int sleeps = 0;

 private:
  std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

std::string png_file(std::uint32_t width, std::uint32_t height) {
  RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 200)};
  auto bytes = render::encode_png(image);
  if (!bytes) std::abort();
  return {bytes->begin(), bytes->end()};
}

std::string job_json(std::string_view id, std::string_view status, std::optional<std::string> url = std::nullopt,
                     std::optional<std::string> error = std::nullopt) {
  json::Value job = json::Value::object();
  job["id"] = id;
  job["status"] = status;
  if (url) job["result_url"] = *url;
  if (error) job["error"] = *error;
  return job.dump();
}

// An answer of the fake services: a status other than 200 is sent with a
// short body.
struct Answer {
  Answer() = default;
  Answer(int code, std::string text) : status(code), body(std::move(text)) {}
  int status = 200;
  std::string body;
};

// One loopback server plays the Morvane service (generation, jobs, the token
// refresh), the outside queue service under "/queue" and the result files.
class Services {
 public:
  Services() {
    server.server.Post(R"(/v1/generate/(\w+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      submits.push_back({req.matches[1], req.body, req.get_header_value("Authorization")});
      reply(res, submit_answer);
    });
    server.server.Get(R"(/v1/jobs/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      ++polls;
      if (poll_answers.empty()) return reply(res, {200, job_json(req.matches[1].str(), "pending")});
      const Answer answer = poll_answers.front();
      if (poll_answers.size() > 1) poll_answers.erase(poll_answers.begin());
      reply(res, answer);
    });
    server.server.Get("/api/auth/token", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      refresh_bearers.push_back(req.get_header_value("Authorization"));
      reply(res, refresh_answer);
    });
    server.server.Post(R"(/queue/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      queue_submits.push_back({req.matches[1], req.body, req.get_header_value("Authorization")});
      reply(res, {200, R"({"request_id":"r1"})"});
    });
    server.server.Get(R"(/queue/(.+)/requests/([^/]+)/status)", [this](const httplib::Request&, httplib::Response& res) {
      reply(res, {200, R"({"status":"COMPLETED"})"});
    });
    server.server.Get(R"(/queue/(.+)/requests/([^/]+))", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      json::Value result = json::Value::object();
      result["images"] = json::Value::array();
      json::Value image = json::Value::object();
      image["url"] = queue_result_url;
      result["images"].push_back(image);
      reply(res, {200, result.dump()});
    });
    server.server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      const std::string name = req.matches[1];
      ++downloads[name];
      const auto it = files.find(name);
      if (it == files.end()) return reply(res, {404, "gone"});
      res.set_content(it->second, "application/octet-stream");
    });
  }

  std::string file_url(const std::string& name) const { return server.url("/files/" + name); }

  struct Call {
    std::string segment;
    std::string body;
    std::string authorization;
  };

  std::vector<Call> submits;
  std::vector<Call> queue_submits;
  std::vector<std::string> refresh_bearers;
  Answer submit_answer{200, job_json("j1", "pending")};
  std::vector<Answer> poll_answers;  // the last one repeats; none: pending forever
  Answer refresh_answer{200, R"({"token":"fresh-token"})"};
  std::string queue_result_url;
  std::map<std::string, std::string> files;
  std::map<std::string, int> downloads;
  int polls = 0;

  cloud::testing::LoopbackServer server;

 private:
  static void reply(httplib::Response& res, const Answer& answer) {
    res.status = answer.status;
    res.set_content(answer.body, answer.status == 200 ? "application/json" : "text/plain");
  }
  std::mutex mutex_;
};

// The whole worker on the test thread: requests are handled synchronously,
// then the posted closures run; `trace` keeps the record after each closure.
struct Harness {
  Services services;
  morvane::testing::TempDir dir;
  std::shared_ptr<TestUiLoop> loop = std::make_shared<TestUiLoop>();
  std::shared_ptr<cloud::DownloadCache> cache;
  cloud::MemoryCredentialStore store;
  VirtualClock clock;
  std::shared_ptr<AiMediaState> state = std::make_shared<AiMediaState>();
  decltype(channel<PreviewCommand>()) preview_channel = channel<PreviewCommand>();
  Receiver<PreviewCommand>& preview_commands = std::get<1>(preview_channel);
  std::unique_ptr<AiMediaWorker> worker;
  std::vector<AiMediaState> trace;

  Harness() {
    std::filesystem::create_directories(dir / "cache");
    cache = cloud::DownloadCache::make(dir / "cache", 1ULL << 30);
    AiMediaServices s = default_ai_media_services(loop, cache);
    s.endpoints = cloud::EndpointSources{dir / "config.toml", [](const char*) { return std::nullopt; }};
    s.credentials = &store;
    s.clock = &clock;
    s.queue_base_override = services.server.url("/queue");
    worker = std::make_unique<AiMediaWorker>(AiMediaWorker{std::move(s), UiHandle<AiMediaState>::bind_here(state),
                                                           preview_worker::PreviewWorkerHandle(std::move(std::get<0>(preview_channel))), {}, {}});
    loop->after_each = [this] { trace.push_back(*state); };
    write_settings(std::nullopt);
  }

  // The settings file with the account's endpoints on the loopback server and
  // the queue key, when given.
  void write_settings(std::optional<std::string> fal_key) {
    std::ofstream out(dir / "config.toml", std::ios::trunc);
    out << fmt::format("[account]\nbase_url = \"{0}\"\nauth_base_url = \"{0}\"\n", services.server.base());
    if (fal_key) out << fmt::format("\n[providers.fal]\napi_key = \"{}\"\n", *fal_key);
  }
  void sign_in(std::uint64_t expires_in) {
    ASSERT_TRUE(cloud::store_session({"old-token", "refresh-token", start_unix + expires_in}, store).has_value());
  }

  void handle(AiMediaRequest request) {
    trace.clear();
    handle_ai_media_request(*worker, std::move(request));
    loop->run_pending();
  }
  void generate(std::string kind, std::string prompt = "a red fox") {
    handle(AiMediaRequest::Generate{std::move(kind), std::move(prompt)});
  }
  void import(std::string kind, std::uint32_t index) { handle(AiMediaRequest::Import{std::move(kind), index}); }

  std::vector<std::string> states(const std::vector<AiJobRow>& rows) const {
    std::vector<std::string> out;
    for (const AiJobRow& row : rows) out.push_back(row.id + "=" + row.state);
    return out;
  }
  std::vector<std::filesystem::path> imported() {
    std::vector<std::filesystem::path> paths;
    while (auto command = preview_commands.try_recv()) {
      if (auto* import = command->get_if<PreviewCommand::ImportMedia>()) paths.push_back(import->path);
    }
    return paths;
  }
};

TEST(AiMediaHelpers, KindsProviderLinesAndErrorMessages) {
  using cloud::GenerationKind;
  for (const auto& [text, kind] : std::vector<std::pair<std::string, GenerationKind>>{
           {"video", GenerationKind::Video}, {"tts", GenerationKind::Tts}, {"image", GenerationKind::Image},
           {"Video", GenerationKind::Image}, {"", GenerationKind::Image}, {"TTS", GenerationKind::Image}})
    EXPECT_EQ(generation_kind_of(text), kind) << text;

  EXPECT_EQ(provider_line(GenerationProvider::QueueKey{"k"}), "Runs on your fal key — the Morvane backend is not involved.");
  EXPECT_EQ(provider_line(GenerationProvider::Account{}), "Runs on Morvane credits (Settings > Account shows your balance).");
  EXPECT_EQ(provider_line(GenerationProvider::Off{}), "Generation is off: sign in or add a fal key.");

  struct Case {
    cloud::CloudError error;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {cloud::CloudError::network("refused"), "Couldn't reach the generation service."},
           {cloud::CloudError::server(401, ""), "Session expired — sign in again."},
           {cloud::CloudError::server(402, ""), "Out of credits — buy a pack in Settings > Account."},
           {cloud::CloudError::server(500, "x"), "The generation service said no (500)."},
           {cloud::CloudError::server(429, ""), "The generation service said no (429)."},
           {cloud::CloudError::bad_response("junk"), "Generation failed — try again."},
           {cloud::CloudError(cloud::CloudError::Cancelled{}), "Generation failed — try again."}})
    EXPECT_EQ(generation_error_message(c.error), c.message) << c.error.message();
}

TEST(AiMediaHelpers, ResultKeysTakeAPlausibleUrlExtensionOrTheKindsDefault) {
  using cloud::GenerationKind;
  struct Case {
    const char* url;
    GenerationKind kind;
    const char* extension;
  };
  for (const Case& c : std::vector<Case>{
           {"https://cdn.example/out/result.png?sig=a.b", GenerationKind::Video, "png"},
           {"https://cdn.example/take.JPEG", GenerationKind::Image, "JPEG"},
           {"https://cdn.example/a.webp", GenerationKind::Image, "webp"},
           {"https://cdn.example/clip.mp4v2", GenerationKind::Video, "mp4"},
           {"https://cdn.example/voice", GenerationKind::Tts, "wav"},
           {"https://cdn.example/picture", GenerationKind::Image, "png"},
           {"https://cdn.example/x.png#frag.jpeg2", GenerationKind::Image, "png"},
           {"https://cdn.example/x#y.gif", GenerationKind::Video, "mp4"},
           {"https://cdn.example/x.", GenerationKind::Tts, "wav"},
           {"https://cdn.example/x.m-4", GenerationKind::Video, "mp4"}})
    EXPECT_EQ(result_extension(c.url, c.kind), c.extension) << c.url;

  // FNV-1a 64 of the URL's bytes, in decimal.
  EXPECT_EQ(fnv1a64(""), 14695981039346656037ULL);
  EXPECT_EQ(fnv1a64("a"), 12638187200555641996ULL);
  EXPECT_EQ(result_cache_key("a", GenerationKind::Tts), "ai/12638187200555641996.wav");
  EXPECT_EQ(thumbnail_cache_key("a"), "ai-thumbs/12638187200555641996.img");
}

TEST(AiMediaProvider, AQueueKeyWinsOverTheAccountUntilItIsRemovedAndNeitherTurnsGenerationOff) {
  Harness h;
  h.services.queue_result_url = h.services.file_url("q.mp4");
  h.services.submit_answer = {200, job_json("j1", "succeeded", h.services.file_url("a.mp4"))};
  h.sign_in(3600);
  h.write_settings("user-key");
  h.generate("video");
  ASSERT_EQ(h.services.queue_submits.size(), 1u);
  EXPECT_EQ(h.services.queue_submits[0].segment, "fal-ai/ltx-video");
  EXPECT_EQ(h.services.queue_submits[0].authorization, "Key user-key");
  EXPECT_TRUE(h.services.submits.empty());
  EXPECT_EQ(h.state->provider_note, "Runs on your fal key — the Morvane backend is not involved.");

  h.write_settings(std::nullopt);
  h.generate("video");
  ASSERT_EQ(h.services.submits.size(), 1u);
  EXPECT_EQ(h.services.submits[0].authorization, "Bearer old-token");
  EXPECT_EQ(h.services.queue_submits.size(), 1u);
  EXPECT_EQ(h.state->provider_note, "Runs on Morvane credits (Settings > Account shows your balance).");
  EXPECT_TRUE(h.state->generation_enabled);
  EXPECT_EQ(h.states(h.state->media_results), (std::vector<std::string>{"video:0=ready", "video:1=ready"}));

  cloud::delete_stored_session(h.store);
  h.generate("image");
  EXPECT_EQ(h.state->message, "Sign in (Settings > Account) or add a fal key to generate.");
  EXPECT_FALSE(h.state->generation_enabled);
  EXPECT_EQ(h.state->provider_note, "Generation is off: sign in or add a fal key.");
  EXPECT_EQ(h.state->media_results.size(), 2u);
  for (const AiMediaState& step : h.trace) EXPECT_FALSE(step.busy);
  EXPECT_EQ(h.services.submits.size(), 1u);

  // A blank key counts as none; an unreadable settings file too.
  h.sign_in(3600);
  h.write_settings("   ");
  EXPECT_TRUE(resolve_generation_provider(h.worker->services).is<GenerationProvider::Account>());
  std::ofstream(h.dir / "config.toml", std::ios::trunc) << "[providers.fal\napi_key = \"k\"";
  EXPECT_TRUE(resolve_generation_provider(h.worker->services).is<GenerationProvider::Account>());
  h.handle(AiMediaRequest::RefreshProvider{});
  EXPECT_EQ(h.trace.size(), 1u);
  EXPECT_TRUE(h.state->generation_enabled);
}

TEST(AiMediaProvider, ASessionExpiringWithinAMinuteIsRefreshedBeforeTheSubmit) {
  struct Case {
    std::uint64_t expires_in;
    Answer refresh;
    bool refreshed;
    const char* authorization;  // none: no job
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {61, {}, false, "Bearer old-token", ""},
           {60, {200, R"({"token":"fresh-token"})"}, true, "Bearer fresh-token", ""},
           {0, {401, "revoked"}, true, nullptr, "Session expired — sign in again. (server returned 401: revoked)"}}) {
    Harness h;
    h.services.submit_answer = {200, job_json("j1", "failed", std::nullopt, "nope")};
    h.services.refresh_answer = c.refresh;
    h.sign_in(c.expires_in);
    h.generate("image");
    ASSERT_EQ(h.services.refresh_bearers.size(), c.refreshed ? 1u : 0u) << c.expires_in;
    if (c.refreshed) {
      EXPECT_EQ(h.services.refresh_bearers[0], "Bearer refresh-token");
    }
    if (c.authorization == nullptr) {
      EXPECT_TRUE(h.services.submits.empty());
      EXPECT_TRUE(h.state->media_results.empty());
      EXPECT_EQ(h.state->message, c.message);
      EXPECT_FALSE(h.state->busy);
      continue;
    }
    ASSERT_EQ(h.services.submits.size(), 1u) << c.expires_in;
    EXPECT_EQ(h.services.submits[0].authorization, c.authorization);
    if (c.refreshed) {
      const auto stored = cloud::load_stored_session(h.store);
      ASSERT_TRUE(stored.has_value());
      EXPECT_EQ(stored->access_token, "fresh-token");
      EXPECT_EQ(stored->refresh_token, "refresh-token");
    }
  }
}

TEST(AiMediaProvider, AFailureToStoreTheRefreshedSessionIsLoggedAndTheJobGoesOn) {
  Harness h;
  h.services.submit_answer = {200, job_json("j1", "succeeded", h.services.file_url("a.mp4"))};
  h.sign_in(10);
  cloud::MemoryCredentialStore::Failures failures;
  failures.write = "locked";
  h.store.set_failures(failures);
  h.generate("video");
  EXPECT_EQ(h.states(h.state->media_results), std::vector<std::string>{"video:0=ready"});
  EXPECT_EQ(h.services.submits.at(0).authorization, "Bearer fresh-token");
  EXPECT_FALSE(morvane::testing::captured_logs("keychain store after refresh failed: ").empty());
}

TEST(AiMediaGeneration, RowsAreNumberedPerListAndTheRequestCarriesTheKindsFields) {
  Harness h;
  h.sign_in(3600);
  h.services.submit_answer = {200, job_json("j1", "failed", std::nullopt, "model refused")};
  h.generate("image", "one");
  h.generate("video", "two");
  h.clock.elapsed += std::chrono::milliseconds(1234);
  h.generate("Video", "three");
  h.generate("tts", "four");
  EXPECT_EQ(h.states(h.state->media_results),
            (std::vector<std::string>{"image:0=failed", "video:1=failed", "image:2=failed"}));
  EXPECT_EQ(h.states(h.state->voice_results), std::vector<std::string>{"tts:0=failed"});
  EXPECT_EQ(h.state->media_results[1].kind, "video");
  EXPECT_EQ(h.state->media_results[1].prompt, "two");
  EXPECT_FALSE(h.state->media_results[1].selected);
  EXPECT_EQ(h.state->message, "model refused");

  ASSERT_EQ(h.services.submits.size(), 4u);
  std::vector<std::string> segments;
  for (const auto& submit : h.services.submits) segments.push_back(submit.segment);
  EXPECT_EQ(segments, (std::vector<std::string>{"image", "video", "image", "tts"}));
  const auto video = nlohmann::json::parse(h.services.submits[1].body);
  EXPECT_EQ(video["duration_seconds"], 5.0);
  EXPECT_EQ(video["model"], "");
  EXPECT_EQ(video["prompt"], "two");
  EXPECT_EQ(video["idempotency_key"], fmt::format("desktop-{}-1", start_unix * 1000));
  const auto image = nlohmann::json::parse(h.services.submits[2].body);
  EXPECT_FALSE(image.contains("duration_seconds"));
  EXPECT_EQ(image["idempotency_key"], fmt::format("desktop-{}-2", start_unix * 1000 + 1234));
  EXPECT_EQ(nlohmann::json::parse(h.services.submits[3].body)["idempotency_key"],
            fmt::format("desktop-{}-0", start_unix * 1000 + 1234));
}

TEST(AiMediaGeneration, JobsEndByStatusDeadlineOrErrorWithTheirMessages) {
  struct Case {
    const char* name;
    Answer submit;
    std::vector<Answer> polls;
    int expected_polls;
    const char* state;
    const char* message;
  };
  const std::string ok_url = "http://127.0.0.1:1/files/a.mp4";
  const std::vector<Case> cases{
      {"final at submit", {200, job_json("j", "succeeded", ok_url)}, {}, 0, "ready", ""},
      {"pending then done",
       {200, job_json("j", "pending")},
       {{200, job_json("j", "running")}, {200, job_json("j", "succeeded", ok_url)}},
       2, "ready", ""},
      {"never finishes", {200, job_json("j", "pending")}, {}, 300, "failed", "Generation timed out — try again."},
      {"empty result", {200, job_json("j", "succeeded", "")}, {}, 0, "failed", "The provider returned no media."},
      {"no result", {200, job_json("j", "running")}, {{200, job_json("j", "succeeded")}}, 1, "failed",
       "The provider returned no media."},
      {"failed without text", {200, job_json("j", "failed")}, {}, 0, "failed", "Generation failed."},
      {"no credits", {402, "pay"}, {}, 0, "failed", "Out of credits — buy a pack in Settings > Account."},
      {"server error", {500, "boom"}, {}, 0, "failed", "The generation service said no (500)."},
      {"poll refused", {200, job_json("j", "pending")}, {{401, "who"}}, 1, "failed",
       "Session expired — sign in again."},
      {"unreadable", {200, "not json"}, {}, 0, "failed", "Generation failed — try again."},
  };
  for (const Case& c : cases) {
    Harness h;
    h.sign_in(3600);
    h.services.submit_answer = c.submit;
    h.services.poll_answers = c.polls;
    h.generate("video");
    EXPECT_EQ(h.services.polls, c.expected_polls) << c.name;
    EXPECT_EQ(h.clock.sleeps, c.expected_polls) << c.name;
    ASSERT_EQ(h.state->media_results.size(), 1u) << c.name;
    EXPECT_EQ(h.state->media_results[0].state, c.state) << c.name;
    EXPECT_EQ(h.state->message, c.message) << c.name;
    EXPECT_FALSE(h.state->busy) << c.name;
    if (std::string_view(c.name) == "never finishes") {
      EXPECT_EQ(h.clock.elapsed, std::chrono::seconds(600));
    }
    if (std::string_view(c.state) == "failed") {
      EXPECT_FALSE(morvane::testing::captured_logs(std::string("generation failed: ") + c.message).empty()) << c.name;
    }
    // The job's last two updates: the row, then the job's end.
    ASSERT_GE(h.trace.size(), 2u);
    const AiMediaState& row_update = h.trace[h.trace.size() - 2];
    EXPECT_EQ(row_update.media_results[0].state, c.state) << c.name;
    EXPECT_TRUE(row_update.busy) << c.name;
  }

  Harness unreachable;
  unreachable.sign_in(3600);
  unreachable.write_settings(std::nullopt);
  std::ofstream(unreachable.dir / "config.toml", std::ios::trunc) << "[account]\nbase_url = \"http://127.0.0.1:1\"\n";
  unreachable.generate("image");
  EXPECT_EQ(unreachable.state->message, "Couldn't reach the generation service.");
}

TEST(AiMediaGeneration, AnImageGetsItsThumbnailAfterTheJobIsDoneAndTheSecondOneComesFromTheCache) {
  Harness h;
  h.sign_in(3600);
  h.services.files["fox.png"] = png_file(3, 2);
  h.services.submit_answer = {200, job_json("j", "succeeded", h.services.file_url("fox.png"))};
  h.generate("image");
  // provider line, job started, row ready, job done, thumbnail.
  ASSERT_EQ(h.trace.size(), 5u);
  EXPECT_TRUE(h.trace[0].generation_enabled);
  EXPECT_TRUE(h.trace[1].busy);
  EXPECT_EQ(h.trace[1].media_results.at(0).state, "generating");
  EXPECT_EQ(h.trace[2].media_results.at(0).state, "ready");
  EXPECT_TRUE(h.trace[2].busy);
  EXPECT_FALSE(h.trace[3].busy);
  EXPECT_EQ(h.trace[3].media_results.at(0).thumbnail.width, 0u);
  EXPECT_EQ(h.trace[4].media_results.at(0).thumbnail.width, 3u);
  EXPECT_EQ(h.trace[4].media_results.at(0).thumbnail.height, 2u);
  EXPECT_EQ(h.trace[4].media_results.at(0).thumbnail.pixels.size(), 24u);
  EXPECT_TRUE(std::filesystem::is_regular_file(h.dir / "cache" / thumbnail_cache_key(h.services.file_url("fox.png"))));

  h.generate("image");
  EXPECT_EQ(h.state->media_results.at(1).thumbnail.width, 3u);
  EXPECT_EQ(h.services.downloads["fox.png"], 1);
  EXPECT_EQ(h.cache->active_operations_for_test(), 0u);
}

TEST(AiMediaGeneration, NoThumbnailForVideosVoicesUndecodableOrOversizedImages) {
  Harness h;
  h.sign_in(3600);
  h.services.files["clip.png"] = png_file(2, 2);
  h.services.files["junk.png"] = "not an image";
  h.services.files["big.png"] = png_file(64, 64);
  h.worker->services.thumbnail_file_cap = 200;
  ASSERT_GT(h.services.files["big.png"].size(), 200u);
  for (const auto& [kind, file] : std::vector<std::pair<std::string, std::string>>{
           {"video", "clip.png"}, {"tts", "clip.png"}, {"image", "junk.png"}, {"image", "big.png"}}) {
    h.services.submit_answer = {200, job_json("j", "succeeded", h.services.file_url(file))};
    h.generate(kind);
    const auto& rows = kind == "tts" ? h.state->voice_results : h.state->media_results;
    EXPECT_EQ(rows.back().state, "ready") << kind << " " << file;
    EXPECT_EQ(rows.back().thumbnail.width, 0u) << kind << " " << file;
  }
  EXPECT_EQ(h.services.downloads["clip.png"], 0);
  EXPECT_EQ(h.services.downloads["junk.png"], 1);
}

TEST(AiMediaImport, ResultsAreDownloadedOnceProtectedAndHandedToThePreviewWorker) {
  Harness h;
  h.sign_in(3600);
  h.services.files["take.JPEG"] = "jpeg bytes";
  h.services.files["voice"] = "wav bytes";
  const std::string url = h.services.file_url("take.JPEG");
  h.services.submit_answer = {200, job_json("j", "succeeded", url)};
  h.generate("video");
  h.generate("video");
  h.services.submit_answer = {200, job_json("j", "succeeded", h.services.file_url("voice"))};
  h.generate("tts");

  // The media list holds the video jobs too, whatever kind text the tile sends.
  h.import("image", 0);
  const std::filesystem::path file = h.dir / "cache" / fmt::format("ai/{}.JPEG", fnv1a64(url));
  EXPECT_EQ(h.imported(), std::vector<std::filesystem::path>{file});
  EXPECT_EQ(h.states(h.state->media_results), (std::vector<std::string>{"video:0=imported", "video:1=ready"}));
  EXPECT_TRUE(h.cache->protected_snapshot().contains(std::filesystem::canonical(file)));
  EXPECT_EQ(h.services.downloads["take.JPEG"], 1);

  h.import("video", 1);
  h.import("video", 0);
  EXPECT_EQ(h.imported(), (std::vector<std::filesystem::path>{file, file}));
  EXPECT_EQ(h.services.downloads["take.JPEG"], 1);
  EXPECT_EQ(h.states(h.state->media_results), (std::vector<std::string>{"video:0=imported", "video:1=imported"}));

  h.import("tts", 0);
  const auto voice = h.imported();
  ASSERT_EQ(voice.size(), 1u);
  EXPECT_EQ(voice[0].extension(), ".wav");
  EXPECT_EQ(h.states(h.state->voice_results), std::vector<std::string>{"tts:0=imported"});
  EXPECT_EQ(h.cache->active_operations_for_test(), 0u);
  EXPECT_FALSE(morvane::testing::captured_logs(fmt::format("importing AI result \"a red fox\" from {}", file.string()))
                   .empty());
}

TEST(AiMediaImport, TheFileIsProtectedBeforeThePreviewWorkerHearsOfIt) {
  Harness h;
  h.sign_in(3600);
  h.services.files["r.png"] = "bytes";
  h.services.submit_answer = {200, job_json("j", "succeeded", h.services.file_url("r.png") + "?x=1.y")};
  h.generate("video");
  // The preview worker runs on its own thread; what it sees on arrival is
  // what counts.
  std::set<std::filesystem::path> protected_on_arrival;
  std::thread preview([&] {
    auto command = h.preview_commands.recv();
    protected_on_arrival = h.cache->protected_snapshot();
  });
  h.import("video", 0);
  preview.join();
  ASSERT_EQ(protected_on_arrival.size(), 1u);
  EXPECT_EQ(protected_on_arrival.begin()->extension(), ".png");
}

TEST(AiMediaImport, OnlyAFreshDownloadRunsEvictionWhichKeepsTheImportedFile) {
  Harness h;
  h.sign_in(3600);
  h.services.files["fox.png"] = png_file(2, 2);
  const std::string url = h.services.file_url("fox.png");
  h.services.submit_answer = {200, job_json("j", "succeeded", url)};
  h.generate("image");
  const std::filesystem::path thumb = h.dir / "cache" / thumbnail_cache_key(url);
  ASSERT_TRUE(std::filesystem::exists(thumb));
  h.cache->set_quota(1);

  h.import("image", 0);
  const std::filesystem::path result = h.dir / "cache" / result_cache_key(url, cloud::GenerationKind::Image);
  EXPECT_TRUE(std::filesystem::exists(result));
  EXPECT_FALSE(std::filesystem::exists(thumb));

  // The cached file is imported again without a download and without eviction.
  std::ofstream(thumb) << "kept";
  h.import("image", 0);
  EXPECT_EQ(h.imported(), (std::vector<std::filesystem::path>{result, result}));
  EXPECT_TRUE(std::filesystem::exists(thumb));
  EXPECT_EQ(h.services.downloads["fox.png"], 2);  // the thumbnail and the first import
}

TEST(AiMediaImport, FailedDownloadsAndUnfinishedJobsImportNothing) {
  Harness h;
  h.sign_in(3600);
  h.services.submit_answer = {200, job_json("j", "succeeded", h.services.file_url("expired.mp4"))};
  h.generate("video");
  h.services.submit_answer = {200, job_json("j", "succeeded", "file:///etc/hostname")};
  h.generate("video");
  h.services.submit_answer = {200, job_json("j", "failed")};
  h.generate("video");

  for (std::uint32_t index : {0u, 1u}) {
    h.import("video", index);
    EXPECT_EQ(h.state->message, "Download failed — the result may have expired; regenerate.") << index;
    EXPECT_EQ(h.state->media_results[index].state, "ready") << index;
  }
  EXPECT_EQ(h.services.downloads["expired.mp4"], 1);
  EXPECT_FALSE(morvane::testing::captured_logs("ai result download failed: ").empty());

  h.state->message.clear();
  for (std::uint32_t index : {2u, 5u}) {
    h.import("video", index);
    EXPECT_TRUE(h.trace.empty()) << index;
  }
  h.import("tts", 0);
  EXPECT_TRUE(h.trace.empty());
  EXPECT_TRUE(h.imported().empty());
  EXPECT_TRUE(h.cache->protected_snapshot().empty());
  EXPECT_EQ(h.cache->active_operations_for_test(), 0u);
}

TEST(AiMediaWorkerThread, PublishesTheProviderAtStartAndServesTheHandlers) {
  Harness h;
  h.write_settings("user-key");
  h.services.queue_result_url = h.services.file_url("q.png");
  h.services.files["q.png"] = png_file(4, 4);
  auto [sender, receiver] = channel<PreviewCommand>();
  auto handle = spawn_ai_media_worker(UiHandle<AiMediaState>::bind_here(h.state),
                                      preview_worker::PreviewWorkerHandle(std::move(sender)), h.worker->services);
  ASSERT_TRUE(handle.has_value());
  ASSERT_TRUE(h.loop->pump_until([&] { return h.state->generation_enabled; }));
  EXPECT_EQ(h.state->provider_note, "Runs on your fal key — the Morvane backend is not involved.");

  install_ai_media_handlers(*h.state, handle->sender);
  h.state->generate("image", "  \t a cat\n ");
  h.state->import_result("image", -1);
  h.state->import_result("image", 0);
  ASSERT_TRUE(h.loop->pump_until([&] {
    return !h.state->media_results.empty() && h.state->media_results[0].state == "imported";
  }));
  EXPECT_EQ(h.state->media_results[0].prompt, "a cat");
  ASSERT_EQ(h.services.queue_submits.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(h.services.queue_submits[0].body)["prompt"], "a cat");
  auto command = receiver.try_recv();
  ASSERT_TRUE(command.has_value());
  EXPECT_TRUE(command->is<PreviewCommand::ImportMedia>());
  EXPECT_FALSE(receiver.try_recv().has_value());

  // The trace's copies of the record hold senders too.
  h.trace.clear();
  h.state->generate = {};
  h.state->import_result = {};
  h.state->refresh_provider = {};
  catalogs::testing::close_and_join(*handle);
}

}  // namespace
}  // namespace morvane::desktop::ai_media
