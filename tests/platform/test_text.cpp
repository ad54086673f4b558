// Bounded formatting (never past the buffer, cut and terminated, 32-bit longs,
// 64-bit "ll")
// and the string helpers.
#include "platform/platform.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Runs the formatter and the string helpers on small buffers and compares the text, the returned
// length and the bytes that must stay unchanged. Fmt passes its arguments on as a va_list and also
// checks that the length matches the text, which its 256 bytes hold uncut for the cases here.
std::string Fmt(const char *lpFmt, ...) {
  char szBuf[256];
  va_list args;
  va_start(args, lpFmt);
  int iLen = wvsprintfN(szBuf, sizeof szBuf, lpFmt, args);
  va_end(args);
  EXPECT_EQ(iLen, static_cast<int>(std::strlen(szBuf))) << lpFmt;
  return szBuf;
}

TEST(FormatTest, Conversions) {
  struct {
    std::string strGot;
    const char *lpWant;
  } cases[] = {
      {Fmt("%d|%d", 42, -7), "42|-7"},
      {Fmt("%u", 4000000000u), "4000000000"},
      {Fmt("%ld", LONG{-70000}), "-70000"},  // LONG is 32 bits, also as a variadic argument
      {Fmt("%lu", DWORD{0xFFFFFFFF}), "4294967295"},
      {Fmt("%lx|%x", DWORD{0xBEEF}, 255u), "beef|ff"},
      {Fmt("[%s] %c", "alice", 'N'), "[alice] N"},
      {Fmt("%3d|%-4s|%02d", 5, "ab", 7), "  5|ab  |07"},
      {Fmt("100%%"), "100%"},
      {Fmt("%.3s", "abcdef"), "abc"},
      {Fmt("%s, %d", "Tue Mar 05", 1991), "Tue Mar 05, 1991"},
      {Fmt("%lld|%d", FILEOFF{4500000000LL}, 1), "4500000000|1"},  // a position past 4 GiB takes 64 bits
      {Fmt("%llu", 18446744073709551615ULL), "18446744073709551615"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.strGot, c.lpWant);
}

TEST(FormatTest, NeverWritesPastTheBuffer) {
  const char CANARY = '#';
  struct {
    size_t cbOut;
    const char *lpWant;
  } cases[] = {
      {1, ""}, {2, "a"}, {6, "alice"}, {7, "alice-"}, {9, "alice-12"}, {10, "alice-123"}, {64, "alice-123"},
  };
  for (const auto &c : cases) {
    char szBuf[80];
    std::memset(szBuf, CANARY, sizeof szBuf);
    int iLen = wsprintfN(szBuf, c.cbOut, "%s-%d", "alice", 123);
    EXPECT_STREQ(szBuf, c.lpWant) << c.cbOut;
    // The length is that of the cut text, unlike snprintf's: with 9 bytes "alice-12" fits, and the
    // result is 8, not 9.
    EXPECT_EQ(iLen, static_cast<int>(std::strlen(c.lpWant))) << c.cbOut;
    for (size_t i = c.cbOut; i < sizeof szBuf; i++) ASSERT_EQ(szBuf[i], CANARY) << c.cbOut << " at " << i;
  }
  // With size 0 there is no room even for the closing zero, so the byte must stay as it was.
  char szNone[1] = {CANARY};
  EXPECT_EQ(wsprintfN(szNone, 0, "%s", "x"), 0);
  EXPECT_EQ(szNone[0], CANARY);
}

TEST(FormatTest, ArrayFormBoundsItself) {
  struct {
    char szField[10];
    // A char needs no alignment, so it lies right behind the array and catches a write one byte
    // too far.
    char cAfter;
  } rec;
  rec.cAfter = '#';
  // No size is passed, so the bound comes from the array itself: 10 bytes take nine characters and
  // the zero.
  EXPECT_EQ(wsprintf(rec.szField, "%s", "maximilian-the-long"), 9);
  EXPECT_STREQ(rec.szField, "maximilia");
  EXPECT_EQ(rec.cAfter, '#');
}

TEST(StringTest, CopyCompareLength) {
  char szBuf[16] = "";
  EXPECT_EQ(lstrcpy(szBuf, "bob"), szBuf);
  EXPECT_EQ(lstrcat(szBuf, ".vp"), szBuf);
  EXPECT_STREQ(szBuf, "bob.vp");
  EXPECT_EQ(lstrlen(szBuf), 6);
  EXPECT_EQ(lstrlen(""), 0);
  EXPECT_EQ(lstrcmp("alice", "alice"), 0);
  EXPECT_LT(lstrcmp("alice", "bob"), 0);
  EXPECT_GT(lstrcmp("b", "B"), 0);  // case matters
}

TEST(StringTest, CopyNCutsAndTerminates) {
  const char UNTOUCHED[] = "################";
  struct {
    int iMaxLength;
    const char *lpWant;
    int cbWritten;  // bytes that may change, the zero included
  } cases[] = {
      {-1, UNTOUCHED, 0}, {0, UNTOUCHED, 0}, {1, "", 1},           {2, "p", 2},
      {8, "postmas", 8},  {9, "postmast", 9}, {16, "postmast", 9},
  };
  // For -1 and 0 nothing is written, and the copied array's own zero at index 16 ends the text.
  // For 16 only nine bytes change: the rest is not padded with zeros, as strncpy would do.
  for (const auto &c : cases) {
    char szBuf[sizeof UNTOUCHED];
    std::memcpy(szBuf, UNTOUCHED, sizeof szBuf);
    EXPECT_EQ(lstrcpyn(szBuf, "postmast", c.iMaxLength), szBuf);
    EXPECT_STREQ(szBuf, c.lpWant) << c.iMaxLength;
    for (int i = c.cbWritten; i < 16; i++) ASSERT_EQ(szBuf[i], '#') << c.iMaxLength << " at " << i;
  }
}

}  // namespace
