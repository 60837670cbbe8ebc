#include "desktop/agent/tools/system_tools.hpp"

#include <gtest/gtest.h>

#include "tests/desktop/agent/recording_launcher.hpp"
#include "tests/desktop/cache_registry/fakes.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::desktop::agent_system_tools {
namespace {

namespace fs = std::filesystem;
using cache_registry::fakes::RegistryFixture;
using cache_registry::fakes::write_file;

json::Value args(const std::string& text) { return json::Value::parse(text); }

std::string check_error(std::string_view name, const json::Value& arguments) {
  auto checked = check_system_tool_args(name, arguments);
  return checked ? "ok" : checked.error();
}

TEST(SystemTools, SpecsInOrder) {
  const auto specs = system_tools();
  std::vector<std::string> names;
  for (const auto& spec : specs) {
    names.push_back(spec.name);
    EXPECT_EQ(spec.effect, ai::ToolEffect::SystemWide);
    EXPECT_EQ(spec.parameters["additionalProperties"], false);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"system_reveal", "system_open_external", "system_cache_list",
                                             "system_cache_clear", "system_cache_relocate"}));
  EXPECT_EQ(specs[2].parameters.dump(),
            R"({"additionalProperties":false,"properties":{},"required":[],"type":"object"})");
  EXPECT_EQ(specs[3].parameters["properties"]["cache_id"]["enum"].size(), 12u);
  EXPECT_EQ(specs[4].parameters["properties"]["cache_id"]["enum"].dump(),
            R"(["proxies","analysis","ai_models","download","catalog","luts","lottie","templates"])");
  EXPECT_EQ(specs[4].parameters["required"].dump(), R"(["cache_id","destination"])");
  EXPECT_EQ(specs[0].parameters["properties"]["path"].dump(),
            R"({"description":"Existing absolute path to reveal.","minLength":1,"type":"string"})");
}

TEST(SystemTools, ArgumentChecks) {
  testing::TempDir tmp;
  const std::string dir = tmp.path().string();
  struct Case {
    std::string name;
    std::string arguments;
    std::string error;
  };
  const Case cases[] = {
      {"system_shutdown", "{}", "unknown system tool 'system_shutdown'"},
      {"system_reveal", "[]", "system_reveal arguments must be an object"},
      {"system_reveal", R"({"path":")" + dir + R"(","x":1})", "system_reveal has unknown argument 'x'"},
      {"system_reveal", "{}", "system_reveal is missing required argument 'path'"},
      {"system_reveal", R"({"path":5})", "system_reveal argument 'path' must be a string"},
      {"system_reveal", R"({"path":"  "})", "system_reveal argument 'path' must not be empty"},
      {"system_reveal", R"({"path":"rel"})", "external path must be absolute"},
      {"system_reveal", R"({"path":")" + dir + R"(/gone"})", "external path does not exist"},
      {"system_reveal", R"({"path":")" + dir + R"("})", "ok"},
      {"system_open_external", R"({"target":" https://example.com "})", "ok"},
      {"system_open_external", R"({"target":"ftp://h"})", "external URLs must use http or https"},
      {"system_cache_list", "{}", "ok"},
      {"system_cache_list", R"({"all":true})", "system_cache_list does not accept arguments"},
      {"system_cache_clear", R"({"cache_id":"preview_frames"})", "ok"},
      {"system_cache_clear", R"({"cache_id":"Preview_Frames"})", "system_cache_clear argument 'cache_id' is unknown"},
      {"system_cache_clear", R"({"cache_id":" preview_frames"})", "system_cache_clear argument 'cache_id' is unknown"},
      {"system_cache_clear", R"({"cache_id":"nope","x":1})", "system_cache_clear has an unknown argument"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"/a/b","x":1})",
       "system_cache_relocate has an unknown argument"},
      {"system_cache_relocate", R"({"destination":"/a/b"})",
       "system_cache_relocate is missing required argument 'cache_id'"},
      {"system_cache_relocate", R"({"cache_id":1,"destination":"/a/b"})",
       "system_cache_relocate argument 'cache_id' must be a string"},
      {"system_cache_relocate", R"({"cache_id":" ","destination":"/a/b"})",
       "system_cache_relocate argument 'cache_id' must not be empty"},
      {"system_cache_relocate", R"({"cache_id":"preview_frames","destination":"/a/b"})",
       "system_cache_relocate argument 'cache_id' is unknown"},
      {"system_cache_relocate", R"({"cache_id":"proxies"})",
       "system_cache_relocate is missing required argument 'destination'"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":""})",
       "system_cache_relocate argument 'destination' must not be empty"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"/a/\u0085b"})",
       "system_cache_relocate argument 'destination' is malformed"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"/a/../b"})",
       "system_cache_relocate argument 'destination' must not contain dot or parent traversal"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"a/../b"})",
       "system_cache_relocate argument 'destination' must not contain dot or parent traversal"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"rel/b"})",
       "system_cache_relocate argument 'destination' must be absolute"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"/"})",
       "system_cache_relocate argument 'destination' cannot be a filesystem root"},
      {"system_cache_relocate", R"({"cache_id":"proxies","destination":"/big/proxies"})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(check_error(c.name, args(c.arguments)), c.error) << c.name << c.arguments;
}

