// Windows: registered classes, the record behind each handle, top-level
// windows on Qt widgets, children placed on whole device pixels, the calls
// that show, move, name and destroy them, and the screens' work areas.
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QMainWindow>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/window/internal.h"

struct ClassRecord {
  WNDCLASS wc;              // as registered; the two names point into the strings below
  std::string strMenuName;  // copy of lpszMenuName
  std::string strName;      // copy of lpszClassName
  ATOM atom;                // the value RegisterClass returned
};

namespace {

std::vector<std::unique_ptr<ClassRecord>> g_Classes;
std::unordered_set<HWND> g_LiveWindows;
std::vector<HWND> g_ReleasedWindows;       // records to free once no call runs on them
std::vector<QPointer<QWidget>> g_Doomed;   // widgets of destroyed windows, deleted later
WORD g_wNextSerial = 1;
ATOM g_NextAtom = 0xC000;                  // registered class atoms start here
HWND g_hMainWindow = nullptr;
const char WINDOW_PROPERTY[] = "veskmail.hwnd";
int g_iCanPlaceAnswer = -1;                // SetCanPlaceWindows's answer, -1 the platform's

// Default size of a top-level window: 25 lines of 100 average characters,
// so a message line shows its columns and most of its title.
const int DEFAULT_COLUMNS = 100;
const int DEFAULT_LINES = 25;

// A device pixel ratio whose grid of whole device pixels is coarser than
// this many of Qt's pixels (1.1) is left alone: aligning to it would move
// controls visibly.
const int MAX_PIXEL_STEP = 8;
const double WHOLE_PIXEL_TOLERANCE = 1e-3;  // a ratio's multiple this near a whole number is one

int FloorToStep(int v, int iStep) { return (v >= 0 ? v : v - iStep + 1) / iStep * iStep; }
int CeilToStep(int v, int iStep) { return FloorToStep(v + iStep - 1, iStep); }

// An edge of a child moved onto the grid of step iStep: outward (a left or
// top edge down, a right or bottom edge up), so a control one line of text
// high keeps the whole line; inward where outward would leave the parent's
// span [iLow, iHigh] that the edge lay in.
int AlignEdge(int v, int iStep, bool bLowEdge, int iLow, int iHigh) {
  int iOut = bLowEdge ? FloorToStep(v, iStep) : CeilToStep(v, iStep);
  bool bInside = v >= iLow && v <= iHigh;
  if (bInside && (iOut < iLow || iOut > iHigh)) return bLowEdge ? CeilToStep(v, iStep) : FloorToStep(v, iStep);
  return iOut;
}

void SendSizeMessage(HWND hWnd) {
  if (!IsLive(hWnd) || !hWnd->widget || !hWnd->client) return;
  QWidget *lpTop = hWnd->widget;
  if (lpTop->isMinimized()) {
    if (!hWnd->bMinimized) {
      hWnd->bMinimized = true;
      CallWindowProcedure(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
    }
    return;
  }
  hWnd->bMinimized = false;
  QSize size = hWnd->client->size();
  WPARAM wKind = lpTop->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
  CallWindowProcedure(hWnd, WM_SIZE, wKind, MAKELONG(size.width(), size.height()));
}

void SendActivateMessage(HWND hWnd) {
  if (!IsLive(hWnd) || !hWnd->widget) return;
  int iState = hWnd->widget->isActiveWindow() ? WA_ACTIVE : WA_INACTIVE;
  if (iState == hWnd->iActiveSent) return;
  hWnd->iActiveSent = iState;
  CallWindowProcedure(hWnd, WM_ACTIVATE, iState, MAKELONG(0, hWnd->widget->isMinimized() ? 1 : 0));
}

// The client area of a window of a registered class.
class ClientArea : public QWidget {
 public:
  ClientArea(HWND hWnd, QWidget *lpParent) : QWidget(lpParent), m_window(hWnd) {}

 protected:
  void resizeEvent(QResizeEvent *lpEvent) override {
    QWidget::resizeEvent(lpEvent);
    HWND hWnd = m_window.get();
    if (!hWnd || !hWnd->widget) return;
    if (hWnd->widget == this) {  // a child window: no frame of its own
      QSize size = lpEvent->size();
      CallWindowProcedure(hWnd, WM_SIZE, SIZE_RESTORED, MAKELONG(size.width(), size.height()));
    } else if (!hWnd->widget->isMinimized()) {
      SendSizeMessage(hWnd);
    }
  }

 private:
  WindowRef m_window;
};

// The frame of a top-level window: menu bar, caption, state and activation.
class TopWindow : public QMainWindow {
 public:
  explicit TopWindow(HWND hWnd) : m_window(hWnd) {}

 protected:
  void changeEvent(QEvent *lpEvent) override {
    QMainWindow::changeEvent(lpEvent);
    HWND hWnd = m_window.get();
    if (!hWnd) return;
    if (lpEvent->type() == QEvent::WindowStateChange) SendSizeMessage(hWnd);
    if (lpEvent->type() == QEvent::ActivationChange) SendActivateMessage(hWnd);
  }
  // The close box asks; the window procedure decides (DefWindowProc
  // destroys). A window under a running modal dialog takes no input, as a
  // disabled owner did: the dialog comes to the front instead.
  void closeEvent(QCloseEvent *lpEvent) override {
    lpEvent->ignore();
    HWND hWnd = m_window.get();
    if (!hWnd) return;
    if (GetModalWindow())
      SetActiveWindow(hWnd);
    else
      PostMessage(hWnd, WM_CLOSE, 0, 0);
  }

 private:
  WindowRef m_window;
};

ClassRecord *FindClass(LPCSTR lpszName) {
  if (!lpszName) return nullptr;
  for (auto &lpClass : g_Classes)
    if (SameResourceName(lpClass->strName.c_str(), lpszName)) return lpClass.get();
  return nullptr;
}

void ApplyClass(const ClassRecord *lpClass, QWidget *lpClient) {
  QColor color;
  if (BrushColor(lpClass->wc.hbrBackground, &color)) {
    QPalette palette = lpClient->palette();
    palette.setColor(QPalette::Window, color);
    lpClient->setPalette(palette);
    lpClient->setAutoFillBackground(true);
  }
  if (lpClass->wc.hCursor) lpClient->setCursor(Qt::ArrowCursor);
}

HWND CreateTopLevel(ClassRecord *lpClass, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                    int nHeight, HWND hWndOwner) {
  HWND hWnd = NewWindowRecord(WindowKind::Window);
  hWnd->lpClass = lpClass;
  hWnd->lpfnWndProc = lpClass->wc.lpfnWndProc;
  hWnd->style = dwStyle;
  hWnd->hWndParent = IsLive(hWndOwner) ? hWndOwner : nullptr;
  TopWindow *lpTop = new TopWindow(hWnd);
  ClientArea *lpClient = new ClientArea(hWnd, lpTop);
  lpTop->setCentralWidget(lpClient);
  const MENUTEMPLATE *lpMenu = FindMenuTemplate(lpClass->wc.lpszMenuName);
  if (lpMenu) AttachMenu(lpTop, lpMenu, hWnd);
  if (lpClass->wc.hIcon) lpTop->setWindowIcon(IconOfHandle(lpClass->wc.hIcon));
  ApplyClass(lpClass, lpClient);
  lpTop->setWindowTitle(TextFromBytes(lpWindowName));
  QFontMetrics fm(lpTop->font());
  if (nWidth == CW_USEDEFAULT || nHeight == CW_USEDEFAULT)
    lpTop->resize(DEFAULT_COLUMNS * fm.averageCharWidth(), DEFAULT_LINES * fm.height());
  else
    lpTop->resize(nWidth, nHeight);
  if (x != CW_USEDEFAULT && y != CW_USEDEFAULT && CanPlaceWindows()) lpTop->move(x, y);
  BindWidget(hWnd, lpTop, lpClient);
  if (!g_hMainWindow) g_hMainWindow = hWnd;
  return hWnd;
}

HWND CreateChildWindow(ClassRecord *lpClass, LPCSTR lpWindowName, DWORD dwStyle, const QRect &rect,
                       HWND hWndParent, int id) {
  HWND hWnd = NewWindowRecord(WindowKind::Window);
  hWnd->lpClass = lpClass;
  hWnd->lpfnWndProc = lpClass->wc.lpfnWndProc;
  hWnd->style = dwStyle;
  hWnd->hWndParent = hWndParent;
  hWnd->id = id;
  ClientArea *lpClient = new ClientArea(hWnd, hWndParent->client);
  lpClient->setWindowTitle(TextFromBytes(lpWindowName));
  BindWidget(hWnd, lpClient, lpClient);
  PlaceChild(hWnd, rect);
  ApplyClass(lpClass, lpClient);
  return hWnd;
}

QRect ChildRect(int x, int y, int nWidth, int nHeight) {
  auto given = [](int v) { return v == CW_USEDEFAULT ? 0 : v; };
  return QRect(given(x), given(y), given(nWidth), given(nHeight));
}

bool IsTopLevel(HWND hWnd) { return hWnd->widget && hWnd->widget->isWindow(); }


// Destroys the window's children (and the dialogs and boxes it owns) first.
void ReleaseDescendants(HWND hWnd) {
  std::vector<HWND> children;
  for (HWND hOther : g_LiveWindows)
    if (hOther->hWndParent == hWnd && hOther->kind != WindowKind::Remote) children.push_back(hOther);
  for (HWND hChild : children) {
    if (!IsLive(hChild)) continue;
    if (hChild->kind == WindowKind::Dialog || hChild->kind == WindowKind::MessageBox) {
      hChild->bEnded = true;  // its DialogBox or MessageBox returns and destroys it
      WakeMessageLoop();
      continue;
    }
    if (hChild->kind == WindowKind::Window) CallWindowProcedure(hChild, WM_DESTROY, 0, 0);
    ReleaseDescendants(hChild);
    ReleaseWindowRecord(hChild);
  }
}

}  // namespace

// --- records ----------------------------------------------------------------

void ActivateTopLevel(QWidget *lpWidget) {
  lpWidget->raise();
  lpWidget->activateWindow();
  // The desktop grants the request later, or under its focus rules not at
  // all; the program's own active window changes now, so WM_ACTIVATE and the
  // keyboard focus follow at once, as they did when activation was the
  // program's business.
  if (lpWidget->isVisible()) QApplication::setActiveWindow(lpWidget);
}

HWND NewWindowRecord(WindowKind kind) {
  HWND hWnd = new tagWND;
  hWnd->kind = kind;
  hWnd->serial = g_wNextSerial++;
  if (g_wNextSerial == 0) g_wNextSerial = 1;
  g_LiveWindows.insert(hWnd);
  return hWnd;
}

void BindWidget(HWND hWnd, QWidget *lpWidget, QWidget *lpClient) {
  hWnd->widget = lpWidget;
  hWnd->client = lpClient;
  lpWidget->setProperty(WINDOW_PROPERTY, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(hWnd)));
  if (lpClient && lpClient != lpWidget)
    lpClient->setProperty(WINDOW_PROPERTY, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(hWnd)));
}

