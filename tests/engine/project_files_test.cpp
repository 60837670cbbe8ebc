#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>

#include "core/json.hpp"
#include "models/project_file.hpp"
#include "models/template.hpp"
#include "tests/engine/support.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::engine {
namespace {

using namespace testing;
using models::MediaId;
using ::morvane::testing::TempDir;

std::string error_of(const EngineResult<EngineOutcome>& r) { return r ? std::string("ok") : r.error().message(); }

// Answers by file name; counts what it was asked.
class TableProber final : public MediaProber {
 public:
  std::map<std::string, std::expected<MediaProbe, DecodeFailure>> answers;
  std::vector<std::string> asked;

  std::expected<MediaProbe, DecodeFailure> probe(const std::filesystem::path& path) override {
    asked.push_back(path.filename().string());
    auto found = answers.find(path.filename().string());
    if (found == answers.end()) return std::unexpected(DecodeFailure{DecodeFailure::Kind::Unsupported, "unsupported: no answer"});
    return found->second;
  }
};

const MediaProbe video_probe{{30, 1}, 600, 1920, 1080, true, false};
const MediaProbe small_probe{{25, 1}, 50, 640, 360, false, false};
const MediaProbe still_probe{{1000, 1}, 0, 800, 600, false, true};

struct Files {
  TempDir dir;
  std::shared_ptr<TableProber> prober = std::make_shared<TableProber>();

  Files() {
    prober->answers.emplace("clip.mp4", video_probe);
    prober->answers.emplace("small.mp4", small_probe);
    prober->answers.emplace("photo.png", still_probe);
    prober->answers.emplace("broken.mp4", std::unexpected(DecodeFailure{DecodeFailure::Kind::Open, "failed to open source: bad header"}));
    for (const char* name : {"clip.mp4", "small.mp4", "photo.png", "broken.mp4"}) touch(name);
  }
  std::filesystem::path touch(const std::string& name) const {
    std::ofstream(dir / name) << "x";
    return dir / name;
  }
  std::filesystem::path operator/(const std::string& name) const { return dir / name; }
};

Action project_action(ProjectAction::Variant request) { return Action::Project{ProjectAction{std::move(request)}}; }

MediaId imported(const EngineResult<EngineOutcome>& r) {
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
  return std::get<EngineOutcome::Imported>(r->value).media;
}

TEST(MediaImport, ProbesOnceAndAnswersTheSameFileAgain) {
  Files f;
  Bench b;
  b.engine.prober = f.prober;
  const std::size_t undo_depth = b.engine.history.undo.size();

  const MediaId clip = imported(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "clip.mp4"})));
  const models::MediaSource& entry = *b.engine.project.media(clip);
  EXPECT_EQ(entry.path, std::filesystem::canonical(f / "clip.mp4"));
  EXPECT_EQ(entry.duration, (models::RationalTime{600, {30, 1}}));
  EXPECT_TRUE(entry.has_audio);
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth + 1);

  const auto other_spelling = f.dir.path() / "." / "clip.mp4";
  EXPECT_EQ(imported(b.engine.apply(project_action(ProjectAction::ImportMedia{other_spelling}))), clip);
  EXPECT_EQ(f.prober->asked.size(), 1u) << "the second import probes nothing";
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth + 1) << "and pushes no undo step";

  const MediaId photo = imported(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "photo.png"})));
  EXPECT_EQ(b.engine.project.media(photo)->duration, (models::RationalTime{5000, {1000, 1}}));
  EXPECT_FALSE(b.engine.project.media(photo)->has_audio);

  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "gone.mp4"}))),
            "No such file or directory (os error 2)");
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "broken.mp4"}))),
            "failed to open source: bad header");
  EXPECT_EQ(f.prober->asked, (std::vector<std::string>{"clip.mp4", "photo.png", "broken.mp4"}))
      << "a missing file fails before probing";

  // Undo of the import while a clip uses the media fails; without it, the entry goes.
  const auto lane = b.track();
  ASSERT_TRUE(b.engine.apply(Action::AddClip{lane, clip, span(0, 10), ticks(0)}));
  const std::string used = fmt::format("media {} is still referenced by one or more clips", clip);
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::RemoveMedia{clip}))), used);
  EXPECT_NE(b.engine.project.media(clip), nullptr);
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::RemoveMedia{photo})));
  EXPECT_EQ(b.engine.project.media(photo), nullptr);
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.engine.project.media(photo)->id, photo) << "back under its old id";
}

