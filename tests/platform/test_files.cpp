// The file layer: open modes, path mapping, buffered reads and writes that
// keep plain file semantics, sticky write errors, and few system calls.
#include "platform/system/seams.h"
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Drives the file layer through its Windows-style calls on files in a temporary directory, and
// checks the outcome with C++ streams or stat, which bypass the layer's buffer. Where the number
// or the failure of system calls matters, a test puts its own function into the shared
// FileSyscalls table. Such functions capture nothing, so what they record lives in globals like
// these or in static locals. A replacement has to be in place before the calls it should see;
// SetUp zeroes the counters and TearDown puts the real calls back.
int g_preads, g_pwrites;
long long g_preadBytes;
// An attempt counts even if it fails or finds the end of the file. Bytes are added only when some
// arrived, so a -1 cannot lower the total.
ssize_t CountingPread(int fd, void *buf, size_t n, off_t off) {
  g_preads++;
  ssize_t got = pread(fd, buf, n, off);
  if (got > 0) g_preadBytes += got;
  return got;
}
ssize_t CountingPwrite(int fd, const void *buf, size_t n, off_t off) {
  g_pwrites++;
  return pwrite(fd, buf, n, off);
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vesk-files-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    g_preads = g_pwrites = 0;
    g_preadBytes = 0;
  }
  // Also runs after a failed ASSERT has left the test body early, so a replaced system call never
  // reaches the next test. The open count catches a handle that a test forgot to close.
  void TearDown() override {
    FileResetSyscalls();
    EXPECT_EQ(FileOpenCount(), 0);
    std::filesystem::remove_all(dir);
  }
  // Joins with a backslash on purpose: a name passed through here also exercises the mapping to
  // slashes. Put and Contents use the plain slash.
  std::string P(const char *name) { return dir + "\\" + name; }
  // Sees only what has reached the file, not what the layer still buffers, so tests call it after
  // _lclose. A missing file also gives an empty string.
  std::string Contents(const char *name) {
    std::ifstream f(dir + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  void Put(const char *name, const std::string &s) {
    std::ofstream f(dir + "/" + name, std::ios::binary);
    f << s;
  }
  std::string dir;
};

TEST_F(FileTest, OpenModes) {
  OFSTRUCT of;
  EXPECT_EQ(OpenFile(P("a").c_str(), &of, OF_READ), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ENOENT);
  EXPECT_EQ(OpenFile(P("a").c_str(), &of, OF_EXIST), HFILE_ERROR);

  Put("a", "old contents");
  // Success is a plain 0 here, not a handle to close, as the open count at the end of the test
  // confirms.
  EXPECT_EQ(OpenFile(P("a").c_str(), &of, OF_EXIST | OF_SHARE_EXCLUSIVE), 0);
  EXPECT_EQ(std::string(of.szPathName), dir + "/a") << "backslashes become slashes";
  HFILE h = OpenFile(P("a").c_str(), &of, OF_CREATE | OF_WRITE);
  ASSERT_GE(h, 0);
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(Contents("a"), "") << "create truncates";

  // "a" still exists, emptied by the create above, so the exclusive create must refuse it; "b" is
  // a free name and succeeds.
  EXPECT_EQ(OpenFile(P("a").c_str(), &of, OF_CREATE_EXCL | OF_WRITE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, EEXIST);
  h = OpenFile(P("b").c_str(), &of, OF_CREATE_EXCL | OF_WRITE);
  ASSERT_GE(h, 0);
  _lclose(h);

  EXPECT_EQ(OpenFile(P("b").c_str(), &of, OF_DELETE), 0);
  EXPECT_EQ(OpenFile(P("b").c_str(), &of, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(FileOpenCount(), 0) << "existence test and delete leave nothing open";
}

TEST_F(FileTest, UnreachableAndOverlongPaths) {
  OFSTRUCT of;
  // Both drive forms, with and without a backslash after the colon, must fail even though
  // OF_CREATE would otherwise make the file.
  EXPECT_EQ(OpenFile("F:\\MAIL\\alice.vp", &of, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(OpenFile("c:x", &of, OF_CREATE), HFILE_ERROR);
  // The last part alone has OFS_MAXPATHNAME characters, so the whole path is too long whatever the
  // length of dir.
  std::string longPath = dir + "/" + std::string(OFS_MAXPATHNAME, 'x');
  EXPECT_EQ(OpenFile(longPath.c_str(), &of, OF_CREATE), HFILE_ERROR);
  EXPECT_EQ(of.nErrCode, ENAMETOOLONG);
}

// A field rewritten in place after reading past it, an append at the end
// while earlier writes are still buffered, reads of what was just written.
TEST_F(FileTest, BufferedWritesKeepFileSemantics) {
  std::string data(200000, 0);
  // Lower-case letters in a cycle of 26: bytes 102 to 104 are "yza", and the capitals written
  // later cannot be mistaken for old contents.
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)('a' + i % 26);
  Put("f", data);
  HFILE h = OpenFile(P("f").c_str(), nullptr, OF_READWRITE);
  ASSERT_GE(h, 0);
  char buf[300];
  ASSERT_EQ(_lread(h, buf, 100), 100u);
  // The write belongs at 100, where the caller's reading stopped, however far the layer has read
  // ahead into its buffer.
  ASSERT_EQ(_lwrite(h, "XY", 2), 2u);  // bytes 100, 101
  ASSERT_EQ(_lread(h, buf, 3), 3u);
  EXPECT_EQ(std::string(buf, 3), data.substr(102, 3));
  EXPECT_EQ(_llseek(h, 100, 0), 100);
  ASSERT_EQ(_lread(h, buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "XY") << "a read sees the buffered write";

  EXPECT_EQ(_llseek(h, 0, 2), 200000);
  _lwrite(h, "tail", 4);
  EXPECT_EQ(_llseek(h, 0, 2), 200004) << "the end counts buffered bytes";
  _lwrite(h, "more", 4);
  EXPECT_EQ(_llseek(h, 199998, 0), 199998);
  // The file is now 200008 bytes long, so 10 remain from 199998: the last two of the old data,
  // "gh", and the two appended words.
  ASSERT_EQ(_lread(h, buf, 20), 10u) << "reads stop at the end";
  EXPECT_EQ(std::string(buf, 10), data.substr(199998) + "tailmore");
  EXPECT_EQ(_lclose(h), 0);

  std::string expect = data;
  expect[100] = 'X', expect[101] = 'Y';
  EXPECT_EQ(Contents("f"), expect + "tailmore");
}

TEST_F(FileTest, SmallReadsAndWritesCostFewSystemCalls) {
  FileSyscalls.pread = CountingPread;
  FileSyscalls.pwrite = CountingPwrite;
  HFILE h = OpenFile(P("g").c_str(), nullptr, OF_CREATE | OF_WRITE);
  std::string piece(256, 'p');
  for (int i = 0; i < 1000; i++) _lwrite(h, piece.data(), 256);  // 256000 bytes
  EXPECT_EQ(_lclose(h), 0);
  // The division rounds down; the extra one pays for a last buffer that is only partly full.
  EXPECT_LE(g_pwrites, 256000 / FILE_BUFFER_SIZE + 1);
  h = OpenFile(P("g").c_str(), nullptr, OF_READ);
  char buf[256];
  // A short count ends the loop: after 1000 full pieces the next read finds the end. An error
  // value would end it too.
  while (_lread(h, buf, sizeof buf) == sizeof buf) {
  }
  _lclose(h);
  EXPECT_LE(g_preads, 256000 / FILE_BUFFER_SIZE + 2);
}

// A scan that looks at records in place: a peek across the buffer's end
// shows the right bytes and reads none twice, a peek at a named place moves
// there, a peek sees buffered writes, and one past the end of the file shows
// nothing.
TEST_F(FileTest, PeekShowsBytesInPlaceAndReadsEachOnce) {
  const size_t SIZE = 3 * FILE_BUFFER_SIZE + 123;
  std::string data(SIZE, 0);
  // i * 7 alone would repeat after 256 bytes. The second term shifts it: byte 0 is 0, but byte 256
  // is 1792 + 1, cut to 1, so data from the wrong place shows up.
  for (size_t i = 0; i < SIZE; i++) data[i] = (char)(i * 7 + i / 251);
  Put("f", data);
  FileSyscalls.pread = CountingPread;
  HFILE h = OpenFile(P("f").c_str(), nullptr, OF_READWRITE);
  ASSERT_GE(h, 0);
  const UINT STEP = 1000, LOOK = 1300;  // records that overlap the buffer's end
  for (size_t at = 0; at + LOOK <= SIZE; at += STEP) {
    UINT there = 0;
    const BYTE *p = FilePeek(h, LOOK, &there);
    ASSERT_NE(p, nullptr) << at;
    ASSERT_GE(there, LOOK);
    ASSERT_EQ(std::memcmp(p, data.data() + at, LOOK), 0) << at;
    // A move of 0 from the current position (origin 1) only reports where the handle stands.
    ASSERT_EQ(_llseek(h, 0, 1), (FILEOFF)at) << "a peek leaves the position";
    ASSERT_EQ(FileSkip(h, STEP), (FILEOFF)STEP);
  }
  EXPECT_LE(g_preads, (int)(SIZE / FILE_BUFFER_SIZE) + 2);
  // Neighbouring peeks share 300 bytes. Reading such an overlap from the file again at a refill
  // would push the total above SIZE.
  EXPECT_EQ(g_preadBytes, (long long)SIZE) << "every byte read once";

  // The same from named places, back to front and across the buffer's ends.
  for (size_t at : {SIZE - LOOK, 2 * (size_t)FILE_BUFFER_SIZE - 7, (size_t)FILE_BUFFER_SIZE - 1, (size_t)0}) {
    const BYTE *p = FilePeekAt(h, (FILEOFF)at, LOOK, nullptr);
    ASSERT_NE(p, nullptr) << at;
    EXPECT_EQ(std::memcmp(p, data.data() + at, LOOK), 0) << at;
    EXPECT_EQ(_llseek(h, 0, 1), (FILEOFF)at);
  }
  EXPECT_EQ(FilePeekAt(h, SIZE - 5, 6, nullptr), nullptr) << "past the end";
  EXPECT_EQ(_llseek(h, 0, 1), (FILEOFF)(SIZE - 5)) << "the position moves all the same";

  // Ten bytes are left from here, so 11 must fail and 10 succeed. The second peek also needs the
  // refused one to have left the position alone.
  EXPECT_EQ(_llseek(h, SIZE - 10, 0), (FILEOFF)(SIZE - 10));
  EXPECT_EQ(FilePeek(h, 11, nullptr), nullptr) << "past the end";
  EXPECT_NE(FilePeek(h, 10, nullptr), nullptr);
  ASSERT_EQ(_lwrite(h, "WXYZ", 4), 4u);
  // The write moved the position on by 4, so the peek has to go back to see it.
  _llseek(h, SIZE - 10, 0);
  const BYTE *p = FilePeek(h, 10, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string((const char *)p, 4), "WXYZ") << "a peek sees a buffered write";
  EXPECT_EQ(FilePeek(h, FILE_BUFFER_SIZE + 1, nullptr), nullptr) << "more than the buffer holds";
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(Contents("f").substr(SIZE - 10, 4), "WXYZ");
}

TEST_F(FileTest, LongWriteRunsAreSentToTheDiskAsTheyGo) {
  static std::vector<std::pair<off_t, off_t>> ranges;
  // The vector is static so that the replacement can reach it without a capture, and therefore has
  // to be emptied at the start.
  ranges.clear();
  FileSyscalls.writeback = [](int, off_t off, off_t n) -> int {
    ranges.push_back({off, n});
    errno = ENOSYS;  // a file system without it loses nothing
    return -1;
  };
  HFILE h = OpenFile(P("w").c_str(), nullptr, OF_CREATE | OF_WRITE);
  std::string piece(256, 'w');
  const int kPieces = 20 * 4096;  // 20 MiB
  for (int i = 0; i < kPieces; i++) _lwrite(h, piece.data(), 256);
  EXPECT_EQ(FileCommit(h), 0);
  EXPECT_EQ(_lclose(h), 0);
  // The count follows from the 20 MiB written and from the layer's own range length; changing
  // either can change it. The ranges need not cover the whole file.
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0].first, 0);
  // The first range starts at 0, so its length is also the offset where it ends.
  EXPECT_EQ(ranges[1].first, ranges[0].second) << "each range starts where the last one ended";
  EXPECT_EQ(std::filesystem::file_size(dir + "/w"), (uintmax_t)kPieces * 256);

  // A few bytes written into a large file (a message marked read) are no long run.
  h = OpenFile(P("w").c_str(), nullptr, OF_READWRITE);
  // Two bytes before the end is offset 20971518. The write there must add no range, which shows
  // that the length of the run counts and not the position in the file.
  ASSERT_EQ(_llseek(h, -2, 2), (FILEOFF)kPieces * 256 - 2);
  EXPECT_EQ(_lwrite(h, "rr", 2), 2u);
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(ranges.size(), 2u);
}

TEST_F(FileTest, WriteErrorsAreStickyAndReportedOnCommitAndClose) {
  struct Case {
    const char *name;
    ssize_t (*pwrite)(int, const void *, size_t, off_t);
  } cases[] = {
      {"full disk", [](int, const void *, size_t, off_t) -> ssize_t { errno = ENOSPC; return -1; }},
      {"I/O error", [](int, const void *, size_t, off_t) -> ssize_t { errno = EIO; return -1; }},
      {"zero-byte write", [](int, const void *, size_t, off_t) -> ssize_t { return 0; }},
  };
  // Each case needs a new handle, since the error stays with the old one. The zero-byte case
  // matters because a loop that simply wrote the rest again would never finish.
  for (const Case &c : cases) {
    HFILE h = OpenFile(P("e").c_str(), nullptr, OF_CREATE | OF_WRITE);
    ASSERT_GE(h, 0);
    FileSyscalls.pwrite = c.pwrite;
    // The result is not checked: three bytes may just go into the buffer, and the failure then
    // first shows at the commit.
    _lwrite(h, "abc", 3);
    EXPECT_EQ(FileCommit(h), -1) << c.name;
    EXPECT_EQ(_lwrite(h, "d", 1), (UINT)HFILE_ERROR) << c.name;
    EXPECT_EQ(_lclose(h), -1) << c.name;
    // Only tested for being nonzero, because the zero-byte write sets no errno and the layer has
    // to supply a code of its own.
    EXPECT_NE(FileLastError(), 0) << c.name;
    FileResetSyscalls();
  }
}

TEST_F(FileTest, InterruptedCallsAreRetried) {
  static int interruptions;
  interruptions = 3;
  FileSyscalls.pwrite = [](int fd, const void *p, size_t n, off_t off) -> ssize_t {
    // Counts 3, 2 and 1 are interrupted; the fourth call finds 0 and really writes.
    if (interruptions-- > 0) {
      errno = EINTR;
      return -1;
    }
    return pwrite(fd, p, n, off);
  };
  HFILE h = OpenFile(P("i").c_str(), nullptr, OF_CREATE | OF_WRITE);
  _lwrite(h, "data", 4);
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(Contents("i"), "data");
}

// Only an open that asks for the server's size sets the file's times (the
// step that makes a caching network client drop its copy); any other open,
// for reading or writing, leaves the modification time as it was.
TEST_F(FileTest, OnlyFreshSizeOpensSetTheTimes) {
  std::string path = dir + "/box";
  std::ofstream(path) << "bytes";
  struct Case {
    UINT wStyle;
    bool bTouches;
  } cases[] = {{OF_READ, false}, {OF_READWRITE, false}, {OF_READ | OF_FRESHSIZE, true},
               {OF_READWRITE | OF_FRESHSIZE, true}};
  for (const Case &c : cases) {
    // Access time, then modification time, both put far into the past before each case, so that a
    // touch by the open stands out.
    struct timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    HFILE h = OpenFile(path.c_str(), NULL, c.wStyle);
    ASSERT_NE(h, HFILE_ERROR) << c.wStyle;
    char buf[8];
    EXPECT_EQ(_lread(h, buf, sizeof buf), 5u);
    EXPECT_EQ(_lclose(h), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec != 1000000, c.bTouches) << std::hex << c.wStyle;
  }
}

TEST_F(FileTest, TruncateAndRename) {
  Put("t", "0123456789");
  HFILE h = OpenFile(P("t").c_str(), nullptr, OF_READWRITE);
  _llseek(h, 0, 2);
  _lwrite(h, "abc", 3);
  // The position is 13 here and "abc" may still be buffered. Those bytes must go too, or a later
  // flush would put them back behind the cut.
  EXPECT_EQ(FileTruncate(h, 4), 0);
  // Lands at offset 4, so the truncation has also brought the position back to the new end; a
  // write at 13 would leave a gap of zeros.
  _lwrite(h, "Z", 1);
  EXPECT_EQ(_lclose(h), 0);
  EXPECT_EQ(Contents("t"), "0123Z");
  EXPECT_EQ(FileRename(P("t").c_str(), P("u").c_str()), 0);
  EXPECT_EQ(Contents("u"), "0123Z");
  EXPECT_EQ(FileRename(P("t").c_str(), P("u").c_str()), -1);
  EXPECT_EQ(FileLastError(), ENOENT);
}

TEST_F(FileTest, SkipStopsAtTheEnd) {
  Put("s", std::string(100000, 's'));
  HFILE h = OpenFile(P("s").c_str(), nullptr, OF_READ);
  char c;
  _lread(h, &c, 1);
  EXPECT_EQ(FileSkip(h, 10), 10) << "inside the buffer";
  EXPECT_EQ(FileSkip(h, 90000), 90000) << "past the buffer";
  EXPECT_EQ(_llseek(h, 0, 1), 90011);
  // The result is the distance really moved: 1 + 10 + 90000 leaves 9989 of the 100000 bytes.
  EXPECT_EQ(FileSkip(h, 0x7FFFFFFF), 100000 - 90011);
  EXPECT_EQ(FileSkip(h, 5), 0);
  _lclose(h);
}

}  // namespace

// A name in a shared directory: links, FIFOs and directories are refused at
// once with the layer's own reasons, a file with two names too; a file it
// creates is 0660 whatever the umask; a handle a share calls stale before
// its first use is opened again by name.
TEST_F(FileTest, MailFilesRefusePlantedNamesAndSurviveAStaleHandle) {
  Put("real", "mail");
  ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
  // A plain open of a FIFO for reading waits until a writer comes, so a missing check would hang
  // the test instead of failing it.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0666), 0);
  ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0777), 0);
  ASSERT_EQ(link((dir + "/real").c_str(), (dir + "/second").c_str()), 0);
  const struct {
    const char *name;
    UINT mode;
    int err;
  } cases[] = {
      {"link", OF_READ, FILE_ERR_SYMLINK},       {"link", OF_READWRITE, FILE_ERR_SYMLINK},
      {"fifo", OF_READ, FILE_ERR_NOT_REGULAR},   {"fifo", OF_WRITE, FILE_ERR_NOT_REGULAR},
      {"folder", OF_READ, FILE_ERR_NOT_REGULAR}, {"folder", OF_READWRITE, FILE_ERR_NOT_REGULAR},
      {"second", OF_READWRITE, FILE_ERR_LINKED},
  };
  OFSTRUCT of;
  for (const auto &c : cases) {
    EXPECT_EQ(OpenFile(P(c.name).c_str(), &of, c.mode | OF_MAILFILE), HFILE_ERROR) << c.name;
    EXPECT_EQ(of.nErrCode, c.err) << c.name << ": " << FileErrorText(of.nErrCode);
  }
  EXPECT_EQ(Contents("real"), "mail") << "nothing behind a link was touched";

  // With this mask a file created as 0660 would end up 0600, so the mode check below needs the
  // layer to set the mode itself. The mask belongs to the whole process and is put back before the
  // ASSERT that could leave the test.
  mode_t old = umask(077);
  SetFileLastError(ESTALE);  // left by an earlier call: it must not make this one open twice
  HFILE h = OpenFile(P("new").c_str(), &of, OF_CREATE_EXCL | OF_WRITE | OF_MAILFILE);
  EXPECT_EQ(FileOpenCount(), 1);
  umask(old);
  ASSERT_NE(h, HFILE_ERROR);
  _lclose(h);
  struct stat st;
  ASSERT_EQ(stat((dir + "/new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);

  static int s_stale = 1;
  FileSyscalls.pread = [](int fd, void *b, size_t n, off_t off) -> ssize_t {
    // Only the first read fails; the read below can then succeed only if the layer opens the file
    // again and repeats it.
    if (s_stale-- > 0) {
      errno = ESTALE;
      return -1;
    }
    return pread(fd, b, n, off);
  };
  Put("new", "mail");
  h = OpenFile(P("new").c_str(), &of, OF_READ | OF_MAILFILE);
  char buf[8] = {0};
  EXPECT_EQ(_lread(h, buf, 4), 4u);
  EXPECT_STREQ(buf, "mail");
  _lclose(h);
  FileResetSyscalls();
}
