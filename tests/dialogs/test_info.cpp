// The pages that only show text, what every dialog shares (Escape closes
// it, its texts fit at the desktop's font sizes), and the templates' names.
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <filesystem>

#include "driver.h"

namespace {

// The caption of the one message the escape test delivers: number 1 in the list, titled Lunch.
const char READ[] = "Message: 1 --> Lunch";

// The steps that open a dialog, as a person does.
typedef void (*OPENPROC)(void);

// Only queues the step, which acts once RunSteps runs, so cItem is captured by value.
void OpenMenuItem(char cItem) {
  OnMainWindow([cItem] { ChooseMenuItem('F', cItem); });
}
// The refresh is posted and handled later, so the double click waits until the list has two lines,
// one more than the single message.
void OpenRead() {
  WhenMainWindow("the message listed", [] { return ListLines().size() == 2; }, [] { DoubleClickLine(0); });
}
// The Read dialog stays open under the one its button opens, so the caller must queue a step that
// closes it as well.
void OpenOverRead(int iButton) {
  OpenRead();
  OnDialog(READ, [iButton](HWND hDlg) { Click(hDlg, iButton); });
}

}  // namespace

struct PageCase {
  char cMenuItem;                     // the File menu's letter
  std::vector<std::string> captions;  // the pages that open, in order
  // Runs parallel to captions: the test reads both at the same index, so each page needs an entry
  // here.
  std::vector<std::string> buttons;   // the text of each page's default button
};
void PrintTo(const PageCase &c, std::ostream *lpOut) { *lpOut << c.cMenuItem; }

class InfoPagesTest : public StationTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(InfoPagesTest, OpenFromTheMenuAndCloseWithEnter) {
  StartProgram("alice");
  OnMainWindow([] { ChooseMenuItem('F', GetParam().cMenuItem); });
  // Queues one step per page. For 'I', step 0 expects "&Next Page" and step 1 "&OK", both under
  // the caption "Information"; Enter on the first page brings up the second.
  for (size_t i = 0; i < GetParam().captions.size(); i++) {
    OnDialog(GetParam().captions[i], [i](HWND hDlg) {
      EXPECT_EQ(WindowText(GetDlgItem(hDlg, IDOK)), GetParam().buttons[i]);
      Press(Qt::Key_Return);
    });
  }
  ASSERT_TRUE(RunSteps());
}

INSTANTIATE_TEST_SUITE_P(Pages, InfoPagesTest,
                         ::testing::Values(PageCase{'A', {"About Vesk Mail"}, {"&OK"}},
                                           PageCase{'D', {"Disclaimer"}, {"&OK"}},
                                           PageCase{'I', {"Information", "Information"}, {"&Next Page", "&OK"}}));

struct EscapeCase {
  const char *lpLabel;    // the case's name in the test list
  const char *lpCaption;  // the dialog
  void (*lpfnOpen)();     // the steps that open it
};
void PrintTo(const EscapeCase &c, std::ostream *lpOut) { *lpOut << c.lpLabel; }

class EscapeTest : public StationTest, public ::testing::WithParamInterface<EscapeCase> {};

