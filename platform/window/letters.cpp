// Letters and digits of any script, as Qt's Unicode tables tell them: the
// store and the program have no such tables of their own.
#include <QChar>
#include <QString>

#include <cstring>

#include "platform/window/internal.h"

namespace {

// The length a UTF-8 sequence with this first byte has, 0 for a byte that
// starts none (a continuation byte, 0xC0, 0xC1, 0xF5 and above).
int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

}  // namespace

int ReadCharacter(LPCSTR lpText, BOOL *lpbLetterOrDigit) {
  *lpbLetterOrDigit = FALSE;
  int cb = SequenceLength((unsigned char)lpText[0]);
  if (cb == 0 || (int)strnlen(lpText, cb) < cb) return 0;
  // A sequence decodes to what encodes back to the same bytes only when it
  // is valid: an overlong form or a surrogate comes back as U+FFFD.
  QByteArray bytes(lpText, cb);
  QString character = QString::fromUtf8(bytes);
  if (character.toUtf8() != bytes) return 0;
  char32_t code = character.toUcs4().value(0);
  *lpbLetterOrDigit = QChar::isLetterOrNumber(code) || QChar::isMark(code);
  return cb;
}
