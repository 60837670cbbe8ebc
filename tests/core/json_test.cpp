#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "core/json.hpp"

namespace morvane::json {
namespace {

Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error().message());
  return v ? *v : Value();
}

std::string parse_error(std::string_view text, ParseOptions options = {}) {
  auto v = parse(text, options);
  if (v) return "(parsed)";
  return v.error().message();
}

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? "(ok)" : r.error().message();
}

// ---- writing ---------------------------------------------------------------

TEST(JsonWriter, Float32Forms) {
  struct Case {
    float value;
    const char* text;
    const char* why;
  };
  const Case cases[] = {
      {0.1f, "0.1", "shortest digits that read back as the same 32-bit value"},
      {100.0f, "100.0", "whole numbers keep .0"},
      {90.0f, "90.0", "whole numbers keep .0"},
      {12.5f, "12.5", "point after the first g + 1 digits"},
      {1e-7f, "1e-7", "below 1e-6 is scientific, no zero padding in the exponent"},
      {1.5e-7f, "1.5e-7", "scientific with fraction digits"},
      {0.000001f, "0.000001", "1e-6 is still positional"},
      {1e12f, "1000000000000.0", "1e12 is still positional"},
      {1e13f, "1e+13", "above 1e12 is scientific with a plus sign"},
      {1.0f / 3.0f, "0.33333334", "eight digits for a third"},
      {std::numeric_limits<float>::max(), "3.4028235e+38", "largest float"},
      {0.0f, "0.0", "zero"},
      {-0.0f, "-0.0", "negative zero keeps its sign"},
      {-2.5f, "-2.5", "negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(format_f32(c.value), c.text);
    Writer w;
    w.f32(c.value);
    EXPECT_EQ(std::move(w).finish().value(), c.text);
  }
}

TEST(JsonWriter, PrettyLayoutIsByteExact) {
  Writer w;
  w.begin_object();
  w.key("rgba");
  w.rgba({0, 0, 0, 255});
  w.key("width");
  w.f32(2.0f);
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(),
            "{\n"
            "  \"rgba\": [\n"
            "    0,\n"
            "    0,\n"
            "    0,\n"
            "    255\n"
            "  ],\n"
            "  \"width\": 2.0\n"
            "}");
}

TEST(JsonWriter, EmptyContainersAndNesting) {
  Writer w;
  w.begin_object();
  w.key("list");
  w.begin_array();
  w.end_array();
  w.key("map");
  w.begin_array();
  w.end_array();
  w.key("record");
  w.begin_object();
  w.end_object();
  w.key("items");
  w.begin_array();
  w.begin_object();
  w.key("id");
  w.u64(18446744073709551615ull);
  w.end_object();
  w.i64(-9223372036854775807ll - 1);
  w.null();
  w.boolean(true);
  w.end_array();
  w.end_object();
  EXPECT_EQ(std::move(w).finish().value(),
            "{\n"
            "  \"list\": [],\n"
            "  \"map\": [],\n"
            "  \"record\": {},\n"
            "  \"items\": [\n"
            "    {\n"
            "      \"id\": 18446744073709551615\n"
            "    },\n"
            "    -9223372036854775808,\n"
            "    null,\n"
            "    true\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, NonFiniteFloatFailsTheWholeOutputNamingTheField) {
  struct Case {
    float value;
    bool in_pair;
    const char* error;
  };
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), false,
       "cannot save NaN in field `width`: only finite numbers can be written"},
      {std::numeric_limits<float>::infinity(), false,
       "cannot save inf in field `width`: only finite numbers can be written"},
      {-std::numeric_limits<float>::infinity(), true,
       "cannot save -inf in field `position`: only finite numbers can be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Writer w;
    w.begin_object();
    w.key("name");
    w.string("a");
    if (c.in_pair) {
      w.key("position");
      w.f32_pair({1.0f, c.value});
    } else {
      w.key("width");
      w.f32(c.value);
    }
    w.key("later");
    w.f32(1.0f);  // a later good value does not clear the failure
    w.end_object();
    EXPECT_TRUE(w.failed());
    auto out = std::move(w).finish();
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message(), c.error);
  }
}

TEST(JsonWriter, FirstFailureIsTheOneReported) {
  Writer w;
  w.begin_array();
  w.path(std::filesystem::path(std::string("bad\xff")));
  w.f32(std::numeric_limits<float>::quiet_NaN());
  w.end_array();
  auto out = std::move(w).finish();
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().message(), "path contains invalid UTF-8 characters");
}

