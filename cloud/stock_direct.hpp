#pragma once
// Direct stock search at Pexels and Pixabay with the user's own keys. Each
// service that has a key is asked for one page of 24 results, Pexels first,
// never in parallel; their answers are mapped into the records of
// cloud/stock.hpp and merged into one page. One service's failure is dropped
// when the other found items.
//
// The keys are the user's secrets: they travel only in the requests (Pexels
// in a header, Pixabay in the query string) and never appear in an error text
// or a log line.
//
// Blocking; runs on the stock worker thread. The client owns its agent.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/error.hpp"
#include "cloud/http.hpp"
#include "cloud/stock.hpp"
#include "core/json.hpp"

namespace morvane::cloud {

inline constexpr std::string_view pexels_api_base = "https://api.pexels.com";
inline constexpr std::string_view pixabay_api_base = "https://pixabay.com";
inline constexpr std::uint32_t direct_stock_page_size = 24;

struct StockDirectOptions {
  // Tests point these at a loopback server; empty means the service's host.
  std::string pexels_base;
  std::string pixabay_base;
};

class StockDirectClient {
 public:
  // An empty key counts as no key. Agent: 10 s connect, 30 s per request.
  static StockDirectClient make(std::optional<std::string> pexels_key, std::optional<std::string> pixabay_key,
                                StockDirectOptions options = {});

  const std::optional<std::string>& pexels_key() const { return pexels_key_; }
  const std::optional<std::string>& pixabay_key() const { return pixabay_key_; }
  const std::string& pexels_base() const { return pexels_base_; }
  const std::string& pixabay_base() const { return pixabay_base_; }
  HttpAgent& agent() const { return *agent_; }

 private:
  StockDirectClient() = default;
  std::optional<std::string> pexels_key_;
  std::optional<std::string> pixabay_key_;
  std::string pexels_base_;
  std::string pixabay_base_;
  std::unique_ptr<HttpAgent> agent_;
};

// No key or kind `Audio`: no request, an empty page. Otherwise the Pexels
// items followed by the Pixabay items; the first service's error is returned
// only when no item was found at all.
CloudResult<StockSearchResponse> search_stock_direct(const StockDirectClient& client, std::string_view query,
                                                     StockKind kind, std::uint32_t page);

// The mappers of one object of a service's answer; none when the object is
// unusable (it is then skipped). An answer of unexpected shape never fails.
std::optional<StockItem> map_pexels_photo(const json::Value& photo);
std::optional<StockItem> map_pexels_video(const json::Value& video);
std::optional<StockFile> map_pexels_video_file(const json::Value& file);
std::optional<StockItem> map_pixabay_hit(const json::Value& hit, StockKind kind);
// `rendition` is the object named `name` ("large", "medium", "small").
std::optional<StockFile> map_pixabay_video_file(const json::Value& rendition, std::string_view name);

}  // namespace morvane::cloud
