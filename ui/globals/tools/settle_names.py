#!/usr/bin/env python3
"""Edits NAMES.tsv: `alias G.old G.new` folds a spelling into its member's
row; `set G.member kind type initial [writer]` settles a row (adds it when
missing). Reads commands from stdin, one per line; fields split on '|'."""
import sys

path = sys.argv[1]
lines = open(path, encoding="utf-8").read().splitlines()
head = [l for l in lines if l.startswith("#")]
rows = {}
for l in lines:
    if l.startswith("#") or not l.strip():
        continue
    c = (l.split("\t") + [""] * 7)[:7]
    rows[(c[0], c[1])] = c

for cmd in sys.stdin:
    cmd = cmd.strip()
    if not cmd:
        continue
    parts = [p.strip() for p in cmd.split("|")]
    if parts[0] == "alias":
        g, old = parts[1].split(".", 1)
        _, new = parts[2].split(".", 1)
        src = rows.pop((g, old), None)
        dst = rows.setdefault((g, new), [g, new, "?", "?", "?", "", ""])
        spellings = [a for a in dst[6].split(",") if a]
        if src:
            spellings += [a for a in src[6].split(",") if a]
        if not any(a == old or a.startswith(old + "@") for a in spellings):
            spellings.append(old)
        dst[6] = ",".join(sorted(set(spellings)))
    elif parts[0] == "set":
        g, m = parts[1].split(".", 1)
        row = rows.setdefault((g, m), [g, m, "", "", "", "", ""])
        row[2], row[3], row[4] = parts[2], parts[3], parts[4]
        if len(parts) > 5:
            row[5] = parts[5]

with open(path, "w", encoding="utf-8") as out:
    out.write("\n".join(head + ["\t".join(rows[k]) for k in sorted(rows)]) + "\n")
