// Mailbox records: the writer of one record, the bounded reader of one field
// and one record, and the chunked transfers between a file and memory.
#include "store/records.h"

#include "store/vputil.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

static void PutLE16(BYTE *p, int v) {
  p[0] = (BYTE)(v & 0xFF);
  p[1] = (BYTE)((v >> 8) & 0xFF);
}
static void PutLE32(BYTE *p, LONG v) {
  DWORD u = (DWORD)v;
  for (int i = 0; i < 4; i++) p[i] = (BYTE)((u >> (8 * i)) & 0xFF);
}
static DWORD GetLE16(const BYTE *p) { return (DWORD)p[0] | (DWORD)p[1] << 8; }
static DWORD GetLE32(const BYTE *p) { return (DWORD)p[0] | (DWORD)p[1] << 8 | (DWORD)p[2] << 16 | (DWORD)p[3] << 24; }
static DWORD GetLE(const BYTE *p, int n) { return n == 2 ? GetLE16(p) : GetLE32(p); }

// Appends one field header and its data to *lpOut, returns the new end.
static BYTE *PutField(BYTE *lpOut, int iTag, LONG lLen, const void *lpData) {
  PutLE16(lpOut, iTag);
  PutLE32(lpOut + 2, lLen);
  if (lpData) memcpy(lpOut + FIELD_HEADER_SIZE, lpData, (size_t)lLen);
  return lpOut + FIELD_HEADER_SIZE + (lLen > 0 && lpData ? lLen : 0);
}

// ---------------------------------------------------------------------------
// The writer's layout: the one statement of it. The fixed fields in the
// order written, each with the length it is written with; every offset of a
// written record is derived from this table.
// ---------------------------------------------------------------------------
typedef struct tagFixedField {
  SHORT tag;  // its tag
  LONG len;   // the length it is written with
} FixedField;
static constexpr FixedField WriterFields[] = {
    {TAG_VERSION, 2}, {TAG_SENDER, 9}, {TAG_RECIPIENT, 9}, {TAG_SENDTIME, 4}, {TAG_STATE, 2}, {TAG_TITLE, 128},
};
static constexpr int FIXED_FIELD_COUNT = (int)(sizeof WriterFields / sizeof WriterFields[0]);

// Where fixed field i's header stands in a written record (i ==
// FIXED_FIELD_COUNT: the text's header).
static constexpr LONG FixedFieldOffset(int i) {
  LONG off = 0;
  for (int j = 0; j < i; j++) off += FIELD_HEADER_SIZE + WriterFields[j].len;
  return off;
}
static_assert(FixedFieldOffset(FIXED_FIELD_COUNT) == RECORD_TEXT_HEADER_OFFSET, "the text's header follows the fixed fields");
static_assert(RECORD_TEXT_HEADER_OFFSET + 2 * FIELD_HEADER_SIZE == RECORD_FIXED_SIZE, "a record: head, text, end field");

// Where the data of the field of this tag stands in a written record.
static constexpr LONG FixedDataOffset(SHORT tag) {
  for (int i = 0; i < FIXED_FIELD_COUNT; i++)
    if (WriterFields[i].tag == tag) return FixedFieldOffset(i) + FIELD_HEADER_SIZE;
  return -1;
}

FILEOFF VPStateValueAt(FILEOFF lRecordStart) { return lRecordStart + FixedDataOffset(TAG_STATE); }

// The bytes the writer stores for field tag of lpMsg (numbers into lpNum, 4 bytes).
static const void *FixedFieldData(SHORT tag, const MailMsg *lpMsg, BYTE *lpNum) {
  switch (tag) {
    case TAG_VERSION: PutLE16(lpNum, lpMsg->version); return lpNum;
    case TAG_SENDER: return lpMsg->sender;
    case TAG_RECIPIENT: return lpMsg->recipient;
    case TAG_SENDTIME: PutLE32(lpNum, lpMsg->sendTime); return lpNum;
    case TAG_STATE: PutLE16(lpNum, lpMsg->state); return lpNum;
    default: return lpMsg->title;
  }
}

static LONG ClampTextLen(LONG lLen) {
  if (lLen < 0) return 0;
  return lLen > TEXT_BUFFER_SIZE ? TEXT_BUFFER_SIZE : lLen;
}

