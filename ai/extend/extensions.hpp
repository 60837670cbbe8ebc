#pragma once
// The user's extensions of the assistant, read from its data folder
// (`agent_data_dir`): standing rules (`rules/*.md`), skills fetched on demand
// (`skills/{id}/SKILL.md`) and prompt templates for slash commands
// (`commands/*.md`), plus the three skills built into the program.
//
// Nothing is cached: the runner loads the folder once per prompt, so an
// edited file takes effect at the next prompt. Loading never fails; a file
// that cannot be used leaves a warning. Every file is opened without
// blocking, read only when it is a regular file, and never read past the
// size cap, so a FIFO or a growing file cannot stall a prompt.
//
// Stateless; any thread.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/providers/tool_types.hpp"

namespace morvane::ai {

// One rule file or command template; `name` is the file name without ".md".
struct ExtensionFile {
  std::string name;
  std::string text;
  friend bool operator==(const ExtensionFile&, const ExtensionFile&) = default;
};

struct Skill {
  std::string id;  // the skill's folder name, or the built-in id
  std::string name;
  std::string description;
  std::string body;  // what read_skill returns
  friend bool operator==(const Skill&, const Skill&) = default;
};

struct SkillParseError {
  std::string text;
  const std::string& message() const { return text; }
  friend bool operator==(const SkillParseError&, const SkillParseError&) = default;
};

// Rules and commands sorted by name, skills by id (byte order); warnings in
// the order they arose.
struct AgentExtensions {
  std::vector<ExtensionFile> rules;
  std::vector<Skill> skills;
  std::vector<ExtensionFile> commands;
  std::vector<std::string> warnings;
};

// What one prompt is given: the joined rules text and the skills on offer.
struct PromptExtensions {
  std::string rules;
  std::vector<Skill> skills;
};

// Files above this size are skipped; the warning speaks of 64 KB.
inline constexpr std::uint64_t extension_file_cap = 65536;
inline constexpr std::size_t rules_text_cap = 4096;
inline constexpr std::string_view rules_truncated_marker = "\n[\u2026rules truncated at the size cap]";

AgentExtensions load_agent_extensions(const std::filesystem::path& root);

// The regular "*.md" files of `folder` (lower-case extension only), unsorted.
std::vector<ExtensionFile> list_markdown_files(const std::filesystem::path& folder, std::vector<std::string>& warnings);

// The file's UTF-8 text, or nothing: silently when it does not exist,
// with a warning when it is too large, not a regular file, unreadable or
// not UTF-8. At most `extension_file_cap` + 1 bytes are ever read.
std::optional<std::string> read_capped_text_file(const std::filesystem::path& path, std::vector<std::string>& warnings);

std::expected<Skill, SkillParseError> parse_skill_md(std::string_view id, std::string_view text);

// "highlights-reel", "podcast-cleanup", "social-media-cut", in that order.
std::vector<Skill> parse_builtin_skills();
// The SKILL.md text of a built-in skill as it is compiled in (CR LF lines).
std::string_view builtin_skill_text(std::string_view id);

// The user's skills plus every built-in one whose id no user skill takes,
// sorted by id.
std::vector<Skill> merge_builtin_skills(std::vector<Skill> user_skills);

struct LabelledRule {
  std::string label;
  std::string text;
};

struct JoinedRules {
  std::string text;
  bool truncated = false;
};

// "[label]\ntext" per non-blank rule, separated by an empty line, cut at
// `rules_text_cap` bytes (on a character boundary) with the marker.
JoinedRules join_rules(std::span<const LabelledRule> rules);

ToolSpec read_skill_spec();

// The prompt a "/name args" prompt expands to, or nothing when it names no
// command (the prompt is then sent as typed).
std::optional<std::string> expand_slash_command(std::string_view prompt, std::span<const ExtensionFile> commands);

}  // namespace morvane::ai
