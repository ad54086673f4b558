// Mail directory paths and mailbox locks: a mailbox <user>.vp is busy while
// <user>.lck exists. The lock is taken by one exclusive create, owned through
// a token written into it, kept alive while its holder works, and judged
// stale by its age on the file server's clock once this station has watched
// it stand unchanged for two renewals.
#include "store/locks.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>

// How one lock attempt ended.
enum LockAttempt { LOCK_BUSY = 0, LOCK_TAKEN = 1, LOCK_FAILED = -1 };


BOOL IsUserLocked(LPCSTR lpUser) {
  return OpenVPFile(lpUser, LOCK_EXT, OF_EXIST | OF_SHARE_EXCLUSIVE) != HFILE_ERROR;
}

// ---------------------------------------------------------------------------
// The lock file and its token
// ---------------------------------------------------------------------------

// What a lock file says: the locker's name and its zero (as every station
// writes it), then the token of this acquisition and a zero. Other stations
// never read past the name.
#define LOCK_CONTENT_MAX 160

typedef struct tagLockView {
  BOOL bPresent;                // a lock file stands at the name
  char szContent[LOCK_CONTENT_MAX]; // its bytes, zero-padded
  int cbContent;                // how many it holds
  long long llMtimeNs;          // its modification time, by the server's clock
  unsigned long long ullIno;    // its identity on the server
  unsigned uUid;                // the account that owns it
  int iError;                   // why it could not be read (0: it could, or it is absent)
} LockView;

// The lock this station holds, if any: at most one at a time, since the
// operations never nest a lock inside another's work.
static struct {
  char szUser[USER_NAME_MAX + 1];    // "" when no lock is held
  char szContent[LOCK_CONTENT_MAX];  // the bytes written into it
  int cbContent;                     // their count; 0 when a full disk left the lock empty
  unsigned long long ullIno;         // the file it was written to
  long long llRenewedNs;             // when it was last renewed (ClockMonotonicNs)
} Held;

static BOOL Holds(LPCSTR lpUser) { return Held.szUser[0] && lstrcmp(Held.szUser, lpUser) == 0; }

// A fresh token: host, process, 64 random bits, so no two acquisitions
// anywhere write the same bytes.
static int MakeLockContent(LPSTR lpContent) {
  char szHost[64] = "";
  gethostname(szHost, sizeof szHost - 1);
  szHost[sizeof szHost - 1] = 0;
  unsigned long long ullRandom = 0;
  RandomBytes(&ullRandom, sizeof ullRandom);
  int n = lstrlen(WhoIAm) + 1;
  memcpy(lpContent, WhoIAm, (size_t)n);
  n += snprintf(lpContent + n, LOCK_CONTENT_MAX - n - 1, "%s:%d:%016llx", szHost, (int)getpid(), ullRandom);
  lpContent[n++] = 0;
  return n;
}

// 1 for the errors of a file that went away: ENOENT, and ESTALE from a
// network share whose handle outlived the file.
static BOOL IsGone(int iErr) { return iErr == ENOENT || iErr == ESTALE; }

// Reads the lock file at ext (the lock, or a name it was renamed to).
static void ReadLock(LPCSTR lpUser, LPCSTR lpExt, LockView *lpView) {
  memset(lpView, 0, sizeof *lpView);
  HFILE hFile = OpenVPFile(lpUser, lpExt, OF_READ);
  if (hFile == HFILE_ERROR) {
    if (!IsGone(FileLastError())) {
      lpView->bPresent = 1;
      lpView->iError = FileLastError();
    }
    return;
  }
  lpView->bPresent = 1;
  FILEINFO info;
  UINT got = _lread(hFile, lpView->szContent, LOCK_CONTENT_MAX - 1);
  lpView->cbContent = got == (UINT)HFILE_ERROR ? 0 : (int)got;
  if (FileInfoOf(hFile, &info) == 0) {
    lpView->llMtimeNs = info.llMtimeNs;
    lpView->ullIno = info.ullIno;
    lpView->uUid = info.uUid;
  } else if (IsGone(FileLastError())) {
    lpView->bPresent = 0;  // removed between the open and the look (a share asks by name)
  } else {
    lpView->iError = FileLastError();
  }
  _lclose(hFile);
}

