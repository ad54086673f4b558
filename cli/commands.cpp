// veskmail-cli: the commands, each one call sequence on the store as the
// window program's dialogs make it, with a clear line on stderr on failure.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"

#define PROBE_FILE "\\temp.tmp"  // the scratch file that shows a mail directory takes files
#define LONGEST_FILE_NAME (1 + USER_NAME_MAX + 4)  // "\" name "." and a 3-letter extension

// Prints the store's reason for the last failure, or lpFallback when it gave
// none; a lock that was not broken for want of a terminal says how to break it.
static void ReportStoreFailure(const char *lpFallback) {
  const char *lpHint = QuestionWasDeclined() ? " (give --force to break the lock)" : "";
  CliError("%s%s", VPErrorText[0] ? VPErrorText : lpFallback, lpHint);
}

static void StartStoreCall(void) {
  VPErrorText[0] = 0;
  ClearQuestionState();
}

// Copies lpGiven lower-cased into szName (USER_NAME_MAX + 1 bytes). Returns 1
// if it is a user name: 1 to 8 letters a-z, not "postmast".
static BOOL TakeUserName(const char *lpGiven, char *szName) {
  if (strlen(lpGiven) > USER_NAME_MAX) return FALSE;
  lstrcpyn(szName, lpGiven, USER_NAME_MAX + 1);
  VPLower(szName);
  return VPIsValidUserName(szName);
}

// 1 if the profile exists but cannot be read (a directory, no permission):
// it then reads as empty, which is not the same as "not set up".
static BOOL ProfileUnreadable(int *lpErr) {
  FILE *lpProfile = fopen(ProfilePath(), "r");
  if (!lpProfile) {
    *lpErr = errno;
    return errno != ENOENT;
  }
  char cProbe;
  errno = 0;
  BOOL bBad = fread(&cProbe, 1, 1, lpProfile) == 0 && ferror(lpProfile);
  *lpErr = errno;
  fclose(lpProfile);
  return bBad;
}

static void ReportProfileUser(void) {
  int iErr;
  if (ProfileUnreadable(&iErr)) {
    CliError("cannot read the profile %s: %s", ProfilePath(), strerror(iErr));
    return;
  }
  char szStored[128];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_USER, "", szStored, sizeof szStored);
  if (szStored[0] == 0 || lstrcmp(szStored, DEFAULT_USER) == 0)
    CliError("not set up: no user name in the profile %s; run 'veskmail-cli setup NAME DIR' or give --user NAME",
             ProfilePath());
  else
    CliError("Bad user name. The profile %s holds \"%s\"; a user name is 1 to 8 letters a-z", ProfilePath(), szStored);
}

BOOL PrepareUser(const CliArgs &cli) {
  if (cli.lpDir) SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, cli.lpDir);
  if (cli.lpUser) {
    char szName[USER_NAME_MAX + 1];
    if (!TakeUserName(cli.lpUser, szName)) {
      CliError("Bad user name. --user \"%s\": a user name is 1 to 8 letters a-z, not \"%s\"", cli.lpUser, DEFAULT_USER);
      return FALSE;
    }
    SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_USER, szName);
  }
  if (VPLoadUser()) return TRUE;
  ReportProfileUser();
  return FALSE;
}

long ParseMessageNumber(const char *lpText) {
  if (lpText[0] == 0 || strspn(lpText, "0123456789") != strlen(lpText)) return 0;
  char *lpEnd;
  errno = 0;
  long n = strtol(lpText, &lpEnd, 10);
  if (*lpEnd != 0) return 0;
  if (errno == ERANGE) return LONG_MAX;
  return n;
}

// Takes a message number argument. Returns it, or 0 after reporting a usage
// error (*lpStatus EXIT_USAGE) or a number beyond what the store addresses
// (*lpStatus EXIT_FAILED).
static LONG TakeMessageNumber(const char *lpText, int *lpStatus) {
  long n = ParseMessageNumber(lpText);
  if (n == 0) {
    CliError("bad message number \"%s\": a message number is a positive whole number", lpText);
    *lpStatus = EXIT_USAGE;
    return 0;
  }
  if (n > INT32_MAX) {
    CliError("message %s does not exist", lpText);
    *lpStatus = EXIT_FAILED;
    return 0;
  }
  return (LONG)n;
}

