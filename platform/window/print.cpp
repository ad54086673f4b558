// Printing a plain text: the desktop's print dialog, a PDF file without it,
// and the hook that stands in for the dialog in tests. Both ways lay the
// text out alike, on Qt's text document.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <utility>

#include "platform/window/internal.h"

namespace {

const qreal PRINT_POINTS = 10;   // the fixed-width font's size: some 80 characters across A4 or Letter
const qreal MARGIN_MM = 15;      // each edge's margin, as the dialog offers it to change

PRINTPROC g_lpfnPrintHook = nullptr;

// A printer in high resolution (the text is drawn as text whatever the
// resolution; the layout's metrics are finer) with the document's name
// and the margins this layer starts with.
void PreparePrinter(QPrinter *lpPrinter, LPCSTR lpTitle) {
  lpPrinter->setDocName(TextFromBytes(lpTitle ? lpTitle : ""));
  lpPrinter->setPageMargins(QMarginsF(MARGIN_MM, MARGIN_MM, MARGIN_MM, MARGIN_MM), QPageLayout::Millimeter);
}

// The text laid out on the printer's pages: the desktop's fixed-width font
// in the printer's own metrics, long lines wrapped at word boundaries (or
// anywhere, for a word wider than the page).
void LayOutText(QTextDocument *lpDoc, QPrinter *lpPrinter, LPCSTR lpText) {
  lpDoc->documentLayout()->setPaintDevice(lpPrinter);
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(PRINT_POINTS);
  lpDoc->setDefaultFont(font);
  QTextOption option = lpDoc->defaultTextOption();
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  lpDoc->setDefaultTextOption(option);
  lpDoc->setDocumentMargin(0);  // the printer's margins are the margins
  lpDoc->setPageSize(lpPrinter->pageRect(QPrinter::DevicePixel).size());
  lpDoc->setPlainText(LinesFromCrLf(TextFromBytes(lpText ? lpText : "")));
}

// The pages to print, from 1: all of them, or the range chosen in the
// dialog as far as the document reaches.
std::pair<int, int> PagesToPrint(const QPrinter *lpPrinter, int nPages) {
  if (lpPrinter->printRange() != QPrinter::PageRange || lpPrinter->fromPage() == 0) return {1, nPages};
  int iLast = std::min(lpPrinter->toPage(), nPages);
  return {std::min(lpPrinter->fromPage(), iLast), iLast};
}

// Draws page iPage (from 1) of the document: the lines that start on it.
// The layout moves a line that would cross a page's edge onto the next
// page; drawn by blocks, clipped, it would still go into the file on the
// page before, hidden, yet there for whoever reads the file's text.
void DrawPage(QTextDocument *lpDoc, QPainter *lpPainter, int iPage) {
  const qreal top = (iPage - 1) * lpDoc->pageSize().height(), bottom = top + lpDoc->pageSize().height();
  for (QTextBlock block = lpDoc->begin(); block.isValid(); block = block.next()) {
    const QTextLayout *lpLayout = block.layout();
    const QPointF at = lpLayout->position() - QPointF(0, top);
    for (int i = 0; i < lpLayout->lineCount(); i++) {
      QTextLine line = lpLayout->lineAt(i);
      qreal lineTop = lpLayout->position().y() + line.y();
      if (lineTop >= top && lineTop < bottom) line.draw(lpPainter, at);
    }
  }
}

// Draws each page of the document in its turn. False when the printer or
// file refused the document.
bool PrintPages(QTextDocument *lpDoc, QPrinter *lpPrinter) {
  QPainter painter;
  if (!painter.begin(lpPrinter)) return false;
  auto [iFirst, iLast] = PagesToPrint(lpPrinter, lpDoc->pageCount());
  for (int i = iFirst; i <= iLast; i++) {
    if (i > iFirst && !lpPrinter->newPage()) return false;
    DrawPage(lpDoc, &painter, i);
  }
  return painter.end();
}

int PrintOn(QPrinter *lpPrinter, LPCSTR lpText) {
  QTextDocument doc;
  LayOutText(&doc, lpPrinter, lpText);
  return PrintPages(&doc, lpPrinter) ? PRINT_DONE : PRINT_FAILED;
}

}  // namespace

PRINTPROC SetPrintHook(PRINTPROC lpfnHook) { return std::exchange(g_lpfnPrintHook, lpfnHook); }

int PrintText(HWND hWndOwner, LPCSTR lpTitle, LPCSTR lpText) {
  if (g_lpfnPrintHook) return g_lpfnPrintHook(hWndOwner, lpTitle, lpText);
  if (!QApplication::instance()) return PRINT_FAILED;
  QPrinter printer(QPrinter::HighResolution);
  PreparePrinter(&printer, lpTitle);
  QPrintDialog dialog(&printer, TopWidgetOf(hWndOwner));
  // A message has no selection and no page the user stands on.
  dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintPageRange |
                    QAbstractPrintDialog::PrintShowPageSize);
  int iAnswer = dialog.exec();
  ActivateAfterModal(hWndOwner);
  if (iAnswer != QDialog::Accepted) return PRINT_CANCELLED;
  return PrintOn(&printer, lpText);
}

int PrintTextToPdf(LPCSTR lpPath, LPCSTR lpTitle, LPCSTR lpText) {
  if (!lpPath || !lpPath[0] || !QApplication::instance()) return PRINT_FAILED;
  QPrinter printer(QPrinter::HighResolution);
  PreparePrinter(&printer, lpTitle);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(TextFromBytes(lpPath));
  return PrintOn(&printer, lpText);
}
