#include "ai/extend/extensions.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "core/bounded_file.hpp"
#include "core/text_cut.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"

namespace morvane::ai {
namespace {

namespace fs = std::filesystem;

std::string display(const fs::path& path) { return path.string(); }

void warn_too_large(const fs::path& path, std::vector<std::string>& warnings) {
  warnings.push_back(fmt::format("{} skipped: larger than {} KB", display(path), extension_file_cap / 1024));
}

std::string_view trim_matches(std::string_view text, char c) {
  while (!text.empty() && text.front() == c) text.remove_prefix(1);
  while (!text.empty() && text.back() == c) text.remove_suffix(1);
  return text;
}

bool by_name(const ExtensionFile& a, const ExtensionFile& b) { return a.name < b.name; }

}  // namespace

std::optional<std::string> read_capped_text_file(const fs::path& path, std::vector<std::string>& warnings) {
  // Opened without blocking and checked on the descriptor, so what is read is
  // the regular file that was checked, whatever the listing said before.
  auto opened = open_bounded_file(path, extension_file_cap);
  if (!opened) {
    const FileReadError& error = opened.error();
    switch (error.kind) {
      case FileReadError::Kind::Open:
        if (error.os_error == ENOENT || error.os_error == ENOTDIR) return std::nullopt;
        warnings.push_back(fmt::format("{} skipped: {}", display(path), error.text));
        return std::nullopt;
      case FileReadError::Kind::NotRegular:
        warnings.push_back(fmt::format("{} skipped: not a regular file", display(path)));
        return std::nullopt;
      case FileReadError::Kind::TooLarge:
        warn_too_large(path, warnings);
        return std::nullopt;
      case FileReadError::Kind::Read:
        break;
    }
    warnings.push_back(fmt::format("{} skipped: {}", display(path), error.text));
    return std::nullopt;
  }

  // One byte beyond the cap tells a file that grew since it was opened.
  std::string text(extension_file_cap + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t n = ::read(opened->get(), text.data() + filled, text.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::error_code code(errno, std::generic_category());
      warnings.push_back(fmt::format("{} skipped: {}", display(path), code.message()));
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(n);
  }
  if (filled > extension_file_cap) {
    warn_too_large(path, warnings);
    return std::nullopt;
  }
  text.resize(filled);
  if (!is_valid_utf8(text)) {
    warnings.push_back(fmt::format("{} skipped: stream did not contain valid UTF-8", display(path)));
    return std::nullopt;
  }
  return text;
}

std::vector<ExtensionFile> list_markdown_files(const fs::path& folder, std::vector<std::string>& warnings) {
  std::vector<ExtensionFile> files;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".md") continue;
    std::error_code type_ec;
    if (!fs::is_regular_file(path, type_ec)) continue;
    auto text = read_capped_text_file(path, warnings);
    if (!text) continue;
    files.push_back(ExtensionFile{utf8_lossy(path.stem().native()), std::move(*text)});
  }
  return files;
}

AgentExtensions load_agent_extensions(const fs::path& root) {
  AgentExtensions out;

  out.rules = list_markdown_files(root / "rules", out.warnings);
  std::stable_sort(out.rules.begin(), out.rules.end(), by_name);

  std::error_code ec;
  fs::directory_iterator it(root / "skills", ec);
  if (!ec) {
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code type_ec;
      if (!fs::is_directory(it->path(), type_ec)) continue;
      std::string id = utf8_lossy(it->path().filename().native());
      const fs::path file = it->path() / "SKILL.md";
      auto text = read_capped_text_file(file, out.warnings);
      if (!text) continue;
      auto skill = parse_skill_md(id, *text);
      if (!skill) {
        out.warnings.push_back(fmt::format("skill '{}' skipped: {} ({})", id, skill.error().message(), display(file)));
        continue;
      }
      out.skills.push_back(std::move(*skill));
    }
  }
  std::stable_sort(out.skills.begin(), out.skills.end(), [](const Skill& a, const Skill& b) { return a.id < b.id; });

  out.commands = list_markdown_files(root / "commands", out.warnings);
  for (auto& command : out.commands) command.text = std::string(trim_white_space(command.text));
  std::stable_sort(out.commands.begin(), out.commands.end(), by_name);
  return out;
}

