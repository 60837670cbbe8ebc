// Feeds arbitrary bytes to the project and template loaders. Whatever loads
// must save (as pretty JSON) and load again to the same project, apart from
// the header, which saving makes current.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "models/project.hpp"
#include "models/project_file.hpp"
#include "models/template.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace json = morvane::json;
namespace models = morvane::models;

using morvane::fuzz::check;

std::string saved_text(const models::Project& project) {
  models::Project copy = project;
  copy.schema.version = 2;
  copy.schema.kind = "morvane.project";
  json::Writer w;
  copy.write_json(w);
  auto text = std::move(w).finish();
  check(text.has_value());
  return *text + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto project = models::project_from_text(text)) {
    const std::string first = saved_text(*project);
    auto again = models::project_from_text(first);
    check(again.has_value());
    check(saved_text(*again) == first);
  } else {
    check(!project.error().message().empty());
  }

  if (auto tmpl = models::template_from_text(text)) {
    (void)tmpl->replaceable_slots();
    auto written = tmpl->to_text();
    check(written.has_value());
    auto again = models::template_from_text(*written);
    check(again.has_value() && again->project == tmpl->project && again->meta == tmpl->meta);
  }
  return 0;
}
