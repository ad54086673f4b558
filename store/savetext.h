// A message text saved as a text file of this system, and the path the user
// typed for it.
#ifndef VESK_STORE_SAVETEXT_H
#define VESK_STORE_SAVETEXT_H

#include "platform/system/system.h"

// Writes a message text (lLen bytes of lpText, up to its terminating zero)
// as a text file of this system: without the zero, each CR LF as LF.
// Returns the bytes written, or -1 when a write failed (FileLastError).
LONG VPWriteTextFile(HFILE hFile, LPCSTR lpText, LONG lLen);

// The path to save to that the user typed: a leading "~/" is the home
// directory. lpPath gets it (cbPath bytes). Returns 0 when it does not fit.
BOOL VPSavePath(LPCSTR lpTyped, LPSTR lpPath, int cbPath);

#endif  // VESK_STORE_SAVETEXT_H
