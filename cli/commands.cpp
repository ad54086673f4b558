// veskmail-cli: the commands, each one call sequence on the store as the
// window program's dialogs make it, with a clear line on stderr on failure.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cli/cli.h"

// Prints the store's reason for the last failure, or lpFallback when it gave
// none; a lock that was not broken for want of a terminal says how to break it.
static void ReportStoreFailure(const char *lpFallback) {
  const char *lpHint = QuestionWasDeclined() ? " (give --force to break the lock)" : "";
  CliError("%s%s", VPErrorText[0] ? VPErrorText : lpFallback, lpHint);
}

// What a store call that succeeded still has to say (a delivery made whose
// file then failed to close; damaged bytes that went elsewhere than
// <user>.damaged). Returns 1, for use after a successful call.
static BOOL ReportStoreWarning(void) {
  if (VPWarningText[0]) CliError("warning: %s", VPWarningText);
  return 1;
}

static void StartStoreCall(void) {
  VPClearFailure();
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

static void ReportProfileUser(void) {
  int iErr = ProfileReadError();
  if (iErr) {
    CliError("cannot read the profile %s: %s", ProfilePath(), FileErrorText(iErr));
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

static int ProfileWriteFailed(void) {
  CliError("unable to write the profile %s: %s", ProfilePath(), FileErrorText(FileLastError()));
  return EXIT_FAILED;
}

int CmdSetup(const CliArgs &, const std::vector<const char *> &args) {
  char szName[USER_NAME_MAX + 1], szAbsolute[OFS_MAXPATHNAME], szWhy[256];
  if (!TakeUserName(args[0], szName)) {
    CliError("Bad user name.");
    return EXIT_FAILED;
  }
  // As in the dialog, nothing is stored unless both are good.
  if (!VPCheckMailDirectory(args[1], szName, szAbsolute, szWhy, sizeof szWhy)) {
    CliError("%s", szWhy);
    return EXIT_FAILED;
  }
  char szShareId[SHARE_ID_LEN + 1];
  if (!VPMarkShare(szAbsolute, szShareId)) {
    CliError("%s", VPErrorText);
    return EXIT_FAILED;
  }
  if (!WriteProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, szAbsolute) ||
      !WriteProfileString(PROFILE_SECTION, PROFILE_KEY_USER, szName) ||
      !WriteProfileString(PROFILE_SECTION, PROFILE_KEY_SHARE, szShareId))
    return ProfileWriteFailed();
  lstrcpy(WhoIAm, szName);
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, szAbsolute);
  VPMakeOwnMailbox();  // a failure here shows at the first list or delivery, with its reason
  SetupIsFine = 1;
  return EXIT_DONE;
}

// ---------------------------------------------------------------------------
// list, and the count that delete checks its number against
// ---------------------------------------------------------------------------

#define LIST_OUTPUT_SIZE 65536  // the list's output buffer: many lines per write

// Writes n bytes to standard output past stdio (whose buffer is emptied
// first), so a long list is not copied once more. 1 when all were written.
static BOOL WriteStdout(const char *p, size_t n) {
  if (fflush(stdout) != 0) return 0;
  while (n > 0) {
    ssize_t w = write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

// 1 if a byte of the n at p is past 0x7F, sixteen bytes at a time (the
// last sixteen overlap the ones before).
static BOOL HasHighByte(const char *p, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i acc = _mm_loadu_si128((const __m128i *)(p + n - 16));
    for (size_t i = 0; i + 16 < n; i += 16) acc = _mm_or_si128(acc, _mm_loadu_si128((const __m128i *)(p + i)));
    return _mm_movemask_epi8(acc) != 0;
  }
#endif
  unsigned acc = 0;
  for (size_t i = 0; i < n; i++) acc |= (unsigned char)p[i];
  return (acc & 0x80u) != 0;
}

// The list line of message iNumber at lpOut (room for LIST_LINE_SIZE *
// SHOWN_GROWTH_MAX bytes) as the window lists it, with what the line still
// holds of control characters in their visible form; the tabs between its
// columns pass. The line's C0 controls and DEL are blanks already: a C1
// control is the only one that can be left, and it has a byte past 0x7F.
// Returns its length.
static size_t ListLineShown(char *lpOut, int iNumber, const MailMsg *lpMsg) {
  size_t n = (size_t)VPFormatListLine(lpOut, iNumber, lpMsg);
  if (!HasHighByte(lpOut, n)) return n;
  char szLine[LIST_LINE_SIZE];
  memcpy(szLine, lpOut, n);
  return ShowControls(lpOut, szLine, n, TRUE);
}

// Which messages list prints, made once from the command line.
typedef struct tagLISTFILTER {
  BOOL bFilters;       // --new, --from or --grep: the status tells whether a message was printed
  BOOL bNew;           // only the messages of STATE_NEW
  const char *lpFrom;  // only those whose sender field is this name; NULL: any sender
  BOOL bFromFolded;    // lpFrom is one word, compared lowered (FromName); else byte for byte
  BOOL bGrep;          // only those that GrepQuery matches
} LISTFILTER;

// A query is 32 KB: these are static, not on the stack.
static FINDQUERY GrepQuery;   // the words of --grep
static FINDQUERY FromName;    // the name of --from as one word, lowered as the find bar lowers
static FINDQUERY SenderName;  // a record's sender lowered the same way, compared with FromName
static char ListText[TEXT_BUFFER_SIZE];  // each record's text, read only for --grep --text

// The list's output: lines are made into one buffer and written a buffer
// at a time, for a list may have a million of them. --newest-first holds
// the lines, each ending in its line feed, one after another in lpHeld
// (a list line holds no line feed), and prints them from the last.
typedef struct tagLISTOUT {
  size_t nOut;                // bytes in the buffer
  BOOL bWritten;              // every write so far went out
  const LISTFILTER *lpWhich;  // the messages to print
  long nShown;                // lines printed or held
  std::vector<char> *lpHeld;  // the lines held for --newest-first; NULL: printed as they come
  BOOL bRecipients;           // the recipient in the sender's column (the sent file)
} LISTOUT;
static char ListOutput[LIST_OUTPUT_SIZE];

// 1 if lpName is one word to the find bar: bytes, none a blank or a control
// character, so that its query holds the whole of it.
static BOOL IsOneWord(const char *lpName) {
  if (!*lpName) return 0;
  for (const unsigned char *p = (const unsigned char *)lpName; *p; p++)
    if (*p <= ' ' || *p == 0x7F) return 0;
  return 1;
}

// 1 if the sender field lpSender is the name of --from: the same bytes, or,
// both one word, the same once lowered as the find bar lowers (Bob and
// bob, É and é; bobby is another name).
static BOOL SenderIs(const LISTFILTER *lpWhich, const char *lpSender) {
  if (lstrcmp(lpSender, lpWhich->lpFrom) == 0) return 1;
  if (!lpWhich->bFromFolded || !IsOneWord(lpSender)) return 0;
  VPMakeFindQuery(&SenderName, lpSender, 0);
  return SenderName.cbWords == FromName.cbWords &&
         memcmp(SenderName.szWords, FromName.szWords, (size_t)FromName.cbWords) == 0;
}

// The bytes of the text read for lpMsg, up to its zero as read shows it:
// textLen counts the zero, and the buffer keeps at most its size less one.
static LONG ListTextBytes(const MailMsg *lpMsg) {
  LONG lLen = lpMsg->textLen - 1;
  if (lLen <= 0) return 0;
  if (lLen > (LONG)sizeof ListText - 1) lLen = (LONG)sizeof ListText - 1;
  return (LONG)strnlen(ListText, (size_t)lLen);
}

// 1 if the message lpMsg passes the filters, the cheap ones first.
static BOOL IsListed(const LISTFILTER *lpWhich, const MailMsg *lpMsg) {
  if (lpWhich->bNew && lpMsg->state != STATE_NEW) return 0;
  if (lpWhich->lpFrom && !SenderIs(lpWhich, lpMsg->sender)) return 0;
  if (!lpWhich->bGrep) return 1;
  LONG cbText = GrepQuery.bTexts ? ListTextBytes(lpMsg) : 0;
  BOOL bMatches = VPMessageMatches(&GrepQuery, lpMsg->sender, lstrlen(lpMsg->sender), lpMsg->title,
                                   lstrlen(lpMsg->title), ListText, cbText);
  // A record without a text field leaves the buffer as it is: it must not
  // find the text of the one before.
  ListText[0] = 0;
  return bMatches;
}

// Room for one shown line at the end of the output buffer, which is
// written out first when it has less.
static char *ListOutputRoom(LISTOUT *lpOut) {
  if (sizeof ListOutput - lpOut->nOut < LIST_LINE_SIZE * SHOWN_GROWTH_MAX + 1) {
    lpOut->bWritten = lpOut->bWritten && WriteStdout(ListOutput, lpOut->nOut);
    lpOut->nOut = 0;
  }
  return ListOutput + lpOut->nOut;
}

// Adds the line of message lNumber to the held lines.
static void HoldListLine(std::vector<char> *lpHeld, LONG lNumber, const MailMsg *lpMsg) {
  char szShown[LIST_LINE_SIZE * SHOWN_GROWTH_MAX + 1];
  size_t n = ListLineShown(szShown, (int)lNumber, lpMsg);
  szShown[n++] = '\n';
  lpHeld->insert(lpHeld->end(), szShown, szShown + n);
}

static BOOL PrintListLine(LONG lNumber, const MailMsg *lpRecord, LPVOID lpContext) {
  LISTOUT *lpOut = (LISTOUT *)lpContext;
  if (lpOut->lpWhich && !IsListed(lpOut->lpWhich, lpRecord)) return 1;
  MailMsg toWhom;
  const MailMsg *lpMsg = lpRecord;
  if (lpOut->bRecipients) {
    toWhom = *lpRecord;
    lstrcpyn(toWhom.sender, lpRecord->recipient, sizeof toWhom.sender);
    lpMsg = &toWhom;
  }
  lpOut->nShown++;
  if (lpOut->lpHeld) {
    HoldListLine(lpOut->lpHeld, lNumber, lpMsg);
    return 1;
  }
  char *lpLine = ListOutputRoom(lpOut);
  size_t n = ListLineShown(lpLine, (int)lNumber, lpMsg);
  lpLine[n] = '\n';
  lpOut->nOut += n + 1;
  return lpOut->bWritten;
}

// Prints the held lines from the last to the first.
static void PrintHeldLines(LISTOUT *lpOut) {
  const char *lpFirst = lpOut->lpHeld->data(), *lpEnd = lpFirst + lpOut->lpHeld->size();
  while (lpEnd > lpFirst && lpOut->bWritten) {
    // The line before lpEnd starts past the line feed that ends the one before it.
    const char *lpFeed = (const char *)memrchr(lpFirst, '\n', (size_t)(lpEnd - 1 - lpFirst));
    const char *lpStart = lpFeed ? lpFeed + 1 : lpFirst;
    memcpy(ListOutputRoom(lpOut), lpStart, (size_t)(lpEnd - lpStart));
    lpOut->nOut += (size_t)(lpEnd - lpStart);
    lpEnd = lpStart;
  }
}

// Lists the mailbox lpRef names (NULL: WhoIAm's) under its lock, the lines
// of the messages that lpWhich lets through (NULL: all), held and printed
// from the last when bNewestFirst, the recipient in the sender's column
// with bRecipients. Reads the texts when the filter searches them. Returns
// the number of lines printed, or -1 after reporting why it could not be
// listed to its end (the lines before a read that failed are printed). A
// missing mailbox holds none.
static long ListMailbox(const MAILBOXREF *lpRef, const LISTFILTER *lpWhich, BOOL bNewestFirst, BOOL bRecipients) {
  StartStoreCall();
  std::vector<char> held;
  MAILBOXREF own = {NULL, WhoIAm};
  if (!lpRef) lpRef = &own;
  LISTOUT out = {0, 1, lpWhich, 0, bNewestFirst ? &held : NULL, bRecipients};
  BOOL bTexts = lpWhich && lpWhich->bGrep && GrepQuery.bTexts && GrepQuery.nWords > 0 && !GrepQuery.bUnmatchable;
  const LISTCALLS calls = {NULL, PrintListLine, bTexts ? ListText : NULL, bTexts ? (LONG)sizeof ListText : 0};
  RECORDWALK walk;
  BOOL bListed = VPListMailboxOf(lpRef, &calls, &out, &walk);
  if (bNewestFirst) PrintHeldLines(&out);
  // The last lines join stdio's buffer, so a list that fits in it goes out
  // with the end line in one write: a reader that stops at the first match
  // ("list | grep -q") then finds no later write to fail on.
  if (!out.bWritten || fwrite(ListOutput, 1, out.nOut, stdout) != out.nOut) {
    CliError("unable to write standard output");
    return -1;
  }
  char szDamage[256];
  if (VPDescribeDamage(&walk, lpRef->lpName, szDamage, sizeof szDamage) > 0) {
    if (lpRef->lpDir) CliError("%s", szDamage);  // the user's own file: no command of the client repairs it
    else CliError("%s; 'veskmail-cli repair' moves them to %s.damaged", szDamage, WhoIAm);
  }
  if (bListed) return out.nShown;
  ReportStoreFailure("mailbox could not be listed");
  return -1;
}

// Makes *lpWhich and the queries of the filters cli names.
static void MakeListFilter(const CliArgs &cli, LISTFILTER *lpWhich) {
  lpWhich->bFilters = cli.bNew || cli.lpFrom || cli.lpGrep;
  lpWhich->bNew = cli.bNew;
  lpWhich->lpFrom = cli.lpFrom;
  lpWhich->bFromFolded = cli.lpFrom && IsOneWord(cli.lpFrom) && VPMakeFindQuery(&FromName, cli.lpFrom, 0) == 1 &&
                         !FromName.bUnmatchable;
  lpWhich->bGrep = cli.lpGrep != NULL;
  if (cli.lpGrep) VPMakeFindQuery(&GrepQuery, cli.lpGrep, cli.bText);
}

int CmdList(const CliArgs &cli, const std::vector<const char *> &) {
  LISTFILTER which;
  MakeListFilter(cli, &which);
  long nShown = ListMailbox(NULL, which.bFilters ? &which : NULL, cli.bNewestFirst, FALSE);
  if (nShown < 0) return which.bFilters ? EXIT_LIST_ERROR : EXIT_FAILED;
  puts(END_OF_MAIL_LINE);
  // Said here, for main's own check would make a failed write look like
  // "no message matched".
  if (fflush(stdout) != 0) {
    CliError("unable to write standard output");
    return which.bFilters ? EXIT_LIST_ERROR : EXIT_FAILED;
  }
  if (!which.bFilters) return EXIT_DONE;
  return nShown > 0 ? EXIT_MATCHED : EXIT_NO_MATCH;
}

// ---------------------------------------------------------------------------
// read, save
// ---------------------------------------------------------------------------

// Fetches message N named by lpNumber from the mailbox lpRef names (NULL:
// WhoIAm's) into MasterMailMsg and the text buffer. Returns EXIT_DONE, or
// the exit status after reporting the failure. With lpTitle (--title) it
// must be the message of that title.
static int FetchMessageFrom(const MAILBOXREF *lpRef, const char *lpNumber, const char *lpTitle) {
  int status = EXIT_DONE;
  LONG n = TakeMessageNumber(lpNumber, &status);
  if (n == 0) return status;
  StartStoreCall();
  MSGEXPECT expect = {lpTitle, NULL};
  MAILBOXREF own = {NULL, WhoIAm};
  if (VPFetchFrom(lpRef ? lpRef : &own, n, lpTitle ? &expect : NULL)) return EXIT_DONE;
  ReportStoreFailure("the message could not be fetched");
  return EXIT_FAILED;
}

static int FetchMessage(const char *lpNumber, const char *lpTitle) { return FetchMessageFrom(NULL, lpNumber, lpTitle); }

// The fetched text's bytes, textLen counted with its zero, bounded by the buffer.
static LONG FetchedTextLen(void) {
  LONG lLen = MasterMailMsg.textLen;
  if (lLen < 0) return 0;
  return lLen > TEXT_BUFFER_SIZE ? TEXT_BUFFER_SIZE : lLen;
}

// Prints lpLabel and the clock and date of lStamp.
static void PrintWhen(const char *lpLabel, LONG lStamp) {
  char szTime[20], szDate[20];
  GetTimeString(szTime, lStamp);
  GetDateString(szDate, lStamp);
  printf("%s%s  %s\n", lpLabel, szTime, szDate);
}

// Prints the message fetched as read does; bSent adds its recipient, a
// trash record the time of its delete.
static void PrintFetched(BOOL bSent, BOOL bTrash) {
  PrintField("From: ", MasterMailMsg.sender);
  if (bSent) PrintField("To: ", MasterMailMsg.recipient);
  PrintWhen("Time Posted: ", MasterMailMsg.sendTime);
  if (bTrash && VPTrashDeletedAt(&MasterMailMsg)) PrintWhen("Deleted: ", VPTrashDeletedAt(&MasterMailMsg));
  PrintField("Title: ", MasterMailMsg.title);
  putchar('\n');
  const char *lpText = (const char *)GlobalLock(hMasterText);
  PrintMessageText(lpText, strnlen(lpText, (size_t)FetchedTextLen()));
  GlobalUnlock(hMasterText);
}

int CmdRead(const CliArgs &cli, const std::vector<const char *> &args) {
  int status = FetchMessage(args[0], cli.lpTitle);
  if (status != EXIT_DONE) return status;
  PrintFetched(FALSE, FALSE);
  return EXIT_DONE;
}

// Opens lpPath to be written before anything is fetched, so that a path that
// cannot be written leaves the message unread: an existing file only with
// bForce, and it is not cut until the text is there. *lpbCreated tells that
// the file is new (and is removed again if the fetch fails).
static HFILE OpenSaveTarget(const char *lpPath, BOOL bForce, BOOL *lpbCreated) {
  OFSTRUCT of;
  *lpbCreated = TRUE;
  HFILE hFile = OpenFile(lpPath, &of, OF_CREATE_EXCL | OF_WRITE | OF_LONGPATH);
  if (hFile == HFILE_ERROR && of.nErrCode == EEXIST) {
    if (!bForce) {
      CliError("Unable to write file \"%s\": it exists (give --force to overwrite it)", lpPath);
      return HFILE_ERROR;
    }
    *lpbCreated = FALSE;
    hFile = OpenFile(lpPath, &of, OF_WRITE | OF_LONGPATH);
  }
  if (hFile == HFILE_ERROR) CliError("Unable to write file \"%s\": %s", lpPath, FileErrorText(of.nErrCode));
  return hFile;
}

// Writes the fetched text to the open file as a text file: no terminating
// zero, LF line ends, as read prints it.
static int WriteTextFile(HFILE hFile, const char *lpPath) {
  LONG lLen = FetchedTextLen();
  const char *lpText = (const char *)GlobalLock(hMasterText);
  BOOL bOk = FileTruncate(hFile, 0) == 0 && VPWriteTextFile(hFile, lpText, lLen) >= 0;
  GlobalUnlock(hMasterText);
  if (_lclose(hFile) != 0 || !bOk) {
    CliError("Unable to write file \"%s\": %s", lpPath, FileErrorText(FileLastError()));
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

int CmdSave(const CliArgs &cli, const std::vector<const char *> &args) {
  char szPath[PATH_MAX];
  if (!VPSavePath(args[1], szPath, sizeof szPath)) {
    CliError("Unable to write file \"%s\": %s", args[1], FileErrorText(ENAMETOOLONG));
    return EXIT_FAILED;
  }
  const char *lpPath = szPath;
  BOOL bCreated;
  HFILE hFile = OpenSaveTarget(lpPath, cli.bForce, &bCreated);
  if (hFile == HFILE_ERROR) return EXIT_FAILED;
  int status = FetchMessage(args[0], cli.lpTitle);
  if (status != EXIT_DONE) {
    _lclose(hFile);
    if (bCreated) OpenFile(lpPath, NULL, OF_DELETE | OF_LONGPATH);
    return status;
  }
  return WriteTextFile(hFile, lpPath);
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

// The copy of the message just delivered, in the sent file; a copy that
// cannot be kept is a warning, for the message was delivered.
static void KeepSentCopy(void) {
  if (VPKeepSent()) ReportStoreWarning();
  else CliError("warning: %s", VPErrorText);
}

// Delivers MasterMailMsg and the text buffer to every name of the list, as
// the Send dialog does; a recipient that does not receive it is reported and
// the others still are served.
static int DeliverToAll(std::vector<char> &list) {
  int status = EXIT_DONE;
  while (ParseRecipientList(list.data(), MasterMailMsg.recipient) == 0) {
    // A typo or a name the splitter cut would start a mailbox nobody reads:
    // said, and delivered all the same, so that scripts keep working.
    if (VPIsValidUserName(MasterMailMsg.recipient) && !VPHasMailbox(MasterMailMsg.recipient))
      CliError("warning: %s has no mailbox in the mail directory yet", MasterMailMsg.recipient);
    StartStoreCall();
    if (AppendMessage() && ReportStoreWarning()) {
      KeepSentCopy();
      continue;
    }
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

// 1 if lpTitle can be sent: it fits a title and is one line; else 0 after
// saying why.
static BOOL IsSendableTitle(const char *lpTitle) {
  if (strlen(lpTitle) > TITLE_MAX) {
    CliError("the title is %zu bytes, longer than the %d a title holds; nothing was sent", strlen(lpTitle), TITLE_MAX);
    return FALSE;
  }
  if (!VPIsPlainTitle(lpTitle)) {
    CliError("the title holds a line break, tab or other control character; a title is one line; nothing was sent");
    return FALSE;
  }
  return TRUE;
}

int CmdSend(const CliArgs &cli, const std::vector<const char *> &args) {
  const char *lpTitle = cli.lpTitle ? cli.lpTitle : "";
  if (!IsSendableTitle(lpTitle)) return EXIT_FAILED;
  std::vector<char> list = JoinRecipients(args, 0);
  if (!HasRecipient(list)) return NoRecipient(list);
  std::string text;
  if (!ReadMessageText(cli.lpFile, text)) return EXIT_FAILED;
  ComposeMessage(lpTitle, text);
  return DeliverToAll(list);
}

int CmdForward(const CliArgs &cli, const std::vector<const char *> &args) {
  std::vector<char> list = JoinRecipients(args, 1);
  if (!HasRecipient(list)) return NoRecipient(list);
  int status = FetchMessage(args[0], cli.lpTitle);
  if (status != EXIT_DONE) return status;
  MasterMailMsg.state = STATE_NEW;
  return DeliverToAll(list);
}

// The text of a reply to the message fetched: words, then the quote of
// the message (the store's rule). Returns 0 after saying why when the words
// leave no room for it.
static BOOL ComposeReplyText(const std::string &words, std::string &reply) {
  static char szReply[TEXT_BUFFER_SIZE];
  memcpy(szReply, words.data(), words.size());  // ReadMessageText keeps it within TEXT_MAX
  szReply[words.size()] = 0;
  const char *lpOriginal = (const char *)GlobalLock(hMasterText);
  int iLen = VPQuoteForReply(szReply, sizeof szReply, &MasterMailMsg, lpOriginal, FetchedTextLen());
  GlobalUnlock(hMasterText);
  if (iLen < 0) {
    CliError("the text and the line end before the quote are longer than the %d bytes a message holds; nothing was sent",
             TEXT_MAX);
    return FALSE;
  }
  reply.assign(szReply, (size_t)iLen);
  return TRUE;
}

// The text is read before the fetch, so that a text that cannot be read
// leaves message N unread. A sender that is not one user name is refused
// after the fetch (which marked the message read, as every fetch does) and
// before anything is sent.
int CmdReply(const CliArgs &cli, const std::vector<const char *> &args) {
  std::string words, reply;
  if (!ReadMessageText(cli.lpFile, words)) return EXIT_FAILED;
  int status = FetchMessage(args[0], cli.lpTitle);
  if (status != EXIT_DONE) return status;
  char szRecipient[USER_NAME_MAX + 1];
  if (!VPReplyRecipient(&MasterMailMsg, (LONG)ParseMessageNumber(args[0]), szRecipient)) {
    CliError("%s; nothing was sent", VPErrorText);
    return EXIT_FAILED;
  }
  if (!ComposeReplyText(words, reply)) return EXIT_FAILED;
  char szTitle[TITLE_MAX + 1];
  VPMakeReplyTitle(szTitle, MasterMailMsg.title);
  if (!IsSendableTitle(szTitle)) return EXIT_FAILED;
  std::vector<char> list(szRecipient, szRecipient + strlen(szRecipient) + 1);
  ComposeMessage(szTitle, reply);
  return DeliverToAll(list);
}

// ---------------------------------------------------------------------------
// users
// ---------------------------------------------------------------------------

int CmdUsers(const CliArgs &, const std::vector<const char *> &args) {
  const char *lpPrefix = args.empty() ? "" : args[0];
  std::unique_ptr<char[][USER_NAME_MAX + 1]> names;
  int nRoom = 0;
  for (;;) {  // again with room for all when the directory grew in between
    int n = VPListUsers(names.get(), nRoom, lpPrefix);
    if (n < 0) {
      CliError("%s", VPErrorText);
      return EXIT_FAILED;
    }
    if (n <= nRoom) {
      for (int i = 0; i < n; i++) PrintField("", names[i]);
      return EXIT_DONE;
    }
    nRoom = n;
    names.reset(new char[nRoom][USER_NAME_MAX + 1]);
  }
}

// ---------------------------------------------------------------------------
// delete
// ---------------------------------------------------------------------------

int CmdDelete(const CliArgs &cli, const std::vector<const char *> &args) {
  int status = EXIT_DONE;
  LONG n = TakeMessageNumber(args[0], &status);
  if (n == 0) return status;
  // The store rewrites the mailbox whole for a number past its end; the
  // client makes that an error instead, checked under the delete's own lock.
  StartStoreCall();
  MSGEXPECT expect = {cli.lpTitle, NULL};
  const MSGEXPECT *lpExpect = cli.lpTitle ? &expect : NULL;
  BOOL bDeleted = cli.bNoTrash ? VPDeleteChecked(n, lpExpect) : VPDeleteToTrash(n, lpExpect);
  if (bDeleted && ReportStoreWarning()) return EXIT_DONE;
  if (VPFailure == VPFAIL_TRASH) CliError("%s; give --no-trash to delete it without a copy", VPErrorText);
  else ReportStoreFailure("the message could not be deleted");
  return EXIT_FAILED;
}

// ---------------------------------------------------------------------------
// trash, sent
// ---------------------------------------------------------------------------

// The words after trash and sent: the name, how many arguments follow it,
// whether it takes --title.
typedef struct tagSUBCOMMAND {
  const char *lpName;  // "" for none: the list
  int nArgs;
  BOOL bTakesTitle;
} SUBCOMMAND;

static const SUBCOMMAND TrashWords[] = {{"", 0, FALSE}, {"read", 1, TRUE}, {"restore", 1, TRUE}, {"empty", 0, FALSE}};
static const SUBCOMMAND SentWords[] = {{"", 0, FALSE}, {"read", 1, FALSE}};

static int SubcommandUsage(const char *lpCommand, const char *lpWhat, const char *lpUsage) {
  CliError("%s: usage: %s", lpWhat, lpUsage);
  fprintf(stderr, "Try 'veskmail-cli %s --help'.\n", lpCommand);
  return EXIT_USAGE;
}

// Which of the nWords words args names, checked against its arguments and
// --title. Returns its index, or -1 after a usage error.
static int TakeSubcommand(const CliArgs &cli, const std::vector<const char *> &args, const char *lpCommand,
                          const SUBCOMMAND *lpWords, int nWords, const char *lpUsage) {
  const char *lpWord = args.empty() ? "" : args[0];
  std::string what = std::string("unknown word \"") + lpWord + "\" after " + lpCommand;
  for (int i = 0; i < nWords; i++) {
    if (strcmp(lpWord, lpWords[i].lpName) != 0) continue;
    BOOL bFits = (int)args.size() - (lpWord[0] ? 1 : 0) == lpWords[i].nArgs;
    if (bFits && (!cli.lpTitle || lpWords[i].bTakesTitle)) return i;
    what = !bFits ? std::string("missing or extra arguments after ") + lpCommand + " " + lpWord
                  : std::string("--title does not belong to ") + lpCommand + (lpWord[0] ? " " : "") + lpWord;
    break;
  }
  SubcommandUsage(lpCommand, what.c_str(), lpUsage);
  return -1;
}

// The MAILBOXREF of the user's file lpName into *lpRef (lpFolder
// OFS_MAXPATHNAME bytes). 1, or 0 after saying why.
static BOOL TakePrivateRef(const char *lpName, MAILBOXREF *lpRef, char *lpFolder) {
  if (VPPrivateRef(lpName, lpRef, lpFolder)) return TRUE;
  CliError("%s", VPErrorText);
  return FALSE;
}

// Lists the user's file lpRef names, then the end line.
static int ListOwnFile(const MAILBOXREF *lpRef, BOOL bRecipients) {
  if (ListMailbox(lpRef, NULL, FALSE, bRecipients) < 0) return EXIT_FAILED;
  puts(END_OF_MAIL_LINE);
  return EXIT_DONE;
}

// Reads message N of the user's file lpRef names and prints it.
static int ReadOwnFile(const MAILBOXREF *lpRef, const char *lpNumber, const char *lpTitle, BOOL bSent) {
  int status = FetchMessageFrom(lpRef, lpNumber, lpTitle);
  if (status == EXIT_DONE) PrintFetched(bSent, !bSent);
  return status;
}

// Puts message N of the trash back into the mailbox.
static int RestoreFromTrash(const char *lpNumber, const char *lpTitle) {
  int status = EXIT_DONE;
  LONG n = TakeMessageNumber(lpNumber, &status);
  if (n == 0) return status;
  StartStoreCall();
  MSGEXPECT expect = {lpTitle, NULL};
  if (VPRestoreFromTrash(n, lpTitle ? &expect : NULL) && ReportStoreWarning()) return EXIT_DONE;
  ReportStoreFailure("the message could not be restored");
  return EXIT_FAILED;
}

static int EmptyTrash(void) {
  StartStoreCall();
  if (VPEmptyTrash()) return EXIT_DONE;
  ReportStoreFailure("the trash could not be emptied");
  return EXIT_FAILED;
}

#define TRASH_USAGE "trash [read N | restore N [--title TITLE] | empty]"
#define SENT_USAGE "sent [read N]"

int CmdTrash(const CliArgs &cli, const std::vector<const char *> &args) {
  int iWord = TakeSubcommand(cli, args, "trash", TrashWords, (int)(sizeof TrashWords / sizeof TrashWords[0]),
                             TRASH_USAGE);
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF trash;
  if (iWord < 0) return EXIT_USAGE;
  if (!TakePrivateRef(PRIVATE_TRASH, &trash, szFolder)) return EXIT_FAILED;
  switch (iWord) {
    case 0: return ListOwnFile(&trash, FALSE);
    case 1: return ReadOwnFile(&trash, args[1], cli.lpTitle, FALSE);
    case 2: return RestoreFromTrash(args[1], cli.lpTitle);
    default: return EmptyTrash();
  }
}

int CmdSent(const CliArgs &cli, const std::vector<const char *> &args) {
  int iWord = TakeSubcommand(cli, args, "sent", SentWords, (int)(sizeof SentWords / sizeof SentWords[0]), SENT_USAGE);
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF sent;
  if (iWord < 0) return EXIT_USAGE;
  if (!TakePrivateRef(PRIVATE_SENT, &sent, szFolder)) return EXIT_FAILED;
  return iWord == 0 ? ListOwnFile(&sent, TRUE) : ReadOwnFile(&sent, args[1], NULL, TRUE);
}

// ---------------------------------------------------------------------------
// repair
// ---------------------------------------------------------------------------

int CmdRepair(const CliArgs &, const std::vector<const char *> &) {
  char szReport[256];
  StartStoreCall();
  if (!VPRepairMailbox(szReport, sizeof szReport)) {
    ReportStoreFailure("the mailbox could not be repaired");
    return EXIT_FAILED;
  }
  PrintField("", szReport);
  ReportStoreWarning();
  return EXIT_DONE;
}

// ---------------------------------------------------------------------------
// check-share
// ---------------------------------------------------------------------------

#define RACE_ROUNDS 200          // exclusive creates of one name raced by two processes
#define PROBE_BASE "check"       // the base name of the probe files

// Two processes create the same RACE_ROUNDS names exclusively, each as fast
// as it can; a name that both created shows a create that is not exclusive.
// Returns the number of such names, or -1 when the race could not be run.
static int RaceExclusiveCreates(const char *lpDir) {
  int fds[2][2];
  if (pipe(fds[0]) != 0 || pipe(fds[1]) != 0) return -1;
  unsigned uSeed = (unsigned)getpid() ^ (unsigned)time(NULL);
  for (int k = 0; k < 2; k++) {
    if (fork() != 0) continue;
    VPBeginInDirectory(PROBE_BASE, lpDir);
    char won[RACE_ROUNDS], szExt[32];
    for (int i = 0; i < RACE_ROUNDS; i++) {
      wsprintfN(szExt, sizeof szExt, "race-%x-%d", uSeed, i);
      HFILE h = OpenVPFile(PROBE_BASE, szExt, OF_CREATE_EXCL | OF_WRITE);
      won[i] = h != HFILE_ERROR;
      if (won[i]) _lclose(h);
    }
    _exit(write(fds[k][1], won, sizeof won) == (ssize_t)sizeof won ? 0 : 1);
  }
  char won[2][RACE_ROUNDS];
  int nBoth = 0;
  for (int k = 0; k < 2; k++) {
    close(fds[k][1]);
    if (read(fds[k][0], won[k], RACE_ROUNDS) != RACE_ROUNDS) nBoth = -1;
    close(fds[k][0]);
    wait(NULL);
  }
  VPBeginInDirectory(PROBE_BASE, lpDir);
  char szExt[32];
  for (int i = 0; i < RACE_ROUNDS; i++) {
    wsprintfN(szExt, sizeof szExt, "race-%x-%d", uSeed, i);
    OpenVPFile(PROBE_BASE, szExt, OF_DELETE);
    if (nBoth >= 0 && won[0][i] && won[1][i]) nBoth++;
  }
  VPEndInDirectory(PROBE_BASE);
  return nBoth;
}

static void PrintClock(const SHARECHECK &check) {
  if (!check.bClockRead) {
    puts("clock: the server's clock could not be read off a file there");
    return;
  }
  if (check.bClockIsOurs) {
    puts("clock: a file written there is stamped with this station's own time, so this check cannot tell the "
         "server's clock from this station's: either they agree, or the files' times follow the clock of the "
         "station that writes them (as on CephFS or a local disk). A lock's age may then be judged between two "
         "stations' clocks: a lock whose holder renews it is never broken, but a dead station's lock is told stale "
         "late or early by as much as the clocks differ, so keep every station's clock in sync (NTP)");
    return;
  }
  long long llMs = check.llClockSkewMs < 0 ? -check.llClockSkewMs : check.llClockSkewMs;
  printf("clock: the server's clock is %lld.%03lld s %s this station's; the age of a lock is told by the server's "
         "clock alone, so this does no harm\n", llMs / 1000, llMs % 1000, check.llClockSkewMs < 0 ? "behind" : "ahead of");
}

int CmdCheckShare(const CliArgs &, const std::vector<const char *> &args) {
  char szDir[OFS_MAXPATHNAME];
  if (!args.empty()) lstrcpyn(szDir, args[0], sizeof szDir);
  else GetProfileString(PROFILE_SECTION, PROFILE_KEY_DIR, DIR_NOT_SET, szDir, sizeof szDir);
  if (lstrcmp(szDir, DIR_NOT_SET) == 0 && !getcwd(szDir, sizeof szDir)) szDir[0] = 0;
  SHARECHECK check;
  VPCheckShare(szDir, PROBE_BASE, &check);
  if (check.iError) {
    CliError("cannot make a probe file in %s: %s", szDir, FileErrorText(check.iError));
    return EXIT_FAILED;
  }
  int nBoth = RaceExclusiveCreates(szDir);
  BOOL bExclusive = check.bExclusive && nBoth == 0;
  PrintField("mail directory ", szDir);
  if (bExclusive)
    printf("exclusive create: kept (a second create of a name is refused; %d races of two processes, never two "
           "winners): the locks keep stations apart\n", RACE_ROUNDS);
  else
    printf("exclusive create: NOT kept (%s): two stations could both take a lock, so Vesk Mail delivers and deletes "
           "nothing here\n", check.bExclusive ? "two processes both created a name" : "a second create succeeded");
  printf("rename over a file: %s\n", check.bRenameSeen ? "seen at once by the next open" : "NOT seen at once by the next open");
  printf("append: %s\n", check.bAppendSeen ? "seen at once by the next open" : "NOT seen at once by the next open");
  PrintClock(check);
  return bExclusive && check.bRenameSeen && check.bAppendSeen ? EXIT_DONE : EXIT_FAILED;
}
