// Mailbox records: the writer of one record, the bounded reader of one field
// and one record, and the chunked transfers between a file and memory.
#include "store/vputil.h"

#include <cstring>

static void PutLE16(BYTE *p, int v) {
  p[0] = (BYTE)(v & 0xFF);
  p[1] = (BYTE)((v >> 8) & 0xFF);
}
static void PutLE32(BYTE *p, LONG v) {
  DWORD u = (DWORD)v;
  for (int i = 0; i < 4; i++) p[i] = (BYTE)((u >> (8 * i)) & 0xFF);
}
static DWORD GetLE(const BYTE *p, int n) {
  DWORD u = 0;
  for (int i = n - 1; i >= 0; i--) u = (u << 8) | p[i];
  return u;
}

// Appends one field header and its data to *lpOut, returns the new end.
static BYTE *PutField(BYTE *lpOut, int iTag, LONG lLen, const void *lpData) {
  PutLE16(lpOut, iTag);
  PutLE32(lpOut + 2, lLen);
  if (lpData) memcpy(lpOut + FIELD_HEADER_SIZE, lpData, (size_t)lLen);
  return lpOut + FIELD_HEADER_SIZE + (lLen > 0 && lpData ? lLen : 0);
}

static LONG ClampTextLen(LONG lLen) {
  if (lLen < 0) return 0;
  return lLen > TEXT_BUFFER_SIZE ? TEXT_BUFFER_SIZE : lLen;
}

void WriteMailMsgData(HFILE hFile) {
  BYTE head[RECORD_FIXED_SIZE], num[4];
  BYTE *p = head;
  PutLE16(num, MasterMailMsg.version);
  p = PutField(p, TAG_VERSION, 2, num);
  p = PutField(p, TAG_SENDER, 9, MasterMailMsg.sender);
  p = PutField(p, TAG_RECIPIENT, 9, MasterMailMsg.recipient);
  PutLE32(num, MasterMailMsg.sendTime);
  p = PutField(p, TAG_SENDTIME, 4, num);
  PutLE16(num, MasterMailMsg.state);
  p = PutField(p, TAG_STATE, 2, num);
  p = PutField(p, TAG_TITLE, 128, MasterMailMsg.title);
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
  return _lskip(hFile, lLen - n) < lLen - n ? FIELD_EOF : FIELD_MORE;
}

// ---------------------------------------------------------------------------
// The record head: the fields before the text, taken from memory
// ---------------------------------------------------------------------------

// The fixed fields and the text's header as the writer lays them out. They
// are read in one call and taken from memory, so a record costs the file
// layer a handful of calls instead of two per field.
#define RECORD_HEAD_SIZE (RECORD_FIXED_SIZE - FIELD_HEADER_SIZE)

// The in-memory twins of ReadStringField and ReadNumberField, for a field
// whose lLen data bytes are all at lpData.
static void StoreString(char *lpField, LONG cbField, const BYTE *lpData, LONG lLen) {
  LONG n = lLen < cbField - 1 ? lLen : cbField - 1;
  memcpy(lpField, lpData, (size_t)n);
  lpField[n] = 0;
}

// (Byte by byte into a register: bytes stored one by one into memory and read
// back as one number would stall the processor's store forwarding.)
static DWORD StoreNumber(DWORD value, int cbField, const BYTE *lpData, LONG lLen) {
  int n = lLen < cbField ? (int)lLen : cbField;
  for (int i = 0; i < n; i++) value = (value & ~(0xFFu << (8 * i))) | ((DWORD)lpData[i] << (8 * i));
  return cbField == 4 ? value : value & 0xFFFF;
}

