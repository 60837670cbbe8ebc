#pragma once
// One message of the assistant conversation in memory, and the images that
// user and tool-result messages carry.
//
// Plain values: a conversation is a list of them, oldest first. Image bytes
// are shared and immutable, so copying a message never copies an image.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ai/providers/tool_types.hpp"

namespace morvane::ai {

// An encoded image; `label` is what placeholders and notes show.
struct ImageAttachment {
  std::string mime_type;
  std::string label;
  std::shared_ptr<const std::vector<std::uint8_t>> data;
};

struct SystemMessage {
  std::string content;
};

struct UserMessage {
  std::string content;
  std::vector<ImageAttachment> attachments;
};

struct AssistantMessage {
  std::string content;
  std::vector<ToolCall> tool_calls;
};

struct ToolResultMessage {
  std::string call_id;
  std::string content;
  std::vector<ImageAttachment> attachments;
};

using AgentMessage = std::variant<SystemMessage, UserMessage, AssistantMessage, ToolResultMessage>;

}  // namespace morvane::ai
