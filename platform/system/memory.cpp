// Global memory blocks behind handles, with a lock count per block so tests can
// check that every use unlocked what it locked.
#include "platform/system/system.h"

#include <cstdlib>
#include <map>

namespace {

struct Block {
  void *lpData;     // the bytes (at least one, so a zero-size block still has an address)
  DWORD dwBytes;    // the size asked for
  int iLockCount;   // GlobalLock calls not yet matched by GlobalUnlock
};

// Handles count up from 1 and are never handed out twice, so a freed handle
// can never be taken for a live block.
std::map<HGLOBAL, Block> g_Blocks;
HGLOBAL g_NextHandle = 1;

Block *FindBlock(HGLOBAL hMem) {
  auto it = g_Blocks.find(hMem);
  return it == g_Blocks.end() ? nullptr : &it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT uFlags, DWORD dwBytes) {
  (void)uFlags;  // every block is zero-filled and may move; the flags change nothing here
  void *lpData = std::calloc(dwBytes ? dwBytes : 1, 1);
  if (!lpData) return 0;
  HGLOBAL hMem = g_NextHandle++;
  g_Blocks[hMem] = Block{lpData, dwBytes, 0};
  return hMem;
}

LPVOID GlobalLock(HGLOBAL hMem) {
  Block *lpBlock = FindBlock(hMem);
  if (!lpBlock) return nullptr;
  lpBlock->iLockCount++;
  return lpBlock->lpData;
}

BOOL GlobalUnlock(HGLOBAL hMem) {
  Block *lpBlock = FindBlock(hMem);
  if (!lpBlock || lpBlock->iLockCount == 0) return FALSE;
  lpBlock->iLockCount--;
  return lpBlock->iLockCount > 0;
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  auto it = g_Blocks.find(hMem);
  if (it == g_Blocks.end()) return hMem;
  std::free(it->second.lpData);
  g_Blocks.erase(it);
  return 0;
}

DWORD GlobalSize(HGLOBAL hMem) {
  Block *lpBlock = FindBlock(hMem);
  return lpBlock ? lpBlock->dwBytes : 0;
}

int GlobalLockCount(HGLOBAL hMem) {
  Block *lpBlock = FindBlock(hMem);
  return lpBlock ? lpBlock->iLockCount : 0;
}
