// Feeds arbitrary JSON to the readers and mappers of the four services'
// answers: the cloud stock page, the Pexels and Pixabay objects, the cloud
// job and the queue's result. None may fail on a value of unexpected shape,
// and what they keep must hold its promises (files largest first, no empty
// Pixabay video URL, a page read again from its own JSON unchanged).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cloud/generate.hpp"
#include "cloud/queue_generation.hpp"
#include "cloud/record.hpp"
#include "cloud/stock.hpp"
#include "cloud/stock_direct.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace cloud = morvane::cloud;
namespace json = morvane::json;
using morvane::fuzz::check;

json::Value as_json(const cloud::StockItem& item) {
  json::Value files = json::Value::array();
  for (const auto& f : item.files)
    files.push_back({{"url", f.url}, {"quality", f.quality}, {"width", f.width}, {"height", f.height},
                     {"content_type", f.content_type}, {"size_bytes", f.size_bytes}});
  static constexpr std::string_view providers[] = {"pexels", "pixabay", "other"};
  json::Value out = {{"id", item.id},
                     {"provider", providers[static_cast<std::size_t>(item.provider)]},
                     {"kind", cloud::stock_kind_text(item.kind)},
                     {"width", item.width},
                     {"height", item.height},
                     {"thumbnail_url", item.thumbnail_url},
                     {"files", files},
                     {"author", item.author},
                     {"attribution", item.attribution},
                     {"license", item.license},
                     {"source_url", item.source_url}};
  if (item.duration_seconds) out["duration_seconds"] = *item.duration_seconds;
  return out;
}

void check_mapped(const cloud::StockItem& item) {
  if (item.duration_seconds && *item.duration_seconds != *item.duration_seconds) return;  // NaN
  auto again = cloud::read_stock_item(as_json(item));
  check(again.has_value());
  // Providers other than the two known read back as `Other`, which they are.
  check(*again == item);
}

void map_all(const json::Value& node) {
  if (auto photo = cloud::map_pexels_photo(node)) check_mapped(*photo);
  if (auto video = cloud::map_pexels_video(node)) {
    for (std::size_t i = 1; i < video->files.size(); ++i)
      check(std::uint64_t{video->files[i - 1].width} * video->files[i - 1].height >=
            std::uint64_t{video->files[i].width} * video->files[i].height);
    check_mapped(*video);
  }
  for (const auto kind : {cloud::StockKind::Photo, cloud::StockKind::Video}) {
    if (auto hit = cloud::map_pixabay_hit(node, kind)) {
      if (kind == cloud::StockKind::Video)
        for (const auto& f : hit->files) check(!f.url.empty());
      check_mapped(*hit);
    }
  }
  (void)cloud::extract_media_url(node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto page = cloud::read_answer(text, cloud::read_stock_search_response)) {
    for (const auto& item : page->items) {
      check_mapped(item);
    }
  }
  (void)cloud::read_answer(text, cloud::read_job);

  auto value = json::parse(text);
  if (!value) return 0;
  map_all(*value);
  for (const std::string_view key : {"photos", "videos", "hits"}) {
    if (!value->is_object()) break;
    const auto list = value->find(key);
    if (list == value->end() || !list->is_array()) continue;
    for (const auto& element : *list) map_all(element);
  }
  return 0;
}