// 1 if the view shows the lock this station wrote.
static BOOL IsOurs(LPCSTR lpUser, const LockView *lpView) {
  if (!Holds(lpUser) || !lpView->bPresent || lpView->iError) return 0;
  if (Held.cbContent == 0) return lpView->cbContent == 0 && lpView->ullIno == Held.ullIno;
  return lpView->cbContent == Held.cbContent && memcmp(lpView->szContent, Held.szContent, (size_t)Held.cbContent) == 0;
}

// 1 if both views show the same lock file, untouched in between.
static BOOL SameLock(const LockView *a, const LockView *b) {
  return a->bPresent && b->bPresent && !a->iError && !b->iError && a->cbContent == b->cbContent &&
         memcmp(a->szContent, b->szContent, (size_t)a->cbContent) == 0 && a->llMtimeNs == b->llMtimeNs;
}

// One attempt: the exclusive create either makes the lock file or finds it,
// in one step, so two stations can never both take it.
static LockAttempt TryLock(LPCSTR lpUser) {
  char path[OFS_MAXPATHNAME];
  OFSTRUCT of;
  if (!VPBuildPath(path, lpUser, LOCK_EXT)) {
    wsprintf(VPErrorText, "the path of %s.lck does not fit", lpUser);
    return LOCK_FAILED;
  }
  HFILE hFile = OpenFile(path, &of, OF_CREATE_EXCL | OF_WRITE | OF_MAILFILE);
  if (hFile == HFILE_ERROR) {
    if (of.nErrCode == EEXIST) return LOCK_BUSY;
    wsprintf(VPErrorText, "cannot create lock file %s: %s", of.szPathName, FileErrorText(of.nErrCode));
    return LOCK_FAILED;
  }
  lstrcpy(Held.szUser, lpUser);
  Held.cbContent = MakeLockContent(Held.szContent);
  FILEINFO info;
  Held.ullIno = FileInfoOf(hFile, &info) == 0 ? info.ullIno : 0;
  // A full disk may refuse even these few bytes: the lock then stands
  // empty, so that the owner can still read his mail; it is known as ours
  // by its identity.
  BOOL bWritten = _lwrite(hFile, Held.szContent, (UINT)Held.cbContent) == (UINT)Held.cbContent;
  if (_lclose(hFile) != 0 || !bWritten) Held.cbContent = 0;
  Held.llRenewedNs = ClockMonotonicNs();
  return LOCK_TAKEN;
}

BOOL LockUser(LPCSTR lpUser) { return TryLock(lpUser) == LOCK_TAKEN; }


// A name of its own for a lock taken out of the way: "<user>.lck-<random>".
static void PrivateLockName(LPSTR lpExt) { VPUniqueExtension(lpExt, ASIDE_EXT); }

// Moves the lock out of its name in one atomic step, so that nobody can
// take a new lock and lose it to us between our look and our removal.
// Returns 1 when moved (lpExt names where it went), 0 when no lock stood
// there (errno ENOENT) or it could not be moved.
static BOOL MoveLockAside(LPCSTR lpUser, LPSTR lpExt) {
  char szLock[OFS_MAXPATHNAME], szAside[OFS_MAXPATHNAME];
  PrivateLockName(lpExt);
  if (!VPBuildPath(szLock, lpUser, LOCK_EXT) || !VPBuildPath(szAside, lpUser, lpExt)) return 0;
  return FileRename(szLock, szAside) == 0;
}

// Puts a lock that was moved aside by mistake (it was not the one judged)
// back where it was, unless a new lock stands there by now: then its holder
// will find its lock gone and commit nothing.
static void PutLockBack(LPCSTR lpUser, LPCSTR lpExt) {
  char szLock[OFS_MAXPATHNAME], szAside[OFS_MAXPATHNAME];
  if (!VPBuildPath(szLock, lpUser, LOCK_EXT) || !VPBuildPath(szAside, lpUser, lpExt)) return;
  if (FileLinkPath(szAside, szLock) != 0 && FileLastError() != EEXIST &&
      OpenVPFile(lpUser, LOCK_EXT, OF_EXIST) == HFILE_ERROR)
    FileRename(szAside, szLock);  // a share without hard links: the name is free, so a rename will do
  FileRemovePath(szAside);
}

// How an attempt to remove one particular lock ended.
enum Removal { REMOVED, REMOVAL_LOST, REMOVAL_FAILED, REMOVAL_REFUSED };

