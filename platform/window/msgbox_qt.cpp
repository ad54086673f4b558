// The message box on Qt, installed as the layer's message-box hook, and the
// desktop's beep. The box runs the same modal loop as a dialog, so timers and
// activation keep reaching the program's windows while it waits.
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include "platform/window/internal.h"

namespace {

const UINT MB_TYPEMASK = 0x000F;   // the button bits of uType
const UINT MB_ICONMASK = 0x00F0;   // the icon bits
const UINT MB_DEFMASK = 0x0F00;    // the default-button bits

struct ButtonChoice {
  QMessageBox::StandardButton button;  // the Qt button
  int id;                              // what MessageBox returns for it
};

// The buttons of a box type, in their order on the old desktop.
std::vector<ButtonChoice> ButtonsOf(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

// The answer when the box goes without a button press (Escape, close box).
int EscapeAnswer(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

QMessageBox::Icon IconOf(UINT uType) {
  switch (uType & MB_ICONMASK) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QMessageBox *BoxOf(HWND hBox) { return static_cast<QMessageBox *>(hBox->widget.data()); }

int AnswerOf(QMessageBox *lpBox, QAbstractButton *lpClicked, UINT uType) {
  for (const ButtonChoice &choice : ButtonsOf(uType))
    if (lpClicked && lpBox->button(choice.button) == lpClicked) return choice.id;
  return EscapeAnswer(uType);
}

// Makes the window of lpOver (NULL: none) the transient parent of a box
// without an owner, not shown yet, so that a compositor that places windows
// itself puts the box over it. A box or dialog with an owner has the owner's
// window as its transient parent from Qt, its widget being the owner's child.
void StandOver(QMessageBox *lpBox, QWidget *lpOver) {
  QWindow *lpOverHandle = lpOver ? lpOver->window()->windowHandle() : nullptr;
  if (!lpOverHandle) return;
  lpBox->winId();  // the box's handle, made before it shows: the compositor learns its owner as it maps
  if (QWindow *lpHandle = lpBox->windowHandle()) lpHandle->setTransientParent(lpOverHandle);
}

// Shows a box that has no owner centred over the window the user works in
// (a box with an owner Qt centres over it), not in the middle of the
// screen. It stays a window of its own: nothing ties its life to the
// window it stands over, only a compositor that places windows itself is
// told which window that is. Its size is known once it shows.
void ShowBox(QMessageBox *lpBox) {
  QWidget *lpOver = lpBox->parentWidget() ? nullptr : WidgetToStandOver();
  StandOver(lpBox, lpOver);
  lpBox->show();
  if (!lpOver || !CanPlaceWindows()) return;
  QRect frame = lpBox->frameGeometry();
  frame.moveCenter(lpOver->frameGeometry().center());
  lpBox->move(frame.topLeft());
}

// The window under a box that closes becomes the active one again, also
// under a box the store opened without an owner: the box, about to be
// deleted, must not stay the program's active window.
void ActivateUnder(HWND hWndOwner) {
  HWND hUnder = GetModalWindow();
  ActivateAfterModal(hWndOwner ? hWndOwner : hUnder ? hUnder : ProgramMainWindow());
}

QMessageBox *NewBox(HWND hBox, HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  QWidget *lpOwner = hWndOwner ? TopWidgetOf(hWndOwner) : nullptr;
  QMessageBox *lpBox = new QMessageBox(lpOwner);
  lpBox->setWindowTitle(TextFromBytes(lpCaption ? lpCaption : "Error"));
  lpBox->setTextFormat(Qt::PlainText);
  lpBox->setText(TextFromBytes(lpText ? lpText : ""));
  lpBox->setIcon(IconOf(uType));
  const std::vector<ButtonChoice> buttons = ButtonsOf(uType);
  for (const ButtonChoice &choice : buttons) lpBox->addButton(choice.button);
  size_t iDefault = (uType & MB_DEFMASK) == MB_DEFBUTTON2 && buttons.size() > 1 ? 1 : 0;
  lpBox->setDefaultButton(buttons[iDefault].button);
  lpBox->setWindowModality(lpOwner ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(lpBox, &QMessageBox::finished, lpBox, [ref = WindowRef(hBox), lpBox, uType](int) {
    HWND hBox = ref.get();
    if (!hBox || hBox->bEnded) return;
    hBox->nResult = AnswerOf(lpBox, lpBox->clickedButton(), uType);
    hBox->bEnded = true;
    WakeMessageLoop();
  });
  return lpBox;
}

}  // namespace

int QtMessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  if (!QApplication::instance() || StopRequested()) return EscapeAnswer(uType);
  if (!IsLive(hWndOwner) || hWndOwner->kind == WindowKind::Remote) hWndOwner = nullptr;
  HWND hBox = NewWindowRecord(WindowKind::MessageBox);
  hBox->hWndParent = hWndOwner;
  hBox->style = uType;
  hBox->nResult = EscapeAnswer(uType);
  QMessageBox *lpBox = NewBox(hBox, hWndOwner, lpText, lpCaption, uType);
  BindWidget(hBox, lpBox, lpBox);
  ShowBox(lpBox);  // before it counts as modal: it stands over the window in use
  PushModal(hBox);
  ActivateTopLevel(lpBox);
  RunModalLoop(&hBox->bEnded);
  PopModal(hBox);
  int nResult = hBox->nResult;
  hBox->bEnded = true;
  DestroyWindow(hBox);
  ActivateUnder(hWndOwner);
  return nResult;
}

// The wait box: a box with the waiting text and Cancel, shown while the
// store waits for a mailbox another station is using. Each call lets the
// windows paint and the box take its click for a moment.
namespace {
HWND hWaitBox = nullptr;
const int WAIT_EVENT_SLICE_MS = 50;  // events are taken this long per call: the box answers at once

void ShowWaitBox(LPCSTR lpText) {
  hWaitBox = NewWindowRecord(WindowKind::MessageBox);
  hWaitBox->style = MB_OKCANCEL;
  hWaitBox->nResult = IDCANCEL;
  QMessageBox *lpBox = new QMessageBox(nullptr);
  lpBox->setWindowTitle(QStringLiteral("Vesk Mail"));
  lpBox->setTextFormat(Qt::PlainText);
  lpBox->setText(TextFromBytes(lpText));
  lpBox->setIcon(QMessageBox::Information);
  lpBox->addButton(QMessageBox::Cancel);
  lpBox->setWindowModality(Qt::ApplicationModal);
  QObject::connect(lpBox, &QMessageBox::finished, lpBox, [ref = WindowRef(hWaitBox)](int) {
    HWND hBox = ref.get();
    if (hBox) hBox->bEnded = true;
  });
  BindWidget(hWaitBox, lpBox, lpBox);
  ShowBox(lpBox);  // before it counts as modal: it stands over the window in use
  PushModal(hWaitBox);
  ActivateTopLevel(lpBox);
}

void CloseWaitBox() {
  if (!hWaitBox) return;
  HWND hBox = hWaitBox;
  hWaitBox = nullptr;
  PopModal(hBox);
  hBox->bEnded = true;
  DestroyWindow(hBox);
  ActivateUnder(nullptr);
}
}  // namespace

BOOL QtWaitBox(LPCSTR lpText, int iSeconds, BOOL bEnd) {
  (void)iSeconds;  // the user decides how long: the box stands until Cancel
  if (bEnd || !QApplication::instance()) {
    CloseWaitBox();
    return TRUE;
  }
  if (!hWaitBox && !StopRequested()) ShowWaitBox(lpText);
  QCoreApplication::processEvents(QEventLoop::AllEvents, WAIT_EVENT_SLICE_MS);
  return hWaitBox && !hWaitBox->bEnded && !StopRequested();  // a stop signal is the user's Cancel
}

void QtBeep(UINT uType) {
  (void)uType;
  QApplication::beep();
}

LRESULT MessageBoxMessage(HWND hBox, UINT message, WPARAM wParam, LPARAM lParam) {
  QMessageBox *lpBox = BoxOf(hBox);
  if (!lpBox) return 0;
  if (message == WM_COMMAND) {
    for (const ButtonChoice &choice : ButtonsOf(hBox->style)) {
      QAbstractButton *lpButton = lpBox->button(choice.button);
      if (choice.id == (int)LOWORD(wParam) && lpButton) {
        lpButton->click();
        return TRUE;
      }
    }
    return FALSE;
  }
  return DefWindowProc(hBox, message, wParam, lParam);
}

int MessageBoxText(HWND hBox, LPSTR lpOut, int nMaxCount) {
  QMessageBox *lpBox = BoxOf(hBox);
  return lpBox ? CopyTextOut(BytesFromText(lpBox->text()), lpOut, nMaxCount) : 0;
}
