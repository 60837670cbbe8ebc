#include "desktop/agent/session_records.hpp"

#include <array>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace morvane::desktop::agent {
namespace {

using storage::RecordError;
using storage::RecordField;
using storage::RecordNode;
using storage::RecordResult;
using Type = RecordNode::Type;

constexpr std::array<std::string_view, 4> kMessageKinds = {"system", "user", "assistant", "tool_result"};

RecordError error_at(std::string message, std::size_t offset) { return RecordError{std::move(message), offset, 0, 0}; }

// A field that stores a text into `target`.
RecordField text_field(std::string_view key, std::string& target) {
  return {key, [&target](const RecordNode& n) -> RecordResult<void> {
            if (n.type != Type::String) return std::unexpected(storage::record_type_error(n, "a string"));
            target = n.string;
            return {};
          }};
}

// Keeps the last of repeated keys, as every JSON value of the program does.
json::Value to_value(const RecordNode& node) {
  switch (node.type) {
    case Type::Null: return nullptr;
    case Type::Boolean: return node.boolean;
    case Type::Negative: return node.negative;
    case Type::Unsigned: return node.unsigned_value;
    case Type::Float: return node.floating;
    case Type::String: return node.string;
    case Type::Array: {
      json::Value out = json::Value::array();
      for (const RecordNode& item : node.items) out.push_back(to_value(item));
      return out;
    }
    case Type::Object: {
      json::Value out = json::Value::object();
      for (std::size_t i = 0; i < node.keys.size(); ++i) out[node.keys[i]] = to_value(node.items[i]);
      return out;
    }
  }
  return nullptr;
}

RecordResult<PersistedToolCall> read_tool_call(const RecordNode& node) {
  PersistedToolCall call;
  const RecordField fields[] = {
      text_field("id", call.id),
      text_field("name", call.name),
      {"arguments", [&](const RecordNode& n) -> RecordResult<void> {
         call.arguments = to_value(n);
         return {};
       }},
  };
  if (auto read = storage::read_record(node, "struct PersistedToolCall", fields); !read)
    return std::unexpected(std::move(read).error());
  return call;
}

// The kind's node: the first element of the array form, or the one `kind`
// member of the object form wherever it stands.
RecordResult<const RecordNode*> find_kind(const RecordNode& node) {
  if (node.type == Type::Array) {
    if (node.items.empty())
      return std::unexpected(error_at("invalid length 0, expected tagged enum PersistedMessage", node.offset));
    return &node.items.front();
  }
  if (node.type != Type::Object)
    return std::unexpected(storage::record_type_error(node, "internally tagged enum PersistedMessage"));
  const RecordNode* found = nullptr;
  for (std::size_t i = 0; i < node.keys.size(); ++i) {
    if (node.keys[i] != "kind") continue;
    if (found != nullptr) return std::unexpected(error_at("duplicate field `kind`", node.items[i].offset));
    found = &node.items[i];
  }
  if (found == nullptr) return std::unexpected(error_at("missing field `kind`", node.offset));
  return found;
}

RecordResult<std::size_t> read_kind(const RecordNode& kind) {
  if (kind.type != Type::String) return std::unexpected(storage::record_type_error(kind, "variant identifier"));
  for (std::size_t i = 0; i < kMessageKinds.size(); ++i)
    if (kind.string == kMessageKinds[i]) return i;
  return std::unexpected(error_at(fmt::format("unknown variant `{}`, expected one of `system`, `user`, "
                                              "`assistant`, `tool_result`",
                                              kind.string),
                                  kind.offset));
}

RecordResult<PersistedMessage> read_message(const RecordNode& node) {
  auto kind_node = find_kind(node);
  if (!kind_node) return std::unexpected(std::move(kind_node).error());
  auto kind = read_kind(**kind_node);
  if (!kind) return std::unexpected(std::move(kind).error());
  // `kind` is declared, so the reader refuses it twice and the array form
  // counts it as its first element.
  const RecordField kind_field{"kind", [](const RecordNode&) -> RecordResult<void> { return {}; }};
  RecordResult<void> read;
  PersistedMessage message;
  switch (*kind) {
    case 0: {
      PersistedSystem m;
      const RecordField fields[] = {kind_field, text_field("content", m.content)};
      read = storage::read_record(node, "struct variant PersistedMessage::System", fields);
      message = std::move(m);
      break;
    }
    case 1: {
      PersistedUser m;
      const RecordField fields[] = {kind_field, text_field("content", m.content)};
      read = storage::read_record(node, "struct variant PersistedMessage::User", fields);
      message = std::move(m);
      break;
    }
    case 2: {
      PersistedAssistant m;
      const RecordField fields[] = {kind_field, text_field("content", m.content),
                                    {"tool_calls", [&](const RecordNode& n) -> RecordResult<void> {
                                       auto calls = storage::read_record_array(n, read_tool_call);
                                       if (!calls) return std::unexpected(std::move(calls).error());
                                       m.tool_calls = std::move(*calls);
                                       return {};
                                     }}};
      read = storage::read_record(node, "struct variant PersistedMessage::Assistant", fields);
      message = std::move(m);
      break;
    }
    default: {
      PersistedToolResult m;
      const RecordField fields[] = {kind_field, text_field("call_id", m.call_id), text_field("content", m.content)};
      read = storage::read_record(node, "struct variant PersistedMessage::ToolResult", fields);
      message = std::move(m);
      break;
    }
  }
  if (!read) return std::unexpected(std::move(read).error());
  return message;
}

RecordResult<PersistedTranscriptEntry> read_entry(const RecordNode& node) {
  PersistedTranscriptEntry entry;
  const RecordField fields[] = {text_field("kind", entry.kind), text_field("text", entry.text)};
  if (auto read = storage::read_record(node, "struct PersistedTranscriptEntry", fields); !read)
    return std::unexpected(std::move(read).error());
  return entry;
}

RecordResult<void> read_session_node(const RecordNode& node, PersistedSession& session) {
  const RecordField fields[] = {
      {"version", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = storage::read_record_u32(n);
         if (!v) return std::unexpected(std::move(v).error());
         session.version = *v;
         return {};
       }},
      {"history", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = storage::read_record_array(n, read_message);
         if (!v) return std::unexpected(std::move(v).error());
         session.history = std::move(*v);
         return {};
       }},
      {"transcript", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = storage::read_record_array(n, read_entry);
         if (!v) return std::unexpected(std::move(v).error());
         session.transcript = std::move(*v);
         return {};
       }},
  };
  return storage::read_record(node, "struct PersistedSession", fields);
}

