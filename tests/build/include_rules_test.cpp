// The layout's include rules over a planted tree and over the real one.

#include "tests/build/include_rules.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace morvane::layout {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

std::string describe(const std::vector<Violation>& violations) {
  std::string out;
  for (const Violation& v : violations) out += v.file + ":" + std::to_string(v.line) + ": " + v.text + "\n";
  return out;
}

TEST(IncludeRules, APlantedTreeShowsEachKindOfViolation) {
  const fs::path root = fs::temp_directory_path() / ("morvane-include-rules-" + std::to_string(::getpid()));
  fs::remove_all(root);
  // low <- mid <- app (Qt); app/nested is a library of its own over low.
  write(root / "low/base.hpp", "#pragma once\n#include <vector>\n");
  write(root / "low/up.cpp", "#include \"low/base.hpp\"\n#include \"mid/worker.hpp\"\n");
  write(root / "low/qt.cpp", "#include <QObject>\n#include <QtQml/qqml.h>\n");
  write(root / "mid/worker.hpp", "#pragma once\n#include \"low/base.hpp\"\n// #include \"app/window.hpp\" (a comment, not an include)\n");
  write(root / "mid/sideways.cpp", "#include \"app/nested/helper.hpp\"\n");
  write(root / "app/window.cpp",
        "#include <QString>\n#include \"mid/worker.hpp\"\n#include \"low/base.hpp\"\n#include \"generated.inc\"\n");
  write(root / "app/nested/helper.hpp", "#include \"low/base.hpp\"\n#include \"mid/worker.hpp\"\n#include <QColor>\n");
  const Manifest manifest{{"low", {{}, false}},
                          {"mid", {{"low"}, false}},
                          {"app", {{"mid"}, true}},
                          {"app/nested", {{"low"}, false}}};

  const std::vector<Violation> found = check_includes(root, manifest);
  const std::vector<Violation> expected = {
      {"app/nested/helper.hpp", 2, "includes mid/worker.hpp of mid, which app/nested does not declare"},
      {"app/nested/helper.hpp", 3, "includes the Qt header QColor outside the Qt libraries"},
      {"low/qt.cpp", 1, "includes the Qt header QObject outside the Qt libraries"},
      {"low/qt.cpp", 2, "includes the Qt header QtQml/qqml.h outside the Qt libraries"},
      {"low/up.cpp", 2, "includes mid/worker.hpp of mid, which low does not declare"},
      {"mid/sideways.cpp", 1, "includes app/nested/helper.hpp of app/nested, which mid does not declare"},
  };
  EXPECT_EQ(found, expected) << describe(found);
  fs::remove_all(root);
}

TEST(IncludeRules, TheSourceTreeKeepsThem) {
  const Manifest manifest = read_manifest(MORVANE_MODULE_MANIFEST);
  ASSERT_TRUE(manifest.contains("core"));
  ASSERT_TRUE(manifest.contains("desktop/preview_worker"));
  const std::vector<Violation> found = check_includes(MORVANE_SOURCE_DIR, manifest);
  EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(IncludeRules, OnlyTheWiringAndTheUiLinkQt) {
  const Manifest manifest = read_manifest(MORVANE_MODULE_MANIFEST);
  for (const auto& [folder, library] : manifest) {
    const bool qt_library = folder == "desktop/wiring" || folder.starts_with("ui/");
    EXPECT_EQ(library.qt, qt_library) << folder;
  }
}

}  // namespace
}  // namespace morvane::layout
