// The list box: lines kept as the bytes the program added, shown through a
// model/view list with rows of one height (a long mailbox costs the rows on
// screen, not one widget per line), tab characters expanded to the stops the
// program set or to fixed ones, and keys offered to the parent first.
#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/window/internal.h"

// The bytes of every line of one list box, one after another in blocks that
// never move: a mailbox of a million lines costs its bytes and a small
// index, not an allocation per line, and growing never copies the bytes.
class LineStore {
 public:
  int Count() const { return (int)m_Index.size(); }

  // Line i's bytes and length; false for no such line.
  bool Get(int i, const char **lplpBytes, int *lpcb) const {
    if (i < 0 || i >= Count()) return false;
    const LineRef &ref = m_Index[(size_t)i];
    *lplpBytes = m_Blocks[ref.block].get() + ref.offset;
    *lpcb = (int)ref.length;
    return true;
  }

  void Add(const char *lpText) {
    size_t cb = std::strlen(lpText);
    if (m_Blocks.empty() || m_cbLastBlock - m_cbLastUsed < cb) {
      m_cbLastBlock = std::max(cb, LINE_BLOCK_SIZE);
      m_Blocks.emplace_back(new char[m_cbLastBlock]);
      m_cbLastUsed = 0;
    }
    std::memcpy(m_Blocks.back().get() + m_cbLastUsed, lpText, cb);
    m_Index.push_back(LineRef{(uint32_t)(m_Blocks.size() - 1), (uint32_t)m_cbLastUsed, (uint32_t)cb});
    m_cbLastUsed += cb;
  }

  void Clear() {
    m_Index = std::vector<LineRef>();
    m_Blocks.clear();
    m_cbLastBlock = m_cbLastUsed = 0;
  }

 private:
  static constexpr size_t LINE_BLOCK_SIZE = 1 << 20;  // bytes per block; a longer line gets a block of its own
  struct LineRef {
    uint32_t block;   // the block that holds the line
    uint32_t offset;  // where it starts in the block
    uint32_t length;  // its bytes (no zero is kept)
  };
  std::vector<std::unique_ptr<char[]>> m_Blocks;  // the lines' bytes
  std::vector<LineRef> m_Index;                   // one per line, in order
  size_t m_cbLastBlock = 0;                       // the last block's size
  size_t m_cbLastUsed = 0;                        // its bytes in use
};

// Every line of one list box. While drawing is off (WM_SETREDRAW FALSE)
// lines are added to the store only and shown to the view in one batch when
// drawing comes back on.
class ListBoxModel : public QAbstractListModel {
 public:
  explicit ListBoxModel(QObject *lpParent) : QAbstractListModel(lpParent) {}

  int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : m_iShown; }

  QVariant data(const QModelIndex &index, int role) const override {
    const char *lpBytes;
    int cb;
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_iShown || !m_Lines.Get(index.row(), &lpBytes, &cb))
      return QVariant();
    return TextFromBytes(lpBytes, cb);
  }

  int Count() const { return m_Lines.Count(); }
  bool Line(int i, const char **lplpBytes, int *lpcb) const { return m_Lines.Get(i, lplpBytes, lpcb); }

  int Add(const char *lpText) {
    m_Lines.Add(lpText);
    if (m_bRedraw) Publish();
    return Count() - 1;
  }

  void Reset() {
    beginResetModel();
    m_Lines.Clear();
    m_iShown = 0;
    endResetModel();
  }

  void SetRedraw(bool bRedraw) {
    m_bRedraw = bRedraw;
    if (bRedraw) Publish();
  }

  // Shows the view the lines added while drawing was off.
  void Publish() {
    if (m_iShown >= Count()) return;
    beginInsertRows(QModelIndex(), m_iShown, Count() - 1);
    m_iShown = Count();
    endInsertRows();
  }

 private:
  LineStore m_Lines;       // every line, as added
  int m_iShown = 0;        // lines the view knows of
  bool m_bRedraw = true;   // lines reach the view as they come
};