void VPStartMessage(void) {
  SetTime();
  memset(&MasterMailMsg, 0, sizeof MasterMailMsg);
  MasterMailMsg.version = MAILMSG_VERSION;
  lstrcpy(MasterMailMsg.sender, WhoIAm);
  MasterMailMsg.sendTime = lCurrentTime;
  MasterMailMsg.state = STATE_NEW;
}

void WriteMailMsgData(HFILE hFile) {
  BYTE head[RECORD_FIXED_SIZE], num[4];
  BYTE *p = head;
  for (const FixedField &field : WriterFields)
    p = PutField(p, field.tag, field.len, FixedFieldData(field.tag, &MasterMailMsg, num));
  LONG lText = ClampTextLen(MasterMailMsg.textLen);
  p = PutField(p, TAG_TEXT, lText, nullptr);
  _lwrite(hFile, head, (UINT)(p - head));

  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  if (lpText) {
    VPWriteBuffer(hFile, lpText, lText);
    GlobalUnlock(hMasterText);
  } else {
    static const char zeros[TRANSFER_CHUNK] = {0};
    for (LONG l = lText; l > 0; l -= TRANSFER_CHUNK) _lwrite(hFile, zeros, l < TRANSFER_CHUNK ? (UINT)l : TRANSFER_CHUNK);
  }
  BYTE end[FIELD_HEADER_SIZE];
  PutField(end, TAG_END, 0, nullptr);
  _lwrite(hFile, end, FIELD_HEADER_SIZE);
}

// ---------------------------------------------------------------------------
// Chunked transfers
// ---------------------------------------------------------------------------
LONG VPWriteBuffer(HFILE hFile, const char *lpBuffer, LONG lLen) {
  LONG done = 0;
  while (lLen - done > 0) {
    UINT n = lLen - done >= TRANSFER_CHUNK ? TRANSFER_CHUNK : (UINT)(lLen - done);
    if (_lwrite(hFile, lpBuffer + done, n) != n) break;
    done += n;
  }
  return done;
}

LONG VPReadBuffer(HFILE hFile, LPSTR lpBuffer, LONG lLen) {
  LONG done = 0;
  while (lLen - done > 0) {
    UINT n = lLen - done >= TRANSFER_CHUNK ? TRANSFER_CHUNK : (UINT)(lLen - done);
    UINT got = _lread(hFile, lpBuffer + done, n);
    if (got == (UINT)HFILE_ERROR) break;
    done += got;
    if (got < n) break;
  }
  return done;
}

LONG VPBlowBuffer(HFILE hFile, LONG lLen) {
  char scratch[TRANSFER_CHUNK];
  LONG done = 0;
  while (lLen - done > 0) {
    UINT n = lLen - done >= TRANSFER_CHUNK ? TRANSFER_CHUNK : (UINT)(lLen - done);
    UINT got = _lread(hFile, scratch, n);
    if (got == (UINT)HFILE_ERROR) break;
    done += got;
    if (got < n) break;
  }
  return done;
}

// ---------------------------------------------------------------------------
// The bounded field reader
// ---------------------------------------------------------------------------

// Reads a name or title field of lLen bytes into a cbField-byte array: keeps
// at most cbField - 1 bytes and a zero, passes over the rest.
static SHORT ReadStringField(HFILE hFile, char *lpField, LONG cbField, LONG lLen) {
  LONG n = lLen < cbField - 1 ? lLen : cbField - 1;
  if (VPReadBuffer(hFile, lpField, n) < n) return FIELD_EOF;
  lpField[n] = 0;
  return VPBlowBuffer(hFile, lLen - n) < lLen - n ? FIELD_EOF : FIELD_MORE;
}

// Reads a little-endian number field into its cbField-byte value: as many of
// its low bytes as the field gives replace those of the value.
static SHORT ReadNumberField(HFILE hFile, DWORD *lpValue, int cbField, LONG lLen) {
  BYTE bytes[4];
  PutLE32(bytes, (LONG)*lpValue);
  LONG n = lLen < cbField ? lLen : cbField;
  if (VPReadBuffer(hFile, (LPSTR)bytes, n) < n) return FIELD_EOF;
  *lpValue = GetLE(bytes, cbField);
  return VPBlowBuffer(hFile, lLen - n) < lLen - n ? FIELD_EOF : FIELD_MORE;
}

