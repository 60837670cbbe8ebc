// The library's drop, LUT, dialog and removal handlers as the commands they
// send, and the list conversions under them.

#include <gtest/gtest.h>

#include <fstream>

#include "desktop/wiring/dialogs.hpp"
#include "desktop/wiring/library_helpers.hpp"
#include "tests/desktop/wiring/handlers/fake_dialogs.hpp"
#include "tests/desktop/wiring/handlers/rig.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop {
namespace {

using testing::C;
using testing::FakeDialogs;
using testing::WindowRig;

LibraryRegistries registries() {
  LibraryRegistries r;
  text_presets::TextPreset preset;
  preset.id = "bold";
  preset.font_family = "Sans";
  preset.font_size = 60;
  preset.animation_in = "fade_in";
  preset.animation_out = "";
  preset.animation_combo = "pulse";
  r.presets.replace({{"bold", preset}});
  r.lottie.replace({{"cat", lottie_stickers::LottieAsset{"/cache/cat.json", 512, 256}}});
  r.luts.replace({{"teal", std::filesystem::path("/cache/teal.cube")}});
  return r;
}

TEST(LibraryDrop, PayloadsResolveInTheirOrder) {
  const LibraryRegistries r = registries();
  auto drop = [&](std::string_view payload) { return drop_generator_command(r, payload, "t1", 10, 20, 2); };

  auto effect = drop("effect:");
  ASSERT_TRUE(effect.has_value());
  const auto* e = effect->get_if<C::DropGenerator>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->effect, std::optional<std::string>(""));
  EXPECT_TRUE(e->generator.is<models::Generator::Effect>());
  EXPECT_EQ(e->track, "t1");
  EXPECT_EQ(e->start, 10);
  EXPECT_EQ(e->duration, 20);
  EXPECT_EQ(e->lane, 2);

  auto sticker = drop("sticker:heart");
  ASSERT_TRUE(sticker.has_value());
  const auto* s = sticker->get_if<C::DropGenerator>();
  ASSERT_TRUE(s->generator.is<models::Generator::Sticker>());
  EXPECT_EQ(s->generator.get_if<models::Generator::Sticker>()->asset, "heart");
  EXPECT_FALSE(s->effect.has_value());

  auto preset = drop("text-preset:bold");
  ASSERT_TRUE(preset.has_value());
  const auto* p = preset->get_if<C::DropGenerator>();
  const auto* text = p->generator.get_if<models::Generator::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->content, "Title") << "an empty preset text drops as the default title";
  EXPECT_EQ(p->animations.entrance, "fade_in");
  EXPECT_EQ(p->animations.exit, "") << "a set but empty id is not sent";
  EXPECT_EQ(p->animations.combo, "pulse");

  auto lottie = drop("lottie:cat");
  ASSERT_TRUE(lottie.has_value());
  const auto* l = lottie->get_if<C::DropGenerator>()->generator.get_if<models::Generator::Lottie>();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->path, "/cache/cat.json");
  EXPECT_EQ(l->width, 512u);

  struct Refused {
    std::string_view payload;
    const char* warning;
  };
  const Refused refused[] = {
      {"sticker:x", "ignoring drop of unknown generator key"},
      {"Text", "ignoring drop of unknown generator key"},
      {"text-preset:", "ignoring drop of unknown text preset"},
      {"lottie:dog", "ignoring drop of unknown lottie asset"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.payload);
    EXPECT_FALSE(drop(c.payload).has_value());
    EXPECT_FALSE(morvane::testing::captured_logs(c.warning).empty());
  }
}

TEST(LibraryDrop, LutIdsResolveToFiles) {
  const LibraryRegistries r = registries();
  auto removed = clip_lut_command(r.luts, "9", "", 0.7F);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->get_if<C::SetClipLut>()->path, "");
  EXPECT_FLOAT_EQ(removed->get_if<C::SetClipLut>()->intensity, 0.7F);
  auto teal = clip_lut_command(r.luts, "9", "teal", 1.0F);
  ASSERT_TRUE(teal.has_value());
  EXPECT_EQ(teal->get_if<C::SetClipLut>()->path, "/cache/teal.cube");
  EXPECT_FALSE(clip_lut_command(r.luts, "9", "orange", 1.0F).has_value());
  const auto lines = morvane::testing::captured_logs("set-clip-lut ignored: unknown catalog id");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("orange"), std::string::npos);
}