HWND WindowOfWidget(const QObject *lpObject) {
  for (; lpObject; lpObject = lpObject->parent()) {
    QVariant value = lpObject->property(WINDOW_PROPERTY);
    if (value.isValid()) {
      HWND hWnd = reinterpret_cast<HWND>(value.value<quintptr>());
      return IsLive(hWnd) ? hWnd : nullptr;
    }
  }
  return nullptr;
}

bool IsLive(HWND hWnd) { return hWnd && g_LiveWindows.count(hWnd) != 0; }

QWidget *TopWidgetOf(HWND hWnd) {
  if (!IsLive(hWnd) || !hWnd->widget) return nullptr;
  return hWnd->widget->window();
}

void ReleaseWindowRecord(HWND hWnd) {
  if (!IsLive(hWnd)) return;
  KillWindowTimers(hWnd);
  DropQueuedMessages(hWnd);
  hWnd->bAlive = false;
  g_LiveWindows.erase(hWnd);
  g_ReleasedWindows.push_back(hWnd);
  if (hWnd == g_hMainWindow) g_hMainWindow = nullptr;
}

void FreeDeadRecords(void) {
  if (CallDepth() != 0 || GetModalWindow()) return;
  for (HWND hWnd : g_ReleasedWindows) delete hWnd;
  g_ReleasedWindows.clear();
}