// Stores one whole field found in memory as ReadField would. Returns 0 for
// the fields that need the file: the text, and the state when it is to be
// rewritten.
static BOOL StoreHeadField(MailMsg *lpMessage, SHORT tag, const BYTE *lpData, LONG lLen, BOOL bSetReadState) {
  switch (tag) {
    case TAG_SENDER: StoreString(lpMessage->sender, sizeof lpMessage->sender, lpData, lLen); return 1;
    case TAG_RECIPIENT: StoreString(lpMessage->recipient, sizeof lpMessage->recipient, lpData, lLen); return 1;
    case TAG_TITLE: StoreString(lpMessage->title, sizeof lpMessage->title, lpData, lLen); return 1;
    case TAG_SENDTIME: lpMessage->sendTime = (LONG)StoreNumber((DWORD)lpMessage->sendTime, 4, lpData, lLen); return 1;
    case TAG_VERSION: lpMessage->version = (SHORT)StoreNumber((WORD)lpMessage->version, 2, lpData, lLen); return 1;
    case TAG_STATE:
      if (bSetReadState) return 0;
      lpMessage->state = (SHORT)StoreNumber((WORD)lpMessage->state, 2, lpData, lLen);
      return 1;
    case TAG_TEXT: return 0;
    default: return 1;  // a tag no one writes: passed over
  }
}

// Where the writer puts the fixed fields in the head: each header's offset,
// tag and length; the text's header follows at HEAD_TEXT_OFFSET.
typedef struct tagHeadSlot {
  LONG off;   // offset of the field's header in the head
  SHORT tag;  // its tag
  LONG len;   // its length
} HeadSlot;
static const HeadSlot WriterHead[] = {
    {0, TAG_VERSION, 2}, {8, TAG_SENDER, 9}, {23, TAG_RECIPIENT, 9}, {38, TAG_SENDTIME, 4}, {48, TAG_STATE, 2},
    {56, TAG_TITLE, 128},
};
#define HEAD_TEXT_OFFSET 190

static BOOL IsWriterHead(const BYTE *lpHead) {
  for (const HeadSlot &slot : WriterHead) {
    const BYTE *p = lpHead + slot.off;
    if ((SHORT)GetLE(p, 2) != slot.tag || (LONG)GetLE(p + 2, 4) != slot.len) return 0;
  }
  return 1;
}

// Stores the six fixed fields of a head laid out as the writer lays it out,
// with what the field-by-field path would store; returns the offset of the
// field after them. (Copies of fixed size: the records of a mailbox nearly
// all take this path, and a copy of variable size costs several times more.)
static LONG StoreWriterHead(const BYTE *lpHead, MailMsg *lpMessage) {
  lpMessage->version = (SHORT)GetLE(lpHead + 6, 2);
  memcpy(lpMessage->sender, lpHead + 14, 9);
  lpMessage->sender[9] = 0;
  memcpy(lpMessage->recipient, lpHead + 29, 9);
  lpMessage->recipient[9] = 0;
  lpMessage->sendTime = (LONG)GetLE(lpHead + 44, 4);
  lpMessage->state = (SHORT)GetLE(lpHead + 54, 2);
  memcpy(lpMessage->title, lpHead + 62, sizeof lpMessage->title - 1);
  lpMessage->title[sizeof lpMessage->title - 1] = 0;
  return HEAD_TEXT_OFFSET;
}