RecordResult<std::uint32_t> read_header_node(const RecordNode& node) {
  std::uint32_t version = 0;
  const RecordField fields[] = {
      {"version", [&](const RecordNode& n) -> RecordResult<void> {
         auto v = storage::read_record_u32(n);
         if (!v) return std::unexpected(std::move(v).error());
         version = *v;
         return {};
       }},
  };
  if (auto read = storage::read_record(node, "struct PersistedSessionHeader", fields); !read)
    return std::unexpected(std::move(read).error());
  return version;
}

// ---- the pretty writer ---------------------------------------------------------

class PrettyWriter {
 public:
  explicit PrettyWriter(std::size_t reserve) { out_.reserve(reserve); }

  // Containers: `open`, then `member`/`element` before each value, then `close`.
  void open(char bracket) {
    out_.push_back(bracket);
    counts_.push_back(0);
  }
  void close(char bracket) {
    const bool had_items = counts_.back() > 0;
    counts_.pop_back();
    if (had_items) line_break();
    out_.push_back(bracket);
  }
  void member(std::string_view key) {
    element();
    string(key);
    out_ += ": ";
  }
  void element() {
    if (counts_.back()++ > 0) out_.push_back(',');
    line_break();
  }

  void string(std::string_view text) {
    if (!is_valid_utf8(text)) return fail("text is not valid UTF-8");
    json::append_quoted(out_, text);
  }
  void raw(std::string_view text) { out_ += text; }

  void value(const json::Value& v) {
    switch (v.type()) {
      case json::Value::value_t::null: raw("null"); break;
      case json::Value::value_t::boolean: raw(v.get<bool>() ? "true" : "false"); break;
      case json::Value::value_t::number_integer: fmt::format_to(std::back_inserter(out_), "{}", v.get<std::int64_t>()); break;
      case json::Value::value_t::number_unsigned:
        fmt::format_to(std::back_inserter(out_), "{}", v.get<std::uint64_t>());
        break;
      case json::Value::value_t::number_float:
        if (!std::isfinite(v.get<double>())) return fail("only finite numbers can be written");
        raw(v.dump());
        break;
      case json::Value::value_t::string: string(v.get_ref<const std::string&>()); break;
      case json::Value::value_t::array:
        open('[');
        for (const json::Value& item : v) {
          element();
          value(item);
        }
        close(']');
        break;
      case json::Value::value_t::object:
        // nlohmann keeps members sorted by key bytes.
        open('{');
        for (const auto& [key, item] : v.items()) {
          member(key);
          value(item);
        }
        close('}');
        break;
      default: fail("binary values cannot be written"); break;
    }
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  std::expected<std::string, SessionWriteError> finish() && {
    if (error_) return std::unexpected(SessionWriteError{std::move(*error_)});
    return std::move(out_);
  }

 private:
  void line_break() {
    out_.push_back('\n');
    out_.append(counts_.size() * 2, ' ');
  }

  std::string out_;
  std::vector<std::size_t> counts_;
  std::optional<std::string> error_;
};

void write_message(PrettyWriter& w, const PersistedMessage& message) {
  w.open('{');
  w.member("kind");
  w.string(kMessageKinds[message.index()]);
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, PersistedToolResult>) {
          w.member("call_id");
          w.string(m.call_id);
        }
        w.member("content");
        w.string(m.content);
        if constexpr (std::is_same_v<T, PersistedAssistant>) {
          w.member("tool_calls");
          w.open('[');
          for (const PersistedToolCall& call : m.tool_calls) {
            w.element();
            w.open('{');
            w.member("id");
            w.string(call.id);
            w.member("name");
            w.string(call.name);
            w.member("arguments");
            w.value(call.arguments);
            w.close('}');
          }
          w.close(']');
        }
      },
      message);
  w.close('}');
}

