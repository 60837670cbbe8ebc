#include "cloud/stock_direct.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "cloud/outside.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace morvane::cloud {

namespace {

constexpr std::string_view kLogTarget = "morvane_cloud::stock_direct";

// ---- reading values out of the services' answers -----------------------------

const json::Value* member(const json::Value& node, std::string_view key) {
  if (!node.is_object()) return nullptr;
  const auto it = node.find(key);
  return it == node.end() ? nullptr : &*it;
}

bool is_non_negative_integer(const json::Value& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

std::string text_of(const json::Value& node, std::string_view key) {
  const json::Value* v = member(node, key);
  return v != nullptr && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<std::string> string_of(const json::Value& node, std::string_view key) {
  const json::Value* v = member(node, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::uint64_t> unsigned_of(const json::Value& node, std::string_view key) {
  const json::Value* v = member(node, key);
  if (v == nullptr || !is_non_negative_integer(*v)) return std::nullopt;
  return v->is_number_unsigned() ? v->get<std::uint64_t>() : static_cast<std::uint64_t>(v->get<std::int64_t>());
}

// Pixels: the low 32 bits of a non-negative integer, else 0.
std::uint32_t pixels_of(const json::Value& node, std::string_view key) {
  return static_cast<std::uint32_t>(unsigned_of(node, key).value_or(0) & 0xFFFF'FFFFu);
}

std::uint64_t size_of(const json::Value& node, std::string_view key) { return unsigned_of(node, key).value_or(0); }

std::optional<double> duration_of(const json::Value& node, std::string_view key) {
  const json::Value* v = member(node, key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::string> id_of(const json::Value& node) {
  const auto id = unsigned_of(node, "id");
  if (!id) return std::nullopt;
  return std::to_string(*id);
}

const json::Value& object_or_empty(const json::Value& node, std::string_view key) {
  static const json::Value empty = json::Value::object();
  const json::Value* v = member(node, key);
  return v != nullptr && v->is_object() ? *v : empty;
}

// Image renditions named by (quality, key) pairs of `source`, in order.
std::vector<StockFile> image_files(const json::Value& source,
                                   std::span<const std::pair<std::string_view, std::string_view>> renditions) {
  std::vector<StockFile> files;
  for (const auto& [quality, key] : renditions) {
    if (auto url = string_of(source, key))
      files.push_back(StockFile{.url = std::move(*url), .quality = std::string(quality), .width = 0, .height = 0,
                                .content_type = "image/jpeg", .size_bytes = 0});
  }
  return files;
}

template <class F>
void map_each(const json::Value& answer, std::string_view key, std::vector<StockItem>& items, F&& map) {
  const json::Value* list = member(answer, key);
  if (list == nullptr || !list->is_array()) return;
  for (const json::Value& element : *list)
    if (auto item = map(element)) items.push_back(std::move(*item));
}

// ---- requests --------------------------------------------------------------

std::string base_or(const std::string& override_base, std::string_view fallback) {
  return trim_base_url(override_base.empty() ? fallback : std::string_view(override_base));
}

struct ServiceAnswer {
  std::optional<json::Value> answer;
  std::optional<CloudError> error;
};

ServiceAnswer ask(const StockDirectClient& client, HttpRequest request, std::string_view endpoint,
                  std::span<const std::string_view> secrets) {
  auto body = send_outside(client.agent(), request, secrets);
  if (!body) return {std::nullopt, std::move(body).error()};
  auto answer = json::parse(utf8_lossy(*body));
  if (!answer)
    return {std::nullopt, CloudError::bad_response(redact(fmt::format("{}: {}", endpoint, answer.error().text), secrets))};
  return {std::move(*answer), std::nullopt};
}

}  // namespace

StockDirectClient StockDirectClient::make(std::optional<std::string> pexels_key,
                                          std::optional<std::string> pixabay_key, StockDirectOptions options) {
  StockDirectClient client;
  if (pexels_key && !pexels_key->empty()) client.pexels_key_ = std::move(pexels_key);
  if (pixabay_key && !pixabay_key->empty()) client.pixabay_key_ = std::move(pixabay_key);
  client.pexels_base_ = base_or(options.pexels_base, pexels_api_base);
  client.pixabay_base_ = base_or(options.pixabay_base, pixabay_api_base);
  client.agent_ = std::make_unique<HttpAgent>(AgentSettings{.connect_timeout = std::chrono::seconds(10),
                                                            .deadline = std::chrono::seconds(30),
                                                            .stall_timeout = std::nullopt});
  return client;
}

std::optional<StockItem> map_pexels_photo(const json::Value& photo) {
  auto id = id_of(photo);
  if (!id) return std::nullopt;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> renditions{{
      {"original", "original"},
      {"large", "large2x"},
  }};
  const json::Value& src = object_or_empty(photo, "src");
  StockItem item;
  item.id = std::move(*id);
  item.provider = StockProvider::Pexels;
  item.kind = StockKind::Photo;
  item.author = text_of(photo, "photographer");
  item.files = image_files(src, renditions);
  item.width = pixels_of(photo, "width");
  item.height = pixels_of(photo, "height");
  item.thumbnail_url = text_of(src, "medium");
  item.attribution = "Photo by " + item.author + " on Pexels";
  item.license = "Pexels License";
  item.source_url = text_of(photo, "url");
  return item;
}

std::optional<StockFile> map_pexels_video_file(const json::Value& file) {
  auto url = string_of(file, "link");
  if (!url) return std::nullopt;
  return StockFile{.url = std::move(*url),
                   .quality = text_of(file, "quality"),
                   .width = pixels_of(file, "width"),
                   .height = pixels_of(file, "height"),
                   .content_type = text_of(file, "file_type"),
                   .size_bytes = size_of(file, "size")};
}

std::optional<StockItem> map_pexels_video(const json::Value& video) {
  auto id = id_of(video);
  if (!id) return std::nullopt;
  const json::Value* video_files = member(video, "video_files");
  if (video_files == nullptr || !video_files->is_array()) return std::nullopt;
  StockItem item;
  item.id = std::move(*id);
  item.provider = StockProvider::Pexels;
  item.kind = StockKind::Video;
  item.author = text_of(object_or_empty(video, "user"), "name");
  for (const json::Value& entry : *video_files)
    if (auto file = map_pexels_video_file(entry)) item.files.push_back(std::move(*file));
  std::stable_sort(item.files.begin(), item.files.end(), [](const StockFile& a, const StockFile& b) {
    return std::uint64_t{a.width} * a.height > std::uint64_t{b.width} * b.height;
  });
  item.width = pixels_of(video, "width");
  item.height = pixels_of(video, "height");
  item.duration_seconds = duration_of(video, "duration");
  item.thumbnail_url = text_of(video, "image");
  item.attribution = "Video by " + item.author + " on Pexels";
  item.license = "Pexels License";
  item.source_url = text_of(video, "url");
  return item;
}

std::optional<StockFile> map_pixabay_video_file(const json::Value& rendition, std::string_view name) {
  auto url = string_of(rendition, "url");
  if (!url) return std::nullopt;
  return StockFile{.url = std::move(*url),
                   .quality = std::string(name),
                   .width = pixels_of(rendition, "width"),
                   .height = pixels_of(rendition, "height"),
                   .content_type = "video/mp4",
                   .size_bytes = size_of(rendition, "size")};
}

std::optional<StockItem> map_pixabay_hit(const json::Value& hit, StockKind kind) {
  auto id = id_of(hit);
  if (!id) return std::nullopt;
  StockItem item;
  item.id = std::move(*id);
  item.provider = StockProvider::Pixabay;
  item.kind = kind;
  item.author = text_of(hit, "user");
  if (kind == StockKind::Video) {
    const json::Value& videos = object_or_empty(hit, "videos");
    for (const std::string_view name : {"large", "medium", "small"})
      if (auto file = map_pixabay_video_file(object_or_empty(videos, name), name)) item.files.push_back(std::move(*file));
    std::erase_if(item.files, [](const StockFile& file) { return file.url.empty(); });
    item.thumbnail_url = text_of(object_or_empty(videos, "medium"), "thumbnail");
    if (!item.files.empty()) {
      item.width = item.files.front().width;
      item.height = item.files.front().height;
    }
    item.duration_seconds = duration_of(hit, "duration");
  } else {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 2> renditions{{
        {"large", "largeImageURL"},
        {"web", "webformatURL"},
    }};
    item.files = image_files(hit, renditions);
    item.thumbnail_url = text_of(hit, "previewURL");
    item.width = pixels_of(hit, "imageWidth");
    item.height = pixels_of(hit, "imageHeight");
  }
  item.attribution = item.author + " on Pixabay";
  item.license = "Pixabay Content License";
  item.source_url = text_of(hit, "pageURL");
  return item;
}

CloudResult<StockSearchResponse> search_stock_direct(const StockDirectClient& client, std::string_view query,
                                                     StockKind kind, std::uint32_t page) {
  StockSearchResponse out{.items = {}, .page = page, .has_more = false};
  if (kind == StockKind::Audio) return out;
  const bool video = kind == StockKind::Video;
  const std::string page_text = std::to_string(page);
  const std::string per_page = std::to_string(direct_stock_page_size);
  std::optional<CloudError> error;

  if (const auto& key = client.pexels_key()) {
    const std::array<std::string_view, 1> secrets{*key};
    const std::string endpoint = client.pexels_base() + (video ? "/videos/search" : "/v1/search");
    const std::array<std::pair<std::string_view, std::string_view>, 3> params{{
        {"query", query},
        {"page", page_text},
        {"per_page", per_page},
    }};
    HttpRequest request{.method = "GET", .url = endpoint + "?" + form_query(params), .headers = {}, .body = {}};
    request.headers.push_back({"Authorization", *key, true});
    ServiceAnswer answer = ask(client, std::move(request), endpoint, secrets);
    if (answer.error) {
      log::debug(kLogTarget, fmt::format("pexels search failed: {}", answer.error->message()));
      error = std::move(answer.error);
    } else {
      const json::Value* next_page = member(*answer.answer, "next_page");
      if (next_page != nullptr && !next_page->is_null()) out.has_more = true;
      if (video) map_each(*answer.answer, "videos", out.items, [](const json::Value& v) { return map_pexels_video(v); });
      else map_each(*answer.answer, "photos", out.items, [](const json::Value& v) { return map_pexels_photo(v); });
    }
  }

  if (const auto& key = client.pixabay_key()) {
    const std::array<std::string_view, 1> secrets{*key};
    const std::string endpoint = client.pixabay_base() + (video ? "/api/videos/" : "/api/");
    const std::array<std::pair<std::string_view, std::string_view>, 5> params{{
        {"key", *key},
        {"q", query},
        {"page", page_text},
        {"per_page", per_page},
        {"safesearch", "true"},
    }};
    HttpRequest request{.method = "GET", .url = endpoint + "?" + form_query(params), .headers = {}, .body = {}};
    ServiceAnswer answer = ask(client, std::move(request), endpoint, secrets);
    if (answer.error) {
      log::debug(kLogTarget, fmt::format("pixabay search failed: {}", answer.error->message()));
      if (!error) error = std::move(answer.error);
    } else {
      const std::uint64_t total_hits = unsigned_of(*answer.answer, "totalHits").value_or(0);
      // Saturated: a wrapped product would promise pages that do not exist.
      const std::uint64_t shown = std::min<std::uint64_t>(std::uint64_t{page} * direct_stock_page_size,
                                                          std::numeric_limits<std::uint32_t>::max());
      if (total_hits > shown) out.has_more = true;
      map_each(*answer.answer, "hits", out.items, [kind](const json::Value& v) { return map_pixabay_hit(v, kind); });
    }
  }

  if (out.items.empty() && error) return std::unexpected(std::move(*error));
  return out;
}

}  // namespace morvane::cloud
