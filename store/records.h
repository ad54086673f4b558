// The mailbox record: its sizes and values, the file layout of a record, the
// in-memory message, and the reader and writer of one record at a time (the
// caller opens and closes the file).
#ifndef VESK_STORE_RECORDS_H
#define VESK_STORE_RECORDS_H

#include "platform/system/system.h"

#define TEXT_BUFFER_SIZE 16384   // the message text buffer, terminating zero included
#define TEXT_MAX_BYTES 16383     // bytes of a text: the buffer less its terminating zero, as a number for texts
static_assert(TEXT_MAX_BYTES == TEXT_BUFFER_SIZE - 1, "a text fills the buffer but for its zero");
#define VP_STR_OF(x) #x
#define VP_STR(x) VP_STR_OF(x)   // a limit's number as a string, for help texts
#define MAILMSG_VERSION 100      // version of every record composed here
#define USER_NAME_MAX 8          // letters in a user name
#define DEFAULT_USER "postmast"  // reserved: the station is not set up
#define TITLE_MAX 127            // bytes of a title; the record's field holds 128 with the zero
#define RECIPIENT_LINE_MAX 127   // bytes of a recipient line as the dialogs take it
#define LIST_LINE_SIZE 256       // a list line's buffer: mark, number, sender, time, date and the longest title fit

#define STATE_NEW 10   // not yet opened by its owner
#define STATE_READ 11  // opened by its owner

#define TAG_END 16
#define TAG_SENDER 17
#define TAG_RECIPIENT 18
#define TAG_SENDTIME 19
#define TAG_STATE 21
#define TAG_TITLE 22
#define TAG_TEXT 23
#define TAG_VERSION 25

#define FIELD_HEADER_SIZE 6
#define RECORD_FIXED_SIZE 202    // a record's size without its text
#define RECORD_TEXT_HEADER_OFFSET 190  // where the text's header stands in a written record
#define RECORD_HEAD_SIZE (RECORD_FIXED_SIZE - FIELD_HEADER_SIZE)  // the six fixed fields and the text's header
#define RECORD_MAX_SIZE (RECORD_FIXED_SIZE + TEXT_BUFFER_SIZE)     // the largest record the writer makes
#define TRANSFER_CHUNK 256       // bytes moved per read or write call by the chunked helpers

// The in-memory message (MasterMailMsg, and the local records of the readers).
typedef struct tagMailMsg {
  SHORT version;                 // record version, MAILMSG_VERSION
  char sender[10];               // author's user name, zero-terminated
  char recipient[10];            // mailbox owner it was delivered to, zero-terminated
  char title[128];               // title line, zero-terminated
  LONG sendTime;                 // seconds since 1970 UTC when composing began; read as unsigned
  SHORT state;                   // STATE_NEW or STATE_READ (other values list as read)
  LONG textLen;                  // bytes of the text, terminating zero included
  SHORT binaryFileAttached;      // attachment flag: declared, never set, not stored
  char binaryFilePath[128];      // attachment path: declared, never set, not stored
} MailMsg;

// Results of ReadOneField.
#define FIELD_BAD 0      // the field cannot be read (a negative length)
#define FIELD_MORE 2     // a data field was handled
#define FIELD_EOF 3      // the file ended inside the header or the data of a field
#define FIELD_ENDMSG 4   // the end field was read

// Results of ReadOneMsg.
#define MSG_BAD 0        // the record is damaged (a field could not be read)
#define MSG_OK 1         // a whole record was read
#define MSG_EOF 3        // the file ended before the record did

// Starts a new message in MasterMailMsg as composing does: cleared, version
// MAILMSG_VERSION, sender WhoIAm, sendTime now (also in lCurrentTime), state
// STATE_NEW. Title, text and recipient are the caller's to fill.
void VPStartMessage(void);

// Writes MasterMailMsg and the first textLen bytes of the text buffer as one
// record at the file's current position (all eight fields, handed to the file
// layer back to back, so they reach the file in one write). No result: write
// errors stay on the handle and are reported by FileCommit/_lclose.
void WriteMailMsgData(HFILE hFile);

// Reads one field at the current position into *lpMessage; a text field goes
// into the text buffer. A name or title field longer than its place in
// memory stores what fits (zero-terminated) and the rest is skipped. A field
// is damaged (FIELD_BAD) when its length is negative, is a text longer than
// TEXT_BUFFER_SIZE, or runs past where any record can end (RECORD_MAX_SIZE
// from the record's start; from the field's own start for this call). With
// bSetReadState non-zero (file open read/write) a state field is rewritten on
// disk as STATE_READ and *lpMessage gets STATE_READ. Fields the record lacks
// keep their earlier value. Returns FIELD_MORE, FIELD_ENDMSG, FIELD_EOF or
// FIELD_BAD (negative length).
// The record format's field reader as the format names it; the program
// reads records through VPReadRecord and the walk, which share its code.
SHORT ReadOneField(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState);

// Reads fields until the record ends. Returns MSG_OK, MSG_EOF (the file ended
// first; fields before the cut are stored) or MSG_BAD.
SHORT ReadOneMsg(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState);

// As ReadOneMsg, with the text read into lpText (cbText bytes, at most
// cbText - 1 kept and terminated) instead of the shared text buffer; lpText
// NULL passes over the text without copying it (textLen still set).
SHORT VPReadRecord(HFILE hFile, MailMsg *lpMessage, BOOL bSetReadState, LPSTR lpText, LONG cbText);


// 1 if the open file of lSize bytes ends with a whole record as the writer
// lays it out (the position is then anywhere). An end field alone does not
// show it: a title ending in byte 16 holds the six bytes of one in its
// padding, so a record cut there would pass. A last record of another
// layout (a field the writer never writes) gives 0 too: the caller then
// walks the mailbox from its start to decide.
BOOL VPEndsWithWholeRecord(HFILE hFile, FILEOFF lSize);

// Where the state's value (two bytes, little-endian) stands in a record of
// the writer's layout that starts at lRecordStart.
FILEOFF VPStateValueAt(FILEOFF lRecordStart);

// Move lLen bytes between the file and lpBuffer in pieces of TRANSFER_CHUNK
// bytes. Return the bytes moved (fewer when the file ends or an error occurs).
// The format's chunked transfers; the file layer's buffer now does their
// work for the reader and writer, which no longer call them.
LONG VPWriteBuffer(HFILE hFile, const char *lpBuffer, LONG lLen);
LONG VPReadBuffer(HFILE hFile, LPSTR lpBuffer, LONG lLen);
// Reads and discards lLen bytes; returns the bytes passed over.
LONG VPBlowBuffer(HFILE hFile, LONG lLen);

#endif  // VESK_STORE_RECORDS_H
