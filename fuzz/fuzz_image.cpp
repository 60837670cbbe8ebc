// Feeds arbitrary bytes to the still and animated image decoders: the
// container test, the in-memory still decoder, the animation decoder (GIF,
// animated PNG and stills), the animated PNG splitter, and the file probe and
// loader (through an anonymous in-memory file). Whatever they accept must
// keep the promises of their results: RGBA of width × height × 4 bytes, no
// zero side, 1 to 256 animation frames of one size, no zero delay, and a
// still that loads probes to its size.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "decoder/animation.hpp"
#include "decoder/apng.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

namespace decoder = morvane::decoder;

using morvane::fuzz::check;

void check_image(const morvane::RgbaImage& image) {
  check(image.width > 0 && image.height > 0);
  check(image.pixels.size() == std::size_t{image.width} * image.height * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto container = decoder::sniff_image_container(bytes);

  if (auto still = decoder::decode_image_bytes(bytes)) {
    check(container.has_value());
    check_image(*still);
  }

  if (auto animation = decoder::decode_animation(bytes)) {
    check(!animation->frames.empty() && animation->frames.size() <= decoder::max_animation_frames);
    const morvane::RgbaImage& first = animation->frames.front().image;
    for (const decoder::AnimationFrame& frame : animation->frames) {
      check_image(frame.image);
      check(frame.image.width == first.width && frame.image.height == first.height);
      check(frame.delay_ms != 0);
    }
  }

  if (auto layout = decoder::apng::split_apng(bytes, decoder::max_animation_frames)) {
    check(layout->frames.size() <= decoder::max_animation_frames);
    for (const decoder::apng::Frame& frame : layout->frames) {
      check(decoder::sniff_image_container(frame.png) == decoder::ImageContainer::Png);
    }
  }

  const std::string path = morvane::fuzz::as_file("fuzz_image", bytes);
  check(decoder::image_kind_of_path(path) == decoder::sniff_image_container(bytes.first(std::min<std::size_t>(size, 16))));
  const auto probed = decoder::probe_still_image(path);
  if (probed) check(probed->width > 0 && probed->height > 0);
  if (auto loaded = decoder::load_still_image(path)) {
    check_image(*loaded);
    // The probe's size caps are the decoders': what draws also imports.
    check(probed.has_value() && probed->width == loaded->width && probed->height == loaded->height);
  }
  return 0;
}