// Takes the lock that lpJudged showed out of the way and removes it:
// REMOVED when exactly that lock was removed by this call; REMOVAL_LOST when
// it was gone already or another lock stood there (that one is put back);
// REMOVAL_FAILED when the name cannot be moved or removed (FileLastError).
static Removal RemoveJudgedLock(LPCSTR lpUser, const LockView *lpJudged) {
  char szExt[UNIQUE_EXT_SIZE], szAside[OFS_MAXPATHNAME];
  if (!MoveLockAside(lpUser, szExt)) return FileLastError() == ENOENT ? REMOVAL_LOST : REMOVAL_FAILED;
  LockView moved;
  ReadLock(lpUser, szExt, &moved);
  if (!SameLock(&moved, lpJudged)) {
    PutLockBack(lpUser, szExt);
    return REMOVAL_LOST;
  }
  if (VPBuildPath(szAside, lpUser, szExt) && FileRemovePath(szAside) == 0) return REMOVED;
  return REMOVAL_FAILED;
}

// Deletes whatever lock file stands, as a station that holds no token does.
static BOOL RemoveAnyLock(LPCSTR lpUser) {
  if (!IsUserLocked(lpUser)) return 0;
  return OpenVPFile(lpUser, LOCK_EXT, OF_DELETE) != HFILE_ERROR;
}

// Releases the lock this station holds: it is removed only while it still
// holds our token; a lock that another station took from us stays. Where
// the share cannot rename it, the lock just seen to be ours is deleted by
// name: a lock left behind would stop every station for the stale age.
static BOOL ReleaseHeldLock(LPCSTR lpUser) {
  LockView view;
  ReadLock(lpUser, LOCK_EXT, &view);
  BOOL bReleased = 0;
  if (IsOurs(lpUser, &view)) {
    Removal r = RemoveJudgedLock(lpUser, &view);
    bReleased = r == REMOVED || (r == REMOVAL_FAILED && RemoveAnyLock(lpUser));
  }
  Held.szUser[0] = 0;
  return bReleased;
}

BOOL UnlockUser(LPCSTR lpUser) {
  BOOL bReleased = Holds(lpUser) ? ReleaseHeldLock(lpUser) : RemoveAnyLock(lpUser);
  VPEndInDirectory(lpUser);
  return bReleased;
}

BOOL VPTookLock(LPCSTR lpUser) { return Holds(lpUser); }

BOOL VPHoldsLock(LPCSTR lpUser) {
  LockView view;
  ReadLock(lpUser, LOCK_EXT, &view);
  if (IsOurs(lpUser, &view)) return 1;
  wsprintf(VPErrorText, "the lock of %s.vp was taken over by another station", lpUser);
  return 0;
}

// ---------------------------------------------------------------------------
// Keeping a lock alive
// ---------------------------------------------------------------------------

// Renewed this often, a lock is never close to the age at which others may
// break it, even when one step of the work takes a few seconds.
static long RenewIntervalMs(void) {
  return (long)VPLockSettings.iStaleSeconds * 1000 / VPLockSettings.nRenewalsPerStale;
}

static long MsSince(long long llThenNs) { return (long)((ClockMonotonicNs() - llThenNs) / 1000000LL); }

// Rewrites the lock's bytes in place: a write, unlike setting the times,
// lets the server stamp the file with its own clock, by which others judge.
static void RenewLock(void) {
  HFILE hFile = OpenVPFile(Held.szUser, LOCK_EXT, OF_READWRITE);
  if (hFile == HFILE_ERROR) return;
  char szNow[LOCK_CONTENT_MAX];
  UINT got = _lread(hFile, szNow, LOCK_CONTENT_MAX - 1);
  if (Held.cbContent > 0 && got == (UINT)Held.cbContent && memcmp(szNow, Held.szContent, got) == 0) {
    _llseek(hFile, 0, 0);
    _lwrite(hFile, Held.szContent, (UINT)Held.cbContent);
  }
  _lclose(hFile);
}

void VPKeepLockAlive(void) {
  if (!Held.szUser[0]) return;
  if (MsSince(Held.llRenewedNs) < RenewIntervalMs()) return;
  RenewLock();
  Held.llRenewedNs = ClockMonotonicNs();
}