// Marks the stored state read: the field's bytes (at most its two) are
// rewritten in place, nothing else in the file moves. They are read first, so
// a field that the end of the file cuts off is left as it is, not lengthened.
static SHORT RewriteStateField(HFILE hFile, MailMsg *lpMessage, LONG lLen) {
  BYTE bytes[2];
  LONG n = lLen < 2 ? lLen : 2;
  if (VPReadBuffer(hFile, (LPSTR)bytes, n) < n) return FIELD_EOF;
  PutLE16(bytes, STATE_READ);
  lpMessage->state = STATE_READ;
  if (n > 0 && (_llseek(hFile, -n, 1) < 0 || _lwrite(hFile, bytes, (UINT)n) != (UINT)n)) return FIELD_EOF;
  return VPBlowBuffer(hFile, lLen - n) < lLen - n ? FIELD_EOF : FIELD_MORE;
}

// Reads the text into lpText (cbText bytes; NULL: pass over it). A text
// longer than the buffer keeps cbText - 1 bytes and a zero; textLen then says
// cbText.
static SHORT ReadTextField(HFILE hFile, MailMsg *lpMessage, LONG lLen, LPSTR lpText, LONG cbText) {
  LONG cbKeep = lpText ? cbText : 0;
  LONG n = lLen < cbKeep ? lLen : cbKeep;
  lpMessage->textLen = lLen < TEXT_BUFFER_SIZE ? lLen : TEXT_BUFFER_SIZE;
  if (lpText) {
    LONG got = VPReadBuffer(hFile, lpText, n);
    if (got < cbText) lpText[got] = 0;
    if (got < n) return FIELD_EOF;
    lpMessage->textLen = n;
    if (n > 0 && n == cbText && lpText[n - 1] != 0) lpText[n - 1] = 0;
  }
  return FileSkip(hFile, lLen - n) < lLen - n ? FIELD_EOF : FIELD_MORE;
}

// ---------------------------------------------------------------------------
// The record head: the fields before the text, taken from memory
// ---------------------------------------------------------------------------

// Nearly every record is laid out exactly as the writer lays it out. Its
// fixed fields and the text's header are read in one call and taken from
// memory with copies of fixed size; any other layout, and a state to be
// rewritten in place, goes through the field reader below.

// 1 if the field header at p has this tag and length.
static BOOL IsFieldHeader(const BYTE *p, SHORT tag, LONG len) {
  return (SHORT)GetLE16(p) == tag && (LONG)GetLE32(p + 2) == len;
}

// A field header's six bytes as one number, as a little-endian load of them
// gives it: a record's head is checked with one masked comparison of eight
// bytes per fixed field (its header and the first two bytes of its data,
// which every fixed field has).
static constexpr uint64_t HeaderWord(SHORT tag, LONG len) {
  return (uint64_t)(WORD)tag | (uint64_t)(DWORD)len << 16;
}
static constexpr uint64_t HEADER_MASK = (1ull << (8 * FIELD_HEADER_SIZE)) - 1;
static_assert(std::endian::native == std::endian::little, "a loaded word's first byte is its lowest");

static constexpr bool EveryFixedFieldHasTwoBytes(void) {
  for (const FixedField &field : WriterFields)
    if (field.len < 8 - FIELD_HEADER_SIZE) return false;
  return true;
}
static_assert(EveryFixedFieldHasTwoBytes(), "a word loaded at a fixed field's header stays inside the record");

static uint64_t LoadWord(const BYTE *p) {
  uint64_t w;
  memcpy(&w, p, sizeof w);
  return w;
}

template <int I>
static inline BOOL HasWriterHeaders(const BYTE *lpHead) {
  if constexpr (I == FIXED_FIELD_COUNT) {
    return 1;
  } else {
    return (LoadWord(lpHead + FixedFieldOffset(I)) & HEADER_MASK) == HeaderWord(WriterFields[I].tag, WriterFields[I].len) &&
           HasWriterHeaders<I + 1>(lpHead);
  }
}

