#include "cloud/stock.hpp"

#include <array>
#include <utility>

#include "cloud/outside.hpp"

namespace morvane::cloud {

namespace {

constexpr std::array<std::string_view, 3> kind_names{"video", "photo", "audio"};

}  // namespace

std::string_view stock_kind_text(StockKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<StockKind> parse_stock_kind(std::string_view text) {
  for (std::size_t i = 0; i < kind_names.size(); ++i)
    if (kind_names[i] == text) return static_cast<StockKind>(i);
  return std::nullopt;
}

json::Result<StockKind> read_stock_kind(const json::Value& node) {
  const std::string text = MORVANE_TRY(json::read_string(node));
  if (auto kind = parse_stock_kind(text)) return *kind;
  return std::unexpected(json::unknown_variant(text, kind_names));
}

json::Result<StockProvider> read_stock_provider(const json::Value& node) {
  const std::string text = MORVANE_TRY(json::read_string(node));
  if (text == "pexels") return StockProvider::Pexels;
  if (text == "pixabay") return StockProvider::Pixabay;
  return StockProvider::Other;
}

json::Result<StockFile> read_stock_file(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "StockFile", 6));
  StockFile out;
  out.url = MORVANE_TRY(r.required("url", json::read_string));
  out.quality = MORVANE_TRY(r.with_default("quality", json::read_string, std::string()));
  out.width = MORVANE_TRY(r.with_default("width", json::read_u32, std::uint32_t{0}));
  out.height = MORVANE_TRY(r.with_default("height", json::read_u32, std::uint32_t{0}));
  out.content_type = MORVANE_TRY(r.with_default("content_type", json::read_string, std::string()));
  out.size_bytes = MORVANE_TRY(r.with_default("size_bytes", json::read_u64, std::uint64_t{0}));
  return out;
}

json::Result<StockItem> read_stock_item(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "StockItem", 12));
  StockItem out;
  out.id = MORVANE_TRY(r.required("id", json::read_string));
  out.provider = MORVANE_TRY(r.required("provider", read_stock_provider));
  out.kind = MORVANE_TRY(r.required("kind", read_stock_kind));
  out.width = MORVANE_TRY(r.with_default("width", json::read_u32, std::uint32_t{0}));
  out.height = MORVANE_TRY(r.with_default("height", json::read_u32, std::uint32_t{0}));
  out.duration_seconds = MORVANE_TRY(r.optional_or_absent("duration_seconds", json::read_f64));
  out.thumbnail_url = MORVANE_TRY(r.required("thumbnail_url", json::read_string));
  out.files = MORVANE_TRY(r.required("files", [](const json::Value& list) {
    return json::read_list(list, read_stock_file);
  }));
  out.author = MORVANE_TRY(r.with_default("author", json::read_string, std::string()));
  out.attribution = MORVANE_TRY(r.with_default("attribution", json::read_string, std::string()));
  out.license = MORVANE_TRY(r.with_default("license", json::read_string, std::string()));
  out.source_url = MORVANE_TRY(r.with_default("source_url", json::read_string, std::string()));
  return out;
}

json::Result<StockSearchResponse> read_stock_search_response(const json::Value& node) {
  auto r = MORVANE_TRY(json::RecordReader::open(node, "StockSearchResponse", 3));
  StockSearchResponse out;
  out.items = MORVANE_TRY(r.required("items", [](const json::Value& list) {
    return json::read_list(list, read_stock_item);
  }));
  out.page = MORVANE_TRY(r.required("page", json::read_u32));
  out.has_more = MORVANE_TRY(r.required("has_more", json::read_bool));
  return out;
}

std::string stock_search_path(std::string_view query, StockKind kind, std::uint32_t page) {
  const std::string page_text = std::to_string(page);
  const std::array<std::pair<std::string_view, std::string_view>, 3> pairs{{
      {"q", query},
      {"kind", stock_kind_text(kind)},
      {"page", page_text},
  }};
  return "/v1/stock/search?" + form_query(pairs);
}

CloudResult<StockSearchResponse> search_stock_cloud(const CloudClient& client, std::string_view query, StockKind kind,
                                                    std::uint32_t page) {
  const CloudRequest request = CloudRequest::get(stock_search_path(query, kind, page), BodyStyle::Text);
  // The search needs no account; a signed-in client's token stays home.
  if (client.has_session())
    return CloudClient::without_session(client.base_url(), std::nullopt).request_record(request, read_stock_search_response);
  return client.request_record(request, read_stock_search_response);
}

}  // namespace morvane::cloud
