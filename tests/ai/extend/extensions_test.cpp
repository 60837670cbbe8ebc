#include "ai/extend/extensions.hpp"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace morvane::ai {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

const std::string good_skill = "---\nname: Trim silence\ndescription: Cut the quiet parts\n---\n\n# Trim\n\n1. Cut.\n";

// ---- parse_skill_md --------------------------------------------------------

TEST(ParseSkillMd, AcceptsFrontMatterVariants) {
  struct Case {
    const char* why;
    std::string text;
    std::string name;
    std::string description;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"plain", good_skill, "Trim silence", "Cut the quiet parts", "# Trim\n\n1. Cut."},
      {"byte-order mark", "\xEF\xBB\xBF" + good_skill, "Trim silence", "Cut the quiet parts", "# Trim\n\n1. Cut."},
      {"CR LF lines", "---\r\nname: A\r\ndescription: B\r\n---\r\nBody\r\n", "A", "B", "Body"},
      {"quoted values, comment with colon, line without colon, later key wins",
       "---\nname: \"First\"\n# name: commented\nnot a pair\ndescription: 'Desc: x'\nname: 'Quoted'\n---\nB", "Quoted",
       "Desc: x", "B"},
      {"body starts on the closing line", "---\nname: A\ndescription: B\n--- tail\n\nmore", "A", "B", "tail\n\nmore"},
  };
  for (const auto& c : cases) {
    auto skill = parse_skill_md("id-1", c.text);
    ASSERT_TRUE(skill.has_value()) << c.why << ": " << skill.error().message();
    EXPECT_EQ(skill->id, "id-1") << c.why;
    EXPECT_EQ(skill->name, c.name) << c.why;
    EXPECT_EQ(skill->description, c.description) << c.why;
    EXPECT_EQ(skill->body, c.body) << c.why;
  }
}

TEST(ParseSkillMd, RefusesWithTheFirstFailingCheck) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "missing frontmatter (expected leading ---)"},
      {"name: A\n---\n", "missing frontmatter (expected leading ---)"},
      {"---\nname: A\ndescription: B\n", "unterminated frontmatter (missing closing ---)"},
      {"---\ndescription: B\n---\nbody", "frontmatter is missing 'name'"},
      {"---\nname: \"\"\ndescription: B\n---\nbody", "frontmatter is missing 'name'"},
      {"---\nname: A\n---\nbody", "frontmatter is missing 'description'"},
      {"---\nname: A\ndescription: B\n---\n \t\r\n\n  ", "skill body is empty"},
  };
  for (const auto& [text, message] : cases) {
    auto skill = parse_skill_md("x", text);
    ASSERT_FALSE(skill.has_value()) << text;
    EXPECT_EQ(skill.error().message(), message) << text;
  }
}

// ---- built-in skills -------------------------------------------------------

TEST(BuiltinSkills, ParseInIdOrderFromCrLfTexts) {
  const auto skills = parse_builtin_skills();
  ASSERT_EQ(skills.size(), 3u);
  EXPECT_EQ(skills[0].id, "highlights-reel");
  EXPECT_EQ(skills[1].id, "podcast-cleanup");
  EXPECT_EQ(skills[2].id, "social-media-cut");
  EXPECT_EQ(skills[2].name, "Social media cut");
  EXPECT_EQ(skills[2].description,
            "Turn the current edit into a short vertical 9:16 cut with a hook, captions-style title, and tight pacing.");
  EXPECT_EQ(skills[1].description,
            "Clean up a recorded conversation: denoise voices, level volumes, duck music, and add gentle fades.");
  EXPECT_EQ(skills[0].description,
            "Build a fast montage from the timeline's best moments with markers, crossfades, and an end title.");
  for (const auto& skill : skills) {
    const std::string_view text = builtin_skill_text(skill.id);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << skill.id << " has a bare line feed";
      }
    }
    EXPECT_TRUE(skill.body.starts_with("# " + skill.name + "\r\n")) << skill.id;
    EXPECT_NE(skill.body.find("Goal:"), std::string::npos) << skill.id;
    EXPECT_NE(skill.body.find("describe_project"), std::string::npos) << skill.id;
  }
}

TEST(MergeBuiltinSkills, UserSkillReplacesBuiltinOfSameIdAndStaysSorted) {
  std::vector<Skill> user = {{"zz-last", "Z", "z", "z"}, {"social-media-cut", "Mine", "my cut", "steps"},
                             {"aa-first", "A", "a", "a"}};
  const auto merged = merge_builtin_skills(user);
  std::vector<std::string> ids;
  for (const auto& s : merged) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"aa-first", "highlights-reel", "podcast-cleanup", "social-media-cut",
                                           "zz-last"}));
  EXPECT_EQ(merged[3].name, "Mine");
}