// ---------------------------------------------------------------------------
// Judging a lock that another station holds
// ---------------------------------------------------------------------------


// How one look at a lock that is in the way turned out.
enum LockState { LOCK_GONE, LOCK_FRESH, LOCK_STALE, LOCK_FOREIGN };

typedef struct tagJudgement {
  LockView view;               // the lock as it was looked at
  enum LockState state;        // what it is
  long lAgeSeconds;            // seconds since its holder last renewed it (negative: dated in the future)
  char szHolder[USER_NAME_MAX + 1];  // who wrote it ("" when it holds no name)
  char szAccount[40];          // the account that owns the file, when it is not the holder's name ("" else)
  char szSince[48];            // when it was renewed, local time: the clock, and the date when not today
} Judgement;

// 1 for a lock (or a breaker's lock) of that age, in ns by the server's
// clock, whose holder has stopped: unrenewed past the stale age, or dated
// further into the future than that. A time ahead of the server's is no
// holder's renewal (every renewal is stamped by the server); taken as
// fresh it would keep the mailbox locked until that time came.
static BOOL IsStaleAge(long long llAgeNs) {
  long long llStaleNs = (long long)VPLockSettings.iStaleSeconds * 1000000000LL;
  return llAgeNs > llStaleNs || llAgeNs < -llStaleNs;
}

// "16:05:12" for a stamp of today, "16:05:12 on Thu Dec 24, 2026" for
// another day: a lock left for a week must not look an hour old.
static void DescribeWhen(LONG lStamp, LPSTR lpOut, int cbOut) {
  char szTime[20], szDate[20], szToday[20];
  SetTime();
  GetTimeString(szTime, lStamp);
  GetDateString(szDate, lStamp);
  GetDateString(szToday, lCurrentTime);
  if (lstrcmp(szDate, szToday) == 0) wsprintfN(lpOut, cbOut, "%s", szTime);
  else wsprintfN(lpOut, cbOut, "%s on %s", szTime, szDate);
}

// The server's clock minus this station's, in ns.
static long long ClockSkewNs(LPCSTR lpUser) {
  long long llServerNow;
  if (!VPServerNowNs(lpUser, &llServerNow)) return 0;  // the station's own clock, then
  return llServerNow - ClockRealtimeNs();
}

// Looks at the lock in the way. llClockSkewNs is the server's time minus
// this station's, found when the wait began.
static void JudgeLock(LPCSTR lpUser, long long llClockSkewNs, Judgement *lpJudged) {
  memset(lpJudged, 0, sizeof *lpJudged);
  ReadLock(lpUser, LOCK_EXT, &lpJudged->view);
  const LockView *v = &lpJudged->view;
  if (!v->bPresent) {
    lpJudged->state = LOCK_GONE;
    return;
  }
  if (v->iError) {
    lpJudged->state = LOCK_FOREIGN;
    return;
  }
  lstrcpyn(lpJudged->szHolder, v->szContent, sizeof lpJudged->szHolder);
  if (!VPIsPureChar(lpJudged->szHolder)) lpJudged->szHolder[0] = 0;
  // The name inside is whatever its writer put there; the file's owner is
  // what the system vouches for.
  AccountName(v->uUid, lpJudged->szAccount, sizeof lpJudged->szAccount);
  if (lstrcmp(lpJudged->szAccount, lpJudged->szHolder) == 0) lpJudged->szAccount[0] = 0;
  long long llAgeNs = ClockRealtimeNs() + llClockSkewNs - v->llMtimeNs;
  lpJudged->lAgeSeconds = (long)(llAgeNs / 1000000000LL);
  DescribeWhen((LONG)(v->llMtimeNs / 1000000000LL - llClockSkewNs / 1000000000LL), lpJudged->szSince,
               sizeof lpJudged->szSince);
  lpJudged->state = IsStaleAge(llAgeNs) ? LOCK_STALE : LOCK_FRESH;
}

// "locked by alice since 16:05:12", with the file's owner when another
// account made it: "locked by alice (file of mallory's account) since ...".
static void DescribeHolder(const Judgement *lpJudged, LPSTR lpOut, int cbOut) {
  char szOwner[64] = "";
  if (lpJudged->szAccount[0]) wsprintf(szOwner, " (file of %s's account)", lpJudged->szAccount);
  if (lpJudged->szHolder[0])
    wsprintfN(lpOut, cbOut, "locked by %s%s since %s", lpJudged->szHolder, szOwner, lpJudged->szSince);
  else
    wsprintfN(lpOut, cbOut, "locked%s since %s", szOwner, lpJudged->szSince);
}