// ---------------------------------------------------------------------------
// setup
// ---------------------------------------------------------------------------

// The Setup dialog's probe: "<dir>\temp.tmp" created for reading and writing,
// then closed and deleted. A directory too long for the user's own files
// (<dir>\<name>.lck) to fit a path fails as well.
static BOOL ProbeMailDirectory(const char *lpDir) {
  size_t lDir = strlen(lpDir);
  if (lDir + sizeof PROBE_FILE > OFS_MAXPATHNAME || lDir + LONGEST_FILE_NAME >= OFS_MAXPATHNAME) return FALSE;
  char szProbe[OFS_MAXPATHNAME];
  wsprintf(szProbe, "%s%s", lpDir, PROBE_FILE);
  OFSTRUCT of;
  HFILE hFile = OpenFile(szProbe, &of, OF_CREATE | OF_READWRITE);
  if (hFile == HFILE_ERROR) return FALSE;
  _lclose(hFile);
  OpenFile(szProbe, &of, OF_DELETE);
  return TRUE;
}

static int ProfileWriteFailed(void) {
  CliError("unable to write the profile %s: %s", ProfilePath(), FileErrorText(FileLastError()));
  return EXIT_FAILED;
}

int CmdSetup(const CliArgs &, const std::vector<const char *> &args) {
  char szName[USER_NAME_MAX + 1];
  if (!TakeUserName(args[0], szName)) {
    CliError("Bad user name.");
    return EXIT_FAILED;
  }
  // As in the dialog, a good name is stored before the directory is probed.
  lstrcpy(WhoIAm, szName);
  if (!WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, szName)) return ProfileWriteFailed();
  if (!ProbeMailDirectory(args[1])) {
    CliError("Bad mail directory path.");
    return EXIT_FAILED;
  }
  if (!WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, args[1])) return ProfileWriteFailed();
  SetupIsFine = 1;
  return EXIT_DONE;
}

// ---------------------------------------------------------------------------
// list, and the count that delete checks its number against
// ---------------------------------------------------------------------------

// Passes over the records of the open mailbox without copying their texts,
// printing each list line when bPrint, and stops after lStopAfter records
// (0: reads to the end). Returns the number of whole records read;
// *lpDamaged is set when a damaged record stopped the reading.
static long ScanRecords(HFILE hFile, BOOL bPrint, long lStopAfter, BOOL *lpDamaged) {
  MailMsg msg;
  memset(&msg, 0, sizeof msg);
  char szLine[256];
  long nRecords = 0;
  SHORT r = MSG_OK;
  while (!(lStopAfter > 0 && nRecords == lStopAfter) && (r = VPReadRecord(hFile, &msg, 0, NULL, 0)) == MSG_OK) {
    nRecords++;
    if (!bPrint) continue;
    int len = VPFormatListLine(szLine, (int)nRecords, &msg);
    szLine[len] = '\n';
    fwrite(szLine, 1, (size_t)len + 1, stdout);
  }
  *lpDamaged = r == MSG_BAD;
  return nRecords;
}

// Reads WhoIAm's mailbox under its lock, up to lStopAfter messages (0: all).
// Returns the number of messages read, or -1 after reporting why it could
// not be read. A missing mailbox holds none.
static long ScanMailbox(BOOL mayForce, BOOL bPrint, long lStopAfter) {
  StartStoreCall();
  if (!LockMailbox(WhoIAm, mayForce)) {
    ReportStoreFailure("mailbox could not be locked");
    return -1;
  }
  long nRecords = 0;
  BOOL bDamaged = FALSE;
  HFILE hFile = OpenVPFile(WhoIAm, "vp", OF_READ);
  if (hFile != HFILE_ERROR) {
    nRecords = ScanRecords(hFile, bPrint, lStopAfter, &bDamaged);
    _lclose(hFile);
  } else if (FileLastError() != ENOENT) {
    CliError("cannot read mailbox %s.vp: %s", WhoIAm, FileErrorText(FileLastError()));
    nRecords = -1;
  }
  UnlockUser(WhoIAm);
  if (bDamaged) CliError("mailbox %s.vp is damaged after message %ld; the rest cannot be read", WhoIAm, nRecords);
  return nRecords;
}