void DestroyAllWindows(void) {
  std::vector<HWND> tops;
  for (HWND hWnd : g_LiveWindows)
    if (!hWnd->hWndParent && hWnd->kind != WindowKind::Remote) tops.push_back(hWnd);
  for (HWND hWnd : tops) DestroyWindow(hWnd);
  std::vector<HWND> rest(g_LiveWindows.begin(), g_LiveWindows.end());
  for (HWND hWnd : rest) ReleaseWindowRecord(hWnd);
  for (QPointer<QWidget> &lpWidget : g_Doomed) delete lpWidget.data();
  g_Doomed.clear();
  for (HWND hWnd : g_ReleasedWindows) delete hWnd;
  g_ReleasedWindows.clear();
}

HWND ProgramMainWindow(void) { return g_hMainWindow; }

int DevicePixelStep(const QWidget *lpWidget) {
  qreal ratio = lpWidget ? lpWidget->devicePixelRatioF() : 1.0;
  for (int iStep = 1; iStep <= MAX_PIXEL_STEP; iStep++) {
    qreal device = iStep * ratio;
    if (std::abs(device - std::round(device)) < WHOLE_PIXEL_TOLERANCE) return iStep;
  }
  return 1;
}

void PlaceChild(HWND hWnd, const QRect &rect) {
  hWnd->placed = rect;
  QWidget *lpWidget = hWnd->widget;
  if (!lpWidget) return;
  QWidget *lpParent = lpWidget->parentWidget();
  int iStep = DevicePixelStep(lpWidget);
  if (iStep == 1 || !lpParent) {
    lpWidget->setGeometry(rect);
    return;
  }
  // The grid is the window's: the parent itself may lie off it (a client
  // area under a menu bar of odd height).
  QPoint o = lpParent->mapTo(lpParent->window(), QPoint(0, 0));
  int x0 = o.x(), x1 = o.x() + lpParent->width(), y0 = o.y(), y1 = o.y() + lpParent->height();
  int left = AlignEdge(o.x() + rect.left(), iStep, true, x0, x1) - o.x();
  int top = AlignEdge(o.y() + rect.top(), iStep, true, y0, y1) - o.y();
  int right = AlignEdge(o.x() + rect.left() + rect.width(), iStep, false, x0, x1) - o.x();
  int bottom = AlignEdge(o.y() + rect.top() + rect.height(), iStep, false, y0, y1) - o.y();
  lpWidget->setGeometry(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

int WindowCount(void) {
  return (int)std::count_if(g_LiveWindows.begin(), g_LiveWindows.end(),
                            [](HWND hWnd) { return hWnd->kind != WindowKind::Remote; });
}

// --- classes ----------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS *lpWndClass) {
  if (!lpWndClass || !lpWndClass->lpfnWndProc || !lpWndClass->lpszClassName) return 0;
  if (lpWndClass->cbClsExtra != 0 || lpWndClass->cbWndExtra != 0) return 0;
  if (FindClass(lpWndClass->lpszClassName)) return 0;
  auto lpClass = std::make_unique<ClassRecord>();
  lpClass->wc = *lpWndClass;
  lpClass->strName = lpWndClass->lpszClassName;
  if (lpWndClass->lpszMenuName) {
    lpClass->strMenuName = lpWndClass->lpszMenuName;
    lpClass->wc.lpszMenuName = lpClass->strMenuName.c_str();
  }
  lpClass->wc.lpszClassName = lpClass->strName.c_str();
  lpClass->atom = g_NextAtom++;
  ATOM atom = lpClass->atom;
  g_Classes.push_back(std::move(lpClass));
  return atom;
}

BOOL UnregisterClass(LPCSTR lpszClassName, HINSTANCE hInstance) {
  (void)hInstance;
  ClassRecord *lpClass = FindClass(lpszClassName);
  if (!lpClass) return FALSE;
  for (HWND hWnd : g_LiveWindows)
    if (hWnd->lpClass == lpClass) return FALSE;
  g_Classes.erase(std::find_if(g_Classes.begin(), g_Classes.end(),
                               [lpClass](const std::unique_ptr<ClassRecord> &p) { return p.get() == lpClass; }));
  return TRUE;
}

// --- creation and destruction -----------------------------------------------

HWND CreateWindow(LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int x, int y, int nWidth,
                  int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  (void)hInstance;
  if (!lpClassName || !QApplication::instance()) return nullptr;
  ClassRecord *lpClass = FindClass(lpClassName);
  HWND hWnd;
  if (dwStyle & WS_CHILD) {
    if (!IsLive(hWndParent) || !hWndParent->client) return nullptr;
    QRect rect = ChildRect(x, y, nWidth, nHeight);
    if (!lpClass) return CreateControl(lpClassName, hWndParent, lpWindowName, dwStyle, rect, (int)hMenu);
    hWnd = CreateChildWindow(lpClass, lpWindowName, dwStyle, rect, hWndParent, (int)hMenu);
  } else {
    if (!lpClass) return nullptr;
    hWnd = CreateTopLevel(lpClass, lpWindowName, dwStyle, x, y, nWidth, nHeight, hWndParent);
  }
  if (CallWindowProcedure(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(lpParam)) == -1) {
    DestroyWindow(hWnd);
    return nullptr;
  }
  if (dwStyle & WS_VISIBLE) ShowWindow(hWnd, SW_SHOW);
  return hWnd;
}

BOOL DestroyWindow(HWND hWnd) {
  if (!IsLive(hWnd) || hWnd->kind == WindowKind::Remote) return FALSE;
  if ((hWnd->kind == WindowKind::Dialog || hWnd->kind == WindowKind::MessageBox) && !hWnd->bEnded &&
      GetModalWindow()) {
    // A running dialog or box ends; the call that runs it destroys it.
    hWnd->bEnded = true;
    WakeMessageLoop();
    return TRUE;
  }
  if (hWnd->kind == WindowKind::Window) CallWindowProcedure(hWnd, WM_DESTROY, 0, 0);
  if (hWnd->kind == WindowKind::Dialog) DialogMessage(hWnd, WM_DESTROY, 0, 0);
  if (!IsLive(hWnd)) return TRUE;  // the procedure destroyed it itself
  ReleaseDescendants(hWnd);
  QPointer<QWidget> lpWidget = hWnd->widget;
  ReleaseWindowRecord(hWnd);
  if (lpWidget) {
    lpWidget->hide();
    lpWidget->setProperty(WINDOW_PROPERTY, QVariant());
    lpWidget->deleteLater();
    g_Doomed.push_back(lpWidget);
    g_Doomed.erase(std::remove_if(g_Doomed.begin(), g_Doomed.end(), [](const QPointer<QWidget> &p) { return !p; }),
                   g_Doomed.end());
  }
  return TRUE;
}

// --- showing, moving, naming ------------------------------------------------

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  if (!IsLive(hWnd) || !hWnd->widget) return FALSE;
  QWidget *lpWidget = hWnd->widget;
  BOOL bWasVisible = lpWidget->isVisible() ? TRUE : FALSE;
  if (nCmdShow == SW_HIDE) {
    lpWidget->hide();
    return bWasVisible;
  }
  if (!IsTopLevel(hWnd)) {
    lpWidget->show();
    return bWasVisible;
  }
  switch (nCmdShow) {
    case SW_MINIMIZE:
      lpWidget->showMinimized();
      break;
    case SW_SHOW:
      lpWidget->show();
      ActivateTopLevel(lpWidget);
      break;
    default:  // SW_SHOWNORMAL, SW_RESTORE
      lpWidget->showNormal();
      ActivateTopLevel(lpWidget);
      break;
  }
  return bWasVisible;
}

