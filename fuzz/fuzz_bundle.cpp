// Feeds arbitrary bytes as a template bundle (a tar archive) to the importer,
// inside a fresh scratch directory. A refused bundle must leave nothing
// behind: no install and no staging sibling.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "models/template_bundle.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace models = morvane::models;

using morvane::fuzz::check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string pattern = (fs::temp_directory_path() / "morvane-fuzz-bundle-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 0;
  const fs::path dir = pattern;
  {
    std::ofstream out(dir / "in.tar", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  models::BundleLimits limits;
  limits.max_entries = 64;
  limits.max_unpacked_bytes = 1 << 20;
  auto imported = models::import_template_bundle(dir / "in.tar", dir / "installed", limits);
  if (!imported) {
    check(!imported.error().message().empty());
    std::size_t left = 0;
    for (const auto& entry : fs::directory_iterator(dir)) left += entry.path().filename() != "in.tar";
    check(left == 0);
  } else {
    const std::string installed = (dir / "installed").string();
    for (const auto& [id, source] : imported->project.media_pool) check(source.path.string().starts_with(installed));
    for (const auto& [track_id, track] : imported->project.timeline.tracks) {
      for (const auto& [clip_id, clip] : track.clips) {
        if (clip.lut) check(clip.lut->path.starts_with(installed));
        const auto* generated = clip.content.get_if<models::ClipSource::Generated>();
        const auto* lottie = generated ? generated->generator.get_if<models::Generator::Lottie>() : nullptr;
        if (lottie) check(lottie->path.starts_with(installed));
      }
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
