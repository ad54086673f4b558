// Text between the program's byte strings and Qt: UTF-8 with a Windows-1252
// fallback for stray bytes, bounded copies, line ends, names and the dialog font.
#include <algorithm>
#include <cstring>

#include <QApplication>

#include "platform/window/internal.h"

namespace {

// Windows-1252 characters of the bytes 0x80-0x9F; the five bytes the code
// page leaves undefined keep their C1 control code, so nothing is dropped.
const char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Length of the valid UTF-8 sequence at lpBytes (at most cbLeft bytes), 0 if
// the bytes there are no valid sequence (also overlong forms and surrogates).
int Utf8SequenceAt(const unsigned char *p, qsizetype cbLeft, char32_t *lpCode) {
  unsigned char c = p[0];
  int iLen;
  char32_t code, minimum;
  if (c >= 0xC2 && c <= 0xDF) {
    iLen = 2, code = c & 0x1F, minimum = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    iLen = 3, code = c & 0x0F, minimum = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    iLen = 4, code = c & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (cbLeft < iLen) return 0;
  for (int i = 1; i < iLen; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  *lpCode = code;
  return iLen;
}

}  // namespace

QString TextFromBytes(const char *lpBytes, qsizetype cb) {
  if (!lpBytes) return QString();
  if (cb < 0) cb = (qsizetype)std::strlen(lpBytes);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(lpBytes);
  QString text;
  text.reserve(cb);
  for (qsizetype i = 0; i < cb;) {
    unsigned char c = p[i];
    char32_t code;
    int iLen;
    if (c < 0x80) {
      text += QChar(c);
      i++;
    } else if ((iLen = Utf8SequenceAt(p + i, cb - i, &code)) > 0) {
      text += QString::fromUcs4(&code, 1);
      i += iLen;
    } else {
      text += QChar(c < 0xA0 ? Cp1252High[c - 0x80] : char16_t(c));
      i++;
    }
  }
  return text;
}

QByteArray BytesFromText(const QString &text) { return text.toUtf8(); }

int Utf8Size(const QString &text) { return (int)text.toUtf8().size(); }

int CopyTextOut(const QByteArray &bytes, LPSTR lpOut, int nMaxCount) {
  if (!lpOut || nMaxCount <= 0) return 0;
  int cb = (int)std::min<qsizetype>(bytes.size(), nMaxCount - 1);
  // Back off to the start of a character: a continuation byte at the cut
  // means the character began before it and would be split.
  while (cb > 0 && cb < bytes.size() && (static_cast<unsigned char>(bytes[cb]) & 0xC0) == 0x80) cb--;
  std::memcpy(lpOut, bytes.constData(), cb);
  lpOut[cb] = 0;
  return cb;
}

QString LinesFromCrLf(const QString &text) {
  QString lines = text;
  lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  lines.replace(QChar('\r'), QChar('\n'));
  return lines;
}

QString CrLfFromLines(const QString &text) {
  QString crlf = text;
  crlf.replace(QChar('\n'), QStringLiteral("\r\n"));
  return crlf;
}

QString WithoutPrefixMarks(const QString &text) {
  QString plain;
  plain.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); i++) {
    if (text[i] == QChar('&') && i + 1 < text.size()) i++;
    plain += text[i];
  }
  return plain;
}

bool SameResourceName(LPCSTR lpA, LPCSTR lpB) {
  bool bIntA = ((uintptr_t)lpA >> 16) == 0, bIntB = ((uintptr_t)lpB >> 16) == 0;
  if (bIntA || bIntB) return lpA == lpB;
  return QString::compare(TextFromBytes(lpA), TextFromBytes(lpB), Qt::CaseInsensitive) == 0;
}

QFont DialogFont(LPCSTR lpszFace, int iPointSize) {
  // "Helv" and "MS Sans Serif" were the sans-serif faces of their desktop;
  // here that is the desktop's general font, in the desktop's size where
  // that is larger: a desktop set to large text gets large dialogs, laid out
  // in the same dialog units.
  QFont font = QApplication::font();
  QString face = TextFromBytes(lpszFace ? lpszFace : "");
  bool bSansSerif = face.isEmpty() || face.compare("Helv", Qt::CaseInsensitive) == 0 ||
                    face.compare("MS Sans Serif", Qt::CaseInsensitive) == 0 ||
                    face.compare("Helvetica", Qt::CaseInsensitive) == 0;
  if (!bSansSerif) {
    font.setFamilies({face, font.family()});
  }
  bool bDesktopLarger = font.pointSize() < 0 || font.pointSize() > iPointSize;  // < 0: sized in pixels
  if (iPointSize > 0 && !(bSansSerif && bDesktopLarger)) font.setPointSize(iPointSize);
  return font;
}