TEST(MediaImport, UndoAndRedoOfImportAndRemoval) {
  Files f;
  Bench b;
  b.engine.prober = f.prober;
  const std::string before = b.bytes();
  const MediaId clip = imported(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "clip.mp4"})));
  const std::string after = b.bytes();
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.bytes(), before);
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_EQ(b.bytes(), after);
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::RemoveMedia{clip})));
  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.bytes(), after);
}

TEST(MediaRelink, UpdatesTheEntryInPlaceWithoutAnUndoStep) {
  Files f;
  Bench b;
  b.engine.prober = f.prober;
  const MediaId clip = imported(b.engine.apply(project_action(ProjectAction::ImportMedia{f / "clip.mp4"})));
  const std::size_t undo_depth = b.engine.history.undo.size();

  auto relinked = b.engine.apply(project_action(ProjectAction::RelinkMedia{clip, f / "small.mp4"}));
  ASSERT_TRUE(relinked) << relinked.error().message();
  const models::MediaSource& entry = *b.engine.project.media(clip);
  EXPECT_EQ(entry.id, clip);
  EXPECT_EQ(entry.width, 640u);
  EXPECT_EQ(entry.duration, (models::RationalTime{50, {25, 1}}));
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth);
  EXPECT_EQ(b.render.forgotten, (std::vector<MediaId>{clip}));

  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::RelinkMedia{MediaId{999'999}, f / "small.mp4"}))),
            "unknown media: MediaId#999999");
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::RelinkMedia{clip, f / "broken.mp4"}))),
            "failed to open source: bad header");
  EXPECT_EQ(b.engine.project.media(clip)->width, 640u) << "a failed relink keeps the old values";
}

TEST(ProjectOpen, MissingMediaKeepsTheOpenProject) {
  Files f;
  Bench writer;
  writer.engine.prober = f.prober;
  const MediaId doomed = imported(writer.engine.apply(project_action(ProjectAction::ImportMedia{f / "small.mp4"})));
  const std::filesystem::path doomed_path = writer.engine.project.media(doomed)->path;
  for (MediaId fake : {writer.video, writer.still})
    ASSERT_TRUE(writer.engine.apply(project_action(ProjectAction::RemoveMedia{fake})));
  ASSERT_TRUE(writer.engine.apply(project_action(ProjectAction::SaveProject{f / "a.morvane"})));

  Bench b;
  b.engine.prober = f.prober;
  const auto lane = b.track();
  b.clip(lane, 0, 10);
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::SaveProject{f / "mine.morvane"})));
  b.clip(lane, 20, 10);
  const std::string mine = b.bytes();
  const std::size_t undo_depth = b.engine.history.undo.size();

  std::filesystem::remove(doomed_path);
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::OpenProject{f / "a.morvane"}))),
            "media file not found: " + doomed_path.string());
  EXPECT_EQ(b.bytes(), mine) << "nothing the user had is lost";
  EXPECT_EQ(b.engine.project_path, f / "mine.morvane");
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth);

  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::OpenProject{f / "none.morvane"}))).substr(0, 21),
            "invalid project file:");
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::LoadProject{f / "a.morvane"})));
  EXPECT_EQ(b.engine.project_path, f / "a.morvane");
  EXPECT_TRUE(b.engine.history.undo.empty());
  EXPECT_NE(b.engine.project.media(doomed), nullptr);

  b.track();
  ASSERT_FALSE(b.engine.history.undo.empty());
  f.touch("small.mp4");
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::OpenProject{f / "a.morvane"})))
      << "every media file is there again";
  EXPECT_TRUE(b.engine.history.undo.empty());
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Refuses every call that would change the disk and counts them; looks up
// paths as the real calls do.
class WriteNothingFileOps final : public models::FileOps {
 public:
  int refused = 0;

