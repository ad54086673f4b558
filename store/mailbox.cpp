// Mailbox operations: deliver, fetch (marking read) and delete, each one
// locked transaction on one mailbox file.
#include "store/vputil.h"

#include <cerrno>
#include <cstring>

static const BYTE EndField[FIELD_HEADER_SIZE] = {TAG_END, 0, 0, 0, 0, 0};

static void FileError(LPCSTR lpWhat, LPCSTR lpBase, LPCSTR lpExt) {
  wsprintf(VPErrorText, "cannot %s %s.%s: %s", lpWhat, lpBase, lpExt, FileErrorText(FileLastError()));
}

// Prefixes VPErrorText with who did not get the message.
static void NameRecipient(LPCSTR lpRecipient) {
  char reason[sizeof VPErrorText];
  lstrcpy(reason, VPErrorText);
  wsprintf(VPErrorText, "%s did not receive the message: %s", lpRecipient, reason);
}

// ---------------------------------------------------------------------------
// Delivery
// ---------------------------------------------------------------------------

// The largest record the writer makes: the fixed part and a full text.
#define RECORD_MAX_SIZE (RECORD_FIXED_SIZE + TEXT_BUFFER_SIZE)

// The headers of the writer's six fixed fields and where each stands in a record.
static const struct {
  LONG lOffset;
  SHORT iTag;
  LONG lLen;
} FixedHeaders[] = {
    {0, TAG_VERSION, 2}, {8, TAG_SENDER, 9}, {23, TAG_RECIPIENT, 9},
    {38, TAG_SENDTIME, 4}, {48, TAG_STATE, 2}, {56, TAG_TITLE, 128},
};
#define TEXT_HEADER_OFFSET 190  // the text field's header, after the six fixed fields

static BOOL HeaderIs(const BYTE *p, SHORT iTag, LONG lLen) {
  return p[0] == (BYTE)iTag && p[1] == 0 && p[2] == (BYTE)lLen && p[3] == (BYTE)(lLen >> 8) &&
         p[4] == (BYTE)(lLen >> 16) && p[5] == (BYTE)(lLen >> 24);
}

// 1 if lpRecord holds a record as the writer lays it out, with a text of lText bytes.
static BOOL IsWrittenRecord(const BYTE *lpRecord, LONG lText) {
  if (!HeaderIs(lpRecord + TEXT_HEADER_OFFSET, TAG_TEXT, lText)) return 0;
  for (const auto &h : FixedHeaders)
    if (!HeaderIs(lpRecord + h.lOffset, h.iTag, h.lLen)) return 0;
  return memcmp(lpRecord + RECORD_FIXED_SIZE - FIELD_HEADER_SIZE + lText, EndField, FIELD_HEADER_SIZE) == 0;
}

// 1 if the file of lSize bytes ends with a whole record as the writer lays it
// out. An end field alone does not show it: a title ending in byte 16 holds
// the six bytes of one in its padding, so a record cut there would pass. A
// record cut short cannot end in all eight headers at their places, so the
// tail is matched against them for every text length the writer makes. A
// last record of another layout (a field the writer never writes) fails too,
// and the caller then reads the mailbox from its start to decide.
static BOOL EndsWithWholeRecord(HFILE hFile, LONG lSize) {
  static BYTE tail[RECORD_MAX_SIZE];
  LONG lTail = lSize < RECORD_MAX_SIZE ? lSize : RECORD_MAX_SIZE;
  if (lTail < RECORD_FIXED_SIZE || _llseek(hFile, lSize - lTail, 0) < 0) return 0;
  if (VPReadBuffer(hFile, (LPSTR)tail, lTail) != lTail) return 0;
  if (memcmp(tail + lTail - FIELD_HEADER_SIZE, EndField, FIELD_HEADER_SIZE) != 0) return 0;
  for (LONG lText = 0; RECORD_FIXED_SIZE + lText <= lTail; lText++)
    if (IsWrittenRecord(tail + lTail - RECORD_FIXED_SIZE - lText, lText)) return 1;
  return 0;
}

// A station that died while appending leaves a record cut short at the end,
// and every record appended after it would be read as part of it. Such a tail
// is cut back to the end of the last whole record; the cut record is
// unreadable anyway. A record damaged elsewhere is left for its owner: the
// new record is appended behind it.
static LONG CutBrokenTail(HFILE hFile, LONG lSize) {
  if (lSize == 0 || EndsWithWholeRecord(hFile, lSize)) return lSize;
  MailMsg local;
  memset(&local, 0, sizeof local);
  LONG lLastEnd = 0;
  _llseek(hFile, 0, 0);
  SHORT r;
  while ((r = VPReadRecord(hFile, &local, 0, NULL, 0)) == MSG_OK) lLastEnd = _llseek(hFile, 0, 1);
  if (r != MSG_EOF || lLastEnd == lSize) return lSize;
  return _ltruncate(hFile, lLastEnd) == 0 ? lLastEnd : lSize;
}

