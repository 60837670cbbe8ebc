#include "ai/wire/edit_tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace morvane::ai::wire {
namespace {

// Any {name, description, parameters} aggregate serves as the tool spec record.
struct Spec {
  std::string name;
  std::string description;
  json::Value parameters;
  friend bool operator==(const Spec&, const Spec&) = default;
};

std::string written(const std::vector<Spec>& specs) {
  std::string out;
  for (const auto& spec : specs) out += spec.name + "\n" + spec.description + "\n" + spec.parameters.dump() + "\n";
  return out;
}

TEST(EditToolCatalogue, ListsEveryEditToolOnceInVariantOrder) {
  const auto specs = edit_tool_catalogue<Spec>();
  ASSERT_EQ(specs.size(), 47u);
  std::set<std::string> names;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const Spec& spec = specs[i];
    EXPECT_EQ(spec.name, wire_tool_names[i]);
    names.insert(spec.name);
    EXPECT_EQ(spec.description.find_first_of("\n\""), std::string::npos) << spec.name;
    EXPECT_TRUE(spec.parameters.is_object());
    EXPECT_EQ(spec.parameters["type"], "object");
    EXPECT_EQ(spec.parameters["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_TRUE(spec.parameters["title"].is_string()) << spec.name;
    if (spec.name == "set_canvas") {
      EXPECT_FALSE(spec.parameters.contains("required"));
    } else {
      EXPECT_GE(spec.parameters["required"].size(), 1u) << spec.name;
    }
    const std::string text = spec.parameters.dump();
    EXPECT_EQ(text.find("$ref"), std::string::npos) << spec.name;
    EXPECT_EQ(text.find("$defs"), std::string::npos) << spec.name;
    EXPECT_EQ(text.find("additionalProperties") != std::string::npos, spec.name == "duplicate_clip") << spec.name;
  }
  EXPECT_EQ(names.size(), 47u);
  EXPECT_EQ(specs[0].parameters["title"], "AddTrack");
  EXPECT_EQ(specs[0].parameters["description"], "Add a track to the timeline stack.")
      << "the record's own text, not the tool's";
  EXPECT_EQ(specs[46].parameters["title"], "SetCanvas");
  EXPECT_TRUE(specs[0].description.starts_with(
      "Add a track to the timeline stack (video, audio, text, or sticker overlay lane). "));
}

TEST(EditToolCatalogue, IsByteIdenticalBetweenCalls) {
  const auto first = edit_tool_catalogue<Spec>();
  const auto second = edit_tool_catalogue<Spec>();
  EXPECT_EQ(first, second);
  EXPECT_EQ(written(first), written(second));
}

TEST(EditToolCatalogue, DescribeProjectTakesNoArguments) {
  const auto spec = describe_project_spec<Spec>();
  EXPECT_EQ(spec.name, "describe_project");
  EXPECT_EQ(spec.parameters.dump(), R"({"properties":{},"type":"object"})");
  EXPECT_TRUE(spec.description.starts_with("Get the current state of the project: "));
}

// Checks every parameters object against the draft 2020-12 meta-schema with
// Python's jsonschema (a package the build machines install).
TEST(EditToolCatalogue, ParametersAreValidDraft202012Schemas) {
  json::Value all = json::Value::array();
  for (const auto& spec : edit_tool_catalogue<Spec>()) all.push_back(spec.parameters);
  all.push_back(describe_project_spec<Spec>().parameters);
  const auto dir = std::filesystem::temp_directory_path() / ("wire_schemas_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto schemas = dir / "schemas.json";
  std::ofstream(schemas) << all.dump();
  const std::string command =
      "python3 -c \"import json, sys; from jsonschema import Draft202012Validator as V; "
      "[V.check_schema(s) for s in json.load(open(sys.argv[1]))]; print('valid')\" " +
      schemas.string() + " > " + (dir / "out.txt").string() + " 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out(dir / "out.txt");
  const std::string report((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0) << report;
  EXPECT_EQ(report, "valid\n");
}

}  // namespace
}  // namespace morvane::ai::wire
