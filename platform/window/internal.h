// Internals of the window services, shared by their source files and the
// window tests: the record behind an HWND and the calls between the services.
// Qt appears here and in the .cpp files, never in window.h.
#ifndef VESK_PLATFORM_WINDOW_INTERNAL_H
#define VESK_PLATFORM_WINDOW_INTERNAL_H

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/window/window.h"

class QFontMetrics;
class QLocalSocket;
class ListBoxModel;

enum class WindowKind {
  Window,      // a window of a registered class (top-level or child)
  Control,     // a built-in control: list box, edit, static, button
  Dialog,      // a dialog run by DialogBox
  MessageBox,  // a running message box
  Remote       // stand-in for the other instance's main window
};

enum class ControlKind { None, ListBox, LineEdit, TextEdit, Static, Button, SizeBar };

struct ClassRecord;

struct tagWND {
  WindowKind kind = WindowKind::Window;  // what the handle stands for
  ControlKind control = ControlKind::None;  // the control's kind (Control only)
  WORD serial = 0;                       // carried in LOWORD(lParam) of notifications
  const ClassRecord *lpClass = nullptr;  // the registered class (Window only)
  WNDPROC lpfnWndProc = nullptr;         // window procedure (Window only)
  DLGPROC lpfnDlgProc = nullptr;         // dialog procedure (Dialog only)
  HWND hWndParent = nullptr;             // parent of a child; owner of a dialog or message box
  int id = 0;                            // control id of a child
  DWORD style = 0;                       // WS_* and class style bits
  QPointer<QWidget> widget;              // the window's widget (the frame of a top-level window)
  QPointer<QWidget> client;              // where children go and what GetClientRect measures
  bool bAlive = true;                    // false once destroyed (the record outlives calls on it)
  bool bMinimized = false;               // last WM_SIZE said SIZE_MINIMIZED
  int iActiveSent = -1;                  // last WA_* sent with WM_ACTIVATE, -1 none yet
  bool bEnded = false;                   // dialog or message box: the modal loop may stop
  int nResult = 0;                       // dialog or message box: the value DialogBox returns
  ListBoxModel *lpList = nullptr;        // list box: its lines
  int iTextLimit = 0;                    // edit: EM_LIMITTEXT bytes, 0 none
  bool bSettingText = false;             // edit: text set by the program, not typed
  QString savedText;                     // line edit: text before the pending edit; static: text as set
  QRect placed;                          // child: the rectangle last given, in its parent's client pixels
  bool bStatusLine = false;              // static: a status line (SetStatusLine), read as a status bar
  QPointer<QWidget> describes;           // status line: the widget whose description is its text
  QLocalSocket *lpSocket = nullptr;      // remote: the connection to the other instance
};

// --- windows.cpp ------------------------------------------------------------
HWND NewWindowRecord(WindowKind kind);             // a live record with a fresh serial
void BindWidget(HWND hWnd, QWidget *lpWidget, QWidget *lpClient);
HWND WindowOfWidget(const QObject *lpObject);      // the window of a widget or its nearest ancestor
bool IsLive(HWND hWnd);
QWidget *TopWidgetOf(HWND hWnd);                   // the top-level widget a window lies in, or nullptr
void ActivateTopLevel(QWidget *lpWidget);          // raises it and makes it the active window
bool OnWayland(void);                              // the program runs on one of Qt's Wayland platforms
void ReleaseWindowRecord(HWND hWnd);               // unregisters a record whose widget is gone
void DestroyAllWindows(void);                      // at exit: every window, deleted at once
void FreeDeadRecords(void);                        // frees released records when no call is running
HWND ProgramMainWindow(void);                      // first top-level window of a registered class
// Places a child at rect (its parent's client pixels), kept as given for
// GetWindowRect. Its widget's edges are moved to the nearest whole device
// pixels of its window outside rect (inside, where outside would leave the
// parent): at a fractional device pixel ratio (1.5) an edge between two
// device pixels loses the frame the style draws there.
void PlaceChild(HWND hWnd, const QRect &rect);
// The step in Qt's pixels of the grid that falls on whole device pixels of
// lpWidget's screen: 1 at ratios 1 and 2, 2 at 1.5, 4 at 1.25 (1 where no
// step up to 8 does).
int DevicePixelStep(const QWidget *lpWidget);

// A handle kept by a widget or a callback. It gives the window only while
// that very window lives: a record freed and reused at the same address has
// another serial.
class WindowRef {
 public:
  explicit WindowRef(HWND hWnd) : m_hWnd(hWnd), m_wSerial(hWnd ? hWnd->serial : 0) {}
  HWND get() const { return IsLive(m_hWnd) && m_hWnd->serial == m_wSerial ? m_hWnd : nullptr; }

 private:
  HWND m_hWnd;     // the window as it was when the reference was taken
  WORD m_wSerial;  // its serial then
};

