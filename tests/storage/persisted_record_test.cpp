#include <string>

#include <gtest/gtest.h>

#include "storage/persisted_record.hpp"

namespace morvane::storage {
namespace {

std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(DraftMetaReader, AcceptsAndRefuses) {
  struct Case {
    std::string text;
    std::string expected;  // the name, or "!" + the error message
    const char* why;
  };
  const Case cases[] = {
      {R"({"name":"Trip"})", "Trip", "plain"},
      {R"( {"extra":[1,{"a":[]}],"name":"Trip","extra":null} )", "Trip", "unknown keys skipped, even repeated"},
      {R"(["Trip"])", "Trip", "array form"},
      {"[]", "!invalid length 0, expected struct DraftMeta with 1 element", "empty array"},
      {R"(["a","b"])", "!trailing characters", "long array"},
      {R"({"name":"a","name":"a"})", "!duplicate field `name`", "repeat with equal value"},
      {R"({})", "!missing field `name`", "missing"},
      {R"({"name":5})", "!invalid type: integer `5`, expected a string", "wrong type"},
      {R"("Trip")", "!invalid type: a string, expected struct DraftMeta", "not a record"},
      {R"({"name":"Trip"} x)", "!trailing characters", "trailing text"},
      {"", "!EOF while parsing a value", "empty input"},
      {R"({"x":)" + nested_arrays(127) + R"(,"name":"deep"})", "deep", "128 levels in all"},
      {R"({"x":)" + nested_arrays(128) + R"(,"name":"deep"})", "!recursion limit exceeded", "129 levels"},
  };
  for (const Case& c : cases) {
    auto meta = read_draft_meta(c.text);
    EXPECT_EQ(meta ? meta->name : "!" + meta.error().message, c.expected) << c.why;
  }
}

TEST(DraftMetaReader, ErrorsCarryAPosition) {
  auto meta = read_draft_meta("{\n  \"name\": 1\n}");
  ASSERT_FALSE(meta);
  EXPECT_EQ(meta.error().line, 2u);
  EXPECT_EQ(meta.error().text(), meta.error().message + " at line 2 column 11");
}

TEST(SessionHeaderReader, VersionRange) {
  EXPECT_EQ(read_persisted_session_header(R"({"history":[{"a":1}],"version":3})")->version, 3u);
  EXPECT_EQ(read_persisted_session_header(R"({"version":4294967295})")->version, 4294967295u);
  for (const char* bad : {R"({"version":4294967296})", R"({"version":-1})", R"({"version":1.0})"}) {
    EXPECT_FALSE(read_persisted_session_header(bad)) << bad;
  }
  EXPECT_EQ(read_persisted_session_header("[]").error().message,
            "invalid length 0, expected struct PersistedSessionHeader with 1 element");
}

TEST(ElementReaders, ColoursAndNumbers) {
  auto read = [](const std::string& text, auto reader) {
    bool ok = false;
    auto done = read_record_document(text, [&](const RecordNode& n) -> RecordResult<void> {
      auto v = reader(n);
      if (!v) return std::unexpected(v.error());
      ok = true;
      return {};
    });
    return ok && done.has_value();
  };
  EXPECT_TRUE(read("[1,2,3,255]", read_record_colour));
  EXPECT_FALSE(read("[1,2,3]", read_record_colour));
  EXPECT_FALSE(read("[1,2,3,4,5]", read_record_colour));
  EXPECT_FALSE(read("[1,2,3,256]", read_record_colour));
  EXPECT_TRUE(read("2", read_record_f32));
  EXPECT_TRUE(read("-2.5", read_record_f32));
  EXPECT_FALSE(read("\"2\"", read_record_f32));
  EXPECT_TRUE(read("null", read_record_optional_text));
  EXPECT_FALSE(read("256", read_record_u8));
  EXPECT_TRUE(read(R"(["a","b"])", [](const RecordNode& n) { return read_record_array(n, read_record_text); }));
}

}  // namespace
}  // namespace morvane::storage