BOOL UpdateWindow(HWND hWnd) {
  if (!IsLive(hWnd) || !hWnd->widget) return FALSE;
  if (hWnd->widget->isVisible()) hWnd->widget->repaint();
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
  if (!IsLive(hWnd) || !hWnd->widget) return FALSE;
  QWidget *lpWidget = hWnd->widget;
  if (IsTopLevel(hWnd)) {
    if (CanPlaceWindows()) lpWidget->move(x, y);
    lpWidget->resize(nWidth, nHeight);
  } else {
    PlaceChild(hWnd, QRect(x, y, nWidth, nHeight));
  }
  if (bRepaint) lpWidget->update();
  return TRUE;
}

BOOL SetWindowText(HWND hWnd, LPCSTR lpString) {
  return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : "")) ? TRUE : FALSE;
}

int GetWindowText(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (lpString && nMaxCount > 0) lpString[0] = 0;
  return (int)SendMessage(hWnd, WM_GETTEXT, (WPARAM)nMaxCount, reinterpret_cast<LPARAM>(lpString));
}

int GetWindowTextLength(HWND hWnd) { return (int)SendMessage(hWnd, WM_GETTEXTLENGTH, 0, 0); }

BOOL GetClientRect(HWND hWnd, RECT *lpRect) {
  if (!IsLive(hWnd) || !hWnd->client || !lpRect) return FALSE;
  QSize size = hWnd->client->size();
  *lpRect = RECT{0, 0, size.width(), size.height()};
  return TRUE;
}