// 1 if lpHead (RECORD_HEAD_SIZE bytes) holds the six fixed fields' headers
// and the text's header exactly as the writer lays them out, with a text the
// buffer holds; *lplText (if not NULL) gets the text's length. This is the
// one statement of the writer's layout that the readers match against;
// inlined into the record reader that calls it for every record.
static inline BOOL IsWriterHead(const BYTE *lpHead, LONG *lplText) {
  if (!HasWriterHeaders<0>(lpHead)) return 0;
  const BYTE *lpText = lpHead + RECORD_TEXT_HEADER_OFFSET;
  LONG lText = (LONG)GetLE32(lpText + 2);
  if ((SHORT)GetLE16(lpText) != TAG_TEXT || lText < 0 || lText > TEXT_BUFFER_SIZE) return 0;
  if (lplText) *lplText = lText;
  return 1;
}

// 1 if the FIELD_HEADER_SIZE bytes at lpField are an end field.
static BOOL IsEndField(const BYTE *lpField) {
  static const BYTE EndField[FIELD_HEADER_SIZE] = {TAG_END, 0, 0, 0, 0, 0};
  return memcmp(lpField, EndField, FIELD_HEADER_SIZE) == 0;
}

// A record cut short cannot end in all eight headers at their places, so the
// tail is matched against them for every text length the writer makes.
BOOL VPEndsWithWholeRecord(HFILE hFile, FILEOFF lSize) {
  static BYTE tail[RECORD_MAX_SIZE];
  LONG lTail = lSize < RECORD_MAX_SIZE ? (LONG)lSize : RECORD_MAX_SIZE;
  if (lTail < RECORD_FIXED_SIZE || _llseek(hFile, lSize - lTail, 0) < 0) return 0;
  if (VPReadBuffer(hFile, (LPSTR)tail, lTail) != lTail) return 0;
  if (!IsEndField(tail + lTail - FIELD_HEADER_SIZE)) return 0;
  for (LONG lText = 0; RECORD_FIXED_SIZE + lText <= lTail; lText++) {
    LONG lHeadText;
    if (IsWriterHead(tail + lTail - RECORD_FIXED_SIZE - lText, &lHeadText) && lHeadText == lText) return 1;
  }
  return 0;
}

// Stores the six fixed fields as the field reader would store them.
static void StoreWriterHead(const BYTE *lpHead, MailMsg *lpMessage) {
  static constexpr LONG lVersion = FixedDataOffset(TAG_VERSION), lSender = FixedDataOffset(TAG_SENDER),
                    lRecipient = FixedDataOffset(TAG_RECIPIENT), lSendTime = FixedDataOffset(TAG_SENDTIME),
                    lState = FixedDataOffset(TAG_STATE), lTitle = FixedDataOffset(TAG_TITLE);
  lpMessage->version = (SHORT)GetLE16(lpHead + lVersion);
  memcpy(lpMessage->sender, lpHead + lSender, 9);
  lpMessage->sender[9] = 0;
  memcpy(lpMessage->recipient, lpHead + lRecipient, 9);
  lpMessage->recipient[9] = 0;
  lpMessage->sendTime = (LONG)GetLE32(lpHead + lSendTime);
  lpMessage->state = (SHORT)GetLE16(lpHead + lState);
  memcpy(lpMessage->title, lpHead + lTitle, sizeof lpMessage->title - 1);
  lpMessage->title[sizeof lpMessage->title - 1] = 0;
}

// Where a written record's title ends: the reader keeps a zero in its last
// byte, as in a text as long as the buffer.
static constexpr LONG TITLE_LAST_BYTE = FixedDataOffset(TAG_TITLE) + WriterFields[FIXED_FIELD_COUNT - 1].len - 1;
static_assert(WriterFields[FIXED_FIELD_COUNT - 1].tag == TAG_TITLE, "the title is the last fixed field");

// How a record is read: the readers below take it instead of a row of flags.
typedef struct tagRECORDREAD {
  BOOL bSetReadState;   // a state field is rewritten on disk as STATE_READ (file open read/write)
  LPSTR lpText;         // where the text goes (cbText bytes); NULL: passed over
  LONG cbText;          // the room at lpText
  BOOL bPositionAfter;  // the position is left after the record, else where the reader leaves it
} RECORDREAD;