TEST(SystemTools, OpenerToolsWorkWithoutARegistry) {
  testing::TempDir tmp;
  external_open::fake::RecordingLauncher launcher;
  const SystemToolContext context{nullptr, &launcher, tmp / "config.toml"};
  std::atomic<bool> cancel{false};
  const std::string dir = tmp.path().string();
  EXPECT_EQ(run_system_tool(context, "system_reveal", args(R"({"path":")" + dir + R"("})"), cancel)->text,
            R"({"action":"reveal","path":")" + dir + R"(","status":"requested"})");
  EXPECT_EQ(run_system_tool(context, "system_open_external", args(R"({"target":" https://example.com "})"), cancel)->text,
            R"({"action":"open-external","status":"requested","target":"https://example.com"})");
  EXPECT_EQ(launcher.launches().size(), 2u);
  for (const char* name : {"system_cache_list", "system_cache_clear", "system_cache_relocate"}) {
    const json::Value a = std::string(name) == "system_cache_list"    ? json::Value::object()
                          : std::string(name) == "system_cache_clear" ? args(R"({"cache_id":"proxies"})")
                                                                      : args(R"({"cache_id":"proxies","destination":"/x/y"})");
    EXPECT_EQ(run_system_tool(context, name, a, cancel).error(), "cache registry is unavailable") << name;
  }
}

TEST(SystemTools, StopFlagBeforeAndAfterTheChecks) {
  external_open::fake::RecordingLauncher launcher;
  const SystemToolContext context{nullptr, &launcher, {}};
  std::atomic<bool> cancel{true};
  EXPECT_EQ(run_system_tool(context, "system_nope", json::Value::object(), cancel).error(),
            "cancelled before the system tool could run");
  EXPECT_TRUE(launcher.launches().empty());
}

TEST(SystemTools, CacheToolsRunOnTheRegistry) {
  RegistryFixture f;
  write_file(f.cache_dir(5) / "a.bin", std::string(10, 'a'));
  const cache_registry::CacheRegistry registry = f.make();
  external_open::fake::RecordingLauncher launcher;
  const SystemToolContext context{&registry, &launcher, f.settings_file};

  const auto cleared = run_system_tool(context, "system_cache_clear", args(R"({"cache_id":"analysis"})"), f.cancel);
  ASSERT_TRUE(cleared) << cleared.error();
  const auto clear = json::Value::parse(cleared->text);
  EXPECT_EQ(clear["cache_id"], "analysis");
  EXPECT_EQ(clear["removed_bytes"], 10);
  EXPECT_EQ(clear["removed_files"], 1);
  EXPECT_EQ(clear["cache"]["tier"], "disk");
  EXPECT_EQ(clear["cache"]["kind"], "disposable");
  EXPECT_FALSE(fs::exists(f.cache_dir(5) / "a.bin"));

  const auto listed = run_system_tool(context, "system_cache_list", json::Value::object(), f.cancel);
  ASSERT_TRUE(listed) << listed.error();
  const auto caches = json::Value::parse(listed->text)["caches"];
  ASSERT_EQ(caches.size(), 12u);
  EXPECT_EQ(caches[0]["cache_id"], "preview_frames");
  EXPECT_EQ(caches[0]["tier"], "memory");
  EXPECT_FALSE(caches[0].contains("path"));
  EXPECT_TRUE(caches[5].contains("path"));

  std::atomic<bool> stop{false};
  const auto moved_to = f.tmp / "moved-analysis";
  const auto moved = run_system_tool(
      context, "system_cache_relocate",
      args(R"({"cache_id":"analysis","destination":")" + moved_to.string() + R"("})"), stop);
  ASSERT_TRUE(moved) << moved.error();
  const auto relocation = json::Value::parse(moved->text);
  EXPECT_EQ(relocation["new_path"], moved_to.string());
  EXPECT_EQ(relocation["used_copy_fallback"], false);
  EXPECT_TRUE(relocation.contains("generation"));
  EXPECT_TRUE(fs::is_directory(moved_to));
}

}  // namespace
}  // namespace morvane::desktop::agent_system_tools
