// The Read dialog's Print and the Save As choices: the message printed for
// real to a PDF and read back, a failed print told and a cancelled one not,
// the desktop's print dialog answered as a person would, the file names
// Browse proposes for titles of any script, and the naming lines Save As
// writes when its check box is on, a choice kept for next time.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPrintDialog>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "driver.h"

namespace {

const char READ_CAPTION[] = "Message: 1 --> Minutes";
const char SAVE_AS_CAPTION[] = "Save As Text File:";
const char NAMING_LINES[] = "From: carol\nTime Posted: 14:03:22  Mon Mar 11, 1991\nTitle: Minutes\n\n";

// --- Print ------------------------------------------------------------------
// The print dialog's stand-in: the user cancels the first g_iCancels
// times, then prints to g_PdfPath; the title given is kept.
std::string g_PdfPath, g_PrintedTitle;
int g_iPrints = 0, g_iCancels = 0;
int PrintToPdfForTest(HWND, LPCSTR lpTitle, LPCSTR lpText) {
  g_PrintedTitle = lpTitle;
  if (g_iPrints++ < g_iCancels) return PRINT_CANCELLED;
  return PrintTextToPdf(g_PdfPath.c_str(), lpTitle, lpText);
}

bool HavePdfToText() { return std::system("command -v pdftotext >/dev/null 2>&1") == 0; }

// Every run of blanks one blank (pdftotext measures the gaps between
// words); each form feed on a line of its own.
std::string OneBlankApart(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '\f') out += "\n\f\n";
    else if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

// The text pdftotext reads from the file, its lines as laid out (blanks
// one apart), each page's end a form feed on a line of its own.
std::string PdfText(const std::string &path) {
  std::string text;
  FILE *lpPipe = popen(("pdftotext -layout '" + path + "' - 2>&1").c_str(), "r");
  if (!lpPipe) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, lpPipe)) > 0) text.append(buffer, n);
  pclose(lpPipe);
  return OneBlankApart(text);
}

// "w001 w002 ... wNNN": one line far wider than a page.
std::string WordsLine(int nWords) {
  std::string line;
  char szWord[8];
  for (int i = 1; i <= nWords; i++) {
    snprintf(szWord, sizeof szWord, "%sw%03d", i > 1 ? " " : "", i);
    line += szWord;
  }
  return line;
}

// Lines "line 0001" to "line NNNN", each with CR LF: more than a page holds.
std::string NumberedLines(int nLines) {
  std::string text;
  char szLine[16];
  for (int i = 1; i <= nLines; i++) {
    snprintf(szLine, sizeof szLine, "line %04d\r\n", i);
    text += szLine;
  }
  return text;
}

}  // namespace

// alice runs the program; a message from carol, "Minutes", comes and she opens it.
class PrintSaveTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    StartProgram("alice");
    g_iPrints = g_iCancels = 0;
    SetPrintHook(PrintToPdfForTest);
  }
  void TearDown() override {
    SetPrintHook(nullptr);
    StationTest::TearDown();
  }
  void OpenMinutes(const std::string &text = "Item one.\r\nItem two.") {
    Deliver("alice", "carol", "Minutes", text.c_str());
    PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
    WhenMainWindow("the message listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
  }
};

// The naming lines over the text, in the fixed-width font: a line wider
// than the page wraps onto the next lines, whole; a text longer than a
// page goes on on a second, every line there.
TEST_F(PrintSaveTest, PrintPutsTheMessageIntoAPdfAsTheDialogShowsIt) {
  if (!HavePdfToText()) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  const int WORDS = 60, LINES = 90;  // 300 characters across; 90 lines and the header, more than A4 or Letter hold
  g_PdfPath = dir + "/minutes.pdf";
  OpenMinutes("Caf\xC3\xA9 at one.\r\n" + WordsLine(WORDS) + "\r\n" + NumberedLines(LINES));
  OnDialog(READ_CAPTION, [](HWND hDlg) {
    Click(hDlg, IDC_READ_PRINT);
    Click(hDlg, IDCANCEL);
  });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(g_PrintedTitle, "Minutes") << "the document's name";
  std::string pdf = "\n" + PdfText(g_PdfPath);
  for (const char *lpLine : {"From: carol", "Time Posted: 14:03:22  Mon Mar 11, 1991", "Title: Minutes",
                             "Caf\xC3\xA9 at one."})
    EXPECT_NE(pdf.find("\n" + OneBlankApart(lpLine) + "\n"), std::string::npos) << lpLine << " in:\n" << pdf;
  // Each line once: none lost at the page break, none there on both pages.
  std::string numbered = OneBlankApart(NumberedLines(LINES));
  for (size_t iFrom = 0, iEnd; (iEnd = numbered.find("\r\n", iFrom)) != std::string::npos; iFrom = iEnd + 2) {
    std::string line = "\n" + numbered.substr(iFrom, iEnd - iFrom) + "\n";
    size_t iAt = pdf.find(line);
    EXPECT_TRUE(iAt != std::string::npos && pdf.find(line, iAt + 1) == std::string::npos) << line;
  }
  EXPECT_NE(pdf.find("Title: Minutes\n\nCaf"), std::string::npos) << "an empty line under the title";
  size_t iFirst = pdf.find("w001"), iLast = pdf.find("w060");
  ASSERT_NE(iFirst, std::string::npos) << pdf;
  ASSERT_NE(iLast, std::string::npos) << "the wide line wrapped, not cut:\n" << pdf;
  EXPECT_NE(pdf.substr(iFirst, iLast - iFirst).find('\n'), std::string::npos) << "wrapped onto another line";
  EXPECT_EQ(std::count(pdf.begin(), pdf.end(), '\f'), 2) << "two pages";
}