BOOL GetWindowRect(HWND hWnd, RECT *lpRect) {
  if (!IsLive(hWnd) || !hWnd->widget || !lpRect) return FALSE;
  QWidget *lpWidget = hWnd->widget;
  // A top-level window's corner is that of the desktop's frame and its size
  // is without the frame, as MoveWindow takes them: the rectangle given back
  // to MoveWindow leaves the window where it is. A child's is the one it was
  // placed at, whatever whole device pixels its widget was drawn on, so a
  // procedure's sums over it (a control that follows the dialog's edge) do
  // not drift.
  if (!IsTopLevel(hWnd) && lpWidget->parentWidget()) {
    QPoint corner = lpWidget->parentWidget()->mapToGlobal(hWnd->placed.topLeft());
    *lpRect = RECT{corner.x(), corner.y(), corner.x() + hWnd->placed.width(), corner.y() + hWnd->placed.height()};
    return TRUE;
  }
  QPoint corner = IsTopLevel(hWnd) ? lpWidget->pos() : lpWidget->mapToGlobal(QPoint(0, 0));
  if (IsTopLevel(hWnd) && !CanPlaceWindows()) corner = QPoint(0, 0);  // no place is known
  *lpRect = RECT{corner.x(), corner.y(), corner.x() + lpWidget->width(), corner.y() + lpWidget->height()};
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT *lpPoint) {
  if (!IsLive(hWnd) || !hWnd->client || !lpPoint) return FALSE;
  QPoint point = hWnd->client->mapFromGlobal(QPoint(lpPoint->x, lpPoint->y));
  *lpPoint = POINT{point.x(), point.y()};
  return TRUE;
}

