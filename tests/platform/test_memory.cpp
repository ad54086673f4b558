// Global memory: zero-filled blocks, lock counting, and handles that stay
// distinct after a free.
#include "platform/platform.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

const DWORD TEXT_BLOCK = 16384;

TEST(GlobalMemoryTest, BlocksAreZeroFilledAndKeepTheirBytes) {
  HGLOBAL hMem = GlobalAlloc(GHND, TEXT_BLOCK);
  ASSERT_NE(hMem, 0u);
  EXPECT_EQ(GlobalSize(hMem), TEXT_BLOCK);
  char *lpText = static_cast<char *>(GlobalLock(hMem));
  ASSERT_NE(lpText, nullptr);
  for (DWORD i = 0; i < TEXT_BLOCK; i++) ASSERT_EQ(lpText[i], 0) << i;
  std::strcpy(lpText, "hello");
  lpText[TEXT_BLOCK - 1] = 'z';
  GlobalUnlock(hMem);
  lpText = static_cast<char *>(GlobalLock(hMem));
  EXPECT_STREQ(lpText, "hello");
  EXPECT_EQ(lpText[TEXT_BLOCK - 1], 'z');
  GlobalUnlock(hMem);
  EXPECT_EQ(GlobalFree(hMem), 0u);
}

TEST(GlobalMemoryTest, LockCountFollowsLocksAndUnlocks) {
  HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, 16);
  ASSERT_NE(hMem, 0u);
  EXPECT_EQ(GlobalLockCount(hMem), 0);
  GlobalLock(hMem);
  GlobalLock(hMem);
  EXPECT_EQ(GlobalLockCount(hMem), 2);
  EXPECT_TRUE(GlobalUnlock(hMem));   // still locked once
  EXPECT_FALSE(GlobalUnlock(hMem));  // now unlocked
  EXPECT_FALSE(GlobalUnlock(hMem));  // an extra unlock does not go below zero
  EXPECT_EQ(GlobalLockCount(hMem), 0);
  EXPECT_EQ(GlobalFree(hMem), 0u);
}

TEST(GlobalMemoryTest, FreedAndUnknownHandlesAreRefused) {
  HGLOBAL hOld = GlobalAlloc(GHND, 32);
  ASSERT_NE(hOld, 0u);
  ASSERT_EQ(GlobalFree(hOld), 0u);
  HGLOBAL hNew = GlobalAlloc(GHND, 32);
  ASSERT_NE(hNew, 0u);
  EXPECT_NE(hNew, hOld);
  for (HGLOBAL hBad : {hOld, HGLOBAL{0}, hNew + 1000}) {
    EXPECT_EQ(GlobalLock(hBad), nullptr) << hBad;
    EXPECT_FALSE(GlobalUnlock(hBad)) << hBad;
    EXPECT_EQ(GlobalSize(hBad), 0u) << hBad;
    EXPECT_EQ(GlobalFree(hBad), hBad) << hBad;
  }
  EXPECT_EQ(GlobalSize(hNew), 32u);  // the live block is untouched by the refused calls
  EXPECT_EQ(GlobalFree(hNew), 0u);
}

}  // namespace
