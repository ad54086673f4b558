// The mbox export: a mailbox's whole records as mboxrd messages, headers
// that no byte of a title or a name can break, and the export's file
// replaced only when it is whole.
#include "store/mbox.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#define WORD_BYTES_MAX 36             // UTF-8 bytes of one encoded word: 48 of base64, a word of 60 characters
#define CLEAN_SIZE (TITLE_MAX * 3 + 1)  // a title made valid UTF-8: a byte may become a three-byte character
#define HEADERS_SIZE 2048             // a message's From_ line and headers: the subject's words and short lines
#define REPLACEMENT_CHAR 0xFFFD       // what stands for a byte that is not UTF-8, and for a C1 control
#define CONTROL_PICTURES 0x2400       // U+2400 + a C0 control's byte is the picture of that control
#define DEL_PICTURE 0x2421
#define EXPORT_FILE_MODE 0600         // an export holds the user's mail: for no one else to read
#define FOLD "\n "                    // a header goes on in the next line after a line end and a blank

static const char WeekdayNames[] = "SunMonTueWedThuFriSat";
static const char MonthNames[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
static const char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Each record's text, read by the list: the text buffer may be in a dialog's use.
static char ExportText[TEXT_BUFFER_SIZE];

// ---------------------------------------------------------------------------
// Dates
// ---------------------------------------------------------------------------

// iValue as iWidth digits, led by cPad where it has fewer; returns the end.
static char *PutNumber(char *p, int iValue, int iWidth, char cPad) {
  for (int i = iWidth - 1; i >= 0; i--, iValue /= 10)
    p[i] = (i == iWidth - 1 || iValue > 0) ? (char)('0' + iValue % 10) : cPad;
  return p + iWidth;
}

static char *PutText(char *p, const char *lpText, size_t cb) {
  memcpy(p, lpText, cb);
  return p + cb;
}

static char *PutString(char *p, const char *lpText) {
  return PutText(p, lpText, strlen(lpText));
}

static char *PutClock(char *p, const struct tm *lpTm) {
  p = PutNumber(p, lpTm->tm_hour, 2, '0');
  *p++ = ':';
  p = PutNumber(p, lpTm->tm_min, 2, '0');
  *p++ = ':';
  return PutNumber(p, lpTm->tm_sec, 2, '0');
}

void VPMboxDate(DWORD dwStamp, BOOL bRfc5322, LPSTR lpOut) {
  // The stamp is unsigned: widened to time_t it reaches 2106, which every
  // year of four digits holds.
  time_t tStamp = (time_t)dwStamp;
  struct tm tmUtc;
  memset(&tmUtc, 0, sizeof tmUtc);
  gmtime_r(&tStamp, &tmUtc);
  char *p = PutText(lpOut, WeekdayNames + 3 * tmUtc.tm_wday, 3);
  if (bRfc5322) {
    p = PutString(p, ", ");
    p = PutNumber(p, tmUtc.tm_mday, 2, '0');
    *p++ = ' ';
    p = PutText(p, MonthNames + 3 * tmUtc.tm_mon, 3);
    *p++ = ' ';
    p = PutNumber(p, tmUtc.tm_year + 1900, 4, '0');
    *p++ = ' ';
    p = PutString(PutClock(p, &tmUtc), " +0000");
  } else {
    *p++ = ' ';
    p = PutText(p, MonthNames + 3 * tmUtc.tm_mon, 3);
    *p++ = ' ';
    p = PutNumber(p, tmUtc.tm_mday, 2, ' ');
    *p++ = ' ';
    p = PutClock(p, &tmUtc);
    *p++ = ' ';
    p = PutNumber(p, tmUtc.tm_year + 1900, 4, '0');
  }
  *p = 0;
}

// ---------------------------------------------------------------------------
// Titles and names as encoded words
// ---------------------------------------------------------------------------

// The length of the valid UTF-8 sequence at p (cb bytes there) and its
// character in *lpChar; 0 when the byte at p starts none (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate,
// past U+10FFFF).
static int Utf8Sequence(const BYTE *p, int cb, DWORD *lpChar) {
  if (p[0] < 0x80) { *lpChar = p[0]; return 1; }
  int n = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 0;
  if (n == 0 || n > cb || p[0] > 0xF4) return 0;
  DWORD c = p[0] & (0x7F >> n);
  for (int i = 1; i < n; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  static const DWORD Least[] = {0, 0, 0x80, 0x800, 0x10000};  // the smallest character of each length
  if (c < Least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *lpChar = c;
  return n;
}

// c as UTF-8 at p (c at most U+FFFF: the characters put in place of others).
static BYTE *PutUtf8(BYTE *p, DWORD c) {
  if (c < 0x80) { *p++ = (BYTE)c; return p; }
  if (c < 0x800) { *p++ = (BYTE)(0xC0 | (c >> 6)); }
  else { *p++ = (BYTE)(0xE0 | (c >> 12)); *p++ = (BYTE)(0x80 | ((c >> 6) & 0x3F)); }
  *p++ = (BYTE)(0x80 | (c & 0x3F));
  return p;
}

// The character that stands in a header for c: a control is no text a
// reader should act on.
static DWORD HeaderChar(DWORD c) {
  if (c < 0x20) return CONTROL_PICTURES + c;
  if (c == 0x7F) return DEL_PICTURE;
  if (c >= 0x80 && c <= 0x9F) return REPLACEMENT_CHAR;
  return c;
}

// The cb bytes at lpText as valid UTF-8 of header characters into lpOut
// (CLEAN_SIZE bytes; cb at most TITLE_MAX). Returns its length.
static int CleanUtf8(const BYTE *lpText, int cb, BYTE *lpOut) {
  BYTE *p = lpOut;
  for (int i = 0; i < cb;) {
    DWORD c = REPLACEMENT_CHAR;
    int n = Utf8Sequence(lpText + i, cb - i, &c);
    DWORD shown = HeaderChar(n > 0 ? c : REPLACEMENT_CHAR);
    if (n > 0 && shown == c) p = (BYTE *)PutText((char *)p, (const char *)lpText + i, (size_t)n);
    else p = PutUtf8(p, shown);
    i += n > 0 ? n : 1;
  }
  return (int)(p - lpOut);
}

// The cb bytes at p in base64 at lpOut; returns the end.
static char *PutBase64(char *lpOut, const BYTE *p, int cb) {
  for (int i = 0; i < cb; i += 3) {
    DWORD v = (DWORD)p[i] << 16 | (i + 1 < cb ? (DWORD)p[i + 1] << 8 : 0) | (i + 2 < cb ? p[i + 2] : 0);
    for (int k = 0; k < 4; k++) *lpOut++ = k <= cb - i ? Base64Digits[(v >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return lpOut;
}

int VPMboxEncodedWords(LPCSTR lpText, int cb, LPSTR lpOut) {
  BYTE clean[CLEAN_SIZE];
  int cbClean = CleanUtf8((const BYTE *)lpText, cb, clean);
  char *p = lpOut;
  for (int i = 0; i < cbClean;) {
    // A word ends before a byte that goes on a character, so that each
    // word decodes on its own.
    int n = cbClean - i < WORD_BYTES_MAX ? cbClean - i : WORD_BYTES_MAX;
    while (i + n < cbClean && (clean[i + n] & 0xC0) == 0x80) n--;
    if (i > 0) p = PutString(p, FOLD);
    p = PutString(p, "=?UTF-8?B?");
    p = PutString(PutBase64(p, clean + i, n), "?=");
    i += n;
  }
  *p = 0;
  return (int)(p - lpOut);
}

// 1 if a title can stand in its header as it is: printable ASCII that no
// reader takes for encoded words and whose ends no reader trims.
static BOOL IsPlainTitle(LPCSTR lpTitle, int cb) {
  if (cb == 0) return 1;
  if (lpTitle[0] == ' ' || lpTitle[cb - 1] == ' ' || strstr(lpTitle, "=?")) return 0;
  for (int i = 0; i < cb; i++)
    if ((BYTE)lpTitle[i] < 0x20 || (BYTE)lpTitle[i] > 0x7E) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// One message
// ---------------------------------------------------------------------------

static BOOL IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The local part of a name's address at p: the name with each byte that is
// not a letter or a digit as "_", "_" for an empty name. *lpbSame tells that
// it is the name itself. Returns the end.
static char *PutLocalPart(char *p, LPCSTR lpName, BOOL *lpbSame) {
  *lpbSame = lpName[0] != 0;
  if (!lpName[0]) *p++ = '_';
  for (const char *s = lpName; *s; s++) {
    BOOL bKept = IsLetterOrDigit(*s);
    *p++ = bKept ? *s : '_';
    *lpbSame = *lpbSame && bKept;
  }
  return p;
}

// "<lpHeader> local@vesk", or "<lpHeader> <words> <local@vesk>" when the
// address cannot hold the name as it is, and a line end, at p.
static char *PutAddressHeader(char *p, const char *lpHeader, LPCSTR lpName) {
  char local[sizeof MasterMailMsg.sender + 1];
  BOOL bSame;
  *PutLocalPart(local, lpName, &bSame) = 0;
  p = PutString(p, lpHeader);
  if (!bSame && lpName[0]) {
    p += VPMboxEncodedWords(lpName, lstrlen(lpName), p);
    p = PutText(p, " <", 2);
  }
  p = PutString(PutString(p, local), "@" MBOX_DOMAIN);
  if (!bSame && lpName[0]) *p++ = '>';
  *p++ = '\n';
  return p;
}

static char *PutLine(char *p, const char *lpLine) {
  p = PutString(p, lpLine);
  *p++ = '\n';
  return p;
}

// The From_ line and the headers of lpMsg at lpOut (HEADERS_SIZE bytes),
// the empty line after them included. Returns their length.
static int BuildHeaders(const MailMsg *lpMsg, char *lpOut) {
  char szDate[MBOX_DATE_SIZE];
  BOOL bSame;
  char *p = PutString(lpOut, "From ");
  p = PutString(PutLocalPart(p, lpMsg->sender, &bSame), "@" MBOX_DOMAIN " ");
  VPMboxDate((DWORD)lpMsg->sendTime, 0, szDate);
  p = PutLine(p, szDate);
  p = PutAddressHeader(p, "From: ", lpMsg->sender);
  p = PutAddressHeader(p, "To: ", lpMsg->recipient);
  VPMboxDate((DWORD)lpMsg->sendTime, 1, szDate);
  p = PutLine(PutString(p, "Date: "), szDate);
  int cbTitle = lstrlen(lpMsg->title);
  p = PutString(p, "Subject:");
  if (cbTitle > 0) *p++ = ' ';
  if (IsPlainTitle(lpMsg->title, cbTitle)) p = PutText(p, lpMsg->title, (size_t)cbTitle);
  else p += VPMboxEncodedWords(lpMsg->title, cbTitle, p);
  *p++ = '\n';
  p = PutLine(p, "MIME-Version: 1.0");
  p = PutLine(p, "Content-Type: text/plain; charset=UTF-8");
  p = PutLine(p, "Content-Transfer-Encoding: 8bit");
  if (lpMsg->state == STATE_READ) p = PutLine(p, "Status: RO");
  *p++ = '\n';
  return (int)(p - lpOut);
}

// 1 if the line at p (cb bytes) is ^>*From  : mboxrd gives it one more ">",
// and a reader takes one off, so that no line of a text starts a message.
static BOOL IsFromLine(const char *p, LONG cb) {
  LONG i = 0;
  while (i < cb && p[i] == '>') i++;
  return cb - i >= 5 && memcmp(p + i, "From ", 5) == 0;
}

static BOOL WriteBytes(HFILE hFile, const char *p, LONG cb) {
  return cb == 0 || _lwrite(hFile, p, (UINT)cb) == (UINT)cb;
}

// The cb bytes of a text at lpText as an mboxrd body: each line with LF for
// its CR LF (or nothing), quoted where it could start a message, then the
// empty line that ends the message.
static BOOL WriteBody(HFILE hFile, const char *lpText, LONG cb) {
  for (LONG i = 0; i < cb;) {
    const char *lpFeed = (const char *)memchr(lpText + i, '\n', (size_t)(cb - i));
    LONG lEnd = lpFeed ? (LONG)(lpFeed - lpText) : cb;  // the line without its line end
    LONG lLine = lEnd > i && lpFeed && lpText[lEnd - 1] == '\r' ? lEnd - 1 - i : lEnd - i;
    if (IsFromLine(lpText + i, lLine) && !WriteBytes(hFile, ">", 1)) return 0;
    if (!WriteBytes(hFile, lpText + i, lLine) || !WriteBytes(hFile, "\n", 1)) return 0;
    i = lEnd + 1;
  }
  return WriteBytes(hFile, "\n", 1);
}

// ---------------------------------------------------------------------------
// The whole mailbox
// ---------------------------------------------------------------------------

typedef struct tagMBOXOUT {
  HFILE hFile;
  LONG lWritten;  // messages written
  BOOL bFailed;   // a write failed: the list was stopped
} MBOXOUT;

// The bytes of the text read for lpMsg, up to its zero: textLen counts the
// zero, and the buffer keeps at most its size less one.
static LONG TextBytes(const MailMsg *lpMsg) {
  LONG lLen = lpMsg->textLen - 1;
  if (lLen <= 0) return 0;
  if (lLen > (LONG)sizeof ExportText - 1) lLen = (LONG)sizeof ExportText - 1;
  return (LONG)strnlen(ExportText, (size_t)lLen);
}

static BOOL WriteMessage(LONG, const MailMsg *lpMsg, LPVOID lpContext) {
  MBOXOUT *lpOut = (MBOXOUT *)lpContext;
  char headers[HEADERS_SIZE];
  LONG cbText = TextBytes(lpMsg);
  lpOut->bFailed = !WriteBytes(lpOut->hFile, headers, BuildHeaders(lpMsg, headers)) ||
                   !WriteBody(lpOut->hFile, ExportText, cbText);
  // A record without a text field leaves the buffer as it is: it must not
  // take the text of the one before.
  ExportText[0] = 0;
  if (lpOut->bFailed) return 0;
  lpOut->lWritten++;
  return 1;
}

// As VPExportMbox, lpWhat naming the output in a failure's words.
static LONG ExportTo(const MAILBOXREF *lpRef, HFILE hFile, LPCSTR lpWhat) {
  MBOXOUT out = {hFile, 0, 0};
  const LISTCALLS calls = {NULL, WriteMessage, ExportText, (LONG)sizeof ExportText};
  RECORDWALK walk;
  ExportText[0] = 0;
  BOOL bListed = VPListMailboxOf(lpRef, &calls, &out, &walk);
  if (out.bFailed) {
    wsprintf(VPErrorText, "cannot write %s: %s", lpWhat, FileErrorText(FileLastError()));
    VPFailure = VPFAIL_OTHER;
    return -1;
  }
  if (!bListed) return -1;
  char szDamage[200];
  if (VPDescribeDamage(&walk, lpRef->lpName, szDamage, sizeof szDamage) > 0)
    wsprintf(VPWarningText, "%s; they are not in the export", szDamage);
  return out.lWritten;
}

LONG VPExportMbox(const MAILBOXREF *lpRef, HFILE hFile) {
  return ExportTo(lpRef, hFile, "the export");
}

// ---------------------------------------------------------------------------
// The export's file
// ---------------------------------------------------------------------------

// -1 after putting the failure in VPErrorText ("cannot export to <path>:
// <lpWhat><reason>"), iErr kept as FileLastError.
static LONG FileFailure(int iErr, LPCSTR lpPath, LPCSTR lpWhat) {
  wsprintf(VPErrorText, "cannot export to %s: %s%s", lpPath, lpWhat, FileErrorText(iErr));
  VPFailure = VPFAIL_OTHER;
  SetFileLastError(iErr);
  return -1;
}

// A new scratch file for lpPath, its name into lpScratch (OFS_MAXPATHNAME
// bytes), readable and writable by its owner only. HFILE_ERROR with
// VPErrorText set when it cannot be had.
static HFILE CreateScratch(LPCSTR lpPath, LPSTR lpScratch) {
  char szExt[UNIQUE_EXT_SIZE];
  VPUniqueExtension(szExt, SCRATCH_EXT);
  if (lstrlen(lpPath) + 1 + lstrlen(szExt) >= OFS_MAXPATHNAME) {
    FileFailure(ENAMETOOLONG, lpPath, "");
    return HFILE_ERROR;
  }
  wsprintfN(lpScratch, OFS_MAXPATHNAME, "%s.%s", lpPath, szExt);
  OFSTRUCT of;
  HFILE hFile = OpenFile(lpScratch, &of, OF_CREATE_EXCL | OF_WRITE);
  if (hFile == HFILE_ERROR) {
    FileFailure(of.nErrCode, lpPath, "the scratch file beside it cannot be created: ");
    return HFILE_ERROR;
  }
  FILEINFO info;
  BOOL bKnown = FileInfoOf(hFile, &info) == 0;
  info.uMode = EXPORT_FILE_MODE;
  if (!bKnown || FileTakeAccessOf(hFile, &info) != 0) {
    FileFailure(FileLastError(), lpPath, "the scratch file beside it cannot be made private: ");
    _lclose(hFile);
    FileRemovePath(lpScratch);
    return HFILE_ERROR;
  }
  return hFile;
}

// Gives the whole scratch file the name lpPath: over what stands there
// with bReplace; else only while nothing does, in one step where the file
// system has hard links. Returns 0, or the errno of the failure.
static int PublishScratch(LPCSTR lpScratch, LPCSTR lpPath, BOOL bReplace) {
  if (bReplace) return FileRename(lpScratch, lpPath) == 0 ? 0 : errno;
  if (FileLinkPath(lpScratch, lpPath) == 0) {
    FileRemovePath(lpScratch);
    return 0;
  }
  int iErr = errno;
  if (iErr != EPERM && iErr != ENOSYS && iErr != EOPNOTSUPP) return iErr;
  FILEINFO info;
  if (FileLookAt(lpPath, &info) == 0) return EEXIST;
  return FileRename(lpScratch, lpPath) == 0 ? 0 : errno;
}

LONG VPExportMboxFile(const MAILBOXREF *lpRef, LPCSTR lpPath, BOOL bReplace) {
  VPClearFailure();
  FILEINFO info;
  if (!bReplace && FileLookAt(lpPath, &info) == 0) return FileFailure(EEXIST, lpPath, "");
  char szScratch[OFS_MAXPATHNAME];
  HFILE hFile = CreateScratch(lpPath, szScratch);
  if (hFile == HFILE_ERROR) return -1;
  LONG lWritten = ExportTo(lpRef, hFile, lpPath);
  int iErr = 0;
  if (FileCommit(hFile) != 0) iErr = FileLastError();
  if (_lclose(hFile) != 0 && iErr == 0) iErr = FileLastError();
  if (lWritten >= 0 && iErr == 0) iErr = PublishScratch(szScratch, lpPath, bReplace);
  if (lWritten >= 0 && iErr == 0) return lWritten;
  FileRemovePath(szScratch);
  if (lWritten < 0) return -1;
  return FileFailure(iErr, lpPath, "");
}