// Cancel in the print dialog is the user's own word: nothing is said. A
// printer or file that does not take the message is told.
TEST_F(PrintSaveTest, PrintThatFailedIsToldAndOneCancelledIsNot) {
  g_PdfPath = dir + "/no-such-folder/minutes.pdf";
  g_iCancels = 1;
  OpenMinutes();
  OnDialog(READ_CAPTION, [](HWND hDlg) {
    Click(hDlg, IDC_READ_PRINT);
    Click(hDlg, IDC_READ_PRINT);
  });
  OnBox("Unable to print the message", [](HWND hBox) { ClickBoxButton(hBox, IDOK); });
  OnDialog(READ_CAPTION, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(g_iPrints, 2);
}

// The desktop's dialog itself, answered as a person would: Print to File
// (PDF) under the name typed prints there; Cancel prints nothing. No other
// printer is chosen, whatever this machine has.
TEST_F(PrintSaveTest, TheDesktopsDialogPrintsToTheFileChosenOrCancels) {
  SetPrintHook(nullptr);
  const std::string path = dir + "/chosen.pdf";
  for (bool bPrint : {true, false}) {
    bool bAnswered = false;
    QTimer person;
    QObject::connect(&person, &QTimer::timeout, [&] {
      QPrintDialog *lpDialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget());
      if (!lpDialog || bAnswered) return;
      bAnswered = true;
      QDialogButtonBox *lpButtons = lpDialog->findChild<QDialogButtonBox *>();
      QComboBox *lpPrinters = lpDialog->findChild<QComboBox *>("printers");
      QLineEdit *lpFile = lpDialog->findChild<QLineEdit *>("filename");
      int iPdf = lpPrinters ? lpPrinters->findText("Print to File (PDF)") : -1;
      bool bCanPrint = lpButtons && lpFile && iPdf >= 0;
      EXPECT_TRUE(bCanPrint) << "the dialog offers Print to File (PDF) and a file name";
      if (bPrint && bCanPrint) {
        lpPrinters->setCurrentIndex(iPdf);
        lpFile->setText(QString::fromStdString(path));
      }
      QDialogButtonBox::StandardButton answer = bPrint && bCanPrint ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel;
      if (lpButtons) QTest::mouseClick(lpButtons->button(answer), Qt::LeftButton);
      else lpDialog->reject();
    });
    person.start(20);
    EXPECT_EQ(PrintText(hWndVeskMail, "Minutes", "Item one.\r\nItem two."), bPrint ? PRINT_DONE : PRINT_CANCELLED);
    EXPECT_TRUE(bAnswered);
    EXPECT_EQ(FileBytes(path).rfind("%PDF", 0) == 0, bPrint) << (bPrint ? "printed" : "cancelled");
    std::remove(path.c_str());
  }
}