// ---------------------------------------------------------------------------
// Breaking a stale lock
// ---------------------------------------------------------------------------

// "45 seconds", "12 minutes", "5 hours", "3 days": an age as a person says it.
static void DescribeAge(long lSeconds, LPSTR lpOut, int cbOut) {
  if (lSeconds < 120) wsprintfN(lpOut, cbOut, "%d seconds", (int)lSeconds);
  else if (lSeconds < 120 * 60) wsprintfN(lpOut, cbOut, "%d minutes", (int)(lSeconds / 60));
  else if (lSeconds < 48 * 3600) wsprintfN(lpOut, cbOut, "%d hours", (int)(lSeconds / 3600));
  else wsprintfN(lpOut, cbOut, "%d days", (int)(lSeconds / 86400));
}

// Why a stale lock is stale, as the end of a sentence: "its lock has not
// been renewed for 5 minutes", or that it is dated in the future.
static void DescribeStaleness(const Judgement *lpJudged, LPSTR lpOut, int cbOut) {
  char age[32];
  if (lpJudged->lAgeSeconds < 0) {
    DescribeAge(-lpJudged->lAgeSeconds, age, sizeof age);
    wsprintfN(lpOut, cbOut, "its lock is dated %s ahead of the file server's clock, which no renewal can be", age);
  } else {
    DescribeAge(lpJudged->lAgeSeconds, age, sizeof age);
    wsprintfN(lpOut, cbOut, "its lock has not been renewed for %s", age);
  }
}

