// Feeds arbitrary bytes to the readers of the cloud's answers (catalogues and
// the latest version). A record that reads must read again, unchanged, from
// its own array form, which is how the service may also send it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/catalog.hpp"
#include "cloud/client.hpp"
#include "cloud/record.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace cloud = morvane::cloud;
namespace json = morvane::json;
using morvane::fuzz::check;

json::Value entry_as_array(const cloud::CatalogEntry& e) {
  static constexpr std::string_view kinds[] = {"template", "text_preset", "sfx", "lut", "lottie", "skill", "brush"};
  json::Value out = json::Value::array();
  out.push_back(e.id);
  out.push_back(kinds[static_cast<std::size_t>(e.kind)]);
  out.push_back(e.name);
  out.push_back(e.category);
  out.push_back(e.tags);
  out.push_back(e.file_url);
  out.push_back(e.preview_url ? json::Value(*e.preview_url) : json::Value(nullptr));
  out.push_back(e.size_bytes);
  out.push_back(e.checksum_sha256);
  out.push_back(e.min_schema_version ? json::Value(*e.min_schema_version) : json::Value(nullptr));
  out.push_back(e.author);
  out.push_back(e.license);
  out.push_back(e.duration_seconds ? json::Value(*e.duration_seconds) : json::Value(nullptr));
  out.push_back(e.slot_count ? json::Value(*e.slot_count) : json::Value(nullptr));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto catalog = cloud::read_answer(text, cloud::read_catalog_response)) {
    for (const auto& entry : catalog->entries) {
      if (entry.duration_seconds && *entry.duration_seconds != *entry.duration_seconds) continue;  // NaN
      auto again = cloud::read_catalog_entry(entry_as_array(entry));
      check(again.has_value());
      check(*again == entry);
    }
  }
  if (auto version = cloud::read_answer(text, cloud::read_latest_version)) {
    json::Value array = json::Value::array({version->version, version->download_url});
    if (version->note) array.push_back(*version->note);
    auto again = cloud::read_latest_version(array);
    check(again.has_value());
    check(*again == *version);
  }
  return 0;
}