TEST(JsonStrings, EscapingBothWays) {
  const std::string value = std::string("q\"b\\t\tone\x01" "esc\x1b/\xc3\xa9\x7f nl\n cr\r ff\f bs\b");
  Writer w;
  w.string(value);
  const std::string text = std::move(w).finish().value();
  EXPECT_EQ(text, "\"q\\\"b\\\\t\\tone\\u0001esc\\u001b/\xc3\xa9\x7f nl\\n cr\\r ff\\f bs\\b\"");
  EXPECT_EQ(read_string(parsed(text)).value(), value);

  // Escapes the writer never produces still read.
  EXPECT_EQ(read_string(parsed(R"("\/\u00e9\u00E9\ud83d\ude00")")).value(), "/\xc3\xa9\xc3\xa9\xf0\x9f\x98\x80");
}

// ---- parsing ---------------------------------------------------------------

TEST(JsonParse, NumbersKeepTheirKind) {
  const Value unsigned_v = parsed("18446744073709551615");
  EXPECT_TRUE(unsigned_v.is_number_unsigned());
  EXPECT_EQ(unsigned_v.get<std::uint64_t>(), 18446744073709551615ull);

  const Value signed_v = parsed("-9223372036854775808");
  EXPECT_TRUE(signed_v.is_number_integer() && !signed_v.is_number_unsigned());
  EXPECT_EQ(signed_v.get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());

  struct FloatCase {
    const char* text;
    double value;
  };
  const FloatCase floats[] = {
      {"1.0", 1.0}, {"2e3", 2000.0}, {"18446744073709551616", 18446744073709551616.0},
      {"-9223372036854775809", -9223372036854775809.0}, {"1e-400", 0.0}, {"1.5E+2", 150.0},
  };
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(c.text);
    const Value v = parsed(c.text);
    EXPECT_TRUE(v.is_number_float());
    EXPECT_EQ(v.get<double>(), c.value);
  }
  const Value negative_zero = parsed("-0");
  ASSERT_TRUE(negative_zero.is_number_float());
  EXPECT_TRUE(std::signbit(negative_zero.get<double>()));
}

TEST(JsonParse, SyntaxErrorsCarryLineAndColumn) {
  // The wording of syntax errors is the parser's; what the project relies on is
  // that the text is refused and the position of the fault is named.
  struct Case {
    const char* text;
    const char* phrase;    // part of the message
    const char* position;  // how the message ends
  };
  const Case cases[] = {
      {"", "unexpected end of input", "at line 1 column 0"},
      {"[1,]", "unexpected ']'", "at line 1 column 4"},
      {"{\"a\": 1,\n}", "unexpected '}'", "at line 2 column 1"},
      {"[1 2]", "expected ']'", "at line 1 column 5"},
      {"{\"a\" 1}", "expected ':'", "at line 1 column 7"},
      {"{1: 2}", "expected string literal", "at line 1 column 3"},
      {"[1]x", "expected end of input", "at line 1 column 4"},
      {"[\n1,\n2", "unexpected end of input", "at line 3 column 1"},
      {"\"abc", "missing closing quote", "at line 1 column 4"},
      {"01", "expected end of input", "at line 1 column 2"},
      {"1.x", "expected digit after '.'", "at line 1 column 3"},
      {"1e400", "number out of range", "at line 1 column 5"},
      {"nulL", "invalid literal", "at line 1 column 4"},
      {"// comment\n1", "invalid literal", "at line 1 column 1"},
      {"\"a\x01\"", "control character", "at line 1 column 3"},
      {"\"\\x\"", "forbidden character after backslash", "at line 1 column 3"},
      {"\"\\udc00\"", "surrogate", "at line 1 column 7"},
      {"\"\xff\"", "ill-formed UTF-8", "at line 1 column 2"},
      {"\"\xc0\xaf\"", "ill-formed UTF-8", "at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string error = parse_error(c.text);
    EXPECT_NE(error.find(c.phrase), std::string::npos) << error;
    EXPECT_TRUE(error.ends_with(c.position)) << error;
  }
}

TEST(JsonParse, NestingIsCappedAt127Levels) {
  const std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok).has_value());
  EXPECT_TRUE(parse(std::string(30, '[') + std::string(30, ']')).has_value());

  EXPECT_EQ(parse_error(std::string(128, '[') + std::string(128, ']')),
            "recursion limit exceeded at line 1 column 128");
  // Far deeper input is refused the same way, without exhausting the stack.
  EXPECT_EQ(parse_error(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
  std::string objects = "\n";
  for (int i = 0; i < 100000; ++i) objects += "{\"k\":";
  EXPECT_EQ(parse_error(objects), "recursion limit exceeded at line 2 column 636");
}

TEST(JsonParse, DuplicateKeysKeepTheLaterValueUnlessRejected) {
  const std::string text = "{\"a\": 1, \"a\": 2, \"b\": {\"c\": [], \"c\": true}}";
  const Value v = parsed(text);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v["a"].get<std::uint64_t>(), 2u);
  EXPECT_EQ(v["b"]["c"], Value(true));

  EXPECT_EQ(parse_error(text, {.reject_duplicate_keys = true}), "duplicate field `a` at line 1 column 12");
  EXPECT_EQ(parse_error("{\"b\": {\"c\": 1, \"c\": 2}}", {.reject_duplicate_keys = true}),
            "duplicate field `c` at line 1 column 18");
  EXPECT_TRUE(parse("{\"a\": {\"a\": 1}}", {.reject_duplicate_keys = true}).has_value());
}