  models::IoResult<models::FileStatus> symlink_status(const std::filesystem::path& p) override {
    return models::posix_file_ops().symlink_status(p);
  }
  models::IoResult<models::FileStatus> status_of(int fd) override { return models::posix_file_ops().status_of(fd); }
  models::IoResult<int> create_exclusive(const std::filesystem::path&, std::uint32_t) override { return refuse(); }
  models::IoResult<int> open_read(const std::filesystem::path& p) override {
    return models::posix_file_ops().open_read(p);
  }
  models::IoResult<std::size_t> write_some(int, std::span<const std::byte>) override { return refuse(); }
  models::IoResult<void> set_mode(int, std::uint32_t) override { return refuse(); }
  models::IoResult<void> sync(int) override { return refuse(); }
  models::IoResult<void> close(int fd) override { return models::posix_file_ops().close(fd); }
  models::IoResult<void> sync_directory(const std::filesystem::path&) override { return refuse(); }
  models::IoResult<void> rename(const std::filesystem::path&, const std::filesystem::path&) override { return refuse(); }
  models::IoResult<void> remove_file(const std::filesystem::path&) override { return refuse(); }
  models::IoResult<void> remove_directory(const std::filesystem::path&) override { return refuse(); }
  models::IoResult<void> remove_tree(const std::filesystem::path&) override { return refuse(); }
  models::IoResult<void> create_directory(const std::filesystem::path&, std::uint32_t) override { return refuse(); }
  models::IoResult<std::filesystem::path> current_directory() override {
    return models::posix_file_ops().current_directory();
  }
  std::uint32_t process_id() override { return models::posix_file_ops().process_id(); }

 private:
  std::unexpected<models::IoError> refuse() {
    ++refused;
    return std::unexpected(models::IoError::from_errno(EROFS));
  }
};

TEST(ProjectSave, TheEngineWritesWhatProjectSaveWrites) {
  Files f;
  Bench b;
  b.clip(b.track(), 0, 10);
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::SaveProject{f / "engine.morvane"})));
  ASSERT_TRUE(b.engine.project.save(f / "model.morvane"));
  const std::string written = file_text(f / "engine.morvane");
  EXPECT_EQ(written, file_text(f / "model.morvane"));
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(b.engine.project_path, f / "engine.morvane");
}

TEST(ProjectSave, AStandInFileOpsKeepsTheDiskUntouched) {
  Files f;
  Bench b;
  WriteNothingFileOps ops;
  b.engine.file_ops = &ops;
  const auto before = std::distance(std::filesystem::directory_iterator(f.dir.path()), {});

  const auto saved = b.engine.apply(project_action(ProjectAction::SaveProject{f / "p.morvane"}));
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().is<EngineError::Io>());
  EXPECT_EQ(b.engine.project_path, std::nullopt) << "a refused save names no file";
  models::TemplateMeta meta;
  meta.name = "demo";
  EXPECT_FALSE(b.engine.apply(project_action(ProjectAction::SaveTemplate{meta, f / "t.morvanetemplate"})));

  EXPECT_GE(ops.refused, 2);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.dir.path()), {}), before);
}