// ---- join_rules ------------------------------------------------------------

TEST(JoinRules, LabelsNonBlankRulesSeparatedByOneEmptyLine) {
  const std::vector<LabelledRule> rules = {{"a", "  first rule \n"}, {"blank", " \n\t "}, {"b", "second"}};
  const auto joined = join_rules(rules);
  EXPECT_EQ(joined.text, "[a]\nfirst rule\n\n[b]\nsecond");
  EXPECT_FALSE(joined.truncated);
  EXPECT_EQ(join_rules(std::vector<LabelledRule>{}).text, "");
}

TEST(JoinRules, CutsAtTheCapOnACharacterBoundary) {
  EXPECT_EQ(rules_truncated_marker.size(), 37u);
  // "[r]\n" is 4 bytes; 4996 more make 5000.
  auto joined = join_rules(std::vector<LabelledRule>{{"r", std::string(4996, 'x')}});
  EXPECT_TRUE(joined.truncated);
  EXPECT_EQ(joined.text, "[r]\n" + std::string(4092, 'x') + "\n[\u2026rules truncated at the size cap]");

  // A three-byte character over bytes 4095..4097 is dropped whole.
  std::string text = std::string(4091, 'x') + "\u20ac" + std::string(900, 'y');
  joined = join_rules(std::vector<LabelledRule>{{"r", text}});
  EXPECT_TRUE(joined.truncated);
  EXPECT_EQ(joined.text, "[r]\n" + std::string(4091, 'x') + std::string(rules_truncated_marker));

  joined = join_rules(std::vector<LabelledRule>{{"r", std::string(4092, 'x')}});
  EXPECT_FALSE(joined.truncated);
  EXPECT_EQ(joined.text.size(), 4096u);
}

// ---- expand_slash_command --------------------------------------------------

TEST(ExpandSlashCommand, ExpandsKnownCommands) {
  const std::vector<ExtensionFile> commands = {
      {"cut", "Cut $ARGUMENTS"}, {"both", "$ARGUMENTS and $ARGUMENTS"}, {"plain", "Tidy the timeline."}};
  struct Case {
    const char* prompt;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/cut a b", "Cut a b"},
      {"/cut   a b  ", "Cut a b"},
      {"/cut", "Cut"},
      {"/both x", "x and x"},
      {"/plain", "Tidy the timeline."},
      {"/plain keep music", "Tidy the timeline.\n\nkeep music"},
      {"/cut\u3000wide space", "Cut wide space"},
      {"/", std::nullopt},
      {"/ cut", std::nullopt},
      {"/Cut a", std::nullopt},
      {"/unknown a", std::nullopt},
      {"cut a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_slash_command(c.prompt, commands), c.expected) << c.prompt;

  const std::vector<ExtensionFile> blank = {{"blank", "$ARGUMENTS"}};
  EXPECT_EQ(expand_slash_command("/blank", blank), std::nullopt);
}

// ---- read_skill_spec -------------------------------------------------------

TEST(ReadSkillSpec, TakesOneRequiredStringId) {
  const ToolSpec spec = read_skill_spec();
  EXPECT_EQ(spec.name, "read_skill");
  EXPECT_EQ(spec.parameters.dump(),
            R"({"properties":{"id":{"description":"The skill id, exactly as listed in the system prompt.",)"
            R"("type":"string"}},"required":["id"],"type":"object"})");
}

// ---- loading ---------------------------------------------------------------

TEST(LoadAgentExtensions, MissingFoldersGiveEmptyListsWithoutWarnings) {
  TempDir dir;
  const auto loaded = load_agent_extensions(dir / "absent");
  EXPECT_TRUE(loaded.rules.empty());
  EXPECT_TRUE(loaded.skills.empty());
  EXPECT_TRUE(loaded.commands.empty());
  EXPECT_TRUE(loaded.warnings.empty());
}

TEST(LoadAgentExtensions, ReadsSortsAndWarns) {
  TempDir dir;
  const fs::path root = dir.path();
  write_file(root / "rules" / "b.md", "second\n");
  write_file(root / "rules" / "a.md", "first\n");
  write_file(root / "rules" / "upper.MD", "not a rule");
  write_file(root / "rules" / "notes.txt", "not a rule");
  fs::create_directories(root / "rules" / "dir.md");
  write_file(root / "rules" / "exact.md", std::string(65536, 'e'));
  write_file(root / "rules" / "huge.md", std::string(65537, 'h'));
  write_file(root / "rules" / "latin1.md", "caf\xE9");
  write_file(root / "commands" / "cut.md", "\n  Cut $ARGUMENTS \n");
  write_file(root / "skills" / "trim" / "SKILL.md", good_skill);
  write_file(root / "skills" / "broken" / "SKILL.md", "no front matter");
  fs::create_directories(root / "skills" / "empty-folder");
  write_file(root / "skills" / "stray.md", good_skill);

  const auto loaded = load_agent_extensions(root);
  ASSERT_EQ(loaded.rules.size(), 3u);
  EXPECT_EQ(loaded.rules[0], (ExtensionFile{"a", "first\n"}));
  EXPECT_EQ(loaded.rules[1], (ExtensionFile{"b", "second\n"}));
  EXPECT_EQ(loaded.rules[2].name, "exact");
  EXPECT_EQ(loaded.rules[2].text.size(), 65536u);
  ASSERT_EQ(loaded.commands.size(), 1u);
  EXPECT_EQ(loaded.commands[0], (ExtensionFile{"cut", "Cut $ARGUMENTS"}));
  ASSERT_EQ(loaded.skills.size(), 1u);
  EXPECT_EQ(loaded.skills[0].id, "trim");

  std::vector<std::string> warnings = loaded.warnings;
  std::sort(warnings.begin(), warnings.end());
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          (root / "rules" / "huge.md").string() + " skipped: larger than 64 KB",
                          (root / "rules" / "latin1.md").string() + " skipped: stream did not contain valid UTF-8",
                          "skill 'broken' skipped: missing frontmatter (expected leading ---) (" +
                              (root / "skills" / "broken" / "SKILL.md").string() + ")",
                      }));
}

