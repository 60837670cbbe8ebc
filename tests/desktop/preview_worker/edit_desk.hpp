#pragma once
// A worker state on the test thread over a small 30/1 project with a main
// video track, for the placement, clipboard and selection tests: it counts
// the projections published (through the audio snapshot each one sends) and
// answers media probes from a table keyed by file name; the files
// themselves are made in a temporary folder.

#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "desktop/preview_worker/dispatch.hpp"
#include "engine/import.hpp"
#include "tests/desktop/preview_worker/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::preview_worker::testing {

class TableProber final : public engine::MediaProber {
 public:
  std::map<std::string, engine::MediaProbe> answers;
  std::expected<engine::MediaProbe, engine::DecodeFailure> probe(const std::filesystem::path& path) override {
    const auto found = answers.find(path.filename().string());
    if (found == answers.end())
      return std::unexpected(engine::DecodeFailure{engine::DecodeFailure::Kind::Unsupported, "unsupported: no answer"});
    return found->second;
  }
};

// The lines logged since the watch was made that contain a text.
class LogWatch {
 public:
  std::size_t count(const std::string& text) const {
    const auto lines = captured_logs(text);
    const auto before = start_.find(text);
    return lines.size() - (before == start_.end() ? 0 : before->second);
  }
  void note(const std::string& text) { start_[text] = captured_logs(text).size(); }

 private:
  std::map<std::string, std::size_t> start_;
};

struct EditDesk {
  engine::testing::Bench bench;
  std::shared_ptr<TestUi> ui = std::make_shared<TestUi>();
  std::shared_ptr<EditorState> editor = ui->run([] { return std::make_shared<EditorState>(); });
  std::shared_ptr<TableProber> prober = std::make_shared<TableProber>();
  std::unique_ptr<Receiver<MixerCommand>> audio;
  std::unique_ptr<Receiver<ThumbnailRequest>> thumbnails;
  ::morvane::testing::TempDir dir;
  WorkerState state = make_state();
  engine::Engine& engine = state.engine;
  models::TrackId main = *engine.project.timeline.main_track();

  WorkerState make_state() {
    models::Track lane = models::Track::make(*models::TrackId::next(), models::TrackKind::Video, "Main");
    lane.main = true;
    EXPECT_TRUE(bench.engine.project.timeline.add_track(std::move(lane)));
    bench.engine.prober = prober;
    PublicationContext ctx;
    ctx.poster = ui;
    ctx.editor = ui->run([e = editor] { return UiHandle<EditorState>::bind_here(e); });
    auto [tx, rx] = channel<MixerCommand>();
    ctx.audio = std::move(tx);
    audio = std::make_unique<Receiver<MixerCommand>>(std::move(rx));
    auto [thumb_tx, thumb_rx] = channel<ThumbnailRequest>();
    ctx.thumbnails = std::move(thumb_tx);
    thumbnails = std::make_unique<Receiver<ThumbnailRequest>>(std::move(thumb_rx));
    return WorkerState(std::move(bench.engine), std::move(ctx), UiHandle<PreviewState>{});
  }
  ~EditDesk() { ui->run([] { return 0; }); }

  void run(PreviewCommand command) { dispatch_command(std::move(command), state); }
  // Projections published since the last call.
  std::size_t publications() {
    std::size_t n = 0;
    while (audio->try_recv()) ++n;
    return n;
  }

  // Library previews queued since the last call.
  std::size_t previews_queued() {
    std::size_t n = 0;
    while (thumbnails->try_recv()) ++n;
    return n;
  }

  models::TrackId track(models::TrackKind kind = models::TrackKind::Video, std::string name = "lane") {
    auto out = engine.apply(engine::Action::AddTrack{kind, std::move(name), std::nullopt, false}).value();
    return std::get<engine::EditChange::CreatedTrack>(out.edit()->value).track;
  }
  models::ClipId clip(models::TrackId track, std::int64_t start, std::int64_t length) {
    auto out = engine.apply(engine::Action::AddClip{track, bench.video, engine::testing::span(0, length),
                                                    engine::testing::ticks(start)});
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return std::get<engine::EditChange::Created>(out->edit()->value).clip;
  }
  models::ClipId text_clip(models::TrackId track, std::int64_t start, std::int64_t length) {
    auto out = engine.apply(engine::Action::AddGenerated{track, models::Generator::Text{"hi", {}},
                                                         engine::testing::span(start, length)});
    EXPECT_TRUE(out) << (out ? "" : out.error().message());
    return std::get<engine::EditChange::Created>(out->edit()->value).clip;
  }
  // A pool item of `ticks` frames at 30/1; audio-only when `width` is 0.
  models::MediaId media(std::int64_t ticks, std::uint32_t width = 1920) {
    return engine.project
        .insert_media([&] {
          models::MediaSource m;
          m.id = *models::MediaId::next();
          m.path = "/media/" + m.id.to_string();
          m.width = width;
          m.height = width == 0 ? 0 : 1080;
          m.frame_rate = engine::testing::fps30;
          m.duration = engine::testing::ticks(ticks);
          m.has_audio = true;
          return m;
        }())
        .value();
  }
  // A file in the temporary folder whose probe answers `probe`.
  std::filesystem::path file(const std::string& name, engine::MediaProbe probe) {
    std::ofstream(dir.path() / name) << "x";
    prober->answers[name] = probe;
    return dir.path() / name;
  }

  const models::Clip* at(models::ClipId id) const { return engine.project.clip(id); }
  std::int64_t start_of(models::ClipId id) const { return at(id)->timeline.start.value; }
  // A track's clips as [start, end) in start order.
  std::vector<std::pair<std::int64_t, std::int64_t>> spans(models::TrackId id) const {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const models::Clip* c : engine.project.timeline.track(id)->clips_in_order())
      out.emplace_back(c->timeline.start.value, c->timeline.start.value + c->timeline.duration.value);
    return out;
  }
  // The tracks named `name`.
  std::vector<models::TrackId> named(const std::string& name) const {
    std::vector<models::TrackId> out;
    for (const auto& [id, t] : engine.project.timeline.tracks)
      if (t.name == name) out.push_back(id);
    return out;
  }
  // The row the UI shows the track at (0 = top).
  std::int64_t row_of(models::TrackId id) const {
    const auto& order = engine.project.timeline.order;
    const auto pos = std::find(order.begin(), order.end(), id) - order.begin();
    return static_cast<std::int64_t>(order.size()) - 1 - pos;
  }
  std::string bytes() const { return engine::testing::project_bytes(engine.project); }
};

inline std::string id(models::ClipId clip) { return std::to_string(clip.value); }
inline std::string id(models::TrackId track) { return std::to_string(track.value); }
inline std::string id(models::MediaId media) { return std::to_string(media.value); }

}  // namespace morvane::desktop::preview_worker::testing
