// veskmail-cli: error lines, the terminal answer to the store's questions, and
// the line-end conversion of message texts read in and printed out.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"

static BOOL bForceAnswer;      // --force: a question without a terminal is answered Yes
static BOOL bLastDeclined;     // the last question was answered No for want of a terminal

void CliError(const char *lpFmt, ...) {
  va_list args, again;
  va_start(args, lpFmt);
  va_copy(again, args);
  int iLen = vsnprintf(NULL, 0, lpFmt, args);
  va_end(args);
  std::string text(iLen > 0 ? (size_t)iLen + 1 : 1, 0);
  vsnprintf(text.data(), text.size(), lpFmt, again);
  va_end(again);
  text.resize(iLen > 0 ? (size_t)iLen : 0);
  fprintf(stderr, "veskmail-cli: %s\n", ShownText(text.data(), text.size(), FALSE).c_str());
}

// Asks lpText on the terminal until the answer is yes or no. End of input
// counts as No.
static BOOL AskOnTerminal(LPCSTR lpText) {
  char szAnswer[64];
  clearerr(stdin);  // a text typed up to Ctrl-D before must not end the answer too
  for (;;) {
    if (StopSignal()) return FALSE;
    fprintf(stderr, "%s [y/n] ", ShownText(lpText, strlen(lpText), FALSE).c_str());
    fflush(stderr);
    if (fgets(szAnswer, sizeof szAnswer, stdin) == NULL) {
      fputc('\n', stderr);
      return FALSE;
    }
    szAnswer[strcspn(szAnswer, "\r\n")] = 0;
    VPLower(szAnswer);
    if (strcmp(szAnswer, "y") == 0 || strcmp(szAnswer, "yes") == 0) return TRUE;
    if (strcmp(szAnswer, "n") == 0 || strcmp(szAnswer, "no") == 0) return FALSE;
  }
}

// The message-box service of this program. The store asks one question
// (breaking a stale lock, Yes/No); plain boxes are printed as errors.
static int CliMessageBox(HWND, LPCSTR lpText, LPCSTR, UINT uType) {
  UINT uButtons = uType & 0x000F;
  if (uButtons != MB_YESNO && uButtons != MB_OKCANCEL) {
    CliError("%s", lpText);
    return IDOK;
  }
  int iYes = uButtons == MB_YESNO ? IDYES : IDOK;
  int iNo = uButtons == MB_YESNO ? IDNO : IDCANCEL;
  if (isatty(STDIN_FILENO)) return AskOnTerminal(lpText) ? iYes : iNo;
  if (bForceAnswer) return iYes;
  bLastDeclined = TRUE;
  return iNo;
}

void InstallQuestionHook(BOOL bForce) {
  bForceAnswer = bForce;
  SetMessageBoxHook(CliMessageBox);
}

static int iWaitLimit;        // --wait: seconds to wait for a mailbox another station holds
static char szWaitShown[512]; // the waiting line of this wait last printed ("" none yet)

// The wait service of this program: the line once per wait, and again when
// what it says changes (a lock watched, then being broken by another
// station), then the limit. A stop signal ends the wait at once.
static BOOL CliWaitBox(LPCSTR lpText, int iSeconds, BOOL bEnd) {
  if (bEnd) {
    szWaitShown[0] = 0;
    return TRUE;
  }
  if (StopSignal()) return FALSE;
  if (strncmp(szWaitShown, lpText, sizeof szWaitShown - 1) != 0) {
    CliError("%s", lpText);
    lstrcpyn(szWaitShown, lpText, sizeof szWaitShown);
  }
  return iSeconds < iWaitLimit;
}

void InstallWaitHook(int iSeconds) {
  iWaitLimit = iSeconds;
  SetWaitBoxHook(CliWaitBox);
}

BOOL QuestionWasDeclined(void) { return bLastDeclined; }
void ClearQuestionState(void) { bLastDeclined = FALSE; }

// Adds lLen raw bytes to text with line ends as CR LF; *lpPrev carries the
// byte before lpRaw across calls. Returns 0 at a zero byte (offset in
// *lpZeroAt), 1 otherwise.
static BOOL AppendAsCrLf(std::string &text, const char *lpRaw, size_t lLen, char *lpPrev, size_t *lpZeroAt) {
  for (size_t i = 0; i < lLen; i++) {
    char c = lpRaw[i];
    if (c == 0) { *lpZeroAt = i; return FALSE; }
    if (c == '\n' && *lpPrev != '\r') text.push_back('\r');
    text.push_back(c);
    *lpPrev = c;
  }
  return TRUE;
}

// Reads a chunk of the text source: the file hFile, or stdin when it is
// HFILE_ERROR. Returns the bytes read, 0 at the end, -1 on an error.
static long ReadTextChunk(HFILE hFile, char *lpBuf, size_t cb) {
  if (hFile != HFILE_ERROR) {
    UINT n = _lread(hFile, lpBuf, (UINT)cb);
    return n == (UINT)HFILE_ERROR ? -1 : (long)n;
  }
  size_t n = fread(lpBuf, 1, cb, stdin);
  return ferror(stdin) ? -1 : (long)n;
}

// Reads and converts the source into text until it ends or the text grows
// past TEXT_MAX. Returns 1 when the whole source fits, else 0 after saying why.
static BOOL ReadAllText(HFILE hFile, const char *lpName, std::string &text) {
  char buf[TRANSFER_CHUNK * 16];
  char cPrev = 0;
  size_t lDone = 0;
  for (;;) {
    long n = ReadTextChunk(hFile, buf, sizeof buf);
    if (n == 0) return TRUE;
    if (n < 0) {
      CliError("unable to read %s: %s; nothing was sent", lpName, FileErrorText(hFile != HFILE_ERROR ? FileLastError() : errno));
      return FALSE;
    }
    size_t lZeroAt = 0;
    if (!AppendAsCrLf(text, buf, (size_t)n, &cPrev, &lZeroAt)) {
      CliError("the text of %s holds a zero byte (at byte %zu), which a message text cannot; nothing was sent",
               lpName, lDone + lZeroAt);
      return FALSE;
    }
    lDone += (size_t)n;
    if (text.size() > TEXT_MAX) {
      CliError("the text of %s is longer than the %d bytes a message holds (line ends counted as CR LF); nothing was sent",
               lpName, TEXT_MAX);
      return FALSE;
    }
  }
}

BOOL ReadMessageText(const char *lpPath, std::string &text) {
  if (lpPath == NULL) {
    if (isatty(STDIN_FILENO)) fputs("Type the message text; end it with Ctrl-D.\n", stderr);
    return ReadAllText(HFILE_ERROR, "standard input", text);
  }
  OFSTRUCT of;
  HFILE hFile = OpenFile(lpPath, &of, OF_READ | OF_LONGPATH);
  std::string name = std::string("file \"") + lpPath + "\"";
  if (hFile == HFILE_ERROR) {
    CliError("unable to read %s: %s; nothing was sent", name.c_str(), FileErrorText(of.nErrCode));
    return FALSE;
  }
  BOOL bOk = ReadAllText(hFile, name.c_str(), text);
  _lclose(hFile);
  return bOk;
}

void PrintMessageText(const char *lpText, size_t lLen) {
  std::string shown = ShownText(lpText, lLen, TRUE);
  fwrite(shown.data(), 1, shown.size(), stdout);
}

void PrintField(const char *lpLabel, const char *lpValue) {
  printf("%s%s\n", lpLabel, ShownText(lpValue, strlen(lpValue), FALSE).c_str());
}