TEST_P(EscapeTest, ClosesTheDialogAsCancelDoes) {
  StartProgram("alice");
  Deliver("alice", "bob", "Lunch", "at noon?");
  PostMessage(hWndVeskMail, WM_COMMAND, IDM_REFRESH, 0);
  std::string caption = GetParam().lpCaption;
  GetParam().lpfnOpen();
  OnDialog(caption, [](HWND hDlg) {
    // With a recipient filled in, an Escape that sent the message would leave mail in bob's
    // mailbox, which the check below would find.
    if (GetDlgItem(hDlg, IDC_SEND_TO)) SetDlgItemText(hDlg, IDC_SEND_TO, "bob");  // Send: a recipient ready
    Press(Qt::Key_Escape);
  });
  if (caption == "Information") OnDialog(caption, [](HWND) { Press(Qt::Key_Escape); });  // the second page
  // These two dialogs open over Read, which is still there after the first Escape and needs one of
  // its own.
  bool bOverRead = caption == "Forward To:" || caption == "Save As Text File:";
  if (bOverRead) OnDialog(READ, [](HWND) { Press(Qt::Key_Escape); });
  ASSERT_TRUE(RunSteps());
  EXPECT_EQ(Mailbox("bob").size(), 0u) << "nothing was sent";
  EXPECT_EQ(Mailbox("alice").size(), 1u) << "nothing was deleted";
  EXPECT_EQ(Profile(PROFILE_KEY_USER), "alice") << "nothing was stored";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, EscapeTest,
    ::testing::Values(EscapeCase{"about", "About Vesk Mail", [] { OpenMenuItem('A'); }},
                      EscapeCase{"disclaimer", "Disclaimer", [] { OpenMenuItem('D'); }},
                      EscapeCase{"information", "Information", [] { OpenMenuItem('I'); }},
                      EscapeCase{"setup", "Vesk Mail Setup", [] { OpenMenuItem('U'); }},
                      EscapeCase{"send", "Send Mail: Separate recipient(s) by spaces", [] { OpenMenuItem('S'); }},
                      EscapeCase{"read", READ, OpenRead},
                      EscapeCase{"forward", "Forward To:", [] { OpenOverRead(IDC_READ_FORWARD); }},
                      EscapeCase{"save_as", "Save As Text File:", [] { OpenOverRead(IDC_READ_SAVE); }}));

// Every text of every template fits its control, with the dialog font that
// the desktop's font size gives.
class TemplateFitTest : public StationTest, public ::testing::WithParamInterface<int> {
 protected:
  // The font belongs to the whole application, so the old one is kept and put back in TearDown;
  // otherwise later tests would run at this size.
  void SetUp() override {
    StationTest::SetUp();
    desktop = QApplication::font();
    QFont font = desktop;
    font.setPointSize(GetParam());
    QApplication::setFont(font);
  }
  void TearDown() override {
    QApplication::setFont(desktop);
    StationTest::TearDown();
  }
  QFont desktop;
};

TEST_P(TemplateFitTest, TextsFitTheirControls) {
  // A template added or removed stops the test here until the number is updated.
  ASSERT_EQ(VeskMailDialogCount, 10);
  for (int i = 0; i < VeskMailDialogCount; i++) {
    const DLGTEMPLATE &dialog = VeskMailDialogs[i];
    // DialogBox returns only when the dialog ends, so a timer starts it from the event loop, after
    // the step that inspects and closes it has been queued. About serves as the dialog procedure
    // for every template.
    QTimer::singleShot(0, [&dialog] { DialogBox(TestInstance, dialog.lpszName, NULL, About); });
    OnDialog(dialog.lpszCaption, [&dialog](HWND hDlg) {
      QWidget *lpDialog = FrameOf(hDlg);
      EXPECT_GE(lpDialog->font().pointSize(), GetParam()) << "the desktop's size";
      for (QLabel *lpLabel : lpDialog->findChildren<QLabel *>()) {
        QFontMetrics fm(lpLabel->font());
        // The text is measured as a single line against the label's width without its margins.
        EXPECT_LE(fm.horizontalAdvance(lpLabel->text()), lpLabel->contentsRect().width())
            << dialog.lpszName << ": \"" << lpLabel->text().toStdString() << "\"";
        EXPECT_LE(fm.ascent(), lpLabel->height()) << dialog.lpszName << ": \"" << lpLabel->text().toStdString() << "\"";
      }
      for (QPushButton *lpButton : lpDialog->findChildren<QPushButton *>()) {
        QFontMetrics fm(lpButton->font());
        // The '&' marks the shortcut letter and is not drawn: "&Next Page" is measured as "Next
        // Page", plus two average characters of room for the button's edges.
        QString text = lpButton->text().remove('&');
        EXPECT_LE(fm.horizontalAdvance(text) + 2 * fm.averageCharWidth(), lpButton->width())
            << dialog.lpszName << ": \"" << text.toStdString() << "\"";
      }
      EndDialog(hDlg, IDCANCEL);
    });
    // Runs inside the loop, so each dialog has closed before the next opens.
    ASSERT_TRUE(RunSteps()) << dialog.lpszName;
  }
}

INSTANTIATE_TEST_SUITE_P(DesktopPoints, TemplateFitTest, ::testing::Values(8, 9, 10, 11, 12, 14, 16));
