#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/page_save.hpp"
#include "settings/settings.hpp"
#include "tests/models/scripted_file_ops.hpp"

namespace morvane::settings {
namespace {

using testing::mode_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Points $HOME at a scratch folder for one test.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("HOME", saved_->c_str(), 1);
  }
  TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(HomeTest, NoFileGivesDefaultsAndFirstSaveWritesOnlyAiAndAppearance) {
  const auto path = settings_file_path();
  EXPECT_EQ(path, dir_.path() / ".morvane" / "config.toml");
  EXPECT_EQ(agent_data_dir(), dir_.path() / ".morvane" / "agent");

  auto loaded = load_settings(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(static_cast<int>(loaded->theme), 2);
  EXPECT_EQ(loaded->storage.download_quota_mib, 2048u);
  EXPECT_EQ(loaded->ai.api_protocol, ApiProtocol::ChatCompletions);
  EXPECT_EQ(loaded->ai.reasoning_summary, SummaryMode::Auto);
  EXPECT_EQ(loaded->ai.autonomy, Autonomy::Ask);
  EXPECT_FALSE(loaded->storage.root);
  for (const auto& p : loaded->storage.paths) EXPECT_FALSE(p);

  ASSERT_TRUE(save_settings(path, *loaded));
  EXPECT_EQ(read_file(path), "[ai]\nbase_url = \"\"\nmodel = \"\"\n\n[appearance]\ntheme = \"dark-blue\"\n");
  // The file may come to hold keys: private from its first byte.
  EXPECT_EQ(mode_of(path) & 077, 0u);
  EXPECT_EQ(mode_of(path.parent_path()) & 077, 0u);
}

TEST_F(HomeTest, TolerantLoadingTable) {
  struct Case {
    const char* text;
    const char* why;
    void (*check)(const Settings&);
  };
  const Case cases[] = {
      {"[appearance]\ntheme = \"Amber\"\n", "case-sensitive", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::DarkBlue); }},
      {"[appearance]\ntheme = \"amber\"\n", "amber", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::Amber); }},
      {"[appearance]\ntheme = 3\n", "wrong type", [](const Settings& s) { EXPECT_EQ(s.theme, Theme::DarkBlue); }},
      {"[storage]\ndownload_quota_mib = 0\n", "zero", [](const Settings& s) { EXPECT_EQ(s.storage.download_quota_mib, 2048u); }},
      {"[storage]\ndownload_quota_mib = -5\n", "negative", [](const Settings& s) { EXPECT_EQ(s.storage.download_quota_mib, 2048u); }},
      {"[storage]\ndownload_quota_mib = 1048577\n", "too big", [](const Settings& s) { EXPECT_EQ(s.storage.download_quota_mib, 2048u); }},
      {"[storage]\ndownload_quota_mib = \"9\"\n", "string", [](const Settings& s) { EXPECT_EQ(s.storage.download_quota_mib, 2048u); }},
      {"[storage]\ndownload_quota_mib = 1048576\n", "max", [](const Settings& s) { EXPECT_EQ(s.storage.download_quota_mib, 1048576u); }},
      {"[storage]\nroot = \"cache\"\n", "relative root", [](const Settings& s) { EXPECT_FALSE(s.storage.root); }},
      {"[storage]\nroot = \" \\u00A0 \"\n", "blank root", [](const Settings& s) { EXPECT_FALSE(s.storage.root); }},
      {"[storage]\nroot = \"/data \"\n", "kept untrimmed", [](const Settings& s) { EXPECT_EQ(s.storage.root, "/data "); }},
      {"[storage.paths]\nluts = \"/l\"\n", "override", [](const Settings& s) { EXPECT_EQ(s.storage.paths[5], "/l"); }},
      {"ai = { model = \"m\" }\n", "inline ai ignored", [](const Settings& s) { EXPECT_EQ(s.ai.model, ""); }},
      {"[ai]\napi_protocol = \"response\"\nreasoning_summary = \"none\"\nautonomy = \"full\"\nuse_account = 1\n",
       "enums", [](const Settings& s) {
         EXPECT_EQ(s.ai.api_protocol, ApiProtocol::Responses);
         EXPECT_EQ(s.ai.reasoning_summary, SummaryMode::Off);
         EXPECT_EQ(s.ai.autonomy, Autonomy::Full);
         EXPECT_FALSE(s.ai.use_account);
       }},
      {"[ai]\napi_key = \"\"\n", "empty key is present", [](const Settings& s) { EXPECT_EQ(s.ai.api_key, ""); }},
      {"[providers]\nplain = 1\n[providers.fal]\napi_key = \"k\"\n[providers.x]\n", "providers",
       [](const Settings& s) {
         ASSERT_EQ(s.providers.size(), 2u);
         EXPECT_EQ(s.providers.at("fal").api_key, "k");
         EXPECT_FALSE(s.providers.at("x").api_key);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto s = settings_from_text("config.toml", c.text);
    ASSERT_TRUE(s) << s.error();
    c.check(*s);
  }
}

