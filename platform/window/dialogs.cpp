// Modal dialogs from templates: layout in dialog units of the dialog font,
// Enter and Escape as commands, resizing, the dialog item calls, and the
// stack of running modal windows.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <vector>

#include "platform/window/internal.h"

namespace {

std::vector<HWND> g_ModalWindows;  // running dialogs and message boxes, innermost last

bool IsDefaultButton(HWND hWnd) {
  return hWnd && hWnd->control == ControlKind::Button && (hWnd->style & 0x0F) == BS_DEFPUSHBUTTON;
}

// The command Enter gives: the focused push button, else the default push
// button, else IDOK.
int EnterCommand(QWidget *lpDialog) {
  HWND hFocus = WindowOfWidget(lpDialog->focusWidget());
  if (hFocus && hFocus->control == ControlKind::Button && TopWidgetOf(hFocus) == lpDialog) return hFocus->id;
  for (QPushButton *lpButton : lpDialog->findChildren<QPushButton *>()) {
    HWND hButton = WindowOfWidget(lpButton);
    if (IsDefaultButton(hButton) && lpButton->isEnabled()) return hButton->id;
  }
  return IDOK;
}

class DialogWindow : public QDialog {
 public:
  DialogWindow(HWND hDlg, QWidget *lpOwner) : QDialog(lpOwner), m_dialog(hDlg) {}