bool OnWayland(void) { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Wayland tells a client nothing of where its windows stand and lets it set
// nothing: what Qt gives there is the frame's offset from a corner it does
// not know.
BOOL CanPlaceWindows(void) {
  if (g_iCanPlaceAnswer >= 0) return g_iCanPlaceAnswer;
  return OnWayland() ? FALSE : TRUE;
}

void SetCanPlaceWindows(int iAnswer) { g_iCanPlaceAnswer = iAnswer == 0 || iAnswer == 1 ? iAnswer : -1; }

BOOL GetScreenWorkArea(const RECT *lpRect, RECT *lpWorkArea) {
  if (!QApplication::instance() || !lpWorkArea) return FALSE;
  QScreen *lpBest = QGuiApplication::primaryScreen();
  if (lpRect) {
    QRect rect(QPoint(lpRect->left, lpRect->top), QPoint(lpRect->right - 1, lpRect->bottom - 1));
    long long llBestArea = 0;
    for (QScreen *lpScreen : QGuiApplication::screens()) {
      QRect common = lpScreen->geometry().intersected(rect);
      long long llArea = common.isEmpty() ? 0 : (long long)common.width() * common.height();
      if (llArea > llBestArea) {
        llBestArea = llArea;
        lpBest = lpScreen;
      }
    }
  }
  if (!lpBest) return FALSE;
  QRect area = lpBest->availableGeometry();
  *lpWorkArea = RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
  return TRUE;
}

DWORD GetWindowTextExtent(HWND hWnd, LPCSTR lpText) {
  if (!IsLive(hWnd) || !hWnd->widget) return 0;
  QFontMetrics fm(hWnd->widget->font());
  const int MAX_EXTENT = 0xFFFF;  // each half of the result is a WORD
  int iWidth = std::min(fm.horizontalAdvance(TextFromBytes(lpText ? lpText : "")), MAX_EXTENT);
  return (DWORD)MAKELONG(iWidth, std::min(fm.height(), MAX_EXTENT));
}

BOOL IsWindow(HWND hWnd) { return IsLive(hWnd) ? TRUE : FALSE; }

BOOL IsIconic(HWND hWnd) {
  QWidget *lpTop = TopWidgetOf(hWnd);
  return lpTop && IsTopLevel(hWnd) && lpTop->isMinimized() ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hWnd) { return IsLive(hWnd) && hWnd->widget && hWnd->widget->isVisible() ? TRUE : FALSE; }

HWND GetParent(HWND hWnd) { return IsLive(hWnd) ? hWnd->hWndParent : nullptr; }

HWND GetActiveWindow(void) { return WindowOfWidget(QApplication::activeWindow()); }

HWND SetActiveWindow(HWND hWnd) {
  if (!IsLive(hWnd)) return nullptr;
  if (hWnd->kind == WindowKind::Remote) return RemoteActivate(hWnd);
  HWND hPrevious = GetActiveWindow();
  // While a modal dialog or box runs, the windows it blocks pass the
  // activation on to it, as their disabled state did on the old desktop.
  HWND hModal = GetModalWindow();
  QWidget *lpTarget = TopWidgetOf(hModal && hModal != hWnd ? hModal : hWnd);
  if (!lpTarget) return hPrevious;
  if (lpTarget != TopWidgetOf(hWnd) && TopWidgetOf(hWnd)) TopWidgetOf(hWnd)->raise();
  ActivateTopLevel(lpTarget);
  return hPrevious;
}

HWND SetFocus(HWND hWnd) {
  HWND hPrevious = WindowOfWidget(QApplication::focusWidget());
  if (!hWnd) {
    if (QWidget *lpFocus = QApplication::focusWidget()) lpFocus->clearFocus();
  } else if (IsLive(hWnd) && hWnd->widget) {
    hWnd->widget->setFocus(Qt::OtherFocusReason);
  }
  return hPrevious;
}

HWND GetFocus(void) { return WindowOfWidget(QApplication::focusWidget()); }

// --- default processing -----------------------------------------------------

LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!IsLive(hWnd) || !hWnd->widget) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SETTEXT:
      hWnd->widget->setWindowTitle(TextFromBytes(reinterpret_cast<LPCSTR>(lParam)));
      return TRUE;
    case WM_GETTEXT:
      return CopyTextOut(BytesFromText(hWnd->widget->windowTitle()), reinterpret_cast<LPSTR>(lParam), (int)wParam);
    case WM_GETTEXTLENGTH:
      return Utf8Size(hWnd->widget->windowTitle());
    case WM_SETREDRAW:
      hWnd->widget->setUpdatesEnabled(wParam != 0);
      if (wParam) hWnd->widget->update();
      return 0;
    default:
      return 0;
  }
}