// What the read of one record found besides its fields.
typedef struct tagRECORDSEEN {
  BOOL bAsWritten;  // the writer's head, title and text as the reader keeps them (ReadHead)
  FILEOFF lEnd;     // where the record ends
} RECORDSEEN;

// Moves to the record at lStart and takes its head when it has the writer's
// layout, in place from the handle's buffer. The position is left at the
// text's header; a record whose text is passed over (bPassText) is taken
// whole when its end field stands right behind the text (FIELD_ENDMSG), the
// position then left after it when bPositionAfter says so, else at lStart
// (a walk knows where the record ends). Otherwise the position is lStart and
// the field reader goes on from there (FIELD_MORE).
// *lpbAsWritten: 1 when the head is the writer's and the reader keeps its
// title and text as they are (no zero put in their last bytes).
static SHORT ReadHead(HFILE hFile, FILEOFF lStart, MailMsg *lpMessage, const RECORDREAD *lpHow, BOOL *lpbAsWritten) {
  BOOL bPassText = lpHow->lpText == NULL;
  *lpbAsWritten = 0;
  UINT cbThere;
  const BYTE *lpHead = FilePeekAt(hFile, lStart, RECORD_HEAD_SIZE, &cbThere);
  if (lpHow->bSetReadState) return FIELD_MORE;
  LONG lText;
  if (!lpHead || !IsWriterHead(lpHead, &lText)) return FIELD_MORE;
  StoreWriterHead(lpHead, lpMessage);
  *lpbAsWritten = lpHead[TITLE_LAST_BYTE] == 0;
  UINT cbRecord = (UINT)(RECORD_FIXED_SIZE + lText);
  const BYTE *lpRecord = cbThere >= cbRecord ? lpHead : nullptr;
  if (lText == TEXT_BUFFER_SIZE && *lpbAsWritten) {
    if (!lpRecord) lpRecord = FilePeek(hFile, cbRecord, NULL);
    *lpbAsWritten = lpRecord && lpRecord[RECORD_HEAD_SIZE + lText - 1] == 0;
  }
  if (!bPassText) {
    FileSkip(hFile, RECORD_TEXT_HEADER_OFFSET);
    return FIELD_MORE;
  }
  lpMessage->textLen = lText;
  if (!lpRecord) lpRecord = FilePeek(hFile, cbRecord, NULL);
  if (lpRecord && IsEndField(lpRecord + RECORD_HEAD_SIZE + lText)) {
    if (lpHow->bPositionAfter) FileSkip(hFile, RECORD_FIXED_SIZE + lText);
    return FIELD_ENDMSG;
  }
  return FileSkip(hFile, RECORD_HEAD_SIZE + lText) < RECORD_HEAD_SIZE + lText ? FIELD_EOF : FIELD_MORE;
}

// ---------------------------------------------------------------------------
// Reading fields from the file
// ---------------------------------------------------------------------------
// A field is damaged when its length is negative, or runs past where any
// record can end (lLimit: RECORD_MAX_SIZE from the record's start), or is a
// text longer than the text buffer: no writer of this format makes one, so
// such a length is damage, and following it would swallow the records behind.
static SHORT ReadField(HFILE hFile, MailMsg *lpMessage, const RECORDREAD *lpHow, FILEOFF lLimit) {
  BYTE head[FIELD_HEADER_SIZE];
  if (_lread(hFile, head, FIELD_HEADER_SIZE) != FIELD_HEADER_SIZE) return FIELD_EOF;
  SHORT tag = (SHORT)GetLE16(head);
  LONG lLen = (LONG)GetLE32(head + 2);
  if (tag == TAG_END) return FIELD_ENDMSG;
  if (lLen < 0 || (tag == TAG_TEXT && lLen > TEXT_BUFFER_SIZE)) return FIELD_BAD;
  FILEOFF lHere = _llseek(hFile, 0, 1);
  if (lHere < 0 || lLen > lLimit - lHere) return FIELD_BAD;

  DWORD value;
  SHORT result;
  switch (tag) {
    case TAG_SENDER: return ReadStringField(hFile, lpMessage->sender, sizeof lpMessage->sender, lLen);
    case TAG_RECIPIENT: return ReadStringField(hFile, lpMessage->recipient, sizeof lpMessage->recipient, lLen);
    case TAG_TITLE: return ReadStringField(hFile, lpMessage->title, sizeof lpMessage->title, lLen);
    case TAG_SENDTIME:
      value = (DWORD)lpMessage->sendTime;
      result = ReadNumberField(hFile, &value, 4, lLen);
      lpMessage->sendTime = (LONG)value;
      return result;
    case TAG_VERSION:
      value = (WORD)lpMessage->version;
      result = ReadNumberField(hFile, &value, 2, lLen);
      lpMessage->version = (SHORT)value;
      return result;
    case TAG_STATE:
      if (lpHow->bSetReadState) return RewriteStateField(hFile, lpMessage, lLen);
      value = (WORD)lpMessage->state;
      result = ReadNumberField(hFile, &value, 2, lLen);
      lpMessage->state = (SHORT)value;
      return result;
    case TAG_TEXT: return ReadTextField(hFile, lpMessage, lLen, lpHow->lpText, lpHow->cbText);
    default: return VPBlowBuffer(hFile, lLen) < lLen ? FIELD_EOF : FIELD_MORE;
  }
}