TEST(LibraryHandlers, RaisedFromTheEditorState) {
  WindowRig rig;
  auto dialogs = std::make_shared<FakeDialogs>();
  wire_library_handlers(rig.ref, rig.preview, registries(), dialogs);
  ui::EditorState& editor = rig.globals().editor();

  editor.drop_media(QStringLiteral("5"), QStringLiteral("t2"), -4, 3, true);
  editor.drop_generator(QStringLiteral("solid"), QString(), 0, 0, 1);
  editor.drop_generator(QStringLiteral("sticker:x"), QString(), 0, 0, 1);
  rig.globals().inspector().set_clip_lut(QStringLiteral("7"), QStringLiteral("teal"));
  editor.delete_media(QStringLiteral("5"), true);
  auto sent = rig.drained();
  ASSERT_EQ(sent.size(), 4u);
  const auto* media = sent[0].get_if<C::DropMedia>();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->media, "5");
  EXPECT_EQ(media->track, "t2");
  EXPECT_EQ(media->start, -4) << "the worker clamps";
  EXPECT_EQ(media->lane, 3);
  EXPECT_TRUE(media->ripple);
  EXPECT_TRUE(sent[1].get_if<C::DropGenerator>()->generator.is<models::Generator::SolidColor>());
  EXPECT_EQ(sent[2].get_if<C::SetClipLut>()->path, "/cache/teal.cube");
  EXPECT_TRUE(sent[3].get_if<C::DeleteMedia>()->with_clips);

  editor.import_media();
  ASSERT_EQ(dialogs->requests.size(), 1u);
  dialogs->answer({"/m/b.mov", "/m/a.mp4", "/m/c.png"});
  sent = rig.drained();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].get_if<C::ImportMedia>()->path, "/m/b.mov");
  EXPECT_EQ(sent[1].get_if<C::ImportMedia>()->path, "/m/a.mp4");
  EXPECT_EQ(sent[2].get_if<C::ImportMedia>()->path, "/m/c.png");

  editor.locate_media(QStringLiteral("12"));
  dialogs->answer({"/m/found.mp4"});
  editor.relink_folder();
  EXPECT_EQ(dialogs->requests.back().kind, DialogRequest::Kind::Folder);
  dialogs->answer({});  // cancelled
  sent = rig.drained();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].get_if<C::RelinkMedia>()->media, "12");

  dialogs->refuse = "event loop gone";
  editor.relink_folder();
  EXPECT_FALSE(morvane::testing::captured_logs("failed to open relink folder dialog: event loop gone").empty());
}

TEST(Conversions, IdTextsTicksAndWords) {
  const std::vector<std::string> texts = {"18446744073709551615", "18446744073709551616", "+0", "", "+", "-1",
                                          " 4", "7", "7", "0x1"};
  EXPECT_EQ(parse_id_texts(texts), (std::vector<std::uint64_t>{18446744073709551615ULL, 0, 7, 7}));
  EXPECT_EQ(ticks_to_i32_saturating({3000000000, -3000000000, -5}),
            (std::vector<std::int32_t>{2147483647, -2147483647 - 1, -5}));
  EXPECT_EQ(title_case_words(QStringLiteral("__a-b  c")),
            (std::vector<QString>{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
  EXPECT_EQ(title_case_words(QStringLiteral("gaussian_blur")),
            (std::vector<QString>{QStringLiteral("Gaussian"), QStringLiteral("Blur")}));
  EXPECT_EQ(title_case_words(QStringLiteral("ßig")), (std::vector<QString>{QStringLiteral("SSig")}));
  const std::int64_t lengths[] = {50, 25, 10};
  EXPECT_EQ(collect_drop_start_ticks(lengths, 100), (std::vector<std::int64_t>{100, 150, 175}));
}

TEST(Conversions, FolderRelinkSkipsPathsWithoutAFileName) {
  morvane::testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "found";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "a.mp4") << "x";
  std::filesystem::create_directories(dir.path() / "gone");
  models::MediaSource missing{};
  missing.id = models::MediaId{1};
  missing.path = "/nowhere/a.mp4";
  models::MediaSource dots{};
  dots.id = models::MediaId{2};
  dots.path = "/nowhere/..";
  models::MediaSource present{};
  present.id = models::MediaId{3};
  present.path = folder / "a.mp4";
  models::MediaSource absent{};
  absent.id = models::MediaId{4};
  absent.path = "/nowhere/b.mp4";
  const models::MediaSource* pool[] = {&missing, &dots, &present, &absent};
  const auto exists = [](const std::filesystem::path& p) { return std::filesystem::exists(p); };
  const auto matches = collect_folder_relink_matches(pool, folder / "..", exists);
  // "/nowhere/.." joined to the folder would name the folder's parent.
  ASSERT_EQ(matches.size(), 0u);
  const auto direct = collect_folder_relink_matches(pool, folder, exists);
  ASSERT_EQ(direct.size(), 1u);
  EXPECT_EQ(direct[0].id, models::MediaId{1});
  EXPECT_EQ(direct[0].candidate, folder / "a.mp4");
  EXPECT_FALSE(has_relink_file_name("/a/."));
  EXPECT_FALSE(has_relink_file_name("/a/"));
  EXPECT_TRUE(has_relink_file_name("/a/b"));
}

TEST(Conversions, OneInconsistentCacheRecordFailsTheList) {
  cache_registry::CacheUsage disk;
  disk.cache_id = 4;
  disk.label = "Proxies";
  disk.tier = storage::CacheTier::Disk;
  disk.path = "/c/proxies";
  disk.bytes = 1536;
  disk.files = 3;
  cache_registry::CacheUsage memory;
  memory.cache_id = 0;
  memory.label = "Frames";
  memory.entries = 1;
  std::vector<cache_registry::CacheUsage> usage = {disk, memory};
  auto rows = build_cache_rows(usage);
  ASSERT_TRUE(rows.has_value()) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].tier, "disk");
  EXPECT_EQ((*rows)[0].size, "1.5 KiB");
  EXPECT_EQ((*rows)[0].count, "3 files");
  EXPECT_EQ((*rows)[0].path, "/c/proxies");
  EXPECT_EQ((*rows)[1].count, "1 entry");
  EXPECT_FALSE((*rows)[1].can_move);

  usage.push_back(disk);
  usage.back().path.reset();
  EXPECT_EQ(build_cache_rows(usage).error(), "disk cache has no storage path");
  usage.back() = memory;
  usage.back().path = "/c/m";
  EXPECT_EQ(build_cache_rows(usage).error(), "memory cache unexpectedly has a disk path");
}

}  // namespace
}  // namespace morvane::desktop