// A template whose one slot is a video clip [0, 30) showing the video file.
std::filesystem::path write_template(Files& f, Bench& b, const std::string& name) {
  const auto lane = b.track();
  const auto clip = b.clip(lane, 0, 30);
  EXPECT_TRUE(b.engine.apply(Action::SetReplaceable{clip, models::Replaceable{1, models::SlotMedia::Any, "hero"}}));
  models::TemplateMeta meta;
  meta.name = "demo";
  EXPECT_TRUE(b.engine.apply(project_action(ProjectAction::SaveTemplate{meta, f / name})));
  return f / name;
}

TEST(Templates, SavingLeavesTheProjectAndHistoryAlone) {
  Files f;
  Bench b;
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::SaveProject{f / "p.morvane"})));
  const auto first = write_template(f, b, "one.morvanetemplate");
  const std::string bytes = b.bytes();
  const std::size_t undo_depth = b.engine.history.undo.size();
  const std::uint64_t revision = b.engine.revision;
  models::TemplateMeta meta;
  meta.name = "again";
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::SaveTemplate{meta, f / "two.morvanetemplate"})));
  EXPECT_EQ(b.bytes(), bytes);
  EXPECT_EQ(b.engine.history.undo.size(), undo_depth);
  EXPECT_EQ(b.engine.revision, revision);
  EXPECT_EQ(b.engine.project_path, f / "p.morvane");

  const auto one = models::load_template(first).value();
  const auto two = models::load_template(f / "two.morvanetemplate").value();
  EXPECT_NE(one.id, two.id);
  EXPECT_EQ(two.meta.name, "again");
  EXPECT_EQ(f.dir.entries(), (std::vector<std::string>{"broken.mp4", "clip.mp4", "one.morvanetemplate", "p.morvane",
                                                        "photo.png", "small.mp4", "two.morvanetemplate"}))
      << "the atomic writer leaves no temporary file behind";
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::SaveTemplate{meta, f / "no" / "t.json"}))),
            "could not create a temporary project file: No such file or directory (os error 2)");
}

TEST(Templates, ApplyingReplacesTheProjectAndUndoesInOneStep) {
  Files f;
  Bench author;
  const auto file = write_template(f, author, "t.morvanetemplate");

  Bench b;
  b.engine.prober = f.prober;
  b.clip(b.track(), 0, 10);
  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::SaveProject{f / "mine.morvane"})));
  const std::string mine = b.bytes();

  struct Case {
    const char* name;
    std::vector<TemplatePick> picks;
    std::string error;
  };
  Case refusals[] = {
      {"more picks than slots", {{f / "clip.mp4", {}}, {f / "clip.mp4", {}}},
       "2 picks supplied for a template with 1 fill slots"},
      {"missing pick", {{f / "gone.mp4", {}}, {f / "clip.mp4", {}}}, "No such file or directory (os error 2)"},
  };
  for (Case& c : refusals) {
    f.prober->asked.clear();
    EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::ApplyTemplate{file, c.picks}))), c.error) << c.name;
    EXPECT_EQ(b.bytes(), mine) << c.name;
  }
  EXPECT_TRUE(f.prober->asked.empty()) << "the pick after a missing one is not probed";
  EXPECT_EQ(error_of(b.engine.apply(project_action(ProjectAction::ApplyTemplate{f / "none.json", {}}))).substr(0, 21),
            "invalid project file:");

  ASSERT_TRUE(b.engine.apply(project_action(ProjectAction::ApplyTemplate{file, {{f / "clip.mp4", {}}}})));
  EXPECT_FALSE(b.engine.project_path) << "the new project has no file yet";
  EXPECT_EQ(b.engine.project.media_pool.size(), 3u) << "the template's two entries and the pick";
  const std::string filled = b.bytes();

  ASSERT_TRUE(history_undo(b.engine));
  EXPECT_EQ(b.bytes(), mine) << "one undo gives the open project back";
  EXPECT_EQ(b.engine.project_path, f / "mine.morvane");
  ASSERT_TRUE(history_redo(b.engine));
  EXPECT_EQ(b.bytes(), filled);
}

}  // namespace
}  // namespace morvane::engine
