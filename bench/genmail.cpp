// vesk-genmail: writes a benchmark mailbox (and its mbox twin) of N messages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/mailgen.h"

int main(int argc, char **argv) {
  if (argc < 4 || argc > 5) {
    fputs("usage: vesk-genmail OWNER COUNT MAILBOX.vp [MBOX]\n"
          "Writes COUNT messages to OWNER (1 to 8 letters) as our mailbox file and,\n"
          "if given, the same messages as an mbox file. The output depends only on\n"
          "OWNER and COUNT.\n",
          stderr);
    return 2;
  }
  const char *lpOwner = argv[1];
  long lCount = strtol(argv[2], nullptr, 10);
  if (strlen(lpOwner) > USER_NAME_MAX || !VPIsValidUserName(lpOwner) || lCount < 0) {
    fprintf(stderr, "vesk-genmail: bad owner \"%s\" or count \"%s\"\n", lpOwner, argv[2]);
    return 2;
  }
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  BOOL bOk = GenerateMailbox(argv[3], argc == 5 ? argv[4] : nullptr, lpOwner, lCount);
  GlobalFree(hMasterText);
  return bOk ? 0 : 1;
}
