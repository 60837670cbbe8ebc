#pragma once
// Stock media search: one page of royalty-free photos, video clips or sounds
// as `StockSearchResponse`, with each item's renditions as `StockFile`s in
// order of preference (the first is the one downloaded on a pick). Pages come
// from the cloud service (`search_stock_cloud`, here) or straight from the
// outside stock services with the user's own keys (cloud/stock_direct.hpp);
// both give the same records.
//
// Plain value records; the search blocks the stock worker thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/client.hpp"
#include "cloud/error.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

enum class StockKind : std::uint8_t { Video, Photo, Audio };
enum class StockProvider : std::uint8_t { Pexels, Pixabay, Other };

// "video", "photo", "audio".
std::string_view stock_kind_text(StockKind kind);
// Exactly one of the three texts, else none.
std::optional<StockKind> parse_stock_kind(std::string_view text);

struct StockFile {
  std::string url;
  std::string quality;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string content_type;
  std::uint64_t size_bytes = 0;
  friend bool operator==(const StockFile&, const StockFile&) = default;
};

struct StockItem {
  std::string id;
  StockProvider provider = StockProvider::Other;
  StockKind kind = StockKind::Photo;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<double> duration_seconds;
  std::string thumbnail_url;
  std::vector<StockFile> files;
  std::string author;
  std::string attribution;
  std::string license;
  std::string source_url;
  friend bool operator==(const StockItem&, const StockItem&) = default;
};

struct StockSearchResponse {
  std::vector<StockItem> items;
  std::uint32_t page = 1;
  bool has_more = false;
  friend bool operator==(const StockSearchResponse&, const StockSearchResponse&) = default;
};

// Any other text than the three kinds is an error.
json::Result<StockKind> read_stock_kind(const json::Value& node);
// "pexels", "pixabay"; any other string reads as `Other`.
json::Result<StockProvider> read_stock_provider(const json::Value& node);
json::Result<StockFile> read_stock_file(const json::Value& node);
json::Result<StockItem> read_stock_item(const json::Value& node);
json::Result<StockSearchResponse> read_stock_search_response(const json::Value& node);

// GET "/v1/stock/search?q=…&kind=…&page=…" without a session (a signed-in
// client's token is not sent either).
CloudResult<StockSearchResponse> search_stock_cloud(const CloudClient& client, std::string_view query, StockKind kind,
                                                    std::uint32_t page);

// The request path of a cloud search, query included.
std::string stock_search_path(std::string_view query, StockKind kind, std::uint32_t page);

}  // namespace morvane::cloud