SHORT ReadOneField(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState) {
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  FILEOFF lHere = _llseek(hFile, 0, 1);
  RECORDREAD how = {bSetReadState, lpText, TEXT_BUFFER_SIZE, 1};
  SHORT result = ReadField(hFile, lpMessage, &how, lHere + RECORD_MAX_SIZE);
  if (lpText) GlobalUnlock(hMasterText);
  return result;
}

static SHORT MapFieldResult(SHORT iField) {
  if (iField == FIELD_ENDMSG) return MSG_OK;
  if (iField == FIELD_EOF) return MSG_EOF;
  return MSG_BAD;
}

SHORT ReadOneMsg(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState) {
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  SHORT r = VPReadRecord(hFile, lpMessage, bSetReadState, lpText, TEXT_BUFFER_SIZE);
  if (lpText) GlobalUnlock(hMasterText);
  return r;
}

// VPReadRecord of the record that starts at lStart, read as lpHow says;
// *lpSeen tells whether it is as written and where it ends. The position
// is left there only with lpHow->bPositionAfter.
static SHORT ReadRecordAt(HFILE hFile, FILEOFF lStart, MailMsg *lpMessage, const RECORDREAD *lpHow, RECORDSEEN *lpSeen) {
  FILEOFF lLimit = lStart + RECORD_MAX_SIZE;
  SHORT r = ReadHead(hFile, lStart, lpMessage, lpHow, &lpSeen->bAsWritten);
  BOOL bWhole = r == FIELD_ENDMSG;  // taken whole from the buffer: its size is known
  while (r == FIELD_MORE) r = ReadField(hFile, lpMessage, lpHow, lLimit);
  lpSeen->lEnd = bWhole ? lStart + RECORD_FIXED_SIZE + lpMessage->textLen : _llseek(hFile, 0, 1);
  return MapFieldResult(r);
}

SHORT VPReadRecord(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, LPSTR lpText, LONG cbText) {
  RECORDREAD how = {bSetReadState, lpText, cbText, 1};
  RECORDSEEN seen;
  return ReadRecordAt(hFile, _llseek(hFile, 0, 1), lpMessage, &how, &seen);
}

// ---------------------------------------------------------------------------
// The walk over a mailbox's records
// ---------------------------------------------------------------------------

void VPWalkStart(RECORDWALK *lpWalk) {
  memset(lpWalk, 0, sizeof *lpWalk);
  lpWalk->lCutAt = -1;
}

// The lock is looked at every so many records, not for each: reading the
// clock costs as much as taking a record, and even the largest records take
// far less than the renewal's margin.
#define KEEP_ALIVE_EVERY 16

#define RESYNC_WINDOW FILE_BUFFER_SIZE  // bytes searched per read while looking past damage

// 1 if a whole record as the writer lays it out starts at lAt: its head, a
// text the buffer holds, and the end field right behind the text.
static BOOL WrittenRecordAt(HFILE hFile, FILEOFF lAt) {
  BYTE head[RECORD_HEAD_SIZE], end[FIELD_HEADER_SIZE];
  LONG lText;
  if (_llseek(hFile, lAt, 0) != lAt || _lread(hFile, head, sizeof head) != sizeof head) return 0;
  if (!IsWriterHead(head, &lText)) return 0;
  if (FileSkip(hFile, lText) != lText || _lread(hFile, end, sizeof end) != sizeof end) return 0;
  return IsEndField(end);
}