// --- messages.cpp -----------------------------------------------------------
void QueueMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, bool bFromTimer);
void WakeMessageLoop(void);                        // a waiting loop looks at the queue again
void RunModalLoop(const bool *lpbDone);            // delivers everything until *lpbDone
void DropQueuedMessages(HWND hWnd);
void DropTimerTick(HWND hWnd, UINT idTimer);
void ResetMessageQueue(void);
int CallDepth(void);                               // procedures running now (nesting)
LRESULT CallWindowProcedure(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallDialogProcedure(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);

// --- timer.cpp --------------------------------------------------------------
void TimerTickTaken(HWND hWnd, UINT idTimer);      // its queued WM_TIMER left the queue
void KillWindowTimers(HWND hWnd);

// --- text_qt.cpp ------------------------------------------------------------
QString TextFromBytes(const char *lpBytes, qsizetype cb = -1);  // UTF-8, else Windows-1252 per byte
QByteArray BytesFromText(const QString &text);                  // UTF-8
int CopyTextOut(const QByteArray &bytes, LPSTR lpOut, int nMaxCount);  // whole characters, zero-terminated
int Utf8Size(const QString &text);
QString LinesFromCrLf(const QString &text);        // CR LF, lone CR, lone LF -> "\n"
QString CrLfFromLines(const QString &text);        // "\n" -> CR LF
QString WithoutPrefixMarks(const QString &text);   // "&x" -> "x", "&&" -> "&"
bool SameResourceName(LPCSTR lpA, LPCSTR lpB);     // case-insensitive; integer ids compare by value
QFont DialogFont(LPCSTR lpszFace, int iPointSize); // "Helv" -> the desktop's sans-serif

// --- controls.cpp -----------------------------------------------------------
HWND CreateControl(LPCSTR lpClassName, HWND hWndParent, LPCSTR lpText, DWORD dwStyle, const QRect &rect,
                   int id);                        // NULL for an unknown class
LRESULT ControlMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
void NotifyParent(HWND hControl, WORD wCode);      // queues WM_COMMAND(id, MAKELONG(serial, code))

// --- access.cpp -------------------------------------------------------------
// True when a dialog template's static text makes it the label of the item
// after it: it ends in ':', '&' marks aside.
bool IsLabelText(LPCSTR lpText);
// What a static shows: its text without '&' marks (SS_NOPREFIX: as it is);
// one that labels a control keeps them, for QLabel to underline the letter.
QString ShownStaticText(HWND hStatic);
// A static's text changed (WM_SETTEXT) from before: assistive technology
// is told, and a status line's text becomes its list's description.
void StaticTextChanged(HWND hStatic, const QString &before);
// Statics and sizing bars are read through this layer's interfaces from
// now on: called as a control is made, once the application (and the
// toolkit's own factory, which would come first otherwise) is there.
void InstallControlFactory(void);
// Tells assistive technology where the focus is: the focused control's
// focused part (a list's current line), else the control.
void TellFocus(void);

// --- listbox.cpp ------------------------------------------------------------
QWidget *NewListBox(HWND hWnd, QWidget *lpParent, DWORD dwStyle);
LRESULT ListBoxMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
int ListTabWidth(const QFontMetrics &fm);          // distance of the fixed tab stops, pixels
// Where each tab-separated column of a line starts, in pixels: at the first
// stop right of the text before it, of the given stops (ascending) and then
// of the fixed ones.
QList<int> TabbedColumnStarts(const QString &line, const QFontMetrics &fm, int iTabWidth,
                              const QList<int> &stops = {});

// --- dialogs.cpp ------------------------------------------------------------
LRESULT DialogMessage(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
void PushModal(HWND hWnd);
void PopModal(HWND hWnd);
void ActivateAfterModal(HWND hOwner);              // the owner becomes active again

// --- msgbox_qt.cpp ----------------------------------------------------------
int QtMessageBox(HWND hWndOwner, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
void QtBeep(UINT uType);
BOOL QtWaitBox(LPCSTR lpText, int iSeconds, BOOL bEnd);  // the wait hook: a box with Cancel
LRESULT MessageBoxMessage(HWND hBox, UINT message, WPARAM wParam, LPARAM lParam);
int MessageBoxText(HWND hBox, LPSTR lpOut, int nMaxCount);  // the box's text, as GetDlgItemText
// What a box without an owner stands over: the top-level widget of the
// innermost running modal window, else the main window's; nullptr when
// that is not shown.
QWidget *WidgetToStandOver(void);

// --- pause.cpp --------------------------------------------------------------
void QtPause(int iMs);                             // the pause hook: the event loop runs for iMs
bool StopRequested(void);                          // a watched stop signal came: every modal loop ends
void EndStopWatch(void);                           // at exit: the watch goes, the stop is forgotten

// --- notify.cpp -------------------------------------------------------------
// lpText (UTF-8, else Windows-1252 per byte) as a notification carries it:
// every control character (C0, DEL, C1) a blank, and with bMarkup (the
// body, which the service reads as markup) &, <, >, " and ' as entities.
QString NotificationText(LPCSTR lpText, bool bMarkup);

// --- resources.cpp ----------------------------------------------------------
void SetProgramResources(const RESOURCES *lpRes);  // the set PlatformMain got; NULL clears all sets
const DLGTEMPLATE *FindDialogTemplate(LPCSTR lpszName);
const MENUTEMPLATE *FindMenuTemplate(LPCSTR lpszName);
void AttachMenu(QWidget *lpTopLevel, const MENUTEMPLATE *lpMenu, HWND hWnd);  // menu bar; items post WM_COMMAND
QIcon IconOfHandle(HICON hIcon);
bool BrushColor(HBRUSH hBrush, QColor *lpColor);
QIcon ProgramIcon(void);                           // the first icon of the resources, for the desktop

// --- instances.cpp ----------------------------------------------------------
bool InstanceStart(void);                          // true when another instance runs (connected to it)
void InstanceStop(void);
LRESULT RemoteMessage(HWND hRemote, UINT message, WPARAM wParam, LPARAM lParam);
BOOL RemotePost(HWND hRemote, UINT message, WPARAM wParam, LPARAM lParam);
HWND RemoteActivate(HWND hRemote);
HWND PrevInstanceWindow(void);                     // the proxy, or NULL

#endif  // VESK_PLATFORM_WINDOW_INTERNAL_H
