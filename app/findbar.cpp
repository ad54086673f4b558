// The find bar over the message list, the list's view (which messages show,
// newest first or not), and the selection of new messages: Next New and
// the line chosen at start.
#include <cstring>

#include "app/veskmail.h"

HWND hWndFindLabel = nullptr;
HWND hWndFindField = nullptr;
HWND hWndFindTexts = nullptr;

namespace {

#define FIND_PADDING 3             // pixels around the find bar's controls
#define FIND_TEXTS_DELAY_MS 400    // typing pauses this long before the texts are searched: each search reads
                                   // the whole mailbox
#define FIND_FIELD_LIMIT (FIND_QUERY_SIZE - 1)  // the field holds what a query can
const char FIND_LABEL[] = "Find:";
const char FIND_TEXTS_LABEL[] = "Search the te&xts";
const char FIND_TEXTS_SHORT[] = "Search the texts";  // what the check box's width is measured on
const char PROFILE_ON[] = "1";

FINDQUERY g_Query;        // the words typed, in force over the list
FINDQUERY g_NextQuery;    // the words just typed, before they are in force
BOOL g_bFindShown = 0;    // the find bar is shown
BOOL g_bNewestFirst = 0;  // the list shows the newest message first

// The messages whose texts matched at the last list made with texts: one
// bit per message number - 1, in a block that grows with the mailbox.
HGLOBAL g_hTextMatches = 0;
LONG g_lTextMatchBits = 0;

// The bits of the last search of the texts go with the search.
void FreeTextMatches(void) {
  if (g_hTextMatches) GlobalFree(g_hTextMatches);
  g_hTextMatches = 0;
  g_lTextMatchBits = 0;
}

BOOL IsEndLine(LPCSTR lpLine, int cbLine) {
  return cbLine == (int)sizeof END_OF_MAIL_LINE - 1 && memcmp(lpLine, END_OF_MAIL_LINE, (size_t)cbLine) == 0;
}

BOOL TextMatched(int iIndex) {
  if (iIndex < 0 || iIndex >= g_lTextMatchBits || !g_hTextMatches) return 0;
  const unsigned char *lpBits = (const unsigned char *)GlobalLock(g_hTextMatches);
  BOOL bMatched = lpBits && (lpBits[iIndex / 8] >> (iIndex % 8) & 1);
  GlobalUnlock(g_hTextMatches);
  return bMatched;
}

// The view's question: the end line always shows; a message line shows
// when its sender and title hold the words, or with texts searched, when
// the last list found them in the message.
BOOL ShowsLine(int iIndex, LPCSTR lpLine, int cbLine, LPVOID lpContext) {
  (void)lpContext;
  if (IsEndLine(lpLine, cbLine)) return 1;
  if (g_Query.bTexts) return TextMatched(iIndex);
  return VPListLineMatches(&g_Query, lpLine, cbLine);
}

// "100,000": the thousands set apart, as a person reads a count.
void FormatCount(LPSTR lpOut, LONG lCount) {
  char szDigits[16];
  wsprintf(szDigits, "%ld", (long)lCount);
  int n = lstrlen(szDigits), j = 0;
  for (int i = 0; i < n; i++) {
    if (i > 0 && (n - i) % 3 == 0) lpOut[j++] = ',';
    lpOut[j++] = szDigits[i];
  }
  lpOut[j] = 0;
}

BOOL ProfileFlag(LPCSTR lpKey) {
  char szValue[8];
  GetProfileString(PROFILE_SECTION, lpKey, "0", szValue, sizeof szValue);
  return lstrcmp(szValue, PROFILE_ON) == 0;
}

// The list takes the query typed: at once over the lines for senders and
// titles; after a pause in typing, by a list that reads the texts.
void TakeTypedQuery(void) {
  char szTyped[FIND_QUERY_SIZE];
  GetWindowText(hWndFindField, szTyped, sizeof szTyped);
  BOOL bTexts = SendMessage(hWndFindTexts, BM_GETCHECK, 0, 0) == 1;
  VPMakeFindQuery(&g_NextQuery, szTyped, bTexts);
  KillTimer(hWndVeskMail, FIND_TIMER_ID);
  if (bTexts && g_NextQuery.nWords > 0) {
    SetTimer(hWndVeskMail, FIND_TIMER_ID, FIND_TEXTS_DELAY_MS, NULL);
    return;
  }
  BOOL bNarrow = g_Query.nWords > 0 && !g_Query.bTexts && VPQueryNarrows(&g_NextQuery, &g_Query);
  g_Query = g_NextQuery;
  ApplyListView(bNarrow);
  ShowListStatus();
}

// The row of the first new message at or after row iFrom, LB_ERR if none.
int NextNewRow(int iFrom) {
  int nRows = (int)SendMessage(hWndMsgList, LB_GETSHOWNCOUNT, 0, 0);
  char szLine[LIST_LINE_SIZE];
  for (int iRow = iFrom; iRow < nRows; iRow++) {
    int i = (int)SendMessage(hWndMsgList, LB_GETSHOWNINDEX, iRow, 0);
    if (i == LB_ERR || SendMessage(hWndMsgList, LB_GETTEXTLEN, i, 0) >= LIST_LINE_SIZE) continue;
    SendMessage(hWndMsgList, LB_GETTEXT, i, (LPARAM)szLine);
    if (VPListLineIsNew(szLine)) return iRow;
  }
  return LB_ERR;
}

void SelectRow(int iRow) {
  int i = (int)SendMessage(hWndMsgList, LB_GETSHOWNINDEX, iRow, 0);
  if (i != LB_ERR) SendMessage(hWndMsgList, LB_SETCURSEL, i, 0);
}

}  // namespace

