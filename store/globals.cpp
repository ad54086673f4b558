// The global state of one running program, defined once for the window
// program and the command-line client alike.
#include "store/globals.h"

#include "store/vputil.h"

char WhoIAm[9] = DEFAULT_USER;
SHORT SetupIsFine = 0;
MailMsg MasterMailMsg;
HGLOBAL hMasterText = 0;
LONG CurrentMessage = 0;
LONG lCurrentTime = 0;

char VPErrorText[256] = "";
char VPWarningText[256] = "";
int VPFailure = VPFAIL_NONE;
LOCKSETTINGS VPLockSettings = {LOCK_RETRY_PAUSE_MS, LOCK_STALE_SECONDS, LOCK_RENEWALS_PER_STALE, LOCK_WATCH_RENEWALS};
