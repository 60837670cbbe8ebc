#include "decoder/source_reader.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "decoder/audio_reader.hpp"
#include "decoder/media_probe.hpp"
#include "decoder/video_decoder.hpp"
#include "tests/decoder/media_fixtures.hpp"

namespace morvane::decoder {
namespace {

testing::VideoFixture short_video() {
  testing::VideoFixture f;
  f.frames = 3;
  return f;
}

// Media paths come from project and template files: only local regular files
// of self-contained formats may be opened, whatever the path or the content
// asks for.
TEST(SourceReader, OpensOnlyLocalRegularFilesOfSelfContainedFormats) {
  testing::TempDir dir;
  testing::write_test_video(dir / "clip.mp4", short_video());
  ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.mp4");
  testing::write_text_file(dir / "list.txt", "ffconcat version 1.0\nfile 'clip.mp4'\nfile 'clip.mp4'\n");
  testing::write_text_file(dir / "playlist.m3u8",
                           "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nhttp://127.0.0.1:9/segment.ts\n"
                           "#EXT-X-ENDLIST\n");
  testing::write_text_file(dir / "session.sdp",
                           "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                           "m=video 9 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
  testing::write_text_file(dir / "words.mp4", "nothing but words here, no media at all, not even a header\n");

  struct Case {
    std::string path;
    std::string message;
    const char* why;
  };
  const std::string d = dir.path().string();
  const Case cases[] = {
      {d + "/pipe.mp4", "failed to open source: not a regular file: " + d + "/pipe.mp4", "a FIFO would block"},
      {d + "/folder.mp4", "failed to open source: not a regular file: " + d + "/folder.mp4", "a directory"},
      {"/dev/zero", "failed to open source: not a regular file: /dev/zero", "a device never ends"},
      {"http://127.0.0.1:9/clip.mp4", "failed to open source: http://127.0.0.1:9/clip.mp4: No such file or directory",
       "a URL is a file name that does not exist"},
      {d + "/list.txt", "unsupported: container format concat is not allowed", "concatenation opens other files"},
      {d + "/playlist.m3u8", "unsupported: container format hls is not allowed", "a playlist fetches segments"},
      {d + "/session.sdp", "unsupported: container format sdp is not allowed", "a session opens sockets"},
      {d + "/words.mp4", "unsupported: the media library does not recognize this container format", "not media"},
      {d + "/\xff\xfe.mp4", "failed to open source: path is not valid UTF-8", "checked before anything else"},
  };
  for (const Case& c : cases) {
    auto reader = create_source_reader(c.path);
    ASSERT_FALSE(reader.has_value()) << c.why;
    EXPECT_EQ(reader.error().message(), c.message) << c.why;
    // Every reader of media goes through the same door.
    auto video = open_video_decoder(c.path, DecodeMode::Cpu);
    ASSERT_FALSE(video.has_value()) << c.why;
    EXPECT_EQ(video.error().message(), c.message) << c.why;
    auto audio = open_audio_source(c.path, 48000, 2);
    ASSERT_FALSE(audio.has_value()) << c.why;
    EXPECT_EQ(audio.error().message(), c.message) << c.why;
  }
}

TEST(SourceReader, NamesThatLookLikeURLsOrPatternsAreFileNames) {
  testing::TempDir dir;
  testing::write_test_video(dir / "http:clip.mp4", short_video());
  // An image-sequence pattern must name just this file, not img1.png.
  testing::write_test_png(dir / "img%d.png", 16, 8);
  testing::write_test_png(dir / "img1.png", 32, 16);

  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto video = open_video_decoder("http:clip.mp4", DecodeMode::Cpu);
  auto picture = probe_media("img%d.png");
  std::filesystem::current_path(previous);

  ASSERT_TRUE(video.has_value()) << video.error().message();
  EXPECT_EQ(video->info().width, 128u);
  ASSERT_TRUE(picture.has_value()) << picture.error().message();
  EXPECT_EQ(picture->width, 16u);
  EXPECT_EQ(picture->height, 8u);
}

TEST(SourceReader, ChecksUtf8AndDemuxerNames) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case utf8[] = {
      {"plain/path.mp4", true},     {"caf\xc3\xa9.mp4", true},  {"\xe2\x82\xac", true},
      {"\xf0\x9f\x8e\xac", true},   {"\xc3", false},            {"\xe2\x82", false},
      {"\xc0\xaf", false},          {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
      {"\x80", false},
  };
  for (const Case& c : utf8) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;

  EXPECT_TRUE(is_allowed_demuxer("mov,mp4,m4a,3gp,3g2,mj2"));
  EXPECT_TRUE(is_allowed_demuxer("matroska,webm"));
  EXPECT_TRUE(is_allowed_demuxer("png_pipe"));
  EXPECT_FALSE(is_allowed_demuxer("image2"));
  EXPECT_FALSE(is_allowed_demuxer("concat"));
  EXPECT_FALSE(is_allowed_demuxer("webm_dash_manifest"));
  EXPECT_FALSE(is_allowed_demuxer(""));
}

}  // namespace
}  // namespace morvane::decoder