// Opens the mailbox of lpUser for reading and writing, creating it when it
// is absent, and never truncates it: an existence test answered from a
// share's cache ("missing" for a file that is there) must not empty a
// mailbox, so the open itself decides.
static HFILE OpenMailboxToAppend(LPCSTR lpUser) {
  HFILE hFile = OpenVPFile(lpUser, "vp", OF_READWRITE);
  if (hFile != HFILE_ERROR || FileLastError() != ENOENT) return hFile;
  hFile = OpenVPFile(lpUser, "vp", OF_CREATE_EXCL | OF_READWRITE);
  if (hFile != HFILE_ERROR || FileLastError() != EEXIST) return hFile;
  return OpenVPFile(lpUser, "vp", OF_READWRITE);  // another station created it meanwhile
}

BOOL WriteMailMsg(void) {
  LPCSTR lpUser = MasterMailMsg.recipient;
  HFILE hFile = OpenMailboxToAppend(lpUser);
  if (hFile == HFILE_ERROR) {
    FileError("open", lpUser, "vp");
    return 0;
  }
  LONG lSize = _llseek(hFile, 0, 2);
  if (lSize < 0) {
    FileError("read", lpUser, "vp");
    _lclose(hFile);
    return 0;
  }
  lSize = CutBrokenTail(hFile, lSize);
  _llseek(hFile, lSize, 0);
  WriteMailMsgData(hFile);
  if (_lcommit(hFile) != 0) {
    FileError("write", lpUser, "vp");
    _ltruncate(hFile, lSize);  // leave the mailbox as it was
    _lcommit(hFile);
    _lclose(hFile);
    return 0;
  }
  if (_lclose(hFile) != 0) {
    FileError("write", lpUser, "vp");
    return 0;
  }
  return 1;
}

BOOL AppendMessage(void) {
  LPCSTR lpUser = MasterMailMsg.recipient;
  VPErrorText[0] = 0;
  if (!lpUser[0] || !VPIsPureChar(lpUser)) {
    wsprintf(VPErrorText, "\"%s\" is not a user name", lpUser);
    NameRecipient(lpUser);
    return 0;
  }
  if (!LockMailbox(lpUser, 1)) {
    NameRecipient(lpUser);
    return 0;
  }
  BOOL bDone = WriteMailMsg();
  UnlockUser(lpUser);
  if (!bDone) NameRecipient(lpUser);
  return bDone;
}

// ---------------------------------------------------------------------------
// Fetch
// ---------------------------------------------------------------------------

#define NO_TEXT_SEEN (-1)  // textLen before a record is read: no text field yet

// Reads the record at lFrom again, with its text into the text buffer.
static void RereadText(HFILE hFile, LONG lFrom) {
  MailMsg scratch;
  memset(&scratch, 0, sizeof scratch);
  _llseek(hFile, lFrom, 0);
  ReadOneMsg(hFile, &scratch, 0);
}

// Reads up to message MessageNum, marking it read on disk. 1 when found.
// The records before it are passed over without copying their texts; at the
// end, the last record read that has a text is read again with it, so the
// text buffer holds what it would hold had every text passed through it.
static BOOL FetchFromOpenMailbox(HFILE hFile, LONG MessageNum) {
  MailMsg localMailMsg;
  memset(&localMailMsg, 0, sizeof localMailMsg);
  LONG lLastText = -1;    // start of the last record read that has a text field
  BOOL bTextInBuffer = 0; // that text is in the text buffer already
  for (LONG msgNumber = 1;; msgNumber++) {
    BOOL bWanted = msgNumber == MessageNum;
    LONG lStart = _llseek(hFile, 0, 1);
    LONG lTextLen = localMailMsg.textLen;
    localMailMsg.textLen = NO_TEXT_SEEN;
    SHORT r = bWanted ? ReadOneMsg(hFile, &localMailMsg, 1) : VPReadRecord(hFile, &localMailMsg, 0, NULL, 0);
    if (localMailMsg.textLen == NO_TEXT_SEEN) {
      localMailMsg.textLen = lTextLen;  // a field the record lacks keeps its value
    } else {
      lLastText = lStart;
      bTextInBuffer = bWanted;
    }
    if (r != MSG_OK || bWanted) {
      if (!bTextInBuffer && lLastText >= 0) RereadText(hFile, lLastText);
      if (r == MSG_OK) {
        MasterMailMsg = localMailMsg;
        return 1;
      }
      wsprintf(VPErrorText, "message %d does not exist", (int)MessageNum);
      return 0;
    }
  }
}

