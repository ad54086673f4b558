// Finding messages by words: the query a user types, and whether a
// message's sender and title (and text) hold every word of it, case aside.
#ifndef VESK_STORE_FIND_H
#define VESK_STORE_FIND_H

#include "store/records.h"

// The bytes a query's words take, lowered, each with its zero. No word
// longer than a text can be found in one, so a query of more than twice a
// text's bytes cannot match (and is told so, not cut).
#define FIND_QUERY_SIZE (2 * TEXT_BUFFER_SIZE)

typedef struct tagFINDQUERY {
  BOOL bTexts;                    // the texts are searched too, not only senders and titles
  int nWords;                     // words to find; 0: every message matches
  BOOL bUnmatchable;              // the words did not fit in szWords: no message matches
  int cbWords;                    // bytes of szWords in use
  char szWords[FIND_QUERY_SIZE];  // each word in lower case, then a zero
} FINDQUERY;

// Makes *lpQuery of the text lpTyped (UTF-8; bytes that are not UTF-8 are
// kept as bytes): its words are what lies between blanks and control
// characters, each lowered character by character (the lower case of its
// upper case, so that ς and σ are one); a word
// given twice is kept once. Plain text: no character is special. Returns
// the number of words (0: the query matches every message).
int VPMakeFindQuery(FINDQUERY *lpQuery, LPCSTR lpTyped, BOOL bTexts);

// 1 if every word of lpQuery is in lpSender or lpTitle (cbSender and
// cbTitle bytes) or, when the query searches texts and lpText is given, in
// the cbText bytes of lpText: case aside, each word within one field.
BOOL VPMessageMatches(const FINDQUERY *lpQuery, LPCSTR lpSender, int cbSender, LPCSTR lpTitle, int cbTitle,
                      LPCSTR lpText, LONG cbText);

// VPMessageMatches for the sender and title of a list line (VPFormatListLine):
// the line shows the fields' control characters as blanks, which no word
// holds, so the answer is the record's. 0 for a line that is not a
// message's, unless the query has no words.
BOOL VPListLineMatches(const FINDQUERY *lpQuery, LPCSTR lpLine, int cbLine);

// 1 if every message that lpNarrower matches, lpWider matches too: both
// search the same fields and each word of lpWider is within a word of
// lpNarrower. A filter may then look only at what lpWider let through.
BOOL VPQueryNarrows(const FINDQUERY *lpNarrower, const FINDQUERY *lpWider);

// Where the word lpWord (cbWord bytes, lowered as VPMakeFindQuery lowers it)
// first stands in the cbHay bytes of lpHay, case aside; NULL when it does
// not. Letters are compared by their lower case, character by character.
LPCSTR VPFindWord(LPCSTR lpHay, LONG cbHay, LPCSTR lpWord, int cbWord);

#endif  // VESK_STORE_FIND_H