int CmdList(const CliArgs &, const std::vector<const char *> &) {
  if (ScanMailbox(FALSE, TRUE, 0) < 0) return EXIT_FAILED;
  puts(END_OF_MAIL_LINE);
  return EXIT_DONE;
}

// ---------------------------------------------------------------------------
// read, save
// ---------------------------------------------------------------------------

// Fetches message N named by lpNumber into MasterMailMsg and the text buffer.
// Returns EXIT_DONE, or the exit status after reporting the failure.
static int FetchMessage(const char *lpNumber) {
  int status = EXIT_DONE;
  LONG n = TakeMessageNumber(lpNumber, &status);
  if (n == 0) return status;
  StartStoreCall();
  if (ReadMessage(n)) return EXIT_DONE;
  ReportStoreFailure("the message could not be fetched");
  return EXIT_FAILED;
}

// The fetched text's bytes, textLen counted with its zero, bounded by the buffer.
static LONG FetchedTextLen(void) {
  LONG lLen = MasterMailMsg.textLen;
  if (lLen < 0) return 0;
  return lLen > TEXT_BUFFER_SIZE ? TEXT_BUFFER_SIZE : lLen;
}

int CmdRead(const CliArgs &, const std::vector<const char *> &args) {
  int status = FetchMessage(args[0]);
  if (status != EXIT_DONE) return status;
  char szTime[20], szDate[20];
  GetTimeString(szTime, MasterMailMsg.sendTime);
  GetDateString(szDate, MasterMailMsg.sendTime);
  printf("From: %s\nTime Posted: %s  %s\nTitle: %s\n\n", MasterMailMsg.sender, szTime, szDate, MasterMailMsg.title);
  const char *lpText = (const char *)GlobalLock(hMasterText);
  PrintWithLf(lpText, strnlen(lpText, (size_t)FetchedTextLen()));
  GlobalUnlock(hMasterText);
  return EXIT_DONE;
}