TEST(JsonParse, ObjectKeysAreSortedByBytes) {
  const Value v = parsed("{\"b\": 1, \"\xc3\xa9\": 2, \"a\": 3, \"B\": 4, \"ab\": 5}");
  std::vector<std::string> keys;
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xc3\xa9"}));
}

// ---- scalar readers --------------------------------------------------------

TEST(JsonReaders, ScalarRules) {
  struct Case {
    const char* text;
    std::string (*read)(const Value&);
    const char* result;  // the value read, or the error
  };
  auto i64 = [](const Value& v) { auto r = read_i64(v); return r ? std::to_string(*r) : r.error().text; };
  auto u8 = [](const Value& v) { auto r = read_u8(v); return r ? std::to_string(*r) : r.error().text; };
  auto u32 = [](const Value& v) { auto r = read_u32(v); return r ? std::to_string(*r) : r.error().text; };
  auto i32 = [](const Value& v) { auto r = read_i32(v); return r ? std::to_string(*r) : r.error().text; };
  auto u64 = [](const Value& v) { auto r = read_u64(v); return r ? std::to_string(*r) : r.error().text; };
  auto f32 = [](const Value& v) { auto r = read_f32(v); return r ? format_f32(*r) : r.error().text; };
  auto boolean = [](const Value& v) { auto r = read_bool(v); return r ? std::string(*r ? "true" : "false") : r.error().text; };
  auto string = [](const Value& v) { auto r = read_string(v); return r ? *r : r.error().text; };
  auto path = [](const Value& v) { auto r = read_path(v); return r ? r->string() : r.error().text; };
  const Case cases[] = {
      {"1.0", i64, "invalid type: floating point `1.0`, expected i64"},
      {"-0", i64, "invalid type: floating point `-0.0`, expected i64"},
      {"1e16", i64, "invalid type: floating point `1e16`, expected i64"},
      {"\"7\"", i64, "invalid type: string \"7\", expected i64"},
      {"null", i64, "invalid type: null, expected i64"},
      {"-9223372036854775808", i64, "-9223372036854775808"},
      {"9223372036854775808", i64, "invalid value: integer `9223372036854775808`, expected i64"},
      {"255", u8, "255"},
      {"256", u8, "invalid value: integer `256`, expected u8"},
      {"-1", u32, "invalid value: integer `-1`, expected u32"},
      {"4294967295", u32, "4294967295"},
      {"4294967296", u32, "invalid value: integer `4294967296`, expected u32"},
      {"-2147483648", i32, "-2147483648"},
      {"2147483648", i32, "invalid value: integer `2147483648`, expected i32"},
      {"18446744073709551615", u64, "18446744073709551615"},
      {"true", u64, "invalid type: boolean `true`, expected u64"},
      {"2", f32, "2.0"},
      {"-3", f32, "-3.0"},
      {"0.1", f32, "0.1"},
      {"3.4028235e38", f32, "3.4028235e+38"},
      {"1e39", f32, "invalid value: floating point `1e39`, expected a finite f32"},
      {"-1e39", f32, "invalid value: floating point `-1e39`, expected a finite f32"},
      {"null", f32, "invalid type: null, expected f32"},
      {"[1]", f32, "invalid type: sequence, expected f32"},
      {"false", boolean, "false"},
      {"0", boolean, "invalid type: integer `0`, expected a boolean"},
      {"\"a\\tb\\u0001\"", string, "a\tb\x01"},
      {"{}", string, "invalid type: map, expected a string"},
      {"1.5", string, "invalid type: floating point `1.5`, expected a string"},
      {"\"a\\\"b\\u0001\"", boolean, "invalid type: string \"a\\\"b\\u{1}\", expected a boolean"},
      {"\"/media/a.mp4\"", path, "/media/a.mp4"},
      {"7", path, "invalid type: integer `7`, expected path string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.read(parsed(c.text)), c.result);
  }
}

TEST(JsonReaders, FixedArraysAndLists) {
  EXPECT_EQ(read_rgba(parsed("[1, 2, 3, 255]")).value(), (std::array<std::uint8_t, 4>{1, 2, 3, 255}));
  EXPECT_EQ(read_f32_pair(parsed("[1, 0.5]")).value(), (std::array<float, 2>{1.0f, 0.5f}));
  struct Case {
    const char* text;
    std::string error;
  };
  const Case rgba_cases[] = {
      {"[1, 2, 3]", "invalid length 3, expected an array of length 4"},
      {"[1, 2, 3, 4, 5]", "invalid length 5, expected fewer elements in array"},
      {"[1, 2, 3, 256, 5]", "invalid value: integer `256`, expected u8"},
      {"{}", "invalid type: map, expected an array of length 4"},
  };
  for (const Case& c : rgba_cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_of(read_rgba(parsed(c.text))), c.error);
  }
  EXPECT_EQ(error_of(read_f32_pair(parsed("[1, \"x\"]"))), "invalid type: string \"x\", expected f32");
  EXPECT_EQ(error_of(read_f32_pair(parsed("\"x\""))), "invalid type: string \"x\", expected an array of length 2");

  EXPECT_EQ(read_opt_string(parsed("null")).value(), std::nullopt);
  EXPECT_EQ(read_opt_string(parsed("\"x\"")).value(), "x");
  EXPECT_EQ(error_of(read_opt_string(parsed("1"))), "invalid type: integer `1`, expected a string");

  EXPECT_EQ(read_string_list(parsed("[]")).value(), std::vector<std::string>{});
  EXPECT_EQ(read_string_list(parsed("[\"a\", \"b\"]")).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(error_of(read_string_list(parsed("[\"a\", 1]"))), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(error_of(read_string_list(parsed("{}"))), "invalid type: map, expected a sequence");

  auto pairs = read_pairs(parsed("[[2, \"b\"], [1, \"a\"], [2, \"c\"]]"), read_u64, read_string).value();
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0], (std::pair<std::uint64_t, std::string>{2, "b"}));
  EXPECT_EQ(pairs[2], (std::pair<std::uint64_t, std::string>{2, "c"}));
  EXPECT_EQ(error_of(read_pairs(parsed("[[1, \"a\", 3]]"), read_u64, read_string)),
            "invalid length 3, expected fewer elements in array");
  EXPECT_EQ(error_of(read_pairs(parsed("[[1]]"), read_u64, read_string)), "invalid length 1, expected a tuple of size 2");
  EXPECT_EQ(error_of(read_pairs(parsed("[[\"k\"]]"), read_u64, read_string)),
            "invalid type: string \"k\", expected u64");
}