std::size_t estimated_size(const PersistedSession& session) {
  std::size_t size = 64;
  for (const PersistedMessage& message : session.history)
    std::visit([&](const auto& m) { size += m.content.size() + 64; }, message);
  for (const PersistedTranscriptEntry& entry : session.transcript) size += entry.kind.size() + entry.text.size() + 48;
  return size;
}

}  // namespace

RecordResult<PersistedSession> read_persisted_session(std::string_view text) {
  PersistedSession session;
  auto read = storage::read_record_document(text, [&](const RecordNode& n) { return read_session_node(n, session); });
  if (!read) return std::unexpected(std::move(read).error());
  return session;
}

RecordResult<SessionReadOutcome> read_persisted_session_if_version(std::string_view text,
                                                                   std::uint32_t expected_version) {
  SessionReadOutcome outcome;
  auto read = storage::read_record_document(text, [&](const RecordNode& n) -> RecordResult<void> {
    auto version = read_header_node(n);
    if (!version) return std::unexpected(std::move(version).error());
    outcome.version = *version;
    if (*version != expected_version) return {};
    PersistedSession session;
    if (auto full = read_session_node(n, session); !full) return full;
    outcome.session = std::move(session);
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return outcome;
}

std::expected<std::string, SessionWriteError> write_persisted_session(const PersistedSession& session) {
  PrettyWriter w(estimated_size(session));
  w.open('{');
  w.member("version");
  w.raw(fmt::format("{}", session.version));
  w.member("history");
  w.open('[');
  for (const PersistedMessage& message : session.history) {
    w.element();
    write_message(w, message);
  }
  w.close(']');
  w.member("transcript");
  w.open('[');
  for (const PersistedTranscriptEntry& entry : session.transcript) {
    w.element();
    w.open('{');
    w.member("kind");
    w.string(entry.kind);
    w.member("text");
    w.string(entry.text);
    w.close('}');
  }
  w.close(']');
  w.close('}');
  return std::move(w).finish();
}

std::string append_image_placeholders(std::string_view content, const std::vector<ai::ImageAttachment>& attachments) {
  std::string out(content);
  for (const ai::ImageAttachment& image : attachments) {
    out += "\n[image: ";
    out += image.label;
    out += ']';
  }
  return out;
}

PersistedMessage message_to_persisted(const ai::AgentMessage& message) {
  return std::visit(
      [](const auto& m) -> PersistedMessage {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, ai::SystemMessage>) {
          return PersistedSystem{m.content};
        } else if constexpr (std::is_same_v<T, ai::UserMessage>) {
          return PersistedUser{append_image_placeholders(m.content, m.attachments)};
        } else if constexpr (std::is_same_v<T, ai::AssistantMessage>) {
          PersistedAssistant out{m.content, {}};
          out.tool_calls.reserve(m.tool_calls.size());
          for (const ai::ToolCall& call : m.tool_calls) out.tool_calls.push_back({call.id, call.name, call.arguments});
          return out;
        } else {
          return PersistedToolResult{m.call_id, append_image_placeholders(m.content, m.attachments)};
        }
      },
      message);
}

AgentSession session_from_persisted(PersistedSession session) {
  AgentSession out;
  out.history.reserve(session.history.size());
  for (PersistedMessage& message : session.history) {
    std::visit(
        [&](auto& m) {
          using T = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<T, PersistedSystem>) {
            out.history.emplace_back(ai::SystemMessage{std::move(m.content)});
          } else if constexpr (std::is_same_v<T, PersistedUser>) {
            out.history.emplace_back(ai::UserMessage{std::move(m.content), {}});
          } else if constexpr (std::is_same_v<T, PersistedAssistant>) {
            ai::AssistantMessage a{std::move(m.content), {}};
            a.tool_calls.reserve(m.tool_calls.size());
            for (PersistedToolCall& call : m.tool_calls)
              a.tool_calls.push_back({std::move(call.id), std::move(call.name), std::move(call.arguments)});
            out.history.emplace_back(std::move(a));
          } else {
            out.history.emplace_back(ai::ToolResultMessage{std::move(m.call_id), std::move(m.content), {}});
          }
        },
        message);
  }
  out.transcript = std::move(session.transcript);
  return out;
}

}  // namespace morvane::desktop::agent
