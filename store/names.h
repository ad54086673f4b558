// User names and recipient lists: the one rule of a user name, and the
// splitter that takes one recipient at a time off a typed list.
#ifndef VESK_STORE_NAMES_H
#define VESK_STORE_NAMES_H

#include "store/globals.h"

// Lower-cases A-Z in place; every other byte is unchanged.
void VPLower(LPSTR lpBuffer);

// 1 if every byte is a letter a-z (bytes 128-255 never are); 1 for "".
BOOL VPIsPureChar(LPCSTR lpBuffer);

// 1 if lpName is a user name: 1 to 8 letters a-z, and not DEFAULT_USER.
BOOL VPIsValidUserName(LPCSTR lpName);

// Loads the user name from the profile into WhoIAm and sets SetupIsFine; a
// stored name that breaks the rule leaves the station not set up (WhoIAm
// holds DEFAULT_USER). Returns SetupIsFine.
BOOL VPLoadUser(void);

// Takes the next recipient off lpRecipientList (lower-cased, cut to 8
// letters) into lpRecipient (10 bytes) and removes it and its separators from
// the list. Returns 0 when a recipient was produced, 1 when none is left
// (lpRecipient is then "").
BOOL ParseRecipientList(LPSTR lpRecipientList, LPSTR lpRecipient);

#endif  // VESK_STORE_NAMES_H
