#include "ai/wire/remap_ids.hpp"

namespace morvane::ai::wire {
namespace {

void remap(std::uint64_t& id, const IdMap& map) {
  if (const auto it = map.find(id); it != map.end()) id = it->second;
}

// The id members are found by name: `clip` and `clips` are clip ids, `track`
// and `to_track` track ids, `marker` marker ids in every record that has them.
template <class R>
void remap_record(R& record, const IdMap& clips, const IdMap& tracks, const IdMap& markers) {
  if constexpr (requires { record.clip; }) remap(record.clip, clips);
  if constexpr (requires { record.track; }) remap(record.track, tracks);
  if constexpr (requires { record.to_track; }) remap(record.to_track, tracks);
  if constexpr (requires { record.marker; }) remap(record.marker, markers);
  if constexpr (requires { record.clips; })
    for (std::uint64_t& id : record.clips) remap(id, clips);
}

}  // namespace

void remap_wire_command_ids(WireCommand& command, const IdMap& clips, const IdMap& tracks,
                            const IdMap& markers) noexcept {
  std::visit([&](auto& record) { remap_record(record, clips, tracks, markers); }, command);
}

}  // namespace morvane::ai::wire