// ---- records ---------------------------------------------------------------

// A record of three fields: `id` required, `gain` defaulting to 1.0, `name` optional.
struct Sample {
  std::uint64_t id = 0;
  float gain = 1.0f;
  std::optional<std::string> name;
};

Result<Sample> read_sample(const Value& node) {
  auto r = MORVANE_TRY(RecordReader::open(node, "Sample", 3));
  Sample out;
  out.id = MORVANE_TRY(r.required("id", read_u64));
  out.gain = MORVANE_TRY(r.with_default("gain", read_f32, 1.0f));
  out.name = MORVANE_TRY(r.optional("name", read_string));
  return out;
}

TEST(JsonRecords, ObjectAndArrayForms) {
  struct Case {
    const char* text;
    const char* result;  // "id gain name" or the error
  };
  const Case cases[] = {
      {"{\"id\": 3, \"gain\": 2, \"name\": \"x\"}", "3 2.0 x"},
      {"{\"name\": null, \"id\": 3}", "3 1.0 -"},
      {"{\"id\": 3, \"ID\": \"skipped\", \"extra\": [1, {}]}", "3 1.0 -"},
      {"{\"gain\": 2}", "missing field `id`"},
      {"{\"id\": 3, \"gain\": null}", "invalid type: null, expected f32"},
      {"{\"id\": 1.0}", "invalid type: floating point `1.0`, expected u64"},
      {"[3, 2, \"x\"]", "3 2.0 x"},
      {"[3, 2, null]", "3 2.0 -"},
      {"[]", "invalid length 0, expected struct Sample with 3 elements"},
      {"[3]", "invalid length 2, expected struct Sample with 3 elements"},
      {"[3, 2, null, 4]", "invalid length 4, expected fewer elements in array"},
      {"\"x\"", "invalid type: string \"x\", expected struct Sample"},
      {"null", "invalid type: null, expected struct Sample"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_sample(parsed(c.text));
    const std::string got =
        r ? std::to_string(r->id) + " " + format_f32(r->gain) + " " + r->name.value_or("-") : r.error().text;
    EXPECT_EQ(got, c.result);
  }
}

TEST(JsonRecords, ArrayLengthNamesTheRecordAndItsFieldCount) {
  const Value empty = parsed("[]");
  auto clip = RecordReader::open(empty, "Clip", 31).value();
  ASSERT_EQ(clip.next("id"), nullptr);
  EXPECT_EQ(clip.missing("id").text, "invalid length 0, expected struct Clip with 31 elements");

  auto one = RecordReader::open(empty, "One", 1).value();
  ASSERT_EQ(one.next("a"), nullptr);
  EXPECT_EQ(one.missing("a").text, "invalid length 0, expected struct One with 1 element");

  // A reader that asks for fewer fields than the array holds.
  const Value two = parsed("[1, 2]");
  auto partial = RecordReader::open(two, "Two", 2).value();
  ASSERT_NE(partial.next("a"), nullptr);
  EXPECT_EQ(error_of(partial.finish()), "invalid length 2, expected fewer elements in array");
  ASSERT_NE(partial.next("b"), nullptr);
  EXPECT_TRUE(partial.finish().has_value());
}

// ---- enums -----------------------------------------------------------------

TEST(JsonEnums, VariantRules) {
  static constexpr std::array<std::string_view, 3> names = {"recommended", "smooth", "max_smooth"};
  struct Case {
    const char* text;
    const char* result;  // the index read, or the error
  };
  const Case cases[] = {
      {"\"smooth\"", "1"},
      {"{\"max_smooth\": null}", "2"},
      {"\"Smooth\"", "unknown variant `Smooth`, expected one of `recommended`, `smooth`, `max_smooth`"},
      {"\" smooth\"", "unknown variant ` smooth`, expected one of `recommended`, `smooth`, `max_smooth`"},
      {"{\"Smooth\": null}", "unknown variant `Smooth`, expected one of `recommended`, `smooth`, `max_smooth`"},
      {"{\"smooth\": 1}", "invalid type: integer `1`, expected unit"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"{\"smooth\": null, \"recommended\": null}", "invalid value: map, expected map with a single key"},
      {"5", "invalid type: integer `5`, expected string or map"},
      {"[\"smooth\"]", "invalid type: sequence, expected string or map"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_unit_variant(parsed(c.text), "Quality", names);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().text, c.result);
  }

  const Value with_data = parsed("{\"smooth\": {\"k\": 1}}");
  auto access = read_variant(with_data, "Quality", names).value();
  EXPECT_EQ(access.index, 1u);
  ASSERT_NE(access.data, nullptr);
  EXPECT_EQ((*access.data)["k"].get<std::uint64_t>(), 1u);
  EXPECT_EQ(read_variant(parsed("\"smooth\""), "Quality", names).value().data, nullptr);
}

TEST(JsonEnums, ErrorTextsForFewNamesAndUntagged) {
  static constexpr std::array<std::string_view, 2> two = {"a", "b"};
  static constexpr std::array<std::string_view, 1> one = {"a"};
  EXPECT_EQ(unknown_variant("x", two).text, "unknown variant `x`, expected `a` or `b`");
  EXPECT_EQ(unknown_variant("x", one).text, "unknown variant `x`, expected `a`");
  EXPECT_EQ(unknown_variant("x", {}).text, "unknown variant `x`, there are no variants");
  static constexpr std::array<std::string_view, 3> three = {"a", "b", "c"};
  EXPECT_EQ(unknown_field("z", three).text, "unknown field `z`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(unknown_field("z", two).text, "unknown field `z`, expected `a` or `b`");
  EXPECT_EQ(unknown_field("z", one).text, "unknown field `z`, expected `a`");
  EXPECT_EQ(unknown_field("z", {}).text, "unknown field `z`, there are no fields");
  EXPECT_EQ(untagged_mismatch("Param").text, "data did not match any variant of untagged enum Param");
  EXPECT_EQ(missing_field("rate").text, "missing field `rate`");
  EXPECT_EQ(duplicate_field("schema").text, "duplicate field `schema`");
}

}  // namespace
}  // namespace morvane::json