TEST_F(HomeTest, SaveKeepsUnmanagedBytesAndRewritesManagedOnes) {
  const auto path = dir_ / "config.toml";
  const std::string original =
      "# my settings\n"
      "[ai]\n"
      "base_url = \"http://x\"   # the local server\n"
      "model = \"m\"\n"
      "autonomy = \"confirm\"\n"
      "api_protocol = \"chat\"\n"
      "\n"
      "[experiments]\n"
      "flag = [1, 2,  # odd\n  3]\n"
      "[appearance]\n"
      "theme = \"dark_blue\"\n"
      "[storage]\n"
      "root = \"relative\"\n"
      "[providers]\n"
      "note = \"kept\"\n"
      "[providers.old]\n"
      "api_key = \"gone\"\n";
  write_file(path, original);
  auto s = load_settings(path);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->providers.at("old").api_key, "gone");
  s->providers.erase("old");
  s->providers["fal"].api_key_env = "FAL_KEY";
  ASSERT_TRUE(save_settings(path, *s));
  EXPECT_EQ(read_file(path),
            "# my settings\n"
            "[ai]\n"
            "base_url = \"http://x\"   # the local server\n"
            "model = \"m\"\n"
            "\n"
            "[experiments]\n"
            "flag = [1, 2,  # odd\n  3]\n"
            "[appearance]\n"
            "theme = \"dark-blue\"\n"
            "[providers]\n"
            "note = \"kept\"\n"
            "[providers.fal]\n"
            "api_key_env = \"FAL_KEY\"\n");
  // Saving again changes nothing.
  auto again = load_settings(path);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *s);
  const auto before = read_file(path);
  ASSERT_TRUE(save_settings(path, *again));
  EXPECT_EQ(read_file(path), before);
}