void LoadViewSettings(void) {
  g_bNewestFirst = ProfileFlag(PROFILE_KEY_NEWEST_FIRST);
  CheckMenuItem(GetMenu(hWndVeskMail), IDM_NEWEST_FIRST, g_bNewestFirst ? MF_CHECKED : MF_UNCHECKED);
}

namespace {

// The bar's controls, made when it is first asked for and gone when it
// closes (the check box's mark is kept for the next time).
BOOL g_bTextsChecked = 0;

void CreateFindBar(HWND hWndParent) {
  hWndFindLabel = CreateWindow("static", FIND_LABEL, WS_CHILD | SS_RIGHT, 0, 0, 0, 0, hWndParent,
                               (HMENU)IDC_FIND_LABEL, hInst, NULL);
  hWndFindField = CreateWindow("edit", "", WS_CHILD | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL | ES_NOTIFYKEYS,
                               0, 0, 0, 0, hWndParent, (HMENU)IDC_FIND_FIELD, hInst, NULL);
  hWndFindTexts = CreateWindow("button", FIND_TEXTS_LABEL, WS_CHILD | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 0, 0, 0,
                               hWndParent, (HMENU)IDC_FIND_TEXTS, hInst, NULL);
  SetControlLabel(hWndFindLabel, hWndFindField);
  SendMessage(hWndFindField, EM_LIMITTEXT, FIND_FIELD_LIMIT, 0);
  SendMessage(hWndFindTexts, BM_SETCHECK, g_bTextsChecked, 0);
}

void DestroyFindBar(void) {
  g_bTextsChecked = SendMessage(hWndFindTexts, BM_GETCHECK, 0, 0) == 1;
  DestroyWindow(hWndFindLabel);
  DestroyWindow(hWndFindField);
  DestroyWindow(hWndFindTexts);
  hWndFindLabel = hWndFindField = hWndFindTexts = nullptr;
}

}  // namespace

int FindBarHeight(void) {
  if (!g_bFindShown || !hWndFindField) return 0;
  return HIWORD(GetWindowTextExtent(hWndFindField, "Ag")) + 8 + 2 * FIND_PADDING;
}

