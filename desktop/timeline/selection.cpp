#include "desktop/timeline/selection.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "desktop/timeline/view_text.hpp"

namespace morvane::desktop::timeline {

namespace {

using IdSet = std::unordered_set<std::string_view>;

IdSet id_set(const SelectionModel& selection) {
  IdSet ids;
  ids.reserve(selection.size());
  for (const std::string& id : selection) ids.insert(id);
  return ids;
}

bool sorted_before(const ClipLinkEntry* a, const ClipLinkEntry* b) noexcept {
  return a->row != b->row ? a->row < b->row : a->start < b->start;
}

void sort_entries(std::vector<const ClipLinkEntry*>& entries) {
  std::stable_sort(entries.begin(), entries.end(), sorted_before);
}

// The sorted-first entry whose id is in `ids`, or null.
const ClipLinkEntry* first_sorted_in(const std::vector<ClipLinkEntry>& entries, const IdSet& ids) {
  const ClipLinkEntry* best = nullptr;
  for (const ClipLinkEntry& entry : entries)
    if (ids.contains(entry.clip_id) && (best == nullptr || sorted_before(&entry, best))) best = &entry;
  return best;
}

const ClipLinkEntry* find_entry(const std::vector<ClipLinkEntry>& entries, std::string_view clip_id) {
  for (const ClipLinkEntry& entry : entries)
    if (entry.clip_id == clip_id) return &entry;
  return nullptr;
}

// The link groups of the given clips, each sorted, found in one pass over
// the entries; for a call that expands many clips.
class LinkGroups {
 public:
  LinkGroups(const std::vector<ClipLinkEntry>& entries, const std::vector<const ClipLinkEntry*>& clips) {
    IdSet wanted;
    for (const ClipLinkEntry* clip : clips) wanted.insert(clip->clip_id);
    // Each clip id expands by the link of the first entry with that id.
    for (const ClipLinkEntry& entry : entries)
      if (wanted.contains(entry.clip_id)) first_link_.try_emplace(entry.clip_id, entry.link_id);
    for (const auto& [clip, link] : first_link_)
      if (!link.empty()) groups_.try_emplace(link);
    if (groups_.empty()) return;
    for (const ClipLinkEntry& entry : entries) {
      if (entry.link_id.empty()) continue;
      if (auto it = groups_.find(entry.link_id); it != groups_.end()) it->second.push_back(&entry);
    }
    for (auto& [link, members] : groups_) sort_entries(members);
  }

  template <class Visit>
  void expand(std::string_view clip_id, Visit&& visit) const {
    const auto link = first_link_.find(clip_id);
    if (link != first_link_.end() && !link->second.empty()) {
      for (const ClipLinkEntry* member : groups_.at(link->second)) visit(member->clip_id);
      return;
    }
    visit(clip_id);
  }

 private:
  std::unordered_map<std::string_view, std::string_view> first_link_;
  std::unordered_map<std::string_view, std::vector<const ClipLinkEntry*>> groups_;
};

SelectionModel model_of(std::vector<std::string> ids) { return SelectionModel(std::move(ids)); }

}  // namespace

std::vector<ClipLinkEntry> collect_all_clip_links(const SequenceData& sequence) {
  std::vector<ClipLinkEntry> entries;
  std::size_t count = 0;
  for (const TrackRow& track : sequence.tracks) count += track.clips.size();
  entries.reserve(count);
  std::int32_t row = 0;
  for (const TrackRow& track : sequence.tracks) {
    for (const ClipRow& clip : track.clips)
      entries.push_back({track.id, clip.id, clip.link_id, row, track.color, clip.start, clip.length, track.kind,
                         track.locked});
    ++row;
  }
  return entries;
}

std::vector<std::string> expand_linked_selection(const std::vector<ClipLinkEntry>& entries, std::string_view clip_id,
                                                 bool linked) {
  const ClipLinkEntry* entry = find_entry(entries, clip_id);
  if (!linked || entry == nullptr || entry->link_id.empty()) return {std::string(clip_id)};
  std::vector<const ClipLinkEntry*> group;
  for (const ClipLinkEntry& other : entries)
    if (other.link_id == entry->link_id) group.push_back(&other);
  sort_entries(group);
  std::vector<std::string> ids;
  ids.reserve(group.size());
  for (const ClipLinkEntry* member : group) ids.emplace_back(member->clip_id);
  return ids;
}

ClipSelection select_clip(const SequenceData& sequence, std::string_view track_id, std::string_view clip_id,
                          bool linked) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  return {std::string(clip_id), std::string(track_id), model_of(expand_linked_selection(entries, clip_id, linked))};
}

