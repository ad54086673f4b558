// The draft of the message being composed: written whole beside the old one
// and renamed over it, read back through the list, removed once sent.
#include "store/drafts.h"

#include "store/vputil.h"

#include <cerrno>
#include <cstring>

namespace {

// The two records of a draft, as the list hands them on.
typedef struct tagDRAFTREAD {
  int nRecords;                      // records seen
  LPSTR lpRecipients;                // the recipient line (DRAFT_RECIPIENTS_SIZE bytes)
  MailMsg *lpMsg;                    // the message
  LPSTR lpText;                      // its text (TEXT_BUFFER_SIZE bytes)
} DRAFTREAD;

char g_szDraftText[TEXT_BUFFER_SIZE];  // the list's own buffer for the draft's texts

BOOL TakeDraftRecord(LONG lNumber, const MailMsg *lpMsg, LPVOID lpContext) {
  DRAFTREAD *lpRead = (DRAFTREAD *)lpContext;
  lpRead->nRecords++;
  if (lNumber == 1) {
    *lpRead->lpMsg = *lpMsg;
    memcpy(lpRead->lpText, g_szDraftText, TEXT_BUFFER_SIZE);
  } else if (lNumber == 2) {
    lstrcpyn(lpRead->lpRecipients, lpMsg->title, DRAFT_RECIPIENTS_SIZE);
  }
  return lNumber < 2;
}

// Writes MasterMailMsg and the text buffer as they stand, then the record of
// the recipient line, to the scratch file lpExt of the draft's folder.
BOOL WriteDraftRecords(LPCSTR lpExt, LPCSTR lpRecipients) {
  HFILE hFile = OpenVPFile(PRIVATE_DRAFTS, lpExt, OF_CREATE_EXCL | OF_WRITE);
  if (hFile == HFILE_ERROR) return 0;
  // The user's alone before a byte is written (the folder is 0700 too).
  FILEINFO info;
  if (FileInfoOf(hFile, &info) == 0) {
    info.uMode = PRIVATE_FILE_MODE;
    FileTakeAccessOf(hFile, &info);
  }
  WriteMailMsgData(hFile);
  MailMsg message = MasterMailMsg;
  lstrcpyn(MasterMailMsg.title, lpRecipients, sizeof MasterMailMsg.title);
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  lpText[0] = 0;
  GlobalUnlock(hMasterText);
  MasterMailMsg.textLen = 1;
  WriteMailMsgData(hFile);
  MasterMailMsg = message;
  BOOL bWritten = FileCommit(hFile) == 0;
  return _lclose(hFile) == 0 && bWritten;
}

// The draft composed into MasterMailMsg and the text buffer, written beside
// the draft and renamed over it.
BOOL ReplaceDraft(LPCSTR lpRecipients) {
  char szExt[UNIQUE_EXT_SIZE], szScratch[OFS_MAXPATHNAME], szDraft[OFS_MAXPATHNAME];
  VPUniqueExtension(szExt, SCRATCH_EXT);
  BOOL bWritten = WriteDraftRecords(szExt, lpRecipients);
  int iErr = FileLastError();
  BOOL bPaths = VPBuildPath(szScratch, PRIVATE_DRAFTS, szExt) && VPBuildPath(szDraft, PRIVATE_DRAFTS, MAILBOX_EXT);
  if (bWritten && bPaths && FileRename(szScratch, szDraft) == 0) return 1;
  if (bWritten) iErr = FileLastError();
  if (bPaths) FileRemovePath(szScratch);
  wsprintf(VPErrorText, "the draft cannot be saved: %s", FileErrorText(iErr));
  return 0;
}

}  // namespace

BOOL VPSaveDraft(LPCSTR lpRecipients, const MailMsg *lpMsg, LPCSTR lpText) {
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF ref;
  VPClearFailure();
  if (!VPPrivateRef(PRIVATE_DRAFTS, &ref, szFolder) || !hMasterText) return 0;
  // The writer takes MasterMailMsg and the text buffer: both are put back.
  static char szKeptText[TEXT_BUFFER_SIZE];
  MailMsg kept = MasterMailMsg;
  LPSTR lpBuffer = (LPSTR)GlobalLock(hMasterText);
  memcpy(szKeptText, lpBuffer, TEXT_BUFFER_SIZE);
  MasterMailMsg = *lpMsg;
  lstrcpyn(MasterMailMsg.recipient, lpRecipients, sizeof MasterMailMsg.recipient);
  for (LPSTR p = MasterMailMsg.recipient; *p; p++)  // the first name only
    if (!(*p >= 'a' && *p <= 'z')) *p = 0;
  lstrcpyn(lpBuffer, lpText, TEXT_BUFFER_SIZE);
  MasterMailMsg.textLen = lstrlen(lpBuffer) + 1;
  GlobalUnlock(hMasterText);
  VPBeginInDirectory(PRIVATE_DRAFTS, szFolder);
  BOOL bSaved = ReplaceDraft(lpRecipients);
  VPEndInDirectory(PRIVATE_DRAFTS);
  MasterMailMsg = kept;
  memcpy(GlobalLock(hMasterText), szKeptText, TEXT_BUFFER_SIZE);
  GlobalUnlock(hMasterText);
  return bSaved;
}

BOOL VPLoadDraft(LPSTR lpRecipients, MailMsg *lpMsg, LPSTR lpText) {
  char szFolder[OFS_MAXPATHNAME];
  MAILBOXREF ref;
  lpRecipients[0] = lpText[0] = 0;
  if (!VPPrivateRef(PRIVATE_DRAFTS, &ref, szFolder)) return 0;
  DRAFTREAD read = {0, lpRecipients, lpMsg, lpText};
  static const LISTCALLS calls = {NULL, TakeDraftRecord, g_szDraftText, sizeof g_szDraftText};
  RECORDWALK walk;
  VPListMailboxOf(&ref, &calls, &read, &walk);
  if (read.nRecords >= 2) {
    VPClearFailure();
    return 1;
  }
  if (read.nRecords == 0 && VPFailure == VPFAIL_NONE) VPErrorText[0] = 0;
  return 0;
}

BOOL VPRemoveDraft(void) {
  char szFolder[OFS_MAXPATHNAME], szDraft[OFS_MAXPATHNAME];
  MAILBOXREF ref;
  if (!VPPrivateRef(PRIVATE_DRAFTS, &ref, szFolder)) return 0;
  VPBeginInDirectory(PRIVATE_DRAFTS, szFolder);
  BOOL bPath = VPBuildPath(szDraft, PRIVATE_DRAFTS, MAILBOX_EXT);
  BOOL bGone = bPath && (FileRemovePath(szDraft) == 0 || FileLastError() == ENOENT);
  VPEndInDirectory(PRIVATE_DRAFTS);
  if (!bGone) wsprintf(VPErrorText, "the draft cannot be removed: %s", FileErrorText(FileLastError()));
  return bGone;
}