TEST(LoadAgentExtensions, UserSkillWithBuiltinIdReplacesIt) {
  TempDir dir;
  write_file(dir / "skills/social-media-cut/SKILL.md", "---\nname: My cut\ndescription: mine\n---\nsteps");
  const auto merged = merge_builtin_skills(load_agent_extensions(dir.path()).skills);
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[2].id, "social-media-cut");
  EXPECT_EQ(merged[2].name, "My cut");
}

TEST(ReadCappedTextFile, FifoIsRefusedWithoutBlocking) {
  TempDir dir;
  const fs::path fifo = dir / "rule.md";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::vector<std::string> warnings;
  // Listing skips it as not a regular file; reading it directly must not
  // wait for a writer.
  EXPECT_TRUE(list_markdown_files(dir.path(), warnings).empty());
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(read_capped_text_file(fifo, warnings), std::nullopt);
  EXPECT_EQ(warnings, (std::vector<std::string>{fifo.string() + " skipped: not a regular file"}));

  // A FIFO in place of SKILL.md does not stall the load either.
  const fs::path skill = dir / "skills" / "pipe" / "SKILL.md";
  fs::create_directories(skill.parent_path());
  ASSERT_EQ(::mkfifo(skill.c_str(), 0600), 0);
  const auto loaded = load_agent_extensions(dir.path());
  EXPECT_TRUE(loaded.skills.empty());
  EXPECT_EQ(loaded.warnings, (std::vector<std::string>{skill.string() + " skipped: not a regular file"}));
}

TEST(ReadCappedTextFile, EndlessDeviceBehindALinkIsNeverRead) {
  TempDir dir;
  const fs::path rule = dir / "rules" / "zero.md";
  fs::create_directories(rule.parent_path());
  fs::create_symlink("/dev/zero", rule);
  const fs::path skill = dir / "skills" / "endless" / "SKILL.md";
  fs::create_directories(skill.parent_path());
  fs::create_symlink("/dev/zero", skill);

  const auto loaded = load_agent_extensions(dir.path());
  EXPECT_TRUE(loaded.rules.empty());
  EXPECT_TRUE(loaded.skills.empty());
  EXPECT_EQ(loaded.warnings, (std::vector<std::string>{skill.string() + " skipped: not a regular file"}));
}

TEST(ReadCappedTextFile, MissingFileIsSilent) {
  TempDir dir;
  std::vector<std::string> warnings;
  EXPECT_EQ(read_capped_text_file(dir / "none.md", warnings), std::nullopt);
  EXPECT_TRUE(warnings.empty());
}

}  // namespace
}  // namespace morvane::ai