// Writes the fetched text, textLen bytes with its zero, to lpPath.
static int WriteTextFile(const char *lpPath) {
  OFSTRUCT of;
  HFILE hFile = OpenFile(lpPath, &of, OF_CREATE | OF_WRITE);
  if (hFile == HFILE_ERROR) {
    CliError("Unable to write file \"%s\": %s", lpPath, FileErrorText(of.nErrCode));
    return EXIT_FAILED;
  }
  LONG lLen = FetchedTextLen();
  const char *lpText = (const char *)GlobalLock(hMasterText);
  LONG lWritten = VPWriteBuffer(hFile, lpText, lLen);
  GlobalUnlock(hMasterText);
  if (_lclose(hFile) != 0 || lWritten != lLen) {
    CliError("Unable to write file \"%s\": %s", lpPath, FileErrorText(FileLastError()));
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

int CmdSave(const CliArgs &cli, const std::vector<const char *> &args) {
  const char *lpPath = args[1];
  // Refused before the fetch, so a refusal leaves the message unread.
  if (!cli.bForce && OpenFile(lpPath, NULL, OF_EXIST) != HFILE_ERROR) {
    CliError("Unable to write file \"%s\": it exists (give --force to overwrite it)", lpPath);
    return EXIT_FAILED;
  }
  int status = FetchMessage(args[0]);
  if (status != EXIT_DONE) return status;
  return WriteTextFile(lpPath);
}

// ---------------------------------------------------------------------------
// send, forward
// ---------------------------------------------------------------------------

// The recipient arguments as one list, separated by blanks.
static std::vector<char> JoinRecipients(const std::vector<const char *> &args, size_t iFirst) {
  std::vector<char> list;
  for (size_t i = iFirst; i < args.size(); i++) {
    if (i > iFirst) list.push_back(' ');
    list.insert(list.end(), args[i], args[i] + strlen(args[i]));
  }
  list.push_back(0);
  return list;
}

// 1 if the list names at least one recipient (the list itself is kept).
static BOOL HasRecipient(const std::vector<char> &list) {
  std::vector<char> copy(list);
  char szRecipient[10];
  return ParseRecipientList(copy.data(), szRecipient) == 0;
}

// Delivers MasterMailMsg and the text buffer to every name of the list, as
// the Send dialog does; a recipient that does not receive it is reported and
// the others still are served.
static int DeliverToAll(std::vector<char> &list) {
  int status = EXIT_DONE;
  while (ParseRecipientList(list.data(), MasterMailMsg.recipient) == 0) {
    StartStoreCall();
    if (AppendMessage()) continue;
    ReportStoreFailure("the message was not delivered");
    status = EXIT_FAILED;
  }
  return status;
}

static int NoRecipient(const std::vector<char> &list) {
  CliError("no recipient in \"%s\": a recipient is a word of letters; nothing was sent", list.data());
  return EXIT_FAILED;
}

// Composes MasterMailMsg as the Send dialog does when it opens, with the
// title and text given.
static void ComposeMessage(const char *lpTitle, const std::string &text) {
  VPStartMessage();
  lstrcpyn(MasterMailMsg.title, lpTitle, sizeof MasterMailMsg.title);
  char *lpText = (char *)GlobalLock(hMasterText);
  memcpy(lpText, text.data(), text.size());
  lpText[text.size()] = 0;
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = (LONG)text.size() + 1;
}

int CmdSend(const CliArgs &cli, const std::vector<const char *> &args) {
  const char *lpTitle = cli.lpTitle ? cli.lpTitle : "";
  if (strlen(lpTitle) > TITLE_MAX) {
    CliError("the title is %zu bytes, longer than the %d a title holds; nothing was sent", strlen(lpTitle), TITLE_MAX);
    return EXIT_FAILED;
  }
  std::vector<char> list = JoinRecipients(args, 0);
  if (!HasRecipient(list)) return NoRecipient(list);
  std::string text;
  if (!ReadMessageText(cli.lpFile, text)) return EXIT_FAILED;
  ComposeMessage(lpTitle, text);
  return DeliverToAll(list);
}

int CmdForward(const CliArgs &, const std::vector<const char *> &args) {
  std::vector<char> list = JoinRecipients(args, 1);
  if (!HasRecipient(list)) return NoRecipient(list);
  int status = FetchMessage(args[0]);
  if (status != EXIT_DONE) return status;
  MasterMailMsg.state = STATE_NEW;
  return DeliverToAll(list);
}

// ---------------------------------------------------------------------------
// delete
// ---------------------------------------------------------------------------

int CmdDelete(const CliArgs &, const std::vector<const char *> &args) {
  int status = EXIT_DONE;
  LONG n = TakeMessageNumber(args[0], &status);
  if (n == 0) return status;
  // The store rewrites the mailbox whole for a number past its end; the
  // client makes that an error instead. The messages after n need not be
  // read for that (the store's copy finds any damage there).
  long nMessages = ScanMailbox(TRUE, FALSE, n);
  if (nMessages < 0) return EXIT_FAILED;
  if (n > nMessages) {
    CliError("message %d does not exist: mailbox %s.vp holds %ld", (int)n, WhoIAm, nMessages);
    return EXIT_FAILED;
  }
  StartStoreCall();
  if (DeleteMessage(n)) return EXIT_DONE;
  ReportStoreFailure("the message could not be deleted");
  return EXIT_FAILED;
}