void LayOutFindBar(int cx) {
  int cy = FindBarHeight();
  if (!cy) return;
  int cyField = cy - 2 * FIND_PADDING;
  int cxLabel = LOWORD(GetWindowTextExtent(hWndFindLabel, FIND_LABEL)) + 2 * FIND_PADDING;
  int cxTexts = LOWORD(GetWindowTextExtent(hWndFindTexts, FIND_TEXTS_SHORT)) + 32;  // and the box
  int cxField = cx - cxLabel - cxTexts - 4 * FIND_PADDING;
  if (cxField < 0) cxField = 0;
  MoveWindow(hWndFindLabel, FIND_PADDING, FIND_PADDING + 4, cxLabel, cyField - 4, TRUE);
  MoveWindow(hWndFindField, 2 * FIND_PADDING + cxLabel, FIND_PADDING, cxField, cyField, TRUE);
  MoveWindow(hWndFindTexts, 3 * FIND_PADDING + cxLabel + cxField, FIND_PADDING, cxTexts, cyField, TRUE);
}

void ShowFindBar(void) {
  if (!g_bFindShown) {
    g_bFindShown = 1;
    CreateFindBar(hWndVeskMail);
    ShowWindow(hWndFindLabel, SW_SHOW);
    ShowWindow(hWndFindField, SW_SHOW);
    ShowWindow(hWndFindTexts, SW_SHOW);
    RelayOutMainWindow();
  }
  SetFocus(hWndFindField);
}

void CloseFindBar(void) {
  KillTimer(hWndVeskMail, FIND_TIMER_ID);
  BOOL bWasFiltering = Filtering();
  VPMakeFindQuery(&g_Query, "", 0);
  FreeTextMatches();
  if (g_bFindShown) DestroyFindBar();
  g_bFindShown = 0;
  RelayOutMainWindow();
  if (bWasFiltering) ApplyListView(0);
  ShowListStatus();
  SetFocus(hWndMsgList);
}

void ForgetFindBar(void) {
  FreeTextMatches();
  g_bFindShown = 0;
  hWndFindLabel = hWndFindField = hWndFindTexts = nullptr;
  VPMakeFindQuery(&g_Query, "", 0);
}

BOOL OnFindCommand(WPARAM wParam, LPARAM lParam) {
  WORD wCode = HIWORD(lParam);
  switch (wParam) {
    case IDC_FIND_FIELD:
      if (wCode == EN_CHANGE) TakeTypedQuery();
      else if (wCode == EN_ESCAPE) CloseFindBar();
      else if (wCode == EN_RETURN) TurnToList();
      return 1;
    case IDC_FIND_TEXTS:
      if (wCode == BN_CLICKED) TakeTypedQuery();
      return 1;
    default:
      return 0;
  }
}

void OnFindTimer(void) {
  KillTimer(hWndVeskMail, FIND_TIMER_ID);
  if (!g_bFindShown) return;
  // The texts are read by the next list: a list while another store
  // operation runs waits for its end and takes the query then.
  BOOL bWasFiltering = Filtering();
  g_Query = g_NextQuery;
  if (!bWasFiltering) ApplyListView(0);
  RelistWholeMailbox();  // every text is read for the search
}

BOOL Filtering(void) { return g_Query.nWords > 0; }

BOOL FindSearchesTexts(void) { return Filtering() && g_Query.bTexts; }

void BeginTextMatches(LONG lMessagesBefore) {
  g_lTextMatchBits = 0;
  LONG lBytes = lMessagesBefore / 8 + 1;
  if (g_hTextMatches && (LONG)GlobalSize(g_hTextMatches) >= lBytes) return;
  if (g_hTextMatches) GlobalFree(g_hTextMatches);
  g_hTextMatches = GlobalAlloc(GHND, (DWORD)lBytes);
}