// The platform's boxes, until a front end sets its own: the force
// question captioned with the program's name (it is no error), with no
// owner (the window layer puts it over the window in use).
static BOOL AskInMessageBox(LPCSTR lpText) {
  return MessageBox(NULL, lpText, "Vesk Mail", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}
LOCKQUESTIONS VPLockQuestions = {AskInMessageBox, WaitBox, EndWaitBox};

// The force question, with who holds the lock and how long it has lain
// unrenewed. 1 on Yes.
static BOOL AskToForce(LPCSTR lpUser, const Judgement *lpJudged) {
  char text[512], holder[160], why[128];
  DescribeHolder(lpJudged, holder, sizeof holder);
  DescribeStaleness(lpJudged, why, sizeof why);
  wsprintf(text, "File %s.VP is locked. Force an Unlock?\n\nThe mailbox was %s, and %s: the station that took it "
                 "seems to have stopped.",
           lpUser, holder, why);
  return VPLockQuestions.lpfnAskToForce(text);
}

// "a directory", "a FIFO", "a symbolic link": what stands at a name that
// no station of this program made.
static LPCSTR KindOfFile(const FILEINFO *lpInfo) {
  switch (lpInfo->uType) {
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFLNK: return "a symbolic link";
    case S_IFCHR:
    case S_IFBLK: return "a device";
    case S_IFSOCK: return "a socket";
    default: return lpInfo->uLinks > 1 ? "a file with other names (hard links)" : "a file";
  }
}

// What a planted <user>.<ext> is, for a refusal: "it is a directory", or
// the open's reason when it cannot even be looked at.
static void DescribePlanted(LPCSTR lpUser, LPCSTR lpExt, int iOpenError, LPSTR lpOut, int cbOut) {
  char szPath[OFS_MAXPATHNAME];
  FILEINFO info;
  if (VPBuildPath(szPath, lpUser, lpExt) && FileLookAt(szPath, &info) == 0)
    wsprintfN(lpOut, cbOut, "it is %s", KindOfFile(&info));
  else
    wsprintfN(lpOut, cbOut, "%s", FileErrorText(iOpenError));
}

// 1 for the reasons OF_MAILFILE gives for a name that holds no file of ours.
static BOOL IsPlantedError(int iErr) {
  return iErr == FILE_ERR_SYMLINK || iErr == FILE_ERR_NOT_REGULAR || iErr == FILE_ERR_LINKED;
}

// Breaking is one station's work at a time: a breaker first takes
// <user>.brk by an exclusive create, looks again whether the lock is still
// the stale one it judged, and only then moves it aside. Without it, two
// breakers that judged the same stale lock would race, and the later one
// would move aside the fresh lock the first had just taken. A breaker holds
// it for milliseconds, so one older than the stale age (or dated further
// ahead) is a breaker that died, and is removed. Something at <user>.brk
// that no breaker made (a link, FIFO or directory) never goes away by
// itself: REMOVAL_REFUSED, VPErrorText naming it.
static Removal BreakJudgedLock(LPCSTR lpUser, const Judgement *lpJudged, long long llClockSkewNs) {
  HFILE hBreak = OpenVPFile(lpUser, BREAKER_EXT, OF_CREATE_EXCL | OF_WRITE);
  if (hBreak == HFILE_ERROR) {
    if (FileLastError() != EEXIST) return REMOVAL_FAILED;
    LockView brk;
    ReadLock(lpUser, BREAKER_EXT, &brk);
    if (brk.bPresent && IsPlantedError(brk.iError)) {
      char szWhat[96];
      DescribePlanted(lpUser, BREAKER_EXT, brk.iError, szWhat, sizeof szWhat);
      wsprintf(VPErrorText, "the lock of mailbox %s.vp cannot be broken: %s.brk is not a breaker's lock file: %s", lpUser,
               lpUser, szWhat);
      return REMOVAL_REFUSED;
    }
    if (brk.bPresent && !brk.iError && IsStaleAge(ClockRealtimeNs() + llClockSkewNs - brk.llMtimeNs))
      OpenVPFile(lpUser, BREAKER_EXT, OF_DELETE);
    return REMOVAL_LOST;  // another breaker is at work: wait for what it leaves
  }
  _lclose(hBreak);
  LockView now;
  ReadLock(lpUser, LOCK_EXT, &now);
  Removal r = SameLock(&now, &lpJudged->view) ? RemoveJudgedLock(lpUser, &lpJudged->view) : REMOVAL_LOST;
  int iErr = FileLastError();
  OpenVPFile(lpUser, BREAKER_EXT, OF_DELETE);
  if (r == REMOVAL_FAILED) SetFileLastError(iErr);
  return r;
}

BOOL ForceUnlock(LPCSTR lpUser) {
  Judgement judged;
  long long llSkew = ClockSkewNs(lpUser);
  JudgeLock(lpUser, llSkew, &judged);
  if (judged.state == LOCK_GONE || judged.state == LOCK_FOREIGN) return 0;
  if (!AskToForce(lpUser, &judged)) return 0;
  return BreakJudgedLock(lpUser, &judged, llSkew) == REMOVED;
}

// ---------------------------------------------------------------------------
// The acquisition loop
// ---------------------------------------------------------------------------

// A lock file that is no regular file of one name (a link, FIFO or directory
// planted there) is no lock any station made: it would never go away by
// itself, and it is not for us to remove. The operation stops at once.
static BOOL RefuseForeignLock(LPCSTR lpUser, const LockView *lpView) {
  char szWhat[96];
  DescribePlanted(lpUser, LOCK_EXT, lpView->iError, szWhat, sizeof szWhat);
  wsprintf(VPErrorText, "mailbox %s.vp cannot be locked: %s.lck is not a lock file: %s", lpUser, lpUser, szWhat);
  return 0;
}

// A stop signal ends every wait at once: the operation gives up, having
// changed nothing yet.
static BOOL StoppedBySignal(void) {
  if (!StopSignal()) return 0;
  lstrcpy(VPErrorText, "stopped by a signal before anything was changed");
  VPFailure = VPFAIL_CANCELLED;
  return 1;
}

// The first phase: MAX_LOCK_TRIES quick attempts, enough to wait out any
// other station's short operation.
static LockAttempt QuickAttempts(LPCSTR lpUser) {
  for (int iFailureCount = 0; iFailureCount < MAX_LOCK_TRIES; iFailureCount++) {
    if (iFailureCount > 0) Pause(VPLockSettings.iPauseMs);
    if (StoppedBySignal()) return LOCK_FAILED;
    LockAttempt a = TryLock(lpUser);
    if (a != LOCK_BUSY) return a;
    if (iFailureCount == 0) {
      LockView view;
      ReadLock(lpUser, LOCK_EXT, &view);
      if (IsPlantedError(view.iError)) {
        RefuseForeignLock(lpUser, &view);
        return LOCK_FAILED;
      }
    }
  }
  return LOCK_BUSY;
}

// What the second phase does next after one look at the lock in the way.
enum NextStep { STEP_TRY, STEP_WAIT, STEP_GIVE_UP };

// A stale lock in the way: asked about once (another breaker may win the
// race and this one look again at the same lock), then broken: STEP_TRY
// once broken, STEP_WAIT when another breaker went first, STEP_GIVE_UP
// (VPErrorText set) when the user declined or it cannot be broken.
// *lpAgreed keeps the lock the user agreed to break.
static NextStep HandleStaleLock(LPCSTR lpUser, const Judgement *lpJudged, long long llSkew, LockView *lpAgreed) {
  if (!SameLock(lpAgreed, &lpJudged->view)) {
    if (!AskToForce(lpUser, lpJudged)) {
      lstrcpy(VPErrorText, "the mailbox stayed locked");  // the user said so: no more to tell
      VPFailure = VPFAIL_DECLINED;
      return STEP_GIVE_UP;
    }
    *lpAgreed = lpJudged->view;
  }
  Removal r = BreakJudgedLock(lpUser, lpJudged, llSkew);
  if (r == REMOVAL_FAILED)
    wsprintf(VPErrorText, "mailbox %s.vp stayed locked: cannot delete %s.lck: %s", lpUser, lpUser,
             FileErrorText(FileLastError()));
  if (r == REMOVAL_FAILED || r == REMOVAL_REFUSED) return STEP_GIVE_UP;
  return r == REMOVAL_LOST ? STEP_WAIT : STEP_TRY;
}

// A lock old by its file time is broken only once this station has seen it
// unchanged, bytes and time, for LOCK_WATCH_RENEWALS renewal periods by its
// own monotonic clock: a live holder renews every period, so its lock
// changes first, whatever the stations' clocks (which stamp the files on
// some shares) say. A dead holder's lock goes that much later.

// What a wait has seen of a lock that looks stale: the lock, and since when
// (monotonic ns) it has stood unchanged.
typedef struct tagSTALEWATCH {
  LockView seen;        // the lock as first seen old, or again since it changed
  long long llSinceNs;  // when it was seen so
} STALEWATCH;

// 1 once the stale-looking lock *lpJudged has stood unchanged long enough
// under the watch to be broken; else the watch takes it up (anew when it
// changed: its holder renewed it).
static BOOL WatchedLongEnough(const Judgement *lpJudged, STALEWATCH *lpWatch) {
  if (!SameLock(&lpWatch->seen, &lpJudged->view)) {
    lpWatch->seen = lpJudged->view;
    lpWatch->llSinceNs = ClockMonotonicNs();
    return 0;
  }
  return MsSince(lpWatch->llSinceNs) >= VPLockSettings.nWatchRenewals * RenewIntervalMs();
}

// One turn of the wait box while the lock stays in the way: whose it is,
// that it is watched before it is broken, or that another station is
// breaking it. 1 to go on waiting, 0 when the user gave up or the wait ran
// out (VPErrorText set).
static BOOL WaitOnLock(LPCSTR lpUser, const Judgement *lpJudged, BOOL bWatching, long long llStartNs) {
  char szWait[256], holder[160];
  DescribeHolder(lpJudged, holder, sizeof holder);
  if (bWatching)
    wsprintf(szWait, "waiting for %s's mailbox, %s: its lock looks stale; it is broken if no station renews it",
             lpUser, holder);
  else if (lpJudged->state == LOCK_STALE)
    wsprintf(szWait, "waiting for %s's mailbox, %s: another station is breaking its stale lock", lpUser, holder);
  else
    wsprintf(szWait, "waiting for %s's mailbox, %s", lpUser, holder);
  if (!VPLockQuestions.lpfnWait(szWait, (int)(MsSince(llStartNs) / 1000))) {
    if (!StoppedBySignal()) {
      wsprintf(VPErrorText, "mailbox %s.vp stayed locked: %s", lpUser, holder);
      VPFailure = VPFAIL_CANCELLED;
    }
    return 0;
  }
  Pause(VPLockSettings.iPauseMs * LOCK_WAIT_PAUSE_FACTOR);
  return !StoppedBySignal();
}

// One look at the lock in the way and what follows from it. *lpbWaited
// notes that the wait box was shown.
static NextStep StepPastLock(LPCSTR lpUser, long long llSkew, LockView *lpAgreed, STALEWATCH *lpWatch,
                             long long llStartNs, BOOL *lpbWaited) {
  Judgement judged;
  JudgeLock(lpUser, llSkew, &judged);
  NextStep next = STEP_TRY;
  // A lock seen old and unchanged since stays old, even when its time,
  // dated ahead, has come near the server's meanwhile.
  if (judged.state == LOCK_FRESH && SameLock(&lpWatch->seen, &judged.view)) judged.state = LOCK_STALE;
  BOOL bWatching = judged.state == LOCK_STALE && VPLockSettings.nWatchRenewals > 0 && !WatchedLongEnough(&judged, lpWatch);
  if (judged.state == LOCK_FOREIGN) next = (RefuseForeignLock(lpUser, &judged.view), STEP_GIVE_UP);
  else if (bWatching || judged.state == LOCK_FRESH) next = STEP_WAIT;
  else if (judged.state == LOCK_STALE) next = HandleStaleLock(lpUser, &judged, llSkew, lpAgreed);
  if (next != STEP_WAIT) return next;
  // Every turn that finds the mailbox still locked passes the wait box, so
  // its Cancel, the client's time limit and a stop signal end any wait.
  *lpbWaited = 1;
  return WaitOnLock(lpUser, &judged, bWatching, llStartNs) ? STEP_TRY : STEP_GIVE_UP;
}

// The second phase: a lock that its holder keeps renewing is waited for as
// long as the user lets the wait box stand; a stale one is offered to be
// broken. Returns 1 with the lock taken, 0 when the operation gives up.
static BOOL WaitForLock(LPCSTR lpUser) {
  long long llSkew = ClockSkewNs(lpUser);
  long long llStartNs = ClockMonotonicNs();
  LockView agreed;
  memset(&agreed, 0, sizeof agreed);
  STALEWATCH watch;
  memset(&watch, 0, sizeof watch);
  BOOL bWaited = 0;
  LockAttempt a = LOCK_BUSY;
  while (a == LOCK_BUSY && !StoppedBySignal() &&
         StepPastLock(lpUser, llSkew, &agreed, &watch, llStartNs, &bWaited) == STEP_TRY)
    a = TryLock(lpUser);
  if (bWaited) VPLockQuestions.lpfnEndWait();
  return a == LOCK_TAKEN;
}

// Why a list could not have the lock: whose it is and since when, and for
// a stale one how long it has gone unrenewed (VPFAIL_STALE), so that the
// front end can say that opening a message offers to break it.
static void DescribeLockInTheWay(LPCSTR lpUser) {
  Judgement judged;
  JudgeLock(lpUser, ClockSkewNs(lpUser), &judged);
  char holder[160], why[128];
  DescribeHolder(&judged, holder, sizeof holder);
  VPFailure = VPFAIL_BUSY;
  if (judged.state == LOCK_STALE) {
    DescribeStaleness(&judged, why, sizeof why);
    wsprintf(VPErrorText, "mailbox %s.vp is %s, and %s", lpUser, holder, why);
    VPFailure = VPFAIL_STALE;
  } else if (judged.state == LOCK_FRESH) {
    wsprintf(VPErrorText, "mailbox %s.vp stayed %s", lpUser, holder);
  } else {
    wsprintf(VPErrorText, "mailbox %s.vp stayed locked by another station", lpUser);
  }
}

BOOL LockMailbox(LPCSTR lpUser, BOOL mayForce) {
  VPPinMailDirectory(lpUser);
  // A share that is not mounted leaves its mount point, an empty local
  // directory, in its place: nothing may be locked or written there.
  if (!VPCheckShareMark()) {
    VPEndInDirectory(lpUser);
    return 0;
  }
  LockAttempt a = QuickAttempts(lpUser);
  BOOL bTaken = a == LOCK_TAKEN;
  if (a == LOCK_BUSY && mayForce) bTaken = WaitForLock(lpUser);
  else if (a == LOCK_BUSY) DescribeLockInTheWay(lpUser);
  if (!bTaken && VPFailure == VPFAIL_NONE) VPFailure = VPFAIL_OTHER;
  if (!bTaken) VPEndInDirectory(lpUser);
  return bTaken;
}
