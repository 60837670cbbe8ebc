// Rewrites the project fixture files of the model tests from the sample
// builders. Run it by hand after a deliberate change of the file format, then
// review and commit the files:
//
//   build/dev/tests/models/morvane_write_model_fixtures [directory]
//
// The directory defaults to tests/models/fixtures in the source tree.

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "models/project.hpp"
#include "tests/models/sample_projects.hpp"

int main(int argc, char** argv) {
  using morvane::models::Project;
  const std::filesystem::path directory = argc > 1 ? argv[1] : MORVANE_MODEL_FIXTURES;

  // Made in this order, the projects take the ids the files hold.
  Project sample = morvane::models::testing::sample_project(100);
  Project empty = Project::make("Empty", 30000, 1001);
  empty.schema.extensions = {"x-test"};
  const struct {
    const char* name;
    const Project& project;
  } files[] = {
      {"sample.morvane", sample},
      {"empty_ntsc.morvane", empty},
  };
  // The sample builders check their own steps; a failed one is recorded here.
  if (::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed()) {
    std::fprintf(stderr, "a sample builder failed; nothing written\n");
    return 1;
  }
  for (const auto& file : files) {
    const std::filesystem::path destination = directory / file.name;
    auto saved = file.project.save(destination);
    if (!saved) {
      std::fprintf(stderr, "%s: %s\n", destination.c_str(), saved.error().message().c_str());
      return 1;
    }
    std::printf("wrote %s\n", destination.c_str());
  }
  return 0;
}
