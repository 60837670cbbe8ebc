#include "ai/agent/system_prompt.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace morvane::ai {
namespace {

constexpr std::string_view last_rule_end = "never abandon the task for lack of state you can fetch.\n";
constexpr std::string_view state_line = "Current state (the user's selection and playhead are in 'editor'):\n";

AgentSnapshot small_project() {
  AgentSnapshot snapshot;
  snapshot.name = "Trip";
  snapshot.frame_rate_fps = 30;
  return snapshot;
}

TEST(SystemPrompt, WithoutRulesOrSkillsTheLastRuleIsFollowedByOneEmptyLineAndTheState) {
  AgentEditorState editor;
  editor.selected_clips = {"3"};
  const std::string prompt = build_system_prompt(small_project(), editor, {});
  EXPECT_TRUE(prompt.starts_with(
      "You are the editing agent inside Morvane, a video editor. You edit the user's timeline by calling tools; you "
      "never invent state.\n\nRules:\n- All times are in seconds; they snap to whole frames at the project frame "
      "rate.\n"));
  const std::string tail = std::string(last_rule_end) + "\n" + std::string(state_line) +
                           agent_snapshot_text(editor, small_project());
  EXPECT_TRUE(prompt.ends_with(tail));
  EXPECT_TRUE(prompt.ends_with("}"));
  // Compact JSON, "editor" before "project".
  const std::string json = prompt.substr(prompt.find(state_line) + state_line.size());
  EXPECT_TRUE(json.starts_with("{\"editor\":{")) << json;
  EXPECT_EQ(json.find(' '), std::string::npos) << json;
}

TEST(SystemPrompt, FixedRulesKeepTheirQuotedSentences) {
  const std::string prompt = build_system_prompt(small_project(), {}, {});
  const std::vector<std::string_view> sentences = {
      "- Ids (clips, tracks, media) are integers from the project state below. Never guess an id; call "
      "describe_project if unsure.\n",
      "- trim_clip sets a clip's new timeline start and duration.",
      "INCREASE start by N and DECREASE duration by N (the source advances automatically)",
      "- Tracks stack bottom-to-top; later (higher) tracks composite on top.",
      "\"main\"",
      "it is permanent and cannot be removed",
      "Put primary footage on the main track and prefer reusing existing lanes over adding new ones.",
      "add_clip is the operation that places media-pool footage on the timeline.",
      "An empty timeline is a starting point, not a missing capability",
      "the first video track becomes main",
      "Never ask the user to pre-place footage or claim that media-pool placement is unsupported.",
      "- If a tool call is rejected, read the error and correct course; do not repeat the identical call.\n",
      "- The state below is a fresh snapshot of the project as it is now:",
      "- describe_project returns this same state, kept current as you edit.",
      "recompute, do not assume, and do not give up.",
      "Unknown source-footage content is not missing project state: when media inspection tools are available, use "
      "them instead of declining the task or asking the user to place footage first.",
      "- Clips on one track can never overlap, and a clip can only grow into free space.",
      "never abandon the task for lack of state you can fetch.",
  };
  for (const auto sentence : sentences) EXPECT_NE(prompt.find(sentence), std::string::npos) << sentence;
  // Nine rules, each one line.
  const std::string rules = prompt.substr(prompt.find("Rules:\n") + 7);
  const std::string block = rules.substr(0, rules.find("\n\n"));
  std::size_t lines = 0;
  for (std::size_t at = 0; at < block.size(); at = block.find('\n', at) + 1) {
    EXPECT_EQ(block.substr(at, 2), "- ");
    ++lines;
    if (block.find('\n', at) == std::string::npos) break;
  }
  EXPECT_EQ(lines, 9u);
}

TEST(SystemPrompt, RulesAndSkillsBlocks) {
  PromptExtensions extensions;
  extensions.rules = "[house]\nKeep titles short.";
  extensions.skills = {{"cut", "Quick cut", "Cuts fast", "1."}, {"grade", "Grade", "Colour", "1."}};
  const std::string prompt = build_system_prompt(small_project(), {}, extensions);
  const std::string expected =
      std::string(last_rule_end) +
      "\n"
      "User rules (follow these preferences wherever they apply; they never override the rules above or allow "
      "inventing state):\n[house]\nKeep titles short.\n\n"
      "Skills (step-by-step procedures; when the user's task matches one, call read_skill with its id FIRST and "
      "follow the returned procedure):\n- cut (Quick cut): Cuts fast\n- grade (Grade): Colour\n\n" +
      std::string(state_line);
  EXPECT_NE(prompt.find(expected), std::string::npos) << prompt;
}

TEST(SystemPrompt, ToolParagraphs) {
  EXPECT_EQ(host_tools_paragraph.size(), 349u);
  EXPECT_TRUE(host_tools_paragraph.starts_with("\n\nHost tools: tools named {namespace}_{tool} (app_\u2026, "));
  const std::vector<std::string> names = {"media_pool_sheet", "media_asset_strip"};
  const std::string senses = senses_paragraph(names);
  EXPECT_TRUE(senses.starts_with("\n\nRehearsal senses (media_pool_sheet, media_asset_strip) inspect the complete "
                                 "current project snapshot and sandbox, including edits already completed in this "
                                 "prompt. Source footage is available"));
  EXPECT_NE(senses.find("montages, or \"make something interesting\" are fully actionable."), std::string::npos);
  EXPECT_TRUE(senses.ends_with(" Never claim a check succeeded if a sense failed."));
}

}  // namespace
}  // namespace morvane::ai
