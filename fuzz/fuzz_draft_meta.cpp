// Feeds arbitrary bytes to the draft metadata and session header readers. A
// record they accept is valid JSON to nlohmann as well, and a name written
// back in the stored form reads back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "fuzz/fuzz_support.hpp"
#include "storage/persisted_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvane::fuzz::check;
  namespace storage = morvane::storage;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto meta = storage::read_draft_meta(text);
  if (meta) {
    check(nlohmann::json::accept(text));
    std::string stored = "{\"name\":";
    morvane::json::append_quoted(stored, meta->name);
    stored += '}';
    auto back = storage::read_draft_meta(stored);
    check(back.has_value() && back->name == meta->name);
  } else {
    check(!meta.error().message.empty() && meta.error().line >= 1);
  }
  auto header = storage::read_persisted_session_header(text);
  if (header) check(nlohmann::json::accept(text));
  return 0;
}