 protected:
  void keyPressEvent(QKeyEvent *lpEvent) override {
    bool bPlain = (lpEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (lpEvent->key() == Qt::Key_Escape && bPlain) {
      Command(IDCANCEL);
      return;
    }
    if ((lpEvent->key() == Qt::Key_Return || lpEvent->key() == Qt::Key_Enter) && bPlain) {
      Command(EnterCommand(this));
      return;
    }
    QWidget::keyPressEvent(lpEvent);  // not QDialog's: it would accept or reject by itself
  }
  // The close box is the Cancel command (through WM_CLOSE, as DefDlgProc does).
  void closeEvent(QCloseEvent *lpEvent) override {
    lpEvent->ignore();
    if (HWND hDlg = m_dialog.get()) PostMessage(hDlg, WM_CLOSE, 0, 0);
  }
  void reject() override {}  // Escape and closing are commands of the procedure
  void accept() override {}
  // A dialog the user may resize tells its procedure each new size. The first
  // resize event comes as the dialog shows at its template's size (no old
  // size): that is no change.
  void resizeEvent(QResizeEvent *lpEvent) override {
    QDialog::resizeEvent(lpEvent);
    HWND hDlg = m_dialog.get();
    if (!hDlg || !(hDlg->style & WS_THICKFRAME) || !lpEvent->oldSize().isValid()) return;
    QSize size = lpEvent->size();
    SendMessage(hDlg, WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED, MAKELONG(size.width(), size.height()));
  }

 private:
  void Command(int id) {
    if (HWND hDlg = m_dialog.get()) PostMessage(hDlg, WM_COMMAND, (WORD)id, MAKELONG(0, BN_CLICKED));
  }
  WindowRef m_dialog;
};

const int LETTER_COUNT = 52;  // A-Z and a-z: what a dialog unit's character width averages

int MulDivRound(int iValue, int iNumerator, int iDenominator) {
  long long product = (long long)iValue * iNumerator;
  return (int)((product >= 0 ? product + iDenominator / 2 : product - iDenominator / 2) / iDenominator);
}

Qt::WindowFlags DialogFlags(DWORD dwStyle) {
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if (!(dwStyle & WS_THICKFRAME)) flags |= Qt::MSWindowsFixedSizeDialogHint;
  if ((dwStyle & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
  if (dwStyle & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  return flags;
}

// The template's size is the dialog's size, or with WS_THICKFRAME its
// smallest: the controls were laid out for it. It is made up to whole
// device pixels, so that a control at the template's edge keeps its frame.
void SizeDialog(QDialog *lpDialog, DWORD dwStyle, const QSize &templateSize) {
  int iStep = DevicePixelStep(lpDialog);
  QSize size((templateSize.width() + iStep - 1) / iStep * iStep, (templateSize.height() + iStep - 1) / iStep * iStep);
  if (dwStyle & WS_THICKFRAME) {
    lpDialog->setMinimumSize(size);
    lpDialog->resize(size);
  } else {
    lpDialog->setFixedSize(size);
  }
}

// Creates the dialog window and its controls; returns the first control that
// takes the focus (NULL if none).
HWND BuildDialog(HWND hDlg, const DLGTEMPLATE *lpTemplate, HWND hWndOwner) {
  QWidget *lpOwner = hWndOwner ? TopWidgetOf(hWndOwner) : nullptr;
  DialogWindow *lpDialog = new DialogWindow(hDlg, lpOwner);
  lpDialog->setWindowFlags(DialogFlags(lpTemplate->style));
  QFont font = DialogFont(lpTemplate->lpszFont, lpTemplate->iPointSize);
  lpDialog->setFont(font);
  QFontMetrics fm(font);
  // A character's width is the average of the 52 letters, as the old
  // desktop measured it: the templates' texts were fitted to that, and the
  // font's own average (over every glyph) runs narrower.
  int iLettersX = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  int iBaseY = fm.height();
  auto X = [iLettersX](int v) { return MulDivRound(v, iLettersX, 4 * LETTER_COUNT); };
  auto Y = [iBaseY](int v) { return MulDivRound(v, iBaseY, 8); };
  lpDialog->setWindowTitle(TextFromBytes(lpTemplate->lpszCaption));
  SizeDialog(lpDialog, lpTemplate->style, QSize(X(lpTemplate->cx), Y(lpTemplate->cy)));
  QPoint origin = hWndOwner && hWndOwner->client ? hWndOwner->client->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
  lpDialog->move(origin + QPoint(X(lpTemplate->x), Y(lpTemplate->y)));
  lpDialog->setWindowModality(lpOwner ? Qt::WindowModal : Qt::ApplicationModal);
  BindWidget(hDlg, lpDialog, lpDialog);
  HWND hFirstFocus = nullptr;
  HWND hLabel = nullptr;  // the static before, when its text makes it the label of this item
  for (int i = 0; i < lpTemplate->cItems; i++) {
    const DLGITEMTEMPLATE &item = lpTemplate->lpItems[i];
    // Each edge is rounded on its own: controls that meet, or end at the
    // dialog's edge, in dialog units still do in pixels.
    QRect rect(X(item.x), Y(item.y), X(item.x + item.cx) - X(item.x), Y(item.y + item.cy) - Y(item.y));
    HWND hItem = CreateControl(item.lpszClass, hDlg, item.lpszText, item.style | WS_CHILD | WS_VISIBLE, rect, item.id);
    if (hItem && !hFirstFocus && hItem->widget->focusPolicy() != Qt::NoFocus) hFirstFocus = hItem;
    if (hItem && hLabel) SetControlLabel(hLabel, hItem);
    hLabel = hItem && hItem->control == ControlKind::Static && IsLabelText(item.lpszText) ? hItem : nullptr;
  }
  return hFirstFocus;
}

HWND FindItem(HWND hDlg, int id) {
  if (!IsLive(hDlg) || !hDlg->client) return nullptr;
  for (QWidget *lpChild : hDlg->client->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    HWND hItem = WindowOfWidget(lpChild);
    if (hItem && hItem->hWndParent == hDlg && hItem->id == id) return hItem;
  }
  return nullptr;
}

}  // namespace

void PushModal(HWND hWnd) { g_ModalWindows.push_back(hWnd); }

void PopModal(HWND hWnd) {
  g_ModalWindows.erase(std::remove(g_ModalWindows.begin(), g_ModalWindows.end(), hWnd), g_ModalWindows.end());
}

HWND GetModalWindow(void) { return g_ModalWindows.empty() ? nullptr : g_ModalWindows.back(); }

QWidget *WidgetToStandOver(void) {
  HWND hModal = GetModalWindow();
  QWidget *lpOver = TopWidgetOf(hModal ? hModal : ProgramMainWindow());
  return lpOver && lpOver->isVisible() ? lpOver : nullptr;
}

void ActivateAfterModal(HWND hOwner) {
  if (IsLive(hOwner) && hOwner->widget && hOwner->widget->isVisible()) SetActiveWindow(hOwner);
}

int DialogBox(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndOwner, DLGPROC lpDialogFunc) {
  (void)hInstance;
  const DLGTEMPLATE *lpTemplate = FindDialogTemplate(lpTemplateName);
  if (!lpTemplate || !lpDialogFunc || !QApplication::instance()) return -1;
  if (StopRequested()) return 0;  // the program is ending: no dialog opens
  if (!IsLive(hWndOwner) || hWndOwner->kind == WindowKind::Remote) hWndOwner = nullptr;
  HWND hDlg = NewWindowRecord(WindowKind::Dialog);
  hDlg->lpfnDlgProc = lpDialogFunc;
  hDlg->hWndParent = hWndOwner;
  hDlg->style = lpTemplate->style;
  HWND hFirstFocus = BuildDialog(hDlg, lpTemplate, hWndOwner);
  PushModal(hDlg);
  if (CallDialogProcedure(hDlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(hFirstFocus), 0) && hFirstFocus &&
      IsLive(hFirstFocus))
    hFirstFocus->widget->setFocus(Qt::TabFocusReason);
  if (!hDlg->bEnded && hDlg->widget) {
    hDlg->widget->show();
    ActivateTopLevel(hDlg->widget);
    RunModalLoop(&hDlg->bEnded);
  }
  PopModal(hDlg);
  int nResult = hDlg->bEnded ? hDlg->nResult : 0;
  hDlg->bEnded = true;
  DestroyWindow(hDlg);
  ActivateAfterModal(hWndOwner);
  return nResult;
}

BOOL EndDialog(HWND hDlg, int nResult) {
  if (!IsLive(hDlg) || hDlg->kind != WindowKind::Dialog) return FALSE;
  hDlg->nResult = nResult;
  hDlg->bEnded = true;
  WakeMessageLoop();
  return TRUE;
}

LRESULT DialogMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT lHandled = CallDialogProcedure(hDlg, message, wParam, lParam);
  if (lHandled || !IsLive(hDlg)) return lHandled;
  switch (message) {
    case WM_CLOSE:
      PostMessage(hDlg, WM_COMMAND, IDCANCEL, MAKELONG(0, BN_CLICKED));
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefWindowProc(hDlg, message, wParam, lParam);
    default:
      return 0;
  }
}

HWND GetDlgItem(HWND hDlg, int nIDDlgItem) { return FindItem(hDlg, nIDDlgItem); }

BOOL SetDlgItemText(HWND hDlg, int nIDDlgItem, LPCSTR lpString) {
  HWND hItem = FindItem(hDlg, nIDDlgItem);
  return hItem ? SetWindowText(hItem, lpString) : FALSE;
}

UINT GetDlgItemText(HWND hDlg, int nIDDlgItem, LPSTR lpString, int nMaxCount) {
  if (lpString && nMaxCount > 0) lpString[0] = 0;
  if (IsLive(hDlg) && hDlg->kind == WindowKind::MessageBox && nIDDlgItem == MSGBOX_TEXT_ID)
    return (UINT)MessageBoxText(hDlg, lpString, nMaxCount);
  HWND hItem = FindItem(hDlg, nIDDlgItem);
  return hItem ? (UINT)GetWindowText(hItem, lpString, nMaxCount) : 0;
}

LRESULT SendDlgItemMessage(HWND hDlg, int nIDDlgItem, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND hItem = FindItem(hDlg, nIDDlgItem);
  return hItem ? SendMessage(hItem, message, wParam, lParam) : 0;
}