ClipSelection toggle_clip_selection(const SequenceData& sequence, const SelectionModel& selection,
                                    std::string_view track_id, std::string_view clip_id, bool linked) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  const std::vector<std::string> group = expand_linked_selection(entries, clip_id, linked);
  const IdSet in_group(group.begin(), group.end());
  const bool was_selected = selection_contains(selection, clip_id);
  std::vector<std::string> ids;
  for (const std::string& id : selection)
    if (!in_group.contains(id)) ids.push_back(id);

  if (was_selected) {
    const ClipLinkEntry* anchor = first_sorted_in(entries, IdSet(ids.begin(), ids.end()));
    ClipSelection out;
    if (anchor != nullptr) {
      out.clip_id = anchor->clip_id;
      out.track_id = anchor->track_id;
    }
    out.ids = model_of(std::move(ids));
    return out;
  }
  ids.insert(ids.end(), group.begin(), group.end());
  return {std::string(clip_id), std::string(track_id), model_of(std::move(ids))};
}

ClipSelection selection_anchor(const SequenceData& sequence, const SelectionModel& selection,
                               std::string_view preferred) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  IdSet existing;
  existing.reserve(entries.size());
  for (const ClipLinkEntry& entry : entries) existing.insert(entry.clip_id);
  std::vector<std::string> valid;
  for (const std::string& id : selection)
    if (existing.contains(id)) valid.push_back(id);
  const IdSet valid_set(valid.begin(), valid.end());

  const ClipLinkEntry* anchor = nullptr;
  if (valid_set.contains(preferred)) anchor = find_entry(entries, preferred);
  if (anchor == nullptr) anchor = first_sorted_in(entries, valid_set);
  ClipSelection out;
  if (anchor != nullptr) {
    out.clip_id = anchor->clip_id;
    out.track_id = anchor->track_id;
  }
  out.ids = model_of(std::move(valid));
  return out;
}

ClipSelection marquee_selection(const SequenceData& sequence, std::int32_t from, std::int32_t to, float top,
                                float bottom, bool linked) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  std::vector<const ClipLinkEntry*> hits;
  for (const ClipLinkEntry& entry : entries) {
    const auto row = static_cast<float>(entry.row);
    if (entry.locked || !(top < row + 1.0f) || !(bottom > row)) continue;
    if (entry.start < to && sat_add(entry.start, entry.length) > from) hits.push_back(&entry);
  }
  sort_entries(hits);

  ClipSelection out;
  if (hits.empty()) return out;
  out.clip_id = hits.front()->clip_id;
  out.track_id = hits.front()->track_id;
  std::vector<std::string> ids;
  IdSet seen;
  const auto add = [&](std::string_view id) {
    if (seen.insert(id).second) ids.emplace_back(id);
  };
  const bool any_link =
      linked && std::any_of(entries.begin(), entries.end(), [](const ClipLinkEntry& e) { return !e.link_id.empty(); });
  if (any_link) {
    const LinkGroups groups(entries, hits);
    for (const ClipLinkEntry* hit : hits) groups.expand(hit->clip_id, add);
  } else {
    for (const ClipLinkEntry* hit : hits) add(hit->clip_id);
  }
  out.ids = model_of(std::move(ids));
  return out;
}

RowModel<ClipSpanRect> selection_rects(const SequenceData& sequence, const SelectionModel& selection) {
  const std::vector<ClipLinkEntry> entries = collect_all_clip_links(sequence);
  const IdSet selected = id_set(selection);
  std::vector<const ClipLinkEntry*> chosen;
  for (const ClipLinkEntry& entry : entries)
    if (selected.contains(entry.clip_id)) chosen.push_back(&entry);
  sort_entries(chosen);
  std::vector<ClipSpanRect> rects;
  rects.reserve(chosen.size());
  for (const ClipLinkEntry* entry : chosen) rects.push_back({entry->color, entry->length, entry->row, entry->start});
  return RowModel<ClipSpanRect>(std::move(rects));
}

bool selection_contains(const SelectionModel& selection, std::string_view clip_id) noexcept {
  return std::any_of(selection.begin(), selection.end(), [&](const std::string& id) { return id == clip_id; });
}

bool selection_has_linked_clips(const SequenceData& sequence, const SelectionModel& selection) {
  if (selection.empty()) return false;
  const IdSet selected = id_set(selection);
  for (const TrackRow& track : sequence.tracks)
    for (const ClipRow& clip : track.clips)
      if (!clip.link_id.empty() && selected.contains(clip.id)) return true;
  return false;
}

}  // namespace morvane::desktop::timeline
