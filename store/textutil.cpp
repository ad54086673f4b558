// Text helpers shared by the store and the front ends: user names, the
// recipient splitter, the date and clock texts and the message-list line.
#include "store/vputil.h"

#include <ctime>

static BOOL IsLetter(char c) {
  signed char s = (signed char)c;  // bytes 128-255 are negative: never letters
  return s >= 'a' && s <= 'z';
}

void VPLower(LPSTR lpBuffer) {
  for (; *lpBuffer; lpBuffer++)
    if (*lpBuffer >= 'A' && *lpBuffer <= 'Z') *lpBuffer = (char)(*lpBuffer + 32);
}

BOOL VPIsPureChar(LPCSTR lpBuffer) {
  for (; *lpBuffer; lpBuffer++)
    if (!IsLetter(*lpBuffer)) return 0;
  return 1;
}

BOOL VPIsValidUserName(LPCSTR lpName) {
  int n = lstrlen(lpName);
  return n >= 1 && n <= USER_NAME_MAX && VPIsPureChar(lpName) && lstrcmp(lpName, DEFAULT_USER) != 0;
}

BOOL VPLoadUser(void) {
  char name[128];
  GetProfileString(PROFILE_SECTION, PROFILE_KEY_USER, DEFAULT_USER, name, sizeof name);
  SetupIsFine = VPIsValidUserName(name) ? 1 : 0;
  lstrcpy(WhoIAm, SetupIsFine ? name : DEFAULT_USER);
  return SetupIsFine;
}

BOOL ParseRecipientList(LPSTR lpRecipientList, LPSTR lpRecipient) {
  lpRecipient[0] = 0;
  if (!lpRecipientList[0]) return 1;
  VPLower(lpRecipientList);
  int i = 0;
  while (lpRecipientList[i] && !IsLetter(lpRecipientList[i])) i++;
  if (!lpRecipientList[i]) return 1;
  int iToken = i;
  while (IsLetter(lpRecipientList[i])) i++;
  while (lpRecipientList[i] && !IsLetter(lpRecipientList[i])) i++;
  int iNextToken = i;
  int n = 0;
  while (n < USER_NAME_MAX && IsLetter(lpRecipientList[iToken + n])) {
    lpRecipient[n] = lpRecipientList[iToken + n];
    n++;
  }
  lpRecipient[n] = 0;
  int j = 0;
  while (lpRecipientList[iNextToken + j]) {
    lpRecipientList[j] = lpRecipientList[iNextToken + j];
    j++;
  }
  lpRecipientList[j] = 0;
  return 0;
}

void SetTime(void) { lCurrentTime = (LONG)(DWORD)::time(nullptr); }

// The date and clock texts cut out of one local-time text (NULL: a stamp
// that cannot be converted).
static void DateFromText(LPSTR lpDate, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpDate, "??? ??? ??, ????");
    return;
  }
  lstrcpyn(lpDate, lpText, 11);           // "Tue Mar 05"
  lstrcat(lpDate, ", ");
  lstrcpyn(lpDate + 12, lpText + 20, 5);  // "1991"
}

static void TimeFromText(LPSTR lpTime, const char *lpText) {
  if (!lpText) {
    lstrcpy(lpTime, "??:??:??");
    return;
  }
  lstrcpyn(lpTime, lpText + 11, 9);  // "14:03:22"
}

void GetDateString(LPSTR lpDate, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  DateFromText(lpDate, ctime(&stamp));
}

void GetTimeString(LPSTR lpTime, LONG tardis) {
  DWORD stamp = (DWORD)tardis;
  TimeFromText(lpTime, ctime(&stamp));
}

int VPFormatListLine(LPSTR lpLine, int iNumber, const MailMsg *lpMsg) {
  char szDate[20], szTime[20];
  DWORD stamp = (DWORD)lpMsg->sendTime;
  const char *lpText = ctime(&stamp);  // one conversion for both texts
  DateFromText(szDate, lpText);
  TimeFromText(szTime, lpText);
  LPCSTR lpFormat = lpMsg->state == STATE_NEW ? "N  %d.  %s  \t%s  %s \t%s" : "R  %d.  %s  \t%s  %s \t%s";
  return wsprintfN(lpLine, 256, lpFormat, iNumber, lpMsg->sender, szTime, szDate, lpMsg->title);
}