// Looks for the first whole written record that starts after lFrom and
// before lBefore (-1: anywhere). Its first bytes are the version field's
// header, which is searched for; each place it occurs is then checked whole.
// Returns its start, or -1.
static FILEOFF FindNextRecord(HFILE hFile, FILEOFF lFrom, FILEOFF lBefore) {
  static BYTE window[RESYNC_WINDOW];
  for (FILEOFF lAt = lFrom + 1;;) {
    if ((lBefore >= 0 && lAt >= lBefore) || _llseek(hFile, lAt, 0) != lAt) return -1;
    UINT got = _lread(hFile, window, sizeof window);
    if (got == (UINT)HFILE_ERROR || got < FIELD_HEADER_SIZE) return -1;
    for (UINT i = 0; i + FIELD_HEADER_SIZE <= got; i++) {
      const BYTE *p = (const BYTE *)memchr(window + i, WriterFields[0].tag, got - FIELD_HEADER_SIZE + 1 - i);
      if (!p) break;
      i = (UINT)(p - window);
      if (lBefore >= 0 && lAt + (FILEOFF)i >= lBefore) return -1;
      if (IsFieldHeader(p, WriterFields[0].tag, WriterFields[0].len) && WrittenRecordAt(hFile, lAt + (FILEOFF)i))
        return lAt + (FILEOFF)i;
    }
    lAt += (FILEOFF)(got - FIELD_HEADER_SIZE + 1);
  }
}

static void NoteDamage(RECORDWALK *lpWalk, FILEOFF lFrom, FILEOFF lTo) {
  if (lpWalk->nDamaged == 0) {
    lpWalk->lFirstDamageFrom = lFrom;
    lpWalk->lFirstDamageTo = lTo;
  }
  lpWalk->nDamaged++;
  lpWalk->lDamagedBytes += lTo - lFrom;
  lpWalk->lDamageTo = lTo;
}

// 1 when the read at lStart gave a record as long as its own fields say: no
// other layout's lengths that read on into the records behind.
static inline BOOL IsWholeRecord(SHORT r, FILEOFF lStart, FILEOFF lEnd, const MailMsg *lpMessage) {
  return r == MSG_OK && lEnd - lStart == RECORD_FIXED_SIZE + lpMessage->textLen;
}

// Makes the record read at [lStart, lEnd) the walk's next.
static inline SHORT TakeRecord(RECORDWALK *lpWalk, FILEOFF lStart, FILEOFF lEnd, BOOL bAsWritten) {
  lpWalk->lNumber++;
  lpWalk->lDamageTo = lStart;
  lpWalk->lRecordStart = lStart;
  lpWalk->lNext = lpWalk->lRecordEnd = lEnd;
  lpWalk->bAsWritten = bAsWritten;
  return MSG_OK;
}

// The walk's step after a read at lStart that gave no record as long as its
// own fields say (r and *lpSeen as ReadRecordAt gave them): damage is
// passed over, the end found or a failed read stops the walk. Out of line,
// so the step that takes a whole record stays short.
__attribute__((noinline)) static SHORT WalkPastDamage(HFILE hFile, RECORDWALK *lpWalk, MailMsg *lpMessage,
                                                      const RECORDREAD *lpHow, FILEOFF lStart, SHORT r,
                                                      RECORDSEEN *lpSeen) {
  for (;;) {
    FILEOFF lEnd = lpSeen->lEnd;
    if (IsWholeRecord(r, lStart, lEnd, lpMessage)) return TakeRecord(lpWalk, lStart, lEnd, lpSeen->bAsWritten);
    // A record of another layout than the writer's may have read on into
    // the records behind it (a damaged length that still fits): a whole
    // written record inside it shows that, and the walk goes on there.
    FILEOFF lFound = r == MSG_OK ? FindNextRecord(hFile, lStart, lEnd) : -1;
    if (lFound < 0 && r == MSG_OK) return TakeRecord(lpWalk, lStart, lEnd, 0);
    if (lFound < 0) {
      if (FileReadError(hFile)) break;  // not the end, nor damage: the bytes could not be had
      if (r == MSG_EOF && lEnd == lStart) break;  // the file ends where a record would start
      lFound = FindNextRecord(hFile, lStart, -1);  // damage in the middle: later records are read on from there
      if (FileReadError(hFile)) break;
    }
    if (lFound < 0) {
      if (r == MSG_EOF) {
        lpWalk->lCutAt = lStart;  // a record cut short by the end of the file: a delivery that died
      } else {
        FILEOFF lSize = _llseek(hFile, 0, 2);
        NoteDamage(lpWalk, lStart, lSize > lStart ? lSize : lStart);
      }
      break;
    }
    NoteDamage(lpWalk, lStart, lFound);
    lpWalk->lNext = lStart = lFound;
    r = ReadRecordAt(hFile, lStart, lpMessage, lpHow, lpSeen);
  }
  lpWalk->iReadError = FileReadError(hFile);
  lpWalk->bEnded = 1;
  return MSG_EOF;
}

