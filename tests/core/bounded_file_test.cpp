// Whole-file reads that must not hang, grow without bound or throw, whatever
// sits at the path.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/bounded_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace morvane {
namespace {

using Kind = FileReadError::Kind;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(BoundedFile, ReadsRegularFilesUpToTheCapInclusive) {
  testing::TempDir dir;
  write_text(dir / "ten", "0123456789");
  write_text(dir / "empty", "");
  fs::create_symlink(dir / "ten", dir / "link");
  EXPECT_EQ(read_bounded_file(dir / "ten", 10).value(), "0123456789");
  EXPECT_EQ(read_bounded_file(dir / "empty", 10).value(), "");
  EXPECT_EQ(read_bounded_file(dir / "link", 10).value(), "0123456789") << "a link to a regular file is fine";

  auto opened = open_bounded_file(dir / "ten", 10);
  ASSERT_TRUE(opened);
  char c = 0;
  EXPECT_EQ(::read(opened->get(), &c, 1), 1);
  EXPECT_EQ(c, '0');
}

// Each of these once hung, read without bound or threw.
TEST(BoundedFile, RefusesWhatIsNotARegularFileOrIsTooLarge) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir / "zero");
  fs::create_directory(dir / "folder");
  write_text(dir / "eleven", "0123456789a");
  struct Case {
    fs::path path;
    std::uint64_t cap;
    Kind kind;
    std::string text;
  };
  const Case cases[] = {
      {dir / "fifo", 1 << 20, Kind::NotRegular, (dir / "fifo").string() + " is not a regular file"},
      {dir / "zero", 1 << 20, Kind::NotRegular, (dir / "zero").string() + " is not a regular file"},
      {dir / "folder", 1 << 20, Kind::NotRegular, (dir / "folder").string() + " is not a regular file"},
      {dir / "eleven", 10, Kind::TooLarge, (dir / "eleven").string() + " is larger than the limit of 10 bytes"},
      // Reported as empty by its size, yet longer than the cap when read.
      {"/proc/self/maps", 16, Kind::TooLarge, "/proc/self/maps is larger than the limit of 16 bytes"},
      {dir / "missing", 10, Kind::Open,
       "No such file or directory (os error 2): " + (dir / "missing").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto read = read_bounded_file(c.path, c.cap);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().kind, c.kind);
    EXPECT_EQ(read.error().message(), c.text);
    if (c.kind != Kind::TooLarge || c.path.filename() == "eleven") {
      auto opened = open_bounded_file(c.path, c.cap);
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error().kind, c.kind);
    }
  }
}

}  // namespace
}  // namespace morvane
