#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Files.h"
#include "MOX/PLXSysFile.h"
#include "MOX/PLXSysPath.h"

namespace EST {
namespace {

// Expected pieces for one input path. An empty string means the piece is absent, and separators
// stay as written.
struct PathCase {
  const char* path;
  const char* name;
  const char* parent;
  const char* extension;
  const char* withoutExtension;
};

class PathParts : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathParts, SplitsOnBothSeparators) {
  const PathCase& row = GetParam();
  PLXSysPath path;
  ASSERT_EQ(path.Set(row.path), 0);
  EXPECT_STREQ(path.GetName().ToString().ConvertToChar(), row.name);
  EXPECT_STREQ(path.GetParent().ToString().ConvertToChar(), row.parent);
  EXPECT_STREQ(path.GetExtension().ConvertToChar(), row.extension);
  // The extension is taken off a copy, so the check below still sees the path as it was set.
  PLXSysPath copy(path);
  EXPECT_STREQ(copy.RemExtension().ToString().ConvertToChar(), row.withoutExtension);
  EXPECT_STREQ(path.ToString().ConvertToChar(), row.path);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathParts,
                         ::testing::Values(PathCase{"mod/sub/file.js", "file.js", "mod/sub", "js", "mod/sub/file"},
                                           PathCase{"mod\\sub\\file.js", "file.js", "mod\\sub", "js", "mod\\sub\\file"},
                                           PathCase{"c:\\x\\mod/a.js", "a.js", "c:\\x\\mod", "js", "c:\\x\\mod/a"},
                                           PathCase{"file.js", "file.js", "", "js", "file"},
                                           PathCase{"mod\\.mod.index.mk", ".mod.index.mk", "mod", "mk",
                                                    "mod\\.mod.index"},
                                           PathCase{"dir.v2/readme", "readme", "dir.v2", "", "dir.v2/readme"},
                                           PathCase{"home/.profile", ".profile", "home", "", "home/.profile"},
                                           PathCase{"/file.js", "file.js", "/", "js", "/file"},
                                           PathCase{"C:\\file.js", "file.js", "C:\\", "js", "C:\\file"},
                                           PathCase{"/", "", "/", "", "/"}, PathCase{"\\", "", "\\", "", "\\"},
                                           PathCase{"C:", "", "C:", "", "C:"}, PathCase{"", "", "", "", ""}));

TEST(SysPath, ParentWalkEndsEmptyForRelativePathsAndAtItselfForRoots) {
  PLXSysPath path;
  path.Set("mod/sub/file.js");
  std::vector<std::string> walk;
  // Each step drops one component: mod/sub, then mod, then empty, which ends the loop. An absolute
  // path would loop for ever here, since its root stays its own parent.
  for (PLXSysPath parent = path.GetParent(); !parent.IsEmpty(); parent = parent.GetParent()) {
    walk.push_back(parent.ToString().ConvertToChar());
  }
  EXPECT_EQ(walk, (std::vector<std::string>{"mod/sub", "mod"}));

  path.Set("/a/b");
  EXPECT_STREQ(path.GetParent().GetParent().GetParent().ToString().ConvertToChar(), "/");
}

TEST(SysPath, NullIsRefused) {
  PLXSysPath path;
  EXPECT_LT(path.Set(nullptr), 0);
}

class SysFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(folder_.empty()); }
  ScratchFolder scratch_{"host_file"};
  std::string folder_{scratch_.Path()};
};

TEST_F(SysFile, RoundTripsMoreThanOneBufferThroughBackslashPath) {
  std::string data;
  for (int i = 0; i < 10000; ++i) data += static_cast<char>(i % 251);  // zeros included

  PLXSysFileDescriptor file = nullptr;
  const std::string backslashed = folder_ + "\\data.bin";
  ASSERT_EQ(PLXSysFOpen(backslashed.c_str(), "w", file, 0), 0);
  size_t written = 0;
  EXPECT_EQ(PLXSysFWrite(file, data.data(), data.size(), &written), 0);
  EXPECT_EQ(written, data.size());
  ASSERT_EQ(PLXSysFClose(file), 0);

  ASSERT_EQ(PLXSysFOpen((folder_ + "/data.bin").c_str(), "r", file, 0), 0);
  std::string back;
  std::vector<size_t> pieces;
  char buffer[4096];
  while (!PLXSysFEof(file)) {
    size_t read = 0;
    ASSERT_GE(PLXSysFRead(file, buffer, sizeof buffer, &read), 0);
    back.append(buffer, read);
    pieces.push_back(read);
  }
  EXPECT_EQ(PLXSysFClose(file), 0);
  EXPECT_EQ(back, data);
  // 10000 bytes through a 4096-byte buffer come as 4096, 4096 and 1808. The list also shows that
  // the end is known right after the short read, with no extra empty read.
  EXPECT_EQ(pieces, (std::vector<size_t>{4096, 4096, 1808}));
}

TEST_F(SysFile, FailuresAreStatuses) {
  // Starts non-null so that the check after the failed open proves the call resets it.
  PLXSysFileDescriptor file = reinterpret_cast<PLXSysFileDescriptor>(1);
  EXPECT_LT(PLXSysFOpen((folder_ + "/missing.txt").c_str(), "r", file, 0), 0);
  EXPECT_EQ(file, nullptr);
  EXPECT_LT(PLXSysFOpen((folder_ + "/data.bin").c_str(), "x", file, 0), 0);
  EXPECT_LT(PLXSysFOpen(nullptr, "r", file, 0), 0);
  EXPECT_LT(PLXSysFOpen((folder_ + "/no/such/dir/f").c_str(), "w", file, 0), 0);
  // Serves as both target and byte count; the failed read must replace the 7 with zero.
  size_t count = 7;
  EXPECT_LT(PLXSysFRead(nullptr, &count, 1, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_LT(PLXSysFWrite(nullptr, "x", 1, nullptr), 0);
  EXPECT_TRUE(PLXSysFEof(nullptr));
  EXPECT_LT(PLXSysFClose(nullptr), 0);
}

// Opening says why it failed where the system tells: searches treat absence as normal, and
// report a folder (which the system would open, every read then failing) or a refusal.
TEST_F(SysFile, OpenFailuresSayWhy) {
  PLXSysFileDescriptor file = nullptr;
  EXPECT_EQ(PLXSysFOpen((folder_ + "/missing.txt").c_str(), "r", file, 0), kPLXSysNotFound);
  EXPECT_EQ(PLXSysFOpen((folder_ + "/no/such/dir/f").c_str(), "w", file, 0), kPLXSysNotFound);
  EXPECT_EQ(PLXSysFOpen("", "r", file, 0), kPLXSysNotFound);
  EXPECT_EQ(PLXSysFOpen(folder_.c_str(), "r", file, 0), kPLXSysIsAFolder);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(PLXSysFOpen(folder_.c_str(), "w", file, 0), kPLXSysIsAFolder);
  // The trailing backslash must not hide that the path names a folder.
  EXPECT_EQ(PLXSysFOpen((folder_ + "\\").c_str(), "a", file, 0), kPLXSysIsAFolder);
}

TEST_F(SysFile, ReadingAWriteOnlyFileFails) {
  PLXSysFileDescriptor file = nullptr;
  ASSERT_EQ(PLXSysFOpen((folder_ + "/data.bin").c_str(), "w", file, 0), 0);
  char buffer[8];
  size_t read = 99;
  EXPECT_LT(PLXSysFRead(file, buffer, sizeof buffer, &read), 0);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(PLXSysFClose(file), 0);
}

}  // namespace
}  // namespace EST
