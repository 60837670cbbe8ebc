#!/usr/bin/env python3
"""Builds NAMES.tsv from the usage listing and the member tables of the UI
globals' documentation. Run once; later edits are made in NAMES.tsv by hand.

usage: build_names.py <names-used.tsv> <globals doc .md> > NAMES.tsv
"""
import re
import sys

usage_path, doc_path = sys.argv[1], sys.argv[2]

# Spellings that name the same member as another row (alias -> canonical).
ALIASES = {
    ("TimelineState", "playhead"): "playhead_tick",
    ("PlaybackControl", "playhead_at"): "current_frame",
    ("PlaybackControl", "frame_at"): "current_frame",
    ("ThemeState", "theme_index"): "theme",
    ("TimelineControls", "clear_in_out"): "clear_range",
    ("TimelineControls", "cycle_track_height"): "cycle_row_size",
    ("TimelineControls", "can_split"): "can_split_at_playhead",
    ("TimelineControls", "can_unlink"): "selection_has_links",
    ("TimelineControls", "can_unlink_selection"): "selection_has_links",
    ("TimelineControls", "advance_playback"): "playback_tick",
    ("TimelineControls", "clock_frame"): "tick_frame",
    ("TimelineControls", "clock_start_frame"): "play_origin_frame",
    ("TimelineControls", "clock_start_ms"): "play_origin_ms",
    ("ThemeState", "palette.scroll_thumb"): "palette.scrollbar_thumb",
    ("ThemeState", "palette.scroll_thumb_hover"): "palette.scrollbar_thumb_hover",
    ("ThemeState", "palette.scroll_thumb_pressed"): "palette.scrollbar_thumb_pressed",
    ("ThemeState", "palette.scroll_thumb_inset"): "palette.scrollbar_inset",
    ("ThemeState", "palette.scroll_thumb_min_length"): "palette.scrollbar_min_thumb",
    ("ThemeState", "palette.scroll_thumb_radius"): "palette.scrollbar_radius",
    ("ThemeState", "palette.scroll_track"): "palette.scrollbar_track",
    ("ThemeState", "palette.scroll_bar_thickness"): "palette.scrollbar_size",
    ("ThemeState", "palette.scrollbar_thickness"): "palette.scrollbar_size",
    ("AccountState", "has_credits"): "credits_known",
    ("AccountState", "error"): "message",
    ("TimelineState", "in_point"): "range_in_tick",
    ("TimelineState", "range_in"): "range_in_tick",
    ("TimelineState", "out_point"): "range_out_tick",
    ("TimelineState", "range_out"): "range_out_tick",
    ("TimelineState", "link"): "link_mode_enabled",
    ("TimelineState", "link_enabled"): "link_mode_enabled",
    ("TimelineState", "magnet"): "magnet_enabled",
    ("TimelineState", "snap"): "snap_enabled",
    ("TimelineState", "playhead_frame"): "playhead_tick",
    ("TimelineState", "selected_ids"): "selected_clip_ids",
    ("TimelineState", "selection"): "selected_clip_ids",
    ("TimelineState", "selected_clip"): "selected_clip_id",
    ("TimelineState", "update_marker"): "set_marker",
    ("ExportState", "cancel_export"): "cancel",
    ("ExportState", "choose_output"): "browse",
    ("ExportState", "done"): "finished",
    ("ExportState", "output_path"): "destination",
    ("ExportState", "reveal_output"): "reveal",
    ("ExportState", "running"): "exporting",
    ("ExportState", "start_export"): "start",
    ("ExportState", "status_text"): "message",
}

# Members written by a worker whose value has no row in the member tables.
EXTRA = {
    ("AccountState", "account_label"): ("property", "text", "", "account worker"),
    ("AccountState", "provider"): ("property", "text", "", "account worker"),
}

TYPE_WORDS = {"bool": "bool", "int": "int", "float": "float", "text": "text",
              "colour": "color", "image": "image", "record": "record", "length": "float"}


def norm_type(t):
    t = t.strip().strip("`")
    if t in TYPE_WORDS:
        return TYPE_WORDS[t]
    if t.startswith("list of text"):
        return "list<text>"
    if t.startswith("list"):
        return "list"
    if t == "FontSpec":
        return "FontSpec"
    return t


def norm_initial(v):
    v = v.strip()
    if v in ("empty", "see below", "derived", "default", "—"):
        return {"empty": "", "see below": "record", "derived": "record"}.get(v, "")
    return v.strip('"')


documented = {}  # (global, member) -> (kind, type, initial)
header = []
lines = open(doc_path, encoding="utf-8").read().splitlines()
for line in lines:
    if not line.startswith("|"):
        header = []
        continue
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if not header:
        header = [c.lower() for c in cells]
        continue
    if set(cells[0]) <= set("-"):
        continue
    m = re.fullmatch(r"`(\w+)\.([\w.]+)`", cells[0])
    if not m:
        continue
    key = (m.group(1), m.group(2))
    if header[0] == "callback":
        result = cells[header.index("result")] if "result" in header else "none"
        args = cells[1] if len(cells) > 1 else ""
        documented[key] = ("callback", f"({args}) -> {result}", "")
    elif header[0] in ("property", "field") and "type" in header:
        t = norm_type(cells[header.index("type")])
        init_col = header.index("initial") if "initial" in header else 2
        documented[key] = ("property", t, norm_initial(cells[init_col]))

rows = {}
for line in open(usage_path, encoding="utf-8"):
    if line.startswith("#") or not line.strip():
        continue
    g, member, _count, spellings, _pieces, places = line.rstrip("\n").split("\t")[:6]
    canon = ALIASES.get((g, member), member)
    entry = rows.setdefault((g, canon), {"aliases": []})
    for sp in re.findall(r"([\w.:-]+) \(\d+\)", spellings):
        if sp != canon:
            entry["aliases"].append(f"{sp}@{places.split()[0]}")

for key, (kind, t, init, _writer) in EXTRA.items():
    documented[key] = (kind, t, init)
for key in documented:
    rows.setdefault(key, {"aliases": []})

print("# global\tmember\tkind\ttype\tinitial\twritten_by\taliases")
for (g, member) in sorted(rows):
    kind, t, init = documented.get((g, member), ("?", "?", "?"))
    if member.startswith("palette."):
        kind = "field"
    aliases = ",".join(sorted(set(rows[(g, member)]["aliases"])))
    print(f"{g}\t{member}\t{kind}\t{t}\t{init}\t\t{aliases}")