// Every so many records: a stop signal ends the walk as a read that failed
// would (EINTR), so that no caller takes what it has walked for the whole
// mailbox, and a held lock is renewed. 0 when the walk ended.
static BOOL KeepGoing(RECORDWALK *lpWalk) {
  if (StopSignal()) {
    lpWalk->iReadError = EINTR;
    lpWalk->bEnded = 1;
    return 0;
  }
  VPKeepLockAlive();
  return 1;
}

SHORT VPWalkNext(HFILE hFile, RECORDWALK *lpWalk, MailMsg *lpMessage, LPSTR lpText, LONG cbText) {
  // Whatever lies between the last whole record and the next is damage,
  // however many stretches the walk found in it.
  lpWalk->lDamageFrom = lpWalk->lDamageTo = lpWalk->lNext;
  if (lpWalk->bEnded) return MSG_EOF;
  if (++lpWalk->nSteps % KEEP_ALIVE_EVERY == 0 && !KeepGoing(lpWalk)) return MSG_EOF;
  FILEOFF lStart = lpWalk->lNext;
  const RECORDREAD how = {0, lpText, cbText, 0};
  RECORDSEEN seen;
  SHORT r = ReadRecordAt(hFile, lStart, lpMessage, &how, &seen);
  // Nearly every record: whole, and the writer's head and nothing after the
  // text but the end field when bAsWritten says so.
  if (IsWholeRecord(r, lStart, seen.lEnd, lpMessage)) return TakeRecord(lpWalk, lStart, seen.lEnd, seen.bAsWritten);
  return WalkPastDamage(hFile, lpWalk, lpMessage, &how, lStart, r, &seen);
}

int VPDescribeReadError(const RECORDWALK *lpWalk, LPCSTR lpUser, LPSTR lpOut, int cbOut) {
  if (lpWalk->iReadError == 0) return wsprintfN(lpOut, cbOut, "%s", "");
  if (lpWalk->iReadError == EINTR)
    return wsprintfN(lpOut, cbOut, "the work on mailbox %s.vp was stopped by a signal at byte %lld", lpUser,
                     (long long)lpWalk->lNext);
  return wsprintfN(lpOut, cbOut, "cannot read mailbox %s.vp past byte %lld: %s", lpUser, (long long)lpWalk->lNext,
                   FileErrorText(lpWalk->iReadError));
}

int VPDescribeDamage(const RECORDWALK *lpWalk, LPCSTR lpUser, LPSTR lpOut, int cbOut) {
  if (lpWalk->nDamaged == 0) return wsprintfN(lpOut, cbOut, "%s", "");
  if (lpWalk->nDamaged == 1)
    return wsprintfN(lpOut, cbOut, "mailbox %s.vp is damaged: bytes %lld to %lld were skipped", lpUser,
                     (long long)lpWalk->lFirstDamageFrom, (long long)lpWalk->lFirstDamageTo - 1);
  return wsprintfN(lpOut, cbOut, "mailbox %s.vp is damaged: %d stretches of %lld bytes in all were skipped, the first "
                   "bytes %lld to %lld", lpUser, lpWalk->nDamaged, (long long)lpWalk->lDamagedBytes,
                   (long long)lpWalk->lFirstDamageFrom, (long long)lpWalk->lFirstDamageTo - 1);
}
