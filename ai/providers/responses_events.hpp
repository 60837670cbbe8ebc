#pragma once
// The events of a Responses stream: each "data:" payload is one JSON object
// (or the same record as an array) whose "type" member selects the event.
//
// Reading keeps the members of the payload in their received order with
// repeats, so a repeated member is refused rather than silently overwritten,
// and "type" may stand anywhere. Items of the response are kept as generic
// JSON values; nothing inside them is interpreted here.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"

namespace morvane::ai {

struct ResponseApiError {
  std::string message;
  friend bool operator==(const ResponseApiError&, const ResponseApiError&) = default;
};

struct IncompleteDetails {
  std::string reason;
  friend bool operator==(const IncompleteDetails&, const IncompleteDetails&) = default;
};

// The response object of the terminal events.
struct ResponseEnvelope {
  std::vector<json::Value> output;
  std::optional<ResponseApiError> error;
  std::optional<IncompleteDetails> incomplete_details;
  friend bool operator==(const ResponseEnvelope&, const ResponseEnvelope&) = default;
};

namespace responses_event {
struct OutputTextDelta {
  std::string delta;
  friend bool operator==(const OutputTextDelta&, const OutputTextDelta&) = default;
};
struct ReasoningSummaryTextDelta {
  std::string delta;
  friend bool operator==(const ReasoningSummaryTextDelta&, const ReasoningSummaryTextDelta&) = default;
};
struct OutputItemAdded {
  std::uint64_t output_index;
  json::Value item;
  friend bool operator==(const OutputItemAdded&, const OutputItemAdded&) = default;
};
struct FunctionCallArgumentsDelta {
  std::uint64_t output_index;
  std::string delta;
  friend bool operator==(const FunctionCallArgumentsDelta&, const FunctionCallArgumentsDelta&) = default;
};
struct FunctionCallArgumentsDone {
  std::uint64_t output_index;
  std::string arguments;
  friend bool operator==(const FunctionCallArgumentsDone&, const FunctionCallArgumentsDone&) = default;
};
struct OutputItemDone {
  std::uint64_t output_index;
  json::Value item;
  friend bool operator==(const OutputItemDone&, const OutputItemDone&) = default;
};
struct Completed {
  ResponseEnvelope response;
  friend bool operator==(const Completed&, const Completed&) = default;
};
struct Incomplete {
  ResponseEnvelope response;
  friend bool operator==(const Incomplete&, const Incomplete&) = default;
};
struct Failed {
  ResponseEnvelope response;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
struct Other {
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace responses_event

using ResponsesEvent =
    std::variant<responses_event::OutputTextDelta, responses_event::ReasoningSummaryTextDelta,
                 responses_event::OutputItemAdded, responses_event::FunctionCallArgumentsDelta,
                 responses_event::FunctionCallArgumentsDone, responses_event::OutputItemDone,
                 responses_event::Completed, responses_event::Incomplete, responses_event::Failed,
                 responses_event::Error, responses_event::Other>;

// The variant index of a "type" text (exact comparison); `Other` for any
// text not recognised.
std::size_t responses_event_tag(std::string_view type);

// One event payload: at most 127 nested levels, nothing but white space after
// the value.
json::Result<ResponsesEvent> parse_responses_sse_event(std::string_view payload);

}  // namespace morvane::ai