// --- The file name Browse proposes -------------------------------------------
namespace {

std::vector<std::string> g_Proposed;
BOOL KeepProposalForTest(OPENFILENAME *lpofn) {
  g_Proposed.push_back(lpofn->lpstrFile);
  return FALSE;
}

struct NameCase {
  const char *lpTitle;  // the message's title
  std::string name;     // the name proposed
};

// The proposal has 64 bytes with its zero: 59 for the words, then ".txt".
const std::string HAN = "\xE4\xB8\xAD";  // 中, three bytes
std::string Times(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

}  // namespace

TEST_F(PrintSaveTest, BrowseProposesTheTitlesLettersAndDigitsOfAnyScript) {
  const std::string longTitle = Times(HAN, 42);  // 126 bytes
  const NameCase cases[] = {
      {"Lunch at the Caf\xC3\xA9 \xE2\x80\x94 \xC3\xBC \xE4\xB8\xAD\xE6\x96\x87",
       "Lunch-at-the-Caf\xC3\xA9-\xC3\xBC-\xE4\xB8\xAD\xE6\x96\x87.txt"},
      {"../../etc/passwd", "etc-passwd.txt"},
      {".hidden", "hidden.txt"},
      {"tab\there\x01\x7F" "end", "tab-here-end.txt"},
      {"!!! ??? ***", "message.txt"},
      // Not UTF-8: a Latin-1 é, a cut sequence, an overlong '/'.
      {"Caf\xE9s \xC3(\xC0\xAF" "1", "Cafs-1.txt"},
      // e and a combining acute stay together; Arabic-Indic digits are digits.
      {"Cafe\xCC\x81 \xD9\xA1\xD9\xA2", "Cafe\xCC\x81-\xD9\xA1\xD9\xA2.txt"},
      {longTitle.c_str(), Times(HAN, 19) + ".txt"},  // 57 bytes: a 20th character would not fit
  };
  const int nCases = (int)(sizeof cases / sizeof cases[0]);
  for (const NameCase &c : cases) Deliver("alice", "dave", c.lpTitle, "text");
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  g_Proposed.clear();
  SAVEFILEPROC lpfnOld = SetSaveFileHook(KeepProposalForTest);
  for (int i = 0; i < nCases; i++) {
    WhenMainWindow("the titles listed", [=] { return (int)ListLines().size() == nCases + 1; },
                   [i] { DoubleClickLine(i); });
    OnModal([](HWND hRead) { Click(hRead, IDC_READ_SAVE); });
    OnDialog(SAVE_AS_CAPTION, [](HWND hDlg) { Click(hDlg, IDC_SAVEAS_BROWSE); });
    OnDialog(SAVE_AS_CAPTION, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
    OnModal([](HWND hRead) { Click(hRead, IDCANCEL); });
  }
  ASSERT_TRUE(RunSteps());
  SetSaveFileHook(lpfnOld);
  ASSERT_EQ((int)g_Proposed.size(), nCases);
  for (int i = 0; i < nCases; i++) EXPECT_EQ(g_Proposed[i], cases[i].name) << "title " << i;
}

// --- Save As with the naming lines -------------------------------------------
// Unset, the check box is off; a file saved with it on starts with the
// naming lines, and the next Save As opens with it on; saved with it off,
// the file is the text alone, and that is kept too. Cancel keeps nothing.
TEST_F(PrintSaveTest, SaveAsWritesTheNamingLinesWhenCheckedAndKeepsTheChoice) {
  struct Round {
    bool bShownOn;       // the check box as the dialog opens
    bool bSaved;         // OK on a path after one click on the check box, else Cancel
  };
  const Round rounds[] = {{false, true}, {true, true}, {false, false}};
  const int nRounds = (int)(sizeof rounds / sizeof rounds[0]);
  OpenMinutes();
  for (int i = 0; i < nRounds; i++) {
    const Round r = rounds[i];
    std::string path = dir + "/saved" + std::to_string(i) + ".txt";
    OnDialog(READ_CAPTION, [](HWND hDlg) { Click(hDlg, IDC_READ_SAVE); });
    OnDialog(SAVE_AS_CAPTION, [r, path, i](HWND hDlg) {
      EXPECT_EQ(SendDlgItemMessage(hDlg, IDC_SAVEAS_HEADERS, BM_GETCHECK, 0, 0), r.bShownOn) << "round " << i;
      Click(hDlg, IDC_SAVEAS_HEADERS);
      TypeInto(hDlg, IDC_SAVEAS_PATH, path);
      if (r.bSaved) Press(Qt::Key_Return);
      else Click(hDlg, IDCANCEL);
    });
  }
  OnDialog(READ_CAPTION, [](HWND hDlg) { Click(hDlg, IDCANCEL); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(FileBytes(dir + "/saved0.txt"), std::string(NAMING_LINES) + "Item one.\nItem two.");
  EXPECT_EQ(FileBytes(dir + "/saved1.txt"), "Item one.\nItem two.");
  EXPECT_EQ(FileBytes(dir + "/saved2.txt"), "") << "cancelled";
  EXPECT_EQ(Profile("VeskMail Save Headers"), "0") << "the last file saved had none";
}