TEST_F(HomeTest, SaveSetsStorageAndAccountAndRemovesEmptyTables) {
  const auto path = dir_ / "config.toml";
  Settings s;
  s.storage.root = "/srv/morvane";
  s.storage.paths[2] = "/models";
  s.storage.download_quota_mib = 100;
  s.account.base_url = "https://a";
  s.ai.use_account = true;
  s.ai.api_key = "sk-\"quoted\"";
  ASSERT_TRUE(save_settings(path, s));
  auto back = load_settings(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
  EXPECT_NE(read_file(path)->find("[storage.paths]\nai_models = \"/models\"\n"), std::string::npos);

  Settings cleared = s;
  cleared.storage = {};
  cleared.account = {};
  ASSERT_TRUE(save_settings(path, cleared));
  const auto text = *read_file(path);
  EXPECT_EQ(text.find("[storage"), std::string::npos) << text;
  EXPECT_EQ(text.find("[account"), std::string::npos) << text;
  EXPECT_EQ(*load_settings(path), cleared);
}

TEST_F(HomeTest, SaveEditsTable) {
  struct Case {
    const char* before;
    const char* after;
    const char* why;
  };
  const Case cases[] = {
      {"ai = { model = \"m\", extra = 1 }\n[experiments]\nx = 1\n",
       "[experiments]\nx = 1\n\n[ai]\nbase_url = \"\"\nmodel = \"\"\n\n[appearance]\ntheme = \"dark-blue\"\n",
       "an inline [ai] becomes a standard table"},
      {"[ai]\r\nbase_url = \"\"\r\nmodel = \"\"\r\n[appearance]\r\ntheme = \"dark-blue\"\r\n[storage]\r\nroot = \"\"\r\n",
       "[ai]\r\nbase_url = \"\"\r\nmodel = \"\"\r\n[appearance]\r\ntheme = \"dark-blue\"\r\n",
       "CRLF file; a blank root is dropped with its emptied table"},
      {"[ai]\nbase_url = 'lit'\nmodel = \"\"\"\nmulti\"\"\"\n[appearance]\ntheme = \"amber\"\n",
       "[ai]\nbase_url = 'lit'\nmodel = \"\"\"\nmulti\"\"\"\n[appearance]\ntheme = \"amber\"\n",
       "equal values in other string forms stay"},
      {"[appearance]\ntheme = \"default\" # c\n[ai]\nuse_account = true # keep\n",
       "[appearance]\ntheme = \"default\" # c\n[ai]\nuse_account = true # keep\nbase_url = \"\"\nmodel = \"\"\n",
       "new keys go after the table's last key"},
      {"[ai]\nbase_url = \"\"\nmodel = \"\"\n[appearance]\ntheme = \"dark-blue\"\n[storage]\npaths.luts = \"/l\" # d\n"
       "root = \"/r\"\n",
       "[ai]\nbase_url = \"\"\nmodel = \"\"\n[appearance]\ntheme = \"dark-blue\"\n[storage]\npaths.luts = \"/l\" # d\n"
       "paths.lottie = \"/t\"\nroot = \"/r\"\n",
       "a table made by dotted keys grows by dotted keys"},
  };
  for (const Case& c : cases) {
    const auto path = dir_ / "config.toml";
    write_file(path, c.before);
    auto s = load_settings(path);
    ASSERT_TRUE(s) << c.why << ": " << s.error();
    if (s->storage.paths[5]) s->storage.paths[6] = "/t";
    ASSERT_TRUE(save_settings(path, *s)) << c.why;
    EXPECT_EQ(read_file(path), c.after) << c.why;
  }
}

TEST_F(HomeTest, SaveRefusalsLeaveTheFileAlone) {
  const auto path = dir_ / "config.toml";
  const std::string malformed = "[ai\napi_key = \"sk-secret\"\n";
  write_file(path, malformed);
  auto loaded = load_settings(path);
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("could not parse " + path.string() + ": ")) << loaded.error();
  EXPECT_NE(loaded.error().find("line 1"), std::string::npos) << loaded.error();

  const auto saved = save_settings(path, Settings{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "could not parse " + path.string() + ": the existing configuration is malformed");
  EXPECT_EQ(read_file(path), malformed);

  write_file(path, "");
  Settings bad;
  bad.storage.download_quota_mib = 0;
  EXPECT_EQ(save_settings(path, bad).error(), "storage.download_quota_mib must be between 1 and 1048576 MiB");
  bad = {};
  bad.storage.paths[5] = "luts";
  EXPECT_EQ(save_settings(path, bad).error(), "storage.paths.luts must be an absolute path");
  bad.storage.paths[5] = std::string("/l\xff");
  EXPECT_EQ(save_settings(path, bad).error(), "storage.paths.luts is not valid UTF-8 and cannot be written to TOML");
  EXPECT_EQ(read_file(path), "");
}

TEST_F(HomeTest, ParseErrorsNeverQuoteTheFile) {
  for (const char* text : {"[ai]\napi_key = \"sk-secret\" junk-secret\n", "[ai]\nsk-secret\n",
                           "[ai]\na = \"sk\\qsecret\"\n", "[ai]\n[ai]\n"}) {
    auto loaded = settings_from_text("c.toml", text);
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().find("secret"), std::string::npos) << loaded.error();
    EXPECT_NE(loaded.error().find(" column "), std::string::npos) << loaded.error();
  }
}