// Stores the fields that lie whole in lpHead[0, cbHead) up to the first one
// that needs the file. A text that is passed over (bPassText) needs only its
// header: textLen is set and *lpSkip gets the bytes to pass over. Returns the
// bytes taken; *lpResult becomes FIELD_ENDMSG when the end field was among
// them, else FIELD_MORE (the file reader goes on from the first byte not
// taken, after the skip).
static LONG StoreHead(const BYTE *lpHead, LONG cbHead, MailMsg *lpMessage, BOOL bSetReadState, BOOL bPassText,
                      SHORT *lpResult, LONG *lpSkip) {
  LONG off = 0;
  *lpResult = FIELD_MORE;
  *lpSkip = 0;
  // A state to be rewritten goes through the file; so the common layout is
  // taken whole only when it is merely read.
  if (cbHead == RECORD_HEAD_SIZE && !bSetReadState && IsWriterHead(lpHead)) off = StoreWriterHead(lpHead, lpMessage);
  while (cbHead - off >= FIELD_HEADER_SIZE) {
    const BYTE *p = lpHead + off;
    SHORT tag = (SHORT)GetLE(p, 2);
    LONG lLen = (LONG)GetLE(p + 2, 4);
    if (tag == TAG_END) {
      *lpResult = FIELD_ENDMSG;
      return off + FIELD_HEADER_SIZE;
    }
    if (lLen < 0) break;  // damaged: the file reader reports it
    if (tag == TAG_TEXT && bPassText) {
      lpMessage->textLen = lLen < TEXT_BUFFER_SIZE ? lLen : TEXT_BUFFER_SIZE;
      *lpSkip = lLen;
      return off + FIELD_HEADER_SIZE;
    }
    if (lLen > cbHead - off - FIELD_HEADER_SIZE) break;  // data past the head: read from the file
    if (!StoreHeadField(lpMessage, tag, p + FIELD_HEADER_SIZE, lLen, bSetReadState)) break;
    off += FIELD_HEADER_SIZE + lLen;
  }
  return off;
}

// Reads the head of the record at the current position and stores its whole
// fields; the position is left after them. Returns FIELD_ENDMSG when the
// record ended inside the head, FIELD_EOF when nothing could be read (as the
// first field header then could not) or a passed-over text is cut short,
// else FIELD_MORE.
static SHORT ReadHead(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, BOOL bPassText) {
  BYTE head[RECORD_HEAD_SIZE];
  LONG lStart = _llseek(hFile, 0, 1);
  if (lStart < 0) return FIELD_EOF;
  UINT got = _lread(hFile, head, sizeof head);
  if (got == (UINT)HFILE_ERROR) return FIELD_EOF;
  SHORT result;
  LONG lSkip;
  LONG lTaken = StoreHead(head, (LONG)got, lpMessage, bSetReadState, bPassText, &result, &lSkip);
  _llseek(hFile, lStart + lTaken, 0);
  if (lSkip > 0 && _lskip(hFile, lSkip) < lSkip) return FIELD_EOF;
  return result;
}

// ---------------------------------------------------------------------------
// Reading fields from the file
// ---------------------------------------------------------------------------
static SHORT ReadField(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, LPSTR lpText, LONG cbText) {
  BYTE head[FIELD_HEADER_SIZE];
  if (_lread(hFile, head, FIELD_HEADER_SIZE) != FIELD_HEADER_SIZE) return FIELD_EOF;
  SHORT tag = (SHORT)GetLE(head, 2);
  LONG lLen = (LONG)GetLE(head + 2, 4);
  if (tag == TAG_END) return FIELD_ENDMSG;
  if (lLen < 0) return FIELD_BAD;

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
      if (bSetReadState) return RewriteStateField(hFile, lpMessage, lLen);
      value = (WORD)lpMessage->state;
      result = ReadNumberField(hFile, &value, 2, lLen);
      lpMessage->state = (SHORT)value;
      return result;
    case TAG_TEXT: return ReadTextField(hFile, lpMessage, lLen, lpText, cbText);
    default: return VPBlowBuffer(hFile, lLen) < lLen ? FIELD_EOF : FIELD_MORE;
  }
}

SHORT ReadOneField(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState) {
  LPSTR lpText = (LPSTR)GlobalLock(hMasterText);
  SHORT result = ReadField(hFile, lpMessage, bSetReadState, lpText, TEXT_BUFFER_SIZE);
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

SHORT VPReadRecord(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, LPSTR lpText, LONG cbText) {
  SHORT r = ReadHead(hFile, lpMessage, bSetReadState, lpText == NULL);
  while (r == FIELD_MORE) r = ReadField(hFile, lpMessage, bSetReadState, lpText, cbText);
  return MapFieldResult(r);
}