BOOL ReadMessage(LONG MessageNum) {
  VPErrorText[0] = 0;
  if (!LockMailbox(WhoIAm, 1)) return 0;
  BOOL bResult = 0;
  if (OpenVPFile(WhoIAm, "vp", OF_EXIST) == HFILE_ERROR) {
    wsprintf(VPErrorText, "message %d does not exist: there is no mailbox %s.vp", (int)MessageNum, WhoIAm);
  } else {
    HFILE hFile = OpenVPFile(WhoIAm, "vp", OF_READWRITE);
    if (hFile == HFILE_ERROR) {
      FileError("open", WhoIAm, "vp");
    } else {
      bResult = FetchFromOpenMailbox(hFile, MessageNum);
      if (_lclose(hFile) != 0 && bResult) {
        FileError("mark read in", WhoIAm, "vp");
      }
    }
  }
  UnlockUser(WhoIAm);
  return bResult;
}

// ---------------------------------------------------------------------------
// Copy and delete
// ---------------------------------------------------------------------------

// Copies every record of the source except record MessageNum to a new
// destination, made durable. On success returns 1; on failure removes the
// destination and returns 0. *lpStatus gets how the source's reading ended
// (MSG_EOF normally, MSG_BAD for a damaged record).
static BOOL CopyWithout(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt,
                        LONG MessageNum, SHORT *lpStatus) {
  *lpStatus = MSG_BAD;
  // Opened to be written, though only read: so the file layer makes sure of
  // its size first, and no record another station appended is left behind.
  HFILE hSource = OpenVPFile(lpSourceBase, lpSourceExt, OF_READWRITE);
  if (hSource == HFILE_ERROR) {
    FileError("open", lpSourceBase, lpSourceExt);
    return 0;
  }
  HFILE hDest = OpenVPFile(lpDestBase, lpDestExt, OF_CREATE | OF_WRITE);
  if (hDest == HFILE_ERROR) {
    FileError("create", lpDestBase, lpDestExt);
    _lclose(hSource);
    return 0;
  }
  SHORT r;
  for (LONG msgCounter = 1; (r = ReadOneMsg(hSource, &MasterMailMsg, 0)) == MSG_OK; msgCounter++)
    if (!(MessageNum > 0 && MessageNum == msgCounter)) WriteMailMsgData(hDest);
  *lpStatus = r;
  _lclose(hSource);
  BOOL bWritten = _lcommit(hDest) == 0;
  if (!bWritten) FileError("write", lpDestBase, lpDestExt);
  if (_lclose(hDest) != 0 && bWritten) {
    FileError("write", lpDestBase, lpDestExt);
    bWritten = 0;
  }
  if (!bWritten) OpenVPFile(lpDestBase, lpDestExt, OF_DELETE);
  return bWritten;
}

BOOL NotchCopy(LPCSTR lpDestBase, LPCSTR lpDestExt, LPCSTR lpSourceBase, LPCSTR lpSourceExt, LONG MessageNum) {
  SHORT status;
  if (!CopyWithout(lpDestBase, lpDestExt, lpSourceBase, lpSourceExt, MessageNum, &status)) return 0;
  OpenVPFile(lpSourceBase, lpSourceExt, OF_DELETE);
  return 1;
}

// Writes the mailbox without the message to <user>.tmp and renames it over
// <user>.vp: at every moment one whole mailbox exists under one of the names.
static BOOL RewriteWithout(LONG MessageNum) {
  SHORT status;
  if (!CopyWithout(WhoIAm, "tmp", WhoIAm, "vp", MessageNum, &status)) return 0;
  if (status == MSG_BAD) {
    // A damaged record stops the copy; what follows it would be lost.
    OpenVPFile(WhoIAm, "tmp", OF_DELETE);
    wsprintf(VPErrorText, "mailbox %s.vp is damaged and was not rewritten", WhoIAm);
    return 0;
  }
  char szTmp[OFS_MAXPATHNAME], szBox[OFS_MAXPATHNAME];
  if (!VPBuildPath(szTmp, WhoIAm, "tmp") || !VPBuildPath(szBox, WhoIAm, "vp") || _lrename(szTmp, szBox) != 0) {
    FileError("replace", WhoIAm, "vp");
    OpenVPFile(WhoIAm, "tmp", OF_DELETE);
    return 0;
  }
  return 1;
}

BOOL DeleteMessage(LONG MessageNum) {
  VPErrorText[0] = 0;
  if (!LockMailbox(WhoIAm, 1)) return 0;
  BOOL bResult = 0;
  if (OpenVPFile(WhoIAm, "vp", OF_EXIST) == HFILE_ERROR)
    wsprintf(VPErrorText, "there is no mailbox %s.vp", WhoIAm);
  else
    bResult = RewriteWithout(MessageNum);
  UnlockUser(WhoIAm);
  return bResult;
}