TEST_F(HomeTest, AFifoIsRefusedWithoutWaiting) {
  const auto path = dir_ / "config.toml";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(load_settings(path).error(), "could not read " + path.string() + ": not a regular file");
  EXPECT_EQ(save_settings(path, Settings{}).error(), "could not read " + path.string() + ": not a regular file");
}

TEST_F(HomeTest, ReadOnlyFileStaysReadOnly) {
  const auto path = dir_ / "config.toml";
  write_file(path, "[ai]\nmodel = \"a\"\n");
  ::chmod(path.c_str(), 0444);
  Settings s;
  s.ai.model = "b";
  ASSERT_TRUE(save_settings(path, s));
  EXPECT_EQ(mode_of(path), 0444u);
  EXPECT_EQ(load_settings(path)->ai.model, "b");
}

TEST(ProviderKeys, ResolutionOrder) {
  ::setenv("MORVANE_TEST_KEY", "from-env", 1);
  ::setenv("MORVANE_TEST_EMPTY", "", 1);
  EXPECT_EQ(resolve_provider_api_key({" k ", "MORVANE_TEST_KEY"}), " k ");
  EXPECT_EQ(resolve_provider_api_key({"  ", "MORVANE_TEST_KEY"}), "from-env");
  EXPECT_EQ(resolve_provider_api_key({std::nullopt, "MORVANE_TEST_EMPTY"}), std::nullopt);
  EXPECT_EQ(resolve_provider_api_key({std::nullopt, "MORVANE_TEST_UNSET_NAME"}), std::nullopt);
  AiSettings ai;
  ai.base_url = "u";
  ai.model = "m";
  EXPECT_TRUE(ai_provider_configured(ai));
  ai.base_url = " ";
  EXPECT_FALSE(ai_provider_configured(ai));
  ai.use_account = true;
  EXPECT_TRUE(ai_provider_configured(ai));
  Settings s;
  s.providers["fal"].api_key = "x";
  EXPECT_TRUE(find_provider_settings(s, "fal"));
  EXPECT_FALSE(find_provider_settings(s, "Fal"));
}

TEST_F(HomeTest, PageSaveKeepsOtherValuesAndHonoursTheGate) {
  const auto path = dir_ / "config.toml";
  write_file(path, "[ai]\nautonomy = \"full\"\n[storage]\nroot = \"/r\"\n");
  OperationGate gate;
  PageSettings page;
  page.base_url = "u";
  page.model = "m";
  page.theme = Theme::Amber;
  page.download_quota_mib = 10;
  page.path = path;
  auto outcome = save_page_settings(gate, page);
  ASSERT_EQ(outcome.kind, PageSaveOutcome::Kind::Saved) << outcome.error;
  EXPECT_TRUE(outcome.ai_provider_configured);
  auto s = *load_settings(path);
  EXPECT_EQ(s.ai.autonomy, Autonomy::Full);
  EXPECT_EQ(s.storage.root, "/r");
  EXPECT_EQ(s.storage.download_quota_mib, 10u);
  EXPECT_EQ(s.theme, Theme::Amber);

  {
    auto held = gate.try_enter();
    ASSERT_TRUE(held);
    outcome = save_page_settings(gate, page);
    EXPECT_EQ(outcome.kind, PageSaveOutcome::Kind::Refused);
    EXPECT_EQ(outcome.error, "a cache operation is in progress; settings were not saved");
  }
  page.download_quota_mib = 0;
  outcome = save_page_settings(gate, page);
  EXPECT_EQ(outcome.kind, PageSaveOutcome::Kind::Failed);
  EXPECT_EQ(outcome.stage, "save");

  try {
    auto held = gate.try_enter();
    throw 1;
  } catch (int) {
  }
  outcome = save_page_settings(gate, page);
  EXPECT_EQ(outcome.error, "cache operation coordination is unavailable; settings were not saved");
}

}  // namespace
}  // namespace morvane::settings
