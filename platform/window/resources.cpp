// Resources handed in by the program (menus, icons, dialog templates) looked
// up by name, the menu bar built from a menu template, and the stock cursor
// and brush.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/internal.h"

// Looks up the program's icons, menus and dialog templates by name and turns them into Qt objects.
// A lookup walks the registered sets in order and the first match wins. SetProgramResources
// empties the list before it adds its set, so RegisterResources has to follow it. An icon handle
// points at a record kept here, while a menu handle is the window's own handle. A chosen menu item
// comes back to its window as a posted WM_COMMAND.
struct tagICON {
  QIcon icon;  // the picture
};

struct tagCURSOR {
  Qt::CursorShape shape;  // the Qt cursor
};

struct tagGDIOBJ {
  QColor color;  // the brush's colour
};

namespace {

// Only the pointers are kept, so the tables must stay valid as long as they are listed.
std::vector<const RESOURCES *> g_ResourceSets;               // searched in order
// A growing vector moves the unique_ptrs, not the icons, so handles given out stay valid.
std::vector<std::unique_ptr<tagICON>> g_Icons;                // icons loaded so far
std::map<const ICONTEMPLATE *, HICON> g_IconOfTemplate;       // so each loads once
tagCURSOR g_Arrow{Qt::ArrowCursor};
tagGDIOBJ g_Brushes[] = {{Qt::white}};  // indexed by WHITE_BRUSH
const uintptr_t STOCK_RESOURCE_ID = 32512;  // IDC_ARROW

// The getter returns a set's array and writes its length; a null array is passed over. The result
// points into the program's own table.
template <typename T, typename Getter>
const T *FindIn(LPCSTR lpszName, Getter getter) {
  if (!lpszName) return nullptr;
  for (const RESOURCES *lpSet : g_ResourceSets) {
    int iCount;
    const T *lpItems = getter(lpSet, &iCount);
    for (int i = 0; lpItems && i < iCount; i++)
      if (SameResourceName(lpItems[i].lpszName, lpszName)) return &lpItems[i];
  }
  return nullptr;
}

const ICONTEMPLATE *FindIcon(LPCSTR lpszName) {
  return FindIn<ICONTEMPLATE>(lpszName, [](const RESOURCES *r, int *n) { *n = r->cIcons; return r->lpIcons; });
}

// The icon's XPM and each of its pictures at other sizes.
QIcon IconOfTemplate(const ICONTEMPLATE *lpIcon) {
  QIcon icon;
  if (lpIcon->lpXpm) icon.addPixmap(QPixmap(lpIcon->lpXpm));
  for (int i = 0; lpIcon->lpImages && i < lpIcon->cImages; i++) {
    QPixmap picture;
    // A picture that does not decode is left out and the others still count.
    if (picture.loadFromData(lpIcon->lpImages[i].lpPng, (uint)lpIcon->lpImages[i].cbPng, "PNG")) icon.addPixmap(picture);
  }
  return icon;
}

HICON NewIcon(const QIcon &icon) {
  g_Icons.push_back(std::make_unique<tagICON>(tagICON{icon}));
  return g_Icons.back().get();
}

}  // namespace

void SetProgramResources(const RESOURCES *lpRes) {
  g_ResourceSets.clear();
  g_IconOfTemplate.clear();
  // This frees each icon, so handles from earlier LoadIcon calls end here; the map is emptied too,
  // or it would return them again.
  g_Icons.clear();
  if (lpRes) g_ResourceSets.push_back(lpRes);
}

void RegisterResources(const RESOURCES *lpRes) {
  if (lpRes) g_ResourceSets.push_back(lpRes);
}

const DLGTEMPLATE *FindDialogTemplate(LPCSTR lpszName) {
  return FindIn<DLGTEMPLATE>(lpszName, [](const RESOURCES *r, int *n) { *n = r->cDialogs; return r->lpDialogs; });
}

const MENUTEMPLATE *FindMenuTemplate(LPCSTR lpszName) {
  return FindIn<MENUTEMPLATE>(lpszName, [](const RESOURCES *r, int *n) { *n = r->cMenus; return r->lpMenus; });
}

