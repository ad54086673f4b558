// User names and the recipient splitter.
#include "store/names.h"

#include "store/vputil.h"

#include <cstring>

// All the rules here rest on one a-z test: name validation accepts no other byte, while the
// splitter lower-cases its list first and then treats every non-letter as a separator.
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
  // Much larger than a valid name, so an overlong stored one still fails the length check instead
  // of being cut to fit.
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
  // For " Bob, al", iToken is 1 and iNextToken 6: lpRecipient gets "bob" and the list becomes
  // "al".
  int iNextToken = i;
  int n = 0;
  // Letters past USER_NAME_MAX are dropped, not left as another recipient, because iNextToken
  // already lies beyond the whole run.
  while (n < USER_NAME_MAX && IsLetter(lpRecipientList[iToken + n])) {
    lpRecipient[n] = lpRecipientList[iToken + n];
    n++;
  }
  lpRecipient[n] = 0;
  int j = 0;
  // Copying upwards is safe in place, since the source is always ahead of the destination.
  while (lpRecipientList[iNextToken + j]) {
    lpRecipientList[j] = lpRecipientList[iNextToken + j];
    j++;
  }
  lpRecipientList[j] = 0;
  return 0;
}
