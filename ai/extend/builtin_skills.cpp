// The three skills compiled into the program, as SKILL.md texts with CR LF
// line ends, exactly as a user would write them in the skills folder.

#include <array>
#include <cstdlib>
#include <string_view>

#include "ai/extend/extensions.hpp"

namespace morvane::ai {
namespace {

constexpr std::string_view highlights_reel_text =
    "---\r\n"
    "name: Highlights reel\r\n"
    "description: Build a fast montage from the timeline's best moments with markers, crossfades, and an end title.\r\n"
    "---\r\n"
    "\r\n"
    "# Highlights reel\r\n"
    "\r\n"
    "Goal: a montage of short, punchy moments taken from the material that is\r\n"
    "already on the timeline.\r\n"
    "\r\n"
    "1. Call `describe_project`. When the timeline has markers, they are the\r\n"
    "   highlights; otherwise ask the user which moments to keep, or use the\r\n"
    "   current selection.\r\n"
    "2. Isolate a 2-5 s segment for each highlight: `split_clip` at both edges\r\n"
    "   of the moment, `remove_clip` on everything between highlights, then\r\n"
    "   close the gaps track by track with `shift_clips` (or use `ripple_delete`\r\n"
    "   on the dropped clips).\r\n"
    "3. Keep every segment at about 5 s or less: split anything longer and drop\r\n"
    "   its middle.\r\n"
    "4. `add_transition` with a crossfade after each main-track clip except the\r\n"
    "   last one, then `set_transition` to make each one 0.4 s long.\r\n"
    "5. Optional: speed up flat segments with `set_clip_speed` at 1.25-1.5x.\r\n"
    "   Never speed up speech the viewer has to follow.\r\n"
    "6. End card: `add_generated` text (the user's title, or the project name)\r\n"
    "   on a text track over the last 2 s, with a fade \"in\" animation from\r\n"
    "   `set_clip_animation`.\r\n"
    "7. Finish with `describe_project` and report the final duration and the\r\n"
    "   segments you kept.\r\n";

constexpr std::string_view podcast_cleanup_text =
    "---\r\n"
    "name: Podcast cleanup\r\n"
    "description: Clean up a recorded conversation: denoise voices, level volumes, duck music, and add gentle fades.\r\n"
    "---\r\n"
    "\r\n"
    "# Podcast cleanup\r\n"
    "\r\n"
    "Goal: a talk recording that sounds clean and even, without changing what is\r\n"
    "said.\r\n"
    "\r\n"
    "1. Call `describe_project` and identify the voice clips and the music\r\n"
    "   clips.\r\n"
    "2. `set_audio_role`: \"voiceover\" on each voice clip, \"music\" on the music\r\n"
    "   clips.\r\n"
    "3. `set_denoise` with denoise true on every voice clip. Do not denoise\r\n"
    "   music (it smears).\r\n"
    "4. Leave voice clips at volume 1.0. Adjust only the clips the user names,\r\n"
    "   with `set_clip_audio` (for example 0.8); never guess.\r\n"
    "5. Duck music that overlaps voice: `set_clip_audio` with volume about 0.25\r\n"
    "   and 0.5 s fades in and out.\r\n"
    "6. Trim the dead air at the ends that the user mentioned with `trim_clip`,\r\n"
    "   then give the first audible clip a 0.3 s fade in and the last one a 0.5\r\n"
    "   s fade out (`set_clip_audio`).\r\n"
    "7. Report what changed, clip by clip, in one short list.\r\n";

constexpr std::string_view social_media_cut_text =
    "---\r\n"
    "name: Social media cut\r\n"
    "description: Turn the current edit into a short vertical 9:16 cut with a hook, captions-style title, and tight pacing.\r\n"
    "---\r\n"
    "\r\n"
    "# Social media cut\r\n"
    "\r\n"
    "Goal: a short (15-60 s) vertical clip that works with the sound off and\r\n"
    "hooks the viewer in the first 2 seconds.\r\n"
    "\r\n"
    "1. Call `describe_project`. Note the main-track clips, the total duration\r\n"
    "   and any music lanes.\r\n"
    "2. `set_canvas` with aspect 9:16. Keep the background dark unless the user\r\n"
    "   asks otherwise.\r\n"
    "3. Pick the strongest moment (the user's selection, else the start of the\r\n"
    "   longest main-track clip) and cut the timeline down around it with\r\n"
    "   `trim_clip`, or `split_clip` plus `remove_clip`, until the total fits\r\n"
    "   the target. Prefer dropping whole weak sections over shaving every clip.\r\n"
    "4. Reframe each kept main-track clip with `set_clip_transform`: scale up by\r\n"
    "   about 1.8-2.4 (the media is usually 16:9) and keep the position centred\r\n"
    "   unless the subject is off-centre.\r\n"
    "5. Hook title in the first 2 seconds: `add_generated` with a short, punchy\r\n"
    "   text on a text track (ask the user when no hook is obvious), about 2.5 s\r\n"
    "   long, then `set_clip_animation` with a pop or bounce \"in\" animation.\r\n"
    "6. Tighten the pacing: when a kept clip runs longer than about 6 s without\r\n"
    "   a cut, split it and remove the slack, or speed its middle up with\r\n"
    "   `set_clip_speed` (1.5-2x).\r\n"
    "7. Music under speech: `set_clip_audio` with volume about 0.4 on the music\r\n"
    "   clip and 0.3 s fades in and out.\r\n"
    "8. Finish with `describe_project` and report the final duration and what\r\n"
    "   was cut.\r\n";

struct BuiltinSkill {
  std::string_view id;
  std::string_view text;
};

constexpr std::array<BuiltinSkill, 3> builtin_skills{{
    {"highlights-reel", highlights_reel_text},
    {"podcast-cleanup", podcast_cleanup_text},
    {"social-media-cut", social_media_cut_text},
}};

}  // namespace

std::string_view builtin_skill_text(std::string_view id) {
  for (const auto& skill : builtin_skills)
    if (skill.id == id) return skill.text;
  return {};
}

std::vector<Skill> parse_builtin_skills() {
  std::vector<Skill> skills;
  skills.reserve(builtin_skills.size());
  for (const auto& builtin : builtin_skills) {
    auto parsed = parse_skill_md(builtin.id, builtin.text);
    // The texts above are fixed; one that stops parsing is a bug caught by
    // the tests, not something a user can cause.
    if (!parsed) std::abort();
    skills.push_back(std::move(*parsed));
  }
  return skills;
}

}  // namespace morvane::ai
