#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/log.hpp"

namespace morvane::log {
namespace {

TEST(LogFilter, ParseAndEnabled) {
  struct Case {
    const char* spec;
    Level level;
    const char* target;
    bool enabled;
    const char* why;
  };
  const Case cases[] = {
      {"info", Level::Info, "engine", true, "global level"},
      {"info", Level::Debug, "engine", false, "below the global level"},
      {"info", Level::Error, "render::export", true, "more severe passes"},
      {"engine=debug", Level::Debug, "engine", true, "target directive"},
      {"engine=debug", Level::Debug, "engine::history", true, "child module"},
      {"engine=debug", Level::Trace, "engine::history", false, "below the target's level"},
      {"engine=debug", Level::Error, "render", false, "no global level: unmatched targets are dropped"},
      {"engine=debug", Level::Info, "engineering", false, "prefix only at a module boundary"},
      {"warn,engine=trace,engine::history=error", Level::Info, "engine::history::inverse", false,
       "most specific target wins"},
      {"warn,engine=trace,engine::history=error", Level::Trace, "engine::jobs", true, "parent directive"},
      {"warn,engine=trace,engine::history=error", Level::Info, "decoder", false, "global warn"},
      {"render::export", Level::Trace, "render::export", true, "a bare target allows every level"},
      {"off", Level::Error, "engine", false, "off disables everything"},
      {"info,engine=off", Level::Error, "engine", false, "off for one target"},
      {"info,engine=off", Level::Info, "render", true, "others still pass"},
      {"engine=debug,engine=warn", Level::Info, "engine", false, "the later directive for a target wins"},
      {" DEBUG , engine = ERROR ", Level::Debug, "render", true, "case and spaces are ignored"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spec) + " / " + c.target + ": " + c.why);
    auto filter = LogFilter::parse(c.spec);
    ASSERT_TRUE(filter.has_value());
    EXPECT_EQ(filter->enabled(c.level, c.target), c.enabled);
  }
}

TEST(LogFilter, MalformedSpecsAreRefused) {
  for (const char* spec : {"", ",", "engine=loud", "=debug", "engine debug", "verbose!", "engine=debug=x"}) {
    SCOPED_TRACE(spec);
    EXPECT_FALSE(LogFilter::parse(spec).has_value());
  }
  const LogFilter fallback = LogFilter::default_filter();
  EXPECT_TRUE(fallback.enabled(Level::Info, "any::target"));
  EXPECT_TRUE(fallback.enabled(Level::Error, "any::target"));
  EXPECT_FALSE(fallback.enabled(Level::Debug, "any::target"));
  EXPECT_FALSE(fallback.enabled(Level::Trace, "any::target"));
}

TEST(LogFormat, FieldsAsKeyValue) {
  EXPECT_EQ(format_event(Level::Info, "decoder::video", "opened video",
                         {{"width", "1920"}, {"path", "/a b/c.mp4"}, {"note", "say \"hi\""}, {"empty", ""}}),
            " INFO decoder::video: opened video width=1920 path=\"/a b/c.mp4\" note=\"say \\\"hi\\\"\" empty=\"\"");
  EXPECT_EQ(format_event(Level::Error, "engine", "failed", {}), "ERROR engine: failed");
  EXPECT_EQ(level_name(Level::Warn), "WARN");
  EXPECT_EQ(level_name(Level::Trace), "TRACE");
}

// Installation is once per process, so each of these runs in a child process.
class LogInstall : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(LogInstall, InstalledLoggerWritesFilteredEvents) {
  EXPECT_EXIT(
      {
        std::ostringstream captured;
        install_logging_with(*LogFilter::parse("info,engine=debug"),
                             std::make_shared<spdlog::sinks::ostream_sink_mt>(captured));
        info("render::export", "export started", kv("width", 1920), kv("name", std::string("a b")));
        debug("render::export", "dropped");
        debug("engine::history", "kept", kv("depth", 3));
        const std::string text = captured.str();
        const bool ok = text.find(" INFO render::export: export started width=1920 name=\"a b\"\n") !=
                            std::string::npos &&
                        text.find("dropped") == std::string::npos &&
                        text.find("DEBUG engine::history: kept depth=3\n") != std::string::npos &&
                        text.find('Z') == 26;  // UTC time stamp first
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LogInstall, FilterComesFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    bool debug_enabled;
    bool info_enabled;
  };
  const Case cases[] = {{nullptr, false, true}, {"engine=loud", false, true}, {"engine=debug", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const int code = (c.debug_enabled ? 1 : 0) | (c.info_enabled ? 2 : 0);
    EXPECT_EXIT(
        {
          if (c.value) setenv("MORVANE_LOG", c.value, 1);
          else unsetenv("MORVANE_LOG");
          install_logging();
          std::exit((enabled(Level::Debug, "engine") ? 1 : 0) | (enabled(Level::Info, "render") ? 2 : 0));
        },
        ::testing::ExitedWithCode(code), "");
  }
}

TEST_F(LogInstall, SecondInstallationEndsTheProgram) {
  EXPECT_DEATH(
      {
        install_logging_with(LogFilter::default_filter(), std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr));
        install_logging_with(LogFilter::default_filter(), std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cerr));
      },
      "logging installed twice");
}

TEST(Log, EventsBeforeInstallationAreDropped) {
  // Nothing is installed in this process (installing tests run in children).
  EXPECT_FALSE(enabled(Level::Error, "engine"));
  error("engine", "nowhere to go", kv("n", 1));
}

}  // namespace
}  // namespace morvane::log