int ListTabWidth(const QFontMetrics &fm) {
  // Tab stops every 32 dialog units; a horizontal dialog unit is a quarter
  // of the average character width, so that is every 8 average characters.
  const int TAB_STOP_DIALOG_UNITS = 32;
  return std::max(1, TAB_STOP_DIALOG_UNITS * fm.averageCharWidth() / 4);
}

namespace {

// The first stop strictly right of x: a given one, else a fixed one.
int NextTabStop(int x, const QList<int> &stops, int iTabWidth) {
  auto it = std::upper_bound(stops.begin(), stops.end(), x);
  return it != stops.end() ? *it : (x / iTabWidth + 1) * iTabWidth;
}

}  // namespace

QList<int> TabbedColumnStarts(const QString &line, const QFontMetrics &fm, int iTabWidth, const QList<int> &stops) {
  QList<int> starts;
  int x = 0;
  const QStringList parts = line.split(QChar('\t'));
  for (qsizetype i = 0; i < parts.size(); i++) {
    starts.append(x);
    x = NextTabStop(x + fm.horizontalAdvance(parts[i]), stops, iTabWidth);
  }
  return starts;
}

namespace {

// Draws a line with its tab characters expanded (LBS_USETABSTOPS) or shown
// as blanks.
class TabbedItemDelegate : public QStyledItemDelegate {
 public:
  TabbedItemDelegate(bool bTabStops, QObject *lpParent) : QStyledItemDelegate(lpParent), m_bTabStops(bTabStops) {}

  void paint(QPainter *lpPainter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    QString text = opt.text;
    opt.text.clear();
    const QWidget *lpWidget = opt.widget;
    QStyle *lpStyle = lpWidget ? lpWidget->style() : QApplication::style();
    lpStyle->drawControl(QStyle::CE_ItemViewItem, &opt, lpPainter, lpWidget);
    int iMargin = lpStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lpWidget) + 1;
    QRect rect = opt.rect.adjusted(iMargin, 0, -iMargin, 0);
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    lpPainter->save();
    lpPainter->setFont(opt.font);
    lpPainter->setPen(opt.palette.color(group, role));
    if (!m_bTabStops) text.replace(QChar('\t'), QChar(' '));
    QFontMetrics fm(opt.font);
    const QStringList parts = text.split(QChar('\t'));
    const QList<int> starts = TabbedColumnStarts(text, fm, ListTabWidth(fm), m_Stops);
    for (qsizetype i = 0; i < parts.size(); i++) {
      QRect part(rect.left() + starts[i], rect.top(), rect.right() - rect.left() - starts[i] + 1, rect.height());
      if (part.width() <= 0) break;
      lpPainter->drawText(part, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, parts[i]);
    }
    lpPainter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QFontMetrics fm(option.font);
    QString text = index.data(Qt::DisplayRole).toString();
    if (!m_bTabStops) text.replace(QChar('\t'), QChar(' '));
    const QList<int> starts = TabbedColumnStarts(text, fm, ListTabWidth(fm), m_Stops);
    int iWidth = starts.isEmpty() ? 0 : starts.last() + fm.horizontalAdvance(text.section(QChar('\t'), -1));
    return QSize(iWidth + 4, fm.height() + 2);
  }

  void SetStops(QList<int> stops) { m_Stops = std::move(stops); }

 private:
  bool m_bTabStops;    // LBS_USETABSTOPS: tabs expand; else they show as blanks
  QList<int> m_Stops;  // LB_SETTABPOSITIONS, pixels, ascending; empty: the fixed stops only
};