std::expected<Skill, SkillParseError> parse_skill_md(std::string_view id, std::string_view text) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (text.starts_with(bom)) text.remove_prefix(bom.size());
  if (!text.starts_with("---")) return std::unexpected(SkillParseError{"missing frontmatter (expected leading ---)"});
  text.remove_prefix(3);
  const std::size_t close = text.find("\n---");
  if (close == std::string_view::npos)
    return std::unexpected(SkillParseError{"unterminated frontmatter (missing closing ---)"});
  std::string_view front = text.substr(0, close);
  std::string_view body = text.substr(close + 4);

  std::string name;
  std::string description;
  while (true) {
    const std::size_t end = front.find('\n');
    const std::string_view line = trim_white_space(front.substr(0, end));
    if (!line.empty() && !line.starts_with('#')) {
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view key = trim_white_space(line.substr(0, colon));
        const std::string_view value = trim_matches(trim_matches(trim_white_space(line.substr(colon + 1)), '"'), '\'');
        if (key == "name") name = value;
        else if (key == "description") description = value;
      }
    }
    if (end == std::string_view::npos) break;
    front.remove_prefix(end + 1);
  }
  if (name.empty()) return std::unexpected(SkillParseError{"frontmatter is missing 'name'"});
  if (description.empty()) return std::unexpected(SkillParseError{"frontmatter is missing 'description'"});

  while (body.starts_with('\n')) body.remove_prefix(1);
  body = trim_white_space(body);
  if (body.empty()) return std::unexpected(SkillParseError{"skill body is empty"});
  return Skill{std::string(id), std::move(name), std::move(description), std::string(body)};
}

std::vector<Skill> merge_builtin_skills(std::vector<Skill> user_skills) {
  std::vector<Skill> merged = std::move(user_skills);
  const std::size_t user_count = merged.size();
  for (auto& builtin : parse_builtin_skills()) {
    const auto user_end = merged.begin() + static_cast<std::ptrdiff_t>(user_count);
    if (std::none_of(merged.begin(), user_end, [&](const Skill& s) { return s.id == builtin.id; }))
      merged.push_back(std::move(builtin));
  }
  std::stable_sort(merged.begin(), merged.end(), [](const Skill& a, const Skill& b) { return a.id < b.id; });
  return merged;
}

JoinedRules join_rules(std::span<const LabelledRule> rules) {
  JoinedRules out;
  for (const auto& rule : rules) {
    const std::string_view text = trim_white_space(rule.text);
    if (text.empty()) continue;
    if (!out.text.empty()) out.text += "\n\n";
    out.text += '[';
    out.text += rule.label;
    out.text += "]\n";
    out.text += text;
  }
  if (out.text.size() > rules_text_cap) {
    out.text.resize(whole_chars_within(out.text, rules_text_cap).size());
    out.text += rules_truncated_marker;
    out.truncated = true;
  }
  return out;
}

ToolSpec read_skill_spec() {
  json::Value id_schema = json::Value::object();
  id_schema["type"] = "string";
  id_schema["description"] = "The skill id, exactly as listed in the system prompt.";
  json::Value parameters = json::Value::object();
  parameters["type"] = "object";
  parameters["properties"] = json::Value::object();
  parameters["properties"]["id"] = std::move(id_schema);
  parameters["required"] = json::Value::array({"id"});
  return ToolSpec{"read_skill",
                  "Fetch the full step-by-step procedure of a skill by id. The available skills (id, name, and what "
                  "they're for) are listed in the system prompt. Call this before starting a task a skill covers, "
                  "then follow the returned procedure.",
                  std::move(parameters)};
}

std::optional<std::string> expand_slash_command(std::string_view prompt, std::span<const ExtensionFile> commands) {
  if (prompt.size() < 2 || prompt.front() != '/') return std::nullopt;
  const std::string_view rest = prompt.substr(1);
  std::size_t name_end = 0;
  std::string_view arguments;
  while (name_end < rest.size()) {
    const Utf8Scalar scalar = decode_utf8(rest, name_end);
    if (is_white_space(scalar.value)) {
      arguments = trim_white_space(rest.substr(name_end + scalar.length));
      break;
    }
    name_end += scalar.length;
  }
  const std::string_view name = rest.substr(0, name_end);
  if (name.empty()) return std::nullopt;
  const auto command =
      std::find_if(commands.begin(), commands.end(), [&](const ExtensionFile& c) { return c.name == name; });
  if (command == commands.end()) return std::nullopt;

  constexpr std::string_view placeholder = "$ARGUMENTS";
  std::string expanded;
  const std::string_view templ = command->text;
  if (templ.find(placeholder) != std::string_view::npos) {
    std::size_t from = 0;
    while (true) {
      const std::size_t at = templ.find(placeholder, from);
      expanded += templ.substr(from, at - from);
      if (at == std::string_view::npos) break;
      expanded += arguments;
      from = at + placeholder.size();
    }
  } else if (!arguments.empty()) {
    expanded = fmt::format("{}\n\n{}", templ, arguments);
  } else {
    expanded = templ;
  }
  const std::string_view trimmed = trim_white_space(expanded);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace morvane::ai