void NoteTextMatch(LONG lNumber, const MailMsg *lpMsg, LPCSTR lpText) {
  LONG i = lNumber - 1;
  if (i < 0) return;
  if ((LONG)GlobalSize(g_hTextMatches) <= i / 8) {  // more messages than the last list had: twice the room
    HGLOBAL hMore = GlobalAlloc(GHND, (DWORD)(i / 8 + 1) * 2);
    if (!hMore) return;
    if (g_hTextMatches) {
      memcpy(GlobalLock(hMore), GlobalLock(g_hTextMatches), GlobalSize(g_hTextMatches));
      GlobalUnlock(g_hTextMatches);
      GlobalUnlock(hMore);
      GlobalFree(g_hTextMatches);
    }
    g_hTextMatches = hMore;
  }
  BOOL bMatch = VPMessageMatches(&g_Query, lpMsg->sender, lstrlen(lpMsg->sender), lpMsg->title,
                                 lstrlen(lpMsg->title), lpText, lpText ? lstrlen(lpText) : 0);
  unsigned char *lpBits = (unsigned char *)GlobalLock(g_hTextMatches);
  if (bMatch) lpBits[i / 8] |= (unsigned char)(1 << (i % 8));
  else lpBits[i / 8] &= (unsigned char)~(1 << (i % 8));
  GlobalUnlock(g_hTextMatches);
  if (i + 1 > g_lTextMatchBits) g_lTextMatchBits = i + 1;
}

void ApplyListView(BOOL bNarrow) {
  LISTVIEW view = {0, NULL, NULL};
  if (g_bNewestFirst) view.uFlags |= LV_REVERSE | LV_LASTSTAYS;
  if (Filtering()) view.lpfnShow = ShowsLine;
  if (bNarrow) view.uFlags |= LV_NARROW;
  SendMessage(hWndMsgList, LB_SETVIEW, 0, (LPARAM)&view);
}

LONG ShownMessageCount(void) {
  LONG n = (LONG)SendMessage(hWndMsgList, LB_GETSHOWNCOUNT, 0, 0);
  return n > 0 ? n - 1 : 0;  // the end line always shows
}

int FormatMatchStatus(LPSTR lpOut, int cbOut, LONG lMessages) {
  char szShown[16], szAll[16];
  LONG lShown = ShownMessageCount();
  FormatCount(szShown, lShown);
  FormatCount(szAll, lMessages);
  return wsprintfN(lpOut, (size_t)cbOut, "%s of %s message%s match%s", szShown, szAll, lMessages == 1 ? "" : "s",
                   lShown == 1 ? "es" : "");
}

void ToggleNewestFirst(void) {
  g_bNewestFirst = !g_bNewestFirst;
  CheckMenuItem(GetMenu(hWndVeskMail), IDM_NEWEST_FIRST, g_bNewestFirst ? MF_CHECKED : MF_UNCHECKED);
  WriteProfileString(PROFILE_SECTION, PROFILE_KEY_NEWEST_FIRST, g_bNewestFirst ? PROFILE_ON : "0");
  ApplyListView(0);
  int i = (int)SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  if (i == LB_ERR) SendMessage(hWndMsgList, LB_SETTOPINDEX, SendMessage(hWndMsgList, LB_GETSHOWNINDEX, 0, 0), 0);
}

BOOL NewestFirst(void) { return g_bNewestFirst; }

void SelectNextNew(void) {
  int iSelected = (int)SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0);
  int iRow = iSelected == LB_ERR ? -1 : (int)SendMessage(hWndMsgList, LB_GETSHOWNROW, iSelected, 0);
  int iNext = NextNewRow(iRow + 1);
  if (iNext == LB_ERR) iNext = NextNewRow(0);  // on from the top, as a reader turns back to the start
  if (iNext == LB_ERR || iNext == iRow) {
    MessageBeep(BEEP_PLAIN);
    return;
  }
  SelectRow(iNext);
  SetFocus(hWndMsgList);
}

void SelectStartLine(void) {
  int iRow = NextNewRow(0);
  if (iRow == LB_ERR) {
    // The newest message: the top row newest first, else the one above the end line.
    LONG nRows = (LONG)SendMessage(hWndMsgList, LB_GETSHOWNCOUNT, 0, 0);
    iRow = g_bNewestFirst ? 0 : (int)nRows - 2;
  }
  if (iRow >= 0) SelectRow(iRow);
  SetFocus(hWndMsgList);
}

void TurnToList(void) {
  if (SendMessage(hWndMsgList, LB_GETCURSEL, 0, 0) == LB_ERR) SelectRow(0);
  SetFocus(hWndMsgList);
}