// The virtual key a Qt key stands for, 0 when the parent is not asked about
// it. Letters and digits are their upper-case characters, as in Qt's codes;
// punctuation is left out, since its Qt codes would read as other virtual
// keys (Key_Period is 0x2E, VK_DELETE).
int VirtualKeyOf(int iKey) {
  switch (iKey) {
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return ' ';
    default: break;
  }
  bool bLetter = iKey >= Qt::Key_A && iKey <= Qt::Key_Z, bDigit = iKey >= Qt::Key_0 && iKey <= Qt::Key_9;
  return bLetter || bDigit ? iKey : 0;
}

const LRESULT KEY_HANDLED_BY_PARENT = -2;  // WM_VKEYTOITEM's answer: the list does nothing more

QListView *ViewOf(HWND hWnd) { return static_cast<QListView *>(hWnd->widget.data()); }

TabbedItemDelegate *DelegateOf(HWND hWnd) { return static_cast<TabbedItemDelegate *>(ViewOf(hWnd)->itemDelegate()); }

int SelectedIndex(HWND hWnd) {
  QListView *lpView = ViewOf(hWnd);
  const QModelIndexList selected = lpView->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? LB_ERR : selected.first().row();
}

// The list's view. With LBS_WANTKEYBOARDINPUT each key press goes to the
// parent as WM_VKEYTOITEM before the view acts on it.
class ListBoxView : public QListView {
 public:
  ListBoxView(HWND hWnd, QWidget *lpParent) : QListView(lpParent), m_window(hWnd) {}

 protected:
  void keyPressEvent(QKeyEvent *lpEvent) override {
    if (ParentTookKey(lpEvent->key())) {
      lpEvent->accept();  // not passed on either: a dialog would take Enter or Escape as its command
      return;
    }
    QListView::keyPressEvent(lpEvent);
  }

 private:
  bool ParentTookKey(int iKey) {
    HWND hWnd = m_window.get();
    int iVirtualKey = VirtualKeyOf(iKey);
    if (!hWnd || !(hWnd->style & LBS_WANTKEYBOARDINPUT) || !iVirtualKey) return false;
    WPARAM wParam = (DWORD)MAKELONG(iVirtualKey, SelectedIndex(hWnd));
    LRESULT lAnswer = SendMessage(hWnd->hWndParent, WM_VKEYTOITEM, wParam, reinterpret_cast<LPARAM>(hWnd));
    return lAnswer == KEY_HANDLED_BY_PARENT || !m_window.get();  // a list the parent destroyed does nothing
  }
  WindowRef m_window;
};

LRESULT SelectLine(HWND hWnd, int iIndex) {
  QListView *lpView = ViewOf(hWnd);
  hWnd->bSettingText = true;  // a selection by the program sends no LBN_SELCHANGE
  hWnd->lpList->Publish();
  if (iIndex < 0 || iIndex >= hWnd->lpList->Count()) {
    lpView->selectionModel()->clearSelection();
    hWnd->bSettingText = false;
    return LB_ERR;
  }
  QModelIndex index = hWnd->lpList->index(iIndex);
  lpView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  lpView->scrollTo(index);
  hWnd->bSettingText = false;
  return iIndex;
}

LRESULT CopyLine(HWND hWnd, int iIndex, LPSTR lpOut) {
  const char *lpBytes;
  int cb;
  if (!hWnd->lpList->Line(iIndex, &lpBytes, &cb)) return LB_ERR;
  if (lpOut) {
    std::memcpy(lpOut, lpBytes, (size_t)cb);
    lpOut[cb] = 0;
  }
  return (LRESULT)cb;
}

LRESULT ScrollToTop(HWND hWnd, int iIndex) {
  if (iIndex < 0 || iIndex >= hWnd->lpList->Count()) return LB_ERR;
  hWnd->lpList->Publish();
  ViewOf(hWnd)->scrollTo(hWnd->lpList->index(iIndex), QAbstractItemView::PositionAtTop);
  return LB_OKAY;
}

