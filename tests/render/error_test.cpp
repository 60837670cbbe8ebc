#include "render/error.hpp"

#include <gtest/gtest.h>

namespace morvane::render {
namespace {

TEST(RenderError, Displays) {
  struct Case {
    RenderError error;
    std::string message;
  };
  const Case cases[] = {
      {RenderError::Cancelled{}, "export cancelled"},
      {RenderError::MediaNotInPool{models::MediaId{7}}, "media MediaId(7) is not in the project media pool"},
      {RenderError::NoFrame{models::MediaId{3}, models::RationalTime{5, {30, 1}}},
       "no frame available for media MediaId(3) at RationalTime { value: 5, rate: Rational { num: 30, den: 1 } }"},
      {DecodeError::seek("position out of range"), "decode error: seek failed: position out of range"},
      {DecodeError::open(""), "decode error: failed to open source: "},
      {EncodeError::encode("zlib failed"), "encode error: encode failed: zlib failed"},
      {models::IoError::invalid_input("export destination has no file name"),
       "i/o error: export destination has no file name"},
      {models::ModelError(models::ModelError::UnknownClip{models::ClipId{4}}), "model error: unknown clip: ClipId#4"},
      {CompositorError(CompositorError::UnsupportedFrameFormat{"NV12 import unavailable"}),
       "compositor error: unsupported frame format: NV12 import unavailable"},
      {RenderError::Unsupported{"indexed PNG was not expanded by the decoder"},
       "unsupported: indexed PNG was not expanded by the decoder"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

}  // namespace
}  // namespace morvane::render