void AttachMenu(QWidget *lpTopLevel, const MENUTEMPLATE *lpMenu, HWND hWnd) {
  QMainWindow *lpMain = qobject_cast<QMainWindow *>(lpTopLevel);
  if (!lpMain) return;
  QMenuBar *lpBar = lpMain->menuBar();
  for (int i = 0; i < lpMenu->cPopups; i++) {
    const POPUPTEMPLATE &popup = lpMenu->lpPopups[i];
    QMenu *lpPopup = lpBar->addMenu(TextFromBytes(popup.lpszText));
    for (int j = 0; j < popup.cItems; j++) {
      const MENUITEMTEMPLATE &item = popup.lpItems[j];
      if (!item.lpszText) {
        lpPopup->addSeparator();
        continue;
      }
      // "E&xit\tCtrl+Q": what follows a tab is the item's shortcut, as a menu shows it.
      QString text = TextFromBytes(item.lpszText);
      // For "E&xit\tCtrl+Q" iTab is 5: the first 5 characters are the label, and the shortcut
      // starts at 6.
      qsizetype iTab = text.indexOf(QLatin1Char('\t'));
      QAction *lpAction = lpPopup->addAction(iTab < 0 ? text : text.left(iTab));
      if (iTab >= 0) lpAction->setShortcut(QKeySequence(text.mid(iTab + 1)));
      UINT wId = item.wId;
      lpAction->setData(wId);  // CheckMenuItem finds the item by its command
      // A menu command is queued, as the old menu loop posted it.
      QObject::connect(lpAction, &QAction::triggered, lpAction, [ref = WindowRef(hWnd), wId]() {
        if (HWND hTarget = ref.get()) PostMessage(hTarget, WM_COMMAND, wId, 0);
      });
    }
  }
}

HMENU GetMenu(HWND hWnd) {
  QMainWindow *lpMain = IsLive(hWnd) ? qobject_cast<QMainWindow *>(hWnd->widget.data()) : nullptr;
  // menuWidget() only looks, whereas menuBar() would create an empty bar on a window without one.
  return lpMain && lpMain->menuWidget() ? reinterpret_cast<HMENU>(hWnd) : 0;
}

DWORD CheckMenuItem(HMENU hMenu, UINT uIdItem, UINT uCheck) {
  HWND hWnd = reinterpret_cast<HWND>(hMenu);
  if (!hMenu || !GetMenu(hWnd)) return (DWORD)-1;
  QMainWindow *lpMain = qobject_cast<QMainWindow *>(hWnd->widget.data());
  for (QAction *lpAction : lpMain->menuBar()->findChildren<QAction *>()) {
    // Separators and submenu entries carry no data, which reads as 0, so without the first two
    // tests they would match command 0.
    if (lpAction->isSeparator() || lpAction->menu() || lpAction->data().toUInt() != uIdItem) continue;
    DWORD dwWas = lpAction->isChecked() ? MF_CHECKED : MF_UNCHECKED;
    // Qt shows a check mark only on a checkable action, so this comes with setChecked; the old
    // state is read before both.
    lpAction->setCheckable(true);
    lpAction->setChecked((uCheck & MF_CHECKED) != 0);
    return dwWas;
  }
  return (DWORD)-1;
}

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpszName) {
  if (!QApplication::instance() || !hInstance) return nullptr;
  const ICONTEMPLATE *lpIcon = FindIcon(lpszName);
  // The XPM is required: an icon with only PNG pictures gives no handle.
  if (!lpIcon || !lpIcon->lpXpm) return nullptr;
  auto it = g_IconOfTemplate.find(lpIcon);
  if (it != g_IconOfTemplate.end()) return it->second;
  HICON hIcon = NewIcon(IconOfTemplate(lpIcon));
  g_IconOfTemplate[lpIcon] = hIcon;
  return hIcon;
}

QIcon IconOfHandle(HICON hIcon) { return hIcon ? hIcon->icon : QIcon(); }

// Only the first icon of each set is considered, and each call builds a fresh QIcon without a
// handle.
QIcon ProgramIcon(void) {
  for (const RESOURCES *lpSet : g_ResourceSets)
    if (lpSet->cIcons > 0 && lpSet->lpIcons[0].lpXpm) return IconOfTemplate(&lpSet->lpIcons[0]);
  return QIcon();
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpszName) {
  // The name is a number carried in a pointer, so it is compared and not read as text.
  return !hInstance && (uintptr_t)lpszName == STOCK_RESOURCE_ID ? &g_Arrow : nullptr;
}

HGDIOBJ GetStockObject(int iObject) {
  // With one brush in the table, index 0 gives white and 1 gives null.
  return iObject >= 0 && iObject < (int)(sizeof g_Brushes / sizeof g_Brushes[0]) ? &g_Brushes[iObject] : nullptr;
}

// Without a brush *lpColor keeps its value.
bool BrushColor(HBRUSH hBrush, QColor *lpColor) {
  if (!hBrush) return false;
  *lpColor = hBrush->color;
  return true;
}