LRESULT SetTabStops(HWND hWnd, int nStops, const int *lpStops) {
  QList<int> stops;
  if (lpStops)
    for (int i = 0; i < nStops; i++) stops.append(lpStops[i]);
  DelegateOf(hWnd)->SetStops(std::move(stops));
  QListView *lpView = ViewOf(hWnd);
  lpView->doItemsLayout();  // the rows' size hints changed with their columns
  lpView->viewport()->update();
  return LB_OKAY;
}

void SetDrawing(HWND hWnd, bool bRedraw) {
  QListView *lpView = ViewOf(hWnd);
  hWnd->lpList->SetRedraw(bRedraw);
  lpView->setUpdatesEnabled(bRedraw);
  if (bRedraw) lpView->viewport()->update();
}

}  // namespace

QWidget *NewListBox(HWND hWnd, QWidget *lpParent, DWORD dwStyle) {
  QListView *lpView = new ListBoxView(hWnd, lpParent);
  hWnd->lpList = new ListBoxModel(lpView);
  lpView->setModel(hWnd->lpList);
  lpView->setItemDelegate(new TabbedItemDelegate((dwStyle & LBS_USETABSTOPS) != 0, lpView));
  lpView->setUniformItemSizes(true);
  lpView->setSelectionMode(QAbstractItemView::SingleSelection);
  lpView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lpView->setTextElideMode(Qt::ElideNone);
  lpView->setVerticalScrollBarPolicy((dwStyle & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  lpView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if (!(dwStyle & WS_BORDER)) lpView->setFrameShape(QFrame::NoFrame);
  // An item is activated by a double-click and by Enter (or by the click
  // that the desktop's style makes activate): each is the list's double-click.
  QObject::connect(lpView, &QAbstractItemView::activated, lpView, [ref = WindowRef(hWnd)](const QModelIndex &) {
    HWND hWnd = ref.get();
    if (hWnd && (hWnd->style & LBS_NOTIFY)) NotifyParent(hWnd, LBN_DBLCLK);
  });
  QObject::connect(lpView->selectionModel(), &QItemSelectionModel::selectionChanged, lpView,
                   [ref = WindowRef(hWnd)]() {
                     HWND hWnd = ref.get();
                     if (hWnd && (hWnd->style & LBS_NOTIFY) && !hWnd->bSettingText) NotifyParent(hWnd, LBN_SELCHANGE);
  });
  return lpView;
}

LRESULT ListBoxMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ListBoxModel *lpList = hWnd->lpList;
  LPCSTR lpText = reinterpret_cast<LPCSTR>(lParam);
  int iIndex = (int)(intptr_t)wParam;
  switch (message) {
    case LB_ADDSTRING: return lpList->Add(lpText ? lpText : "");
    case LB_RESETCONTENT:
      hWnd->bSettingText = true;
      lpList->Reset();
      hWnd->bSettingText = false;
      return LB_OKAY;
    case LB_SETCURSEL: return SelectLine(hWnd, iIndex);
    case LB_GETCURSEL: return SelectedIndex(hWnd);
    case LB_GETTEXT: return CopyLine(hWnd, iIndex, reinterpret_cast<LPSTR>(lParam));
    case LB_GETTEXTLEN: return CopyLine(hWnd, iIndex, nullptr);
    case LB_GETCOUNT: return lpList->Count();
    case LB_GETTOPINDEX: {
      QModelIndex top = ViewOf(hWnd)->indexAt(QPoint(1, 1));
      return top.isValid() ? top.row() : 0;
    }
    case LB_SETTOPINDEX: return ScrollToTop(hWnd, iIndex);
    case LB_SETTABPOSITIONS: return SetTabStops(hWnd, (int)wParam, reinterpret_cast<const int *>(lParam));
    case WM_SETREDRAW:
      SetDrawing(hWnd, wParam != 0);
      return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    case WM_SETTEXT:
      return DefWindowProc(hWnd, message, wParam, lParam);
    default:
      return 0;
  }
}
