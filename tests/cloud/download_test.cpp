#include "cloud/download.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/cloud/loopback_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane::cloud {
namespace {

using testing::LoopbackServer;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + 7) % 251);
  return out;
}

TEST(DownloadTest, PartPathAndContentLength) {
  EXPECT_EQ(part_path("/a/clip.mp4"), std::filesystem::path("/a/clip.mp4.part"));
  EXPECT_EQ(part_path("/a/dir/"), std::filesystem::path("/a/dir/.part"));

  struct Case {
    std::string text;
    std::uint64_t expected;
  };
  const Case cases[] = {{"200000", 200000}, {"+42", 42},  {"", 0},    {"4x", 0},
                        {"-1", 0},          {"++1", 0},   {" 1", 0},  {"18446744073709551615", UINT64_MAX},
                        {"18446744073709551616", 0}};
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.text), c.expected) << c.text;
}

TEST(DownloadTest, ProgressIsReportedInFivePercentStepsOnlyWhenTheLengthIsKnown) {
  const std::string body = pattern(200'000);
  LoopbackServer server;
  server.server.Get("/sized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/octet-stream");
  });
  server.server.Get("/unsized", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset < body.size()) {
        sink.write(body.data() + offset, std::min<std::size_t>(8192, body.size() - offset));
      } else {
        sink.done();
      }
      return true;
    });
  });
  morvane::testing::TempDir dir;
  std::atomic<bool> cancel{false};

  std::vector<float> reported;
  const auto sized = dir.path() / "deep" / "sized.bin";
  auto ok = download_to_file(server.url("/sized"), sized, cancel, [&](float f) { reported.push_back(f); });
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(read_file(sized), body);
  EXPECT_FALSE(std::filesystem::exists(part_path(sized)));
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 1.0f);
  float last = 0.0f;
  for (float f : reported) {
    EXPECT_TRUE(f >= 1.0f || f - last >= 0.05f) << f << " after " << last;
    last = f;
  }

  reported.clear();
  const auto unsized = dir.path() / "unsized.bin";
  ok = download_to_file(server.url("/unsized"), unsized, cancel, [&](float f) { reported.push_back(f); });
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  EXPECT_EQ(read_file(unsized), body);
  EXPECT_TRUE(reported.empty());
}

TEST(DownloadTest, ErrorStatusLeavesNoDirectoryAndNoPartialFile) {
  LoopbackServer server;
  server.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
  });
  morvane::testing::TempDir dir;
  std::atomic<bool> cancel{false};
  const auto dest = dir.path() / "sub" / "file.bin";
  auto answer = download_to_file(server.url("/missing?sig=secret"), dest, cancel);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().status(), 404);
  EXPECT_EQ(answer.error().message(), "server returned 404: no such file");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub"));
}

TEST(DownloadTest, CancelBeforeTheFirstPieceLeavesTheDestinationAlone) {
  LoopbackServer server;
  server.server.Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(pattern(100'000), "application/octet-stream");
  });
  morvane::testing::TempDir dir;
  const auto dest = dir.path() / "file.bin";
  std::ofstream(dest) << "old";
  std::atomic<bool> cancel{true};
  auto answer = download_to_file(server.url("/file"), dest, cancel);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message(), "cancelled");
  EXPECT_EQ(read_file(dest), "old");
  EXPECT_FALSE(std::filesystem::exists(part_path(dest)));
}

TEST(DownloadTest, StalePartialFileIsTruncated) {
  LoopbackServer server;
  server.server.Get("/small", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("fresh", "application/octet-stream");
  });
  morvane::testing::TempDir dir;
  const auto dest = dir.path() / "file.bin";
  std::ofstream(part_path(dest)) << std::string(10'000, 'j');
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(download_to_file(server.url("/small"), dest, cancel).has_value());
  EXPECT_EQ(read_file(dest), "fresh");
  EXPECT_FALSE(std::filesystem::exists(part_path(dest)));
}

TEST(DownloadTest, BodyShorterThanItsLengthFails) {
  LoopbackServer server;
  server.server.Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;
      sink.write(std::string(500, 's').data(), 500);
      return true;
    });
  });
  morvane::testing::TempDir dir;
  const auto dest = dir.path() / "file.bin";
  std::atomic<bool> cancel{false};
  auto answer = download_to_file(server.url("/short"), dest, cancel);
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().is<CloudError::Network>());
  EXPECT_TRUE(answer.error().message().starts_with("network: download stream: ")) << answer.error().message();
  EXPECT_FALSE(std::filesystem::exists(dest));
  EXPECT_FALSE(std::filesystem::exists(part_path(dest)));
}

// A server that sends a little and then nothing until the test ends.
struct StallingServer {
  LoopbackServer server;
  std::atomic<bool> release{false};
  StallingServer() {
    server.server.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        if (offset == 0) {
          sink.write("0123456789", 10);
          return true;
        }
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return false;
      });
    });
  }
  ~StallingServer() { release = true; }
};

TEST(DownloadTest, StalledTransferEndsAfterItsTimeOut) {
  morvane::testing::TempDir dir;
  {
    StallingServer stalling;
    std::atomic<bool> cancel{false};
    const auto dest = dir.path() / "stalled.bin";
    auto answer = download_to_file(stalling.server.url("/stall"), dest, cancel, {},
                                   DownloadOptions{.stall_timeout = std::chrono::milliseconds(500)});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().message().starts_with("network: download stream: ")) << answer.error().message();
    EXPECT_FALSE(std::filesystem::exists(part_path(dest)));
  }
}

TEST(DownloadTest, CancelIsSeenWhileTheTransferStalls) {
  morvane::testing::TempDir dir;
  {
    StallingServer stalling;
    std::atomic<bool> cancel{false};
    const auto dest = dir.path() / "cancelled.bin";
    std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      cancel = true;
    });
    auto answer = download_to_file(stalling.server.url("/stall"), dest, cancel);
    canceller.join();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().message(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(part_path(dest)));
  }
}

TEST(DownloadTest, OnlyHttpAndHttpsUrlsAreFetched) {
  morvane::testing::TempDir dir;
  std::atomic<bool> cancel{false};
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/", "/etc/passwd"}) {
    auto answer = download_to_file(url, dir.path() / "x", cancel);
    ASSERT_FALSE(answer.has_value()) << url;
    EXPECT_TRUE(answer.error().is<CloudError::Network>()) << url;
  }
  EXPECT_TRUE(dir.entries().empty());
}

TEST(DownloadTest, Sha256OfFiles) {
  morvane::testing::TempDir dir;
  std::ofstream(dir.path() / "empty");
  std::ofstream(dir.path() / "abc") << "abc";
  EXPECT_EQ(sha256_file_hex(dir.path() / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_file_hex(dir.path() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The standard million "a", read in several pieces.
  std::ofstream(dir.path() / "million") << std::string(1'000'000, 'a');
  EXPECT_EQ(sha256_file_hex(dir.path() / "million"), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  auto missing = sha256_file_hex(dir.path() / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().is<CloudError::Io>());
}

}  // namespace
}  // namespace morvane::cloud
