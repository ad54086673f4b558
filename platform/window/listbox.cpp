// The list box: lines kept as the bytes the program added, shown through a
// model/view list with rows of one height (a long mailbox costs the rows on
// screen, not one widget per line), tab characters expanded to the stops the
// program set or to fixed ones, and keys offered to the parent first.
#include <QAbstractListModel>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QHeaderView>
#include <QTableView>
#include <QPainter>
#include <QToolTip>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <bit>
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

  bool Bold(int i) const { return i >= 0 && i < Count() && m_Index[(size_t)i].bold; }
  void SetBold(int i, bool bBold) { m_Index[(size_t)i].bold = bBold ? 1 : 0; }

  void Add(const char *lpText) {
    size_t cb = std::strlen(lpText);
    if (m_Blocks.empty() || m_cbLastBlock - m_cbLastUsed < cb) {
      m_cbLastBlock = std::max(cb, LINE_BLOCK_SIZE);
      m_Blocks.emplace_back(new char[m_cbLastBlock]);
      m_cbLastUsed = 0;
    }
    std::memcpy(m_Blocks.back().get() + m_cbLastUsed, lpText, cb);
    m_Index.push_back(LineRef{(uint32_t)(m_Blocks.size() - 1), (uint32_t)m_cbLastUsed, (uint32_t)cb, 0});
    m_cbLastUsed += cb;
  }

  // Line i's bytes become lpText's: in place when they fit, else after
  // the others (the old bytes stay unused until the store is cleared).
  void Set(int i, const char *lpText) {
    LineRef &ref = m_Index[(size_t)i];
    size_t cb = std::strlen(lpText);
    if (cb > ref.length) {
      uint32_t bold = ref.bold;
      Add(lpText);
      LineRef added = m_Index.back();
      m_Index.pop_back();
      m_Index[(size_t)i] = added;
      m_Index[(size_t)i].bold = bold;
      return;
    }
    std::memcpy(m_Blocks[ref.block].get() + ref.offset, lpText, cb);
    ref.length = (uint32_t)cb;
  }

  void Remove(int i) { m_Index.erase(m_Index.begin() + i); }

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
    uint32_t length : 31;  // its bytes (no zero is kept)
    uint32_t bold : 1;     // LB_SETITEMBOLD: drawn in bold
  };
  std::vector<std::unique_ptr<char[]>> m_Blocks;  // the lines' bytes
  std::vector<LineRef> m_Index;                   // one per line, in order
  size_t m_cbLastBlock = 0;                       // the last block's size
  size_t m_cbLastUsed = 0;                        // its bytes in use
};

// Every line of one list box, and the view of them: which show, in what
// order. While drawing is off (WM_SETREDRAW FALSE) lines are added to the
// store only and shown to the view in one batch when drawing comes back on.
// Rows are the view's; indices are the lines' own, as added.
class ListBoxModel : public QAbstractListModel {
 public:
  static const int BoldRole = Qt::UserRole;  // data(): true for a line in bold

  explicit ListBoxModel(QObject *lpParent) : QAbstractListModel(lpParent) {}

  int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : Rows(); }

  QVariant data(const QModelIndex &index, int role) const override {
    const char *lpBytes;
    int cb;
    int i = index.isValid() ? LineOfRow(index.row()) : -1;
    if (role == BoldRole) return m_Lines.Bold(i);
    if ((role != Qt::DisplayRole && role != Qt::AccessibleTextRole) || !m_Lines.Get(i, &lpBytes, &cb)) return QVariant();
    if (role == Qt::AccessibleTextRole) return AccessibleText(lpBytes, cb);
    return TextFromBytes(lpBytes, cb);
  }

  void SetAccessibleTextProc(ACCESSIBLETEXTPROC lpfnText) { m_lpfnAccessibleText = lpfnText; }

  // The view's headers are hidden, but assistive technology still reads
  // them: they hold nothing, so a line reads as its own text alone.
  QVariant headerData(int, Qt::Orientation, int) const override { return QVariant(); }

  int Count() const { return m_Lines.Count(); }
  bool Line(int i, const char **lplpBytes, int *lpcb) const { return m_Lines.Get(i, lplpBytes, lpcb); }

  int Add(const char *lpText) {
    m_Lines.Add(lpText);
    if (m_bRedraw) Publish();
    return Count() - 1;
  }

  bool SetBold(int i, bool bBold) {
    if (i < 0 || i >= Count()) return false;
    m_Lines.SetBold(i, bBold);
    int iRow = RowOfLine(i);
    if (iRow >= 0) emit dataChanged(index(iRow), index(iRow));
    return true;
  }

  // Removes line i; the lines after it move up one index.
  bool Remove(int i) {
    if (i < 0 || i >= Count()) return false;
    int iRow = RowOfLine(i);
    bool bRowsMove = (m_view.uFlags & LV_REVERSE) != 0;  // a reversed view's rows all move: laid out anew
    if (bRowsMove) beginResetModel();
    else if (iRow >= 0) beginRemoveRows(QModelIndex(), iRow, iRow);
    m_Lines.Remove(i);
    if (i < m_iPublished) m_iPublished--;
    if (m_view.lpfnShow) {
      auto it = std::lower_bound(m_Shown.begin(), m_Shown.end(), i);
      bool bShown = it != m_Shown.end() && *it == i;
      if (bShown) it = m_Shown.erase(it);
      for (; it != m_Shown.end(); ++it) (*it)--;
      if (bShown && iRow >= 0) m_nShownRows--;
    }
    if (bRowsMove) endResetModel();
    else if (iRow >= 0) endRemoveRows();
    return true;
  }

  // Line i's text changes; the filter says anew whether it shows.
  bool SetText(int i, const char *lpText) {
    if (i < 0 || i >= Count()) return false;
    m_Lines.Set(i, lpText);
    int iRow = RowOfLine(i);
    if (m_view.lpfnShow && i < m_iPublished && (iRow >= 0) != Shows(i)) {
      LISTVIEW view = m_view;  // it shows now, or no longer: every line is asked anew
      view.uFlags &= ~(UINT)LV_NARROW;
      SetView(&view);
      return true;
    }
    if (iRow >= 0) emit dataChanged(index(iRow), index(iRow));
    return true;
  }

  void Reset() {
    beginResetModel();
    m_Lines.Clear();
    m_iPublished = 0;
    m_Shown = std::vector<int>();
    m_nShownRows = 0;
    endResetModel();
  }

  void SetRedraw(bool bRedraw) {
    m_bRedraw = bRedraw;
    if (bRedraw) Publish();
  }

  // Shows the view the lines added while drawing was off. Lines after the
  // last in an unreversed view are rows after the last; in any other view
  // the rows are laid out anew.
  void Publish() {
    if (m_iPublished >= Count()) return;
    if (m_view.uFlags & LV_REVERSE) {
      beginResetModel();
      TakeNewLines();
      endResetModel();
      return;
    }
    // The lines that show are found first (the rows still count without
    // them: m_nShownRows), then told to the view as rows after the last.
    int iFirstRow = Rows();
    if (m_view.lpfnShow) AddShown(m_iPublished, Count());
    int nNew = m_view.lpfnShow ? (int)m_Shown.size() - m_nShownRows : Count() - m_iPublished;
    if (nNew == 0) {
      m_iPublished = Count();
      return;
    }
    beginInsertRows(QModelIndex(), iFirstRow, iFirstRow + nNew - 1);
    m_iPublished = Count();
    m_nShownRows = (int)m_Shown.size();
    endInsertRows();
  }

  // A new view of the lines; every line is asked anew, or with LV_NARROW
  // only those that show. Returns the rows shown.
  int SetView(const LISTVIEW *lpView) {
    Publish();
    beginResetModel();
    bool bNarrow = lpView && (lpView->uFlags & LV_NARROW) && m_view.lpfnShow;
    m_view = lpView ? *lpView : LISTVIEW{0, nullptr, nullptr};
    if (bNarrow) {
      m_Shown.erase(std::remove_if(m_Shown.begin(), m_Shown.end(), [this](int i) { return !Shows(i); }), m_Shown.end());
      m_Shown.shrink_to_fit();
    } else {
      m_Shown = std::vector<int>();
      if (m_view.lpfnShow) AddShown(0, m_iPublished);
    }
    m_nShownRows = (int)m_Shown.size();
    endResetModel();
    return Rows();
  }

  int Rows() const { return m_view.lpfnShow ? m_nShownRows : m_iPublished; }

  // The line a row shows, -1 past the last row.
  int LineOfRow(int iRow) const {
    int n = Rows();
    if (iRow < 0 || iRow >= n) return -1;
    return LineInOrder(OrderOfRow(iRow, n));
  }

  // The row a line shows in, -1 when it does not show.
  int RowOfLine(int i) const {
    int n = Rows(), k;
    if (i < 0 || i >= m_iPublished) return -1;
    if (m_view.lpfnShow) {
      auto it = std::lower_bound(m_Shown.begin(), m_Shown.end(), i);
      if (it == m_Shown.end() || *it != i) return -1;
      k = (int)(it - m_Shown.begin());
    } else {
      k = i;
    }
    if (!(m_view.uFlags & LV_REVERSE)) return k;
    if (LastStays(n)) return k == n - 1 ? k : n - 2 - k;
    return n - 1 - k;
  }

 private:
  // What assistive technology reads for a line: the procedure's text, or
  // the line itself; never a tab.
  QString AccessibleText(const char *lpBytes, int cb) const {
    QString text;
    if (m_lpfnAccessibleText) {
      QByteArray line(lpBytes, cb);  // with a zero after it
      QByteArray out(cb + LB_ACCESSIBLE_TEXT_ROOM, 0);
      int n = m_lpfnAccessibleText(line.constData(), cb, out.data(), (int)out.size());
      text = TextFromBytes(out.constData(), std::clamp(n, 0, (int)out.size() - 1));
    } else {
      text = TextFromBytes(lpBytes, cb);
    }
    return text.replace(QChar('\t'), QChar(' '));
  }
  bool Shows(int i) const {
    const char *lpBytes = "";
    int cb = 0;
    m_Lines.Get(i, &lpBytes, &cb);
    return m_view.lpfnShow(i, lpBytes, cb, m_view.lpContext) != 0;
  }
  // Of the lines [iFrom, iTo), those that show join m_Shown. They are
  // marked first and the room taken once: a list of a million lines holds
  // the view in no more than one index per line shown.
  void AddShown(int iFrom, int iTo) {
    std::vector<uint64_t> shows((size_t)(iTo - iFrom + 63) / 64);
    size_t n = 0;
    for (int i = iFrom; i < iTo; i++) {
      if (!Shows(i)) continue;
      shows[(size_t)(i - iFrom) / 64] |= uint64_t(1) << ((i - iFrom) % 64);
      n++;
    }
    m_Shown.reserve(m_Shown.size() + n);
    for (size_t w = 0; w < shows.size(); w++)
      for (uint64_t bits = shows[w]; bits; bits &= bits - 1)
        m_Shown.push_back(iFrom + (int)(w * 64) + std::countr_zero(bits));
  }
  // The lines added since the last publish join the view.
  void TakeNewLines() {
    if (m_view.lpfnShow) AddShown(m_iPublished, Count());
    m_iPublished = Count();
    m_nShownRows = (int)m_Shown.size();
  }
  // The k-th line of those that show, in the order they were added.
  int LineInOrder(int k) const { return m_view.lpfnShow ? m_Shown[(size_t)k] : k; }
  // The last line stays at the bottom of a reversed view when it shows.
  bool LastStays(int n) const {
    return (m_view.uFlags & LV_LASTSTAYS) && n > 0 && LineInOrder(n - 1) == m_iPublished - 1;
  }
  int OrderOfRow(int iRow, int n) const {
    if (!(m_view.uFlags & LV_REVERSE)) return iRow;
    if (LastStays(n)) return iRow == n - 1 ? iRow : n - 2 - iRow;
    return n - 1 - iRow;
  }

  LineStore m_Lines;             // every line, as added
  int m_iPublished = 0;          // lines the view knows of (the first so many)
  bool m_bRedraw = true;         // lines reach the view as they come
  LISTVIEW m_view = {0, nullptr, nullptr};  // which lines show, and in what order
  std::vector<int> m_Shown;      // with a filter: the lines that show, ascending
  int m_nShownRows = 0;          // of them, those the view knows of as rows
  ACCESSIBLETEXTPROC m_lpfnAccessibleText = nullptr;  // LB_SETACCESSIBLETEXTPROC, or none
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
    if (index.data(ListBoxModel::BoldRole).toBool()) opt.font.setBold(true);
    QString text = opt.text;
    opt.text.clear();
    const QWidget *lpWidget = opt.widget;
    QStyle *lpStyle = lpWidget ? lpWidget->style() : QApplication::style();
    lpStyle->drawControl(QStyle::CE_ItemViewItem, &opt, lpPainter, lpWidget);
    int iMargin = lpStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lpWidget) + 1;
    QRect rect = opt.rect.adjusted(iMargin, 0, -iMargin, 0);
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    QPalette::ColorRole role = (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;
    rect.setRight(std::min(rect.right(), VisibleRight(opt)));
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
      // A column cut at the list's edge ends in an ellipsis, not mid-letter.
      QString shown = fm.elidedText(parts[i], Qt::ElideRight, part.width());
      lpPainter->drawText(part, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    lpPainter->restore();
  }

  // The last column of the line at index when it is cut at the list's edge,
  // whole; empty when the line shows whole.
  QString CutLastColumn(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (index.data(ListBoxModel::BoldRole).toBool()) opt.font.setBold(true);
    QString text = opt.text;
    if (!m_bTabStops) text.replace(QChar('\t'), QChar(' '));
    const QWidget *lpWidget = opt.widget;
    QStyle *lpStyle = lpWidget ? lpWidget->style() : QApplication::style();
    int iMargin = lpStyle->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lpWidget) + 1;
    int iRight = std::min(opt.rect.right() - iMargin, VisibleRight(opt));
    QFontMetrics fm(opt.font);
    const QList<int> starts = TabbedColumnStarts(text, fm, ListTabWidth(fm), m_Stops);
    QString last = text.section(QChar('\t'), -1);
    int iLeft = opt.rect.left() + iMargin + (starts.isEmpty() ? 0 : starts.last());
    return iLeft + fm.horizontalAdvance(last) - 1 > iRight ? last : QString();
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
  // The right edge of what the list shows of its rows (a row may be wider).
  static int VisibleRight(const QStyleOptionViewItem &opt) {
    const QAbstractItemView *lpView = qobject_cast<const QAbstractItemView *>(opt.widget);
    return lpView ? lpView->viewport()->width() - 1 : opt.rect.right();
  }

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

QTableView *ViewOf(HWND hWnd) { return static_cast<QTableView *>(hWnd->widget.data()); }

TabbedItemDelegate *DelegateOf(HWND hWnd) { return static_cast<TabbedItemDelegate *>(ViewOf(hWnd)->itemDelegate()); }

int SelectedIndex(HWND hWnd) {
  QTableView *lpView = ViewOf(hWnd);
  const QModelIndexList selected = lpView->selectionModel()->selectedIndexes();
  int i = selected.isEmpty() ? -1 : hWnd->lpList->LineOfRow(selected.first().row());
  return i < 0 ? LB_ERR : i;
}

// The list's view. With LBS_WANTKEYBOARDINPUT each key press goes to the
// parent as WM_VKEYTOITEM before the view acts on it.
class ListBoxView : public QTableView {
 public:
  ListBoxView(HWND hWnd, QWidget *lpParent) : QTableView(lpParent), m_window(hWnd) {}

 protected:
  // A line cut at the edge shows its last column whole as its tooltip.
  bool viewportEvent(QEvent *lpEvent) override {
    if (lpEvent->type() != QEvent::ToolTip) return QTableView::viewportEvent(lpEvent);
    QHelpEvent *lpHelp = static_cast<QHelpEvent *>(lpEvent);
    QModelIndex index = indexAt(lpHelp->pos());
    QString cut;
    if (index.isValid()) {
      QStyleOptionViewItem opt;
      initViewItemOption(&opt);
      opt.rect = visualRect(index);
      cut = static_cast<TabbedItemDelegate *>(itemDelegate())->CutLastColumn(opt, index);
    }
    if (cut.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(lpHelp->globalPos(), cut, viewport(), visualRect(index));
    return true;
  }

  // The toolkit tells assistive technology that the list took the focus
  // after this returns; the line the keys act on is told next, so that it
  // is what a screen reader reads.
  void focusInEvent(QFocusEvent *lpEvent) override {
    QTableView::focusInEvent(lpEvent);
    if (QAccessible::isActive()) QTimer::singleShot(0, this, [this] { if (hasFocus()) TellFocus(); });
  }

  void keyPressEvent(QKeyEvent *lpEvent) override {
    if (ParentTookKey(lpEvent->key())) {
      lpEvent->accept();  // not passed on either: a dialog would take Enter or Escape as its command
      return;
    }
    QTableView::keyPressEvent(lpEvent);
  }
  // Home and End go to the first and the last line, as in a list.
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    int nRows = model() ? model()->rowCount() : 0;
    if ((action == MoveHome || action == MoveEnd) && nRows > 0) return model()->index(action == MoveHome ? 0 : nRows - 1, 0);
    return QTableView::moveCursor(action, modifiers);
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

LRESULT SelectLine(HWND hWnd, int iIndex, bool bShow = true) {
  QTableView *lpView = ViewOf(hWnd);
  hWnd->bSettingText = true;  // a selection by the program sends no LBN_SELCHANGE
  hWnd->lpList->Publish();
  int iRow = hWnd->lpList->RowOfLine(iIndex);
  if (iRow < 0) {
    lpView->selectionModel()->clearSelection();
    hWnd->bSettingText = false;
    return LB_ERR;
  }
  QModelIndex index = hWnd->lpList->index(iRow);
  lpView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  if (bShow) lpView->scrollTo(index);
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
  hWnd->lpList->Publish();
  int iRow = hWnd->lpList->RowOfLine(iIndex);
  if (iRow < 0) return LB_ERR;
  // The scroll bar takes the rows just added only at the view's next
  // layout, which a scroll asked for now must not wait for.
  ViewOf(hWnd)->doItemsLayout();
  ViewOf(hWnd)->scrollTo(hWnd->lpList->index(iRow), QAbstractItemView::PositionAtTop);
  return LB_OKAY;
}

// A new view: the selected line stays selected when it still shows, and
// stays in sight.
LRESULT SetView(HWND hWnd, const LISTVIEW *lpView) {
  int iSelected = SelectedIndex(hWnd);
  hWnd->bSettingText = true;
  int nRows = hWnd->lpList->SetView(lpView);
  hWnd->bSettingText = false;
  if (iSelected != LB_ERR) SelectLine(hWnd, iSelected);
  return nRows;
}

int TopIndex(HWND hWnd) {
  QModelIndex top = ViewOf(hWnd)->indexAt(QPoint(1, 1));
  int i = top.isValid() ? hWnd->lpList->LineOfRow(top.row()) : -1;
  return i < 0 ? 0 : i;
}

LRESULT SetTabStops(HWND hWnd, int nStops, const int *lpStops) {
  QList<int> stops;
  if (lpStops)
    for (int i = 0; i < nStops; i++) stops.append(lpStops[i]);
  DelegateOf(hWnd)->SetStops(std::move(stops));
  QTableView *lpView = ViewOf(hWnd);
  lpView->doItemsLayout();  // the rows' size hints changed with their columns
  lpView->viewport()->update();
  return LB_OKAY;
}

// A view laid out anew (a reversed one, after a change of its lines) keeps
// the line selected: iSelected, where it stands now.
void KeepSelected(HWND hWnd, int iSelected) {
  if (iSelected != LB_ERR && SelectedIndex(hWnd) != iSelected) SelectLine(hWnd, iSelected, false);
}

LRESULT DeleteLine(HWND hWnd, int iIndex) {
  int iSelected = SelectedIndex(hWnd);
  hWnd->bSettingText = true;
  bool bRemoved = hWnd->lpList->Remove(iIndex);
  hWnd->bSettingText = false;
  if (!bRemoved) return LB_ERR;
  if (iSelected != iIndex) KeepSelected(hWnd, iSelected > iIndex ? iSelected - 1 : iSelected);
  return hWnd->lpList->Count();
}

LRESULT SetLineText(HWND hWnd, int iIndex, LPCSTR lpText) {
  int iSelected = SelectedIndex(hWnd);
  hWnd->bSettingText = true;
  bool bSet = hWnd->lpList->SetText(iIndex, lpText ? lpText : "");
  hWnd->bSettingText = false;
  KeepSelected(hWnd, iSelected);
  return bSet ? LB_OKAY : LB_ERR;
}

void SetDrawing(HWND hWnd, bool bRedraw) {
  QTableView *lpView = ViewOf(hWnd);
  int iSelected = bRedraw ? SelectedIndex(hWnd) : LB_ERR;
  hWnd->bSettingText = true;
  hWnd->lpList->SetRedraw(bRedraw);
  hWnd->bSettingText = false;
  KeepSelected(hWnd, iSelected);
  lpView->setUpdatesEnabled(bRedraw);
  if (bRedraw) lpView->viewport()->update();
}

}  // namespace

QWidget *NewListBox(HWND hWnd, QWidget *lpParent, DWORD dwStyle) {
  QTableView *lpView = new ListBoxView(hWnd, lpParent);
  hWnd->lpList = new ListBoxModel(lpView);
  lpView->setModel(hWnd->lpList);
  lpView->setItemDelegate(new TabbedItemDelegate((dwStyle & LBS_USETABSTOPS) != 0, lpView));
  // One column of rows of one height: a table view's rows are sections of
  // its (hidden) header, which adds a row without laying out the others.
  lpView->horizontalHeader()->hide();
  lpView->verticalHeader()->hide();
  lpView->horizontalHeader()->setStretchLastSection(true);
  lpView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  lpView->verticalHeader()->setMinimumSectionSize(1);
  lpView->verticalHeader()->setDefaultSectionSize(lpView->fontMetrics().height() + 2);
  lpView->setShowGrid(false);
  lpView->setWordWrap(false);
  lpView->setCornerButtonEnabled(false);
  lpView->setTabKeyNavigation(false);
  lpView->setSelectionBehavior(QAbstractItemView::SelectRows);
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
    case LB_GETTOPINDEX: return TopIndex(hWnd);
    case LB_SETVIEW: return SetView(hWnd, reinterpret_cast<const LISTVIEW *>(lParam));
    case LB_GETSHOWNINDEX: {
      hWnd->lpList->Publish();
      int i = hWnd->lpList->LineOfRow(iIndex);
      return i < 0 ? LB_ERR : i;
    }
    case LB_GETSHOWNROW: {
      hWnd->lpList->Publish();
      int iRow = hWnd->lpList->RowOfLine(iIndex);
      return iRow < 0 ? LB_ERR : iRow;
    }
    case LB_GETSHOWNCOUNT: hWnd->lpList->Publish(); return hWnd->lpList->Rows();
    case LB_SETITEMBOLD: return lpList->SetBold(iIndex, lParam != 0) ? LB_OKAY : LB_ERR;
    case LB_SETLINETEXT: return SetLineText(hWnd, iIndex, lpText);
    case LB_DELETESTRING: return DeleteLine(hWnd, iIndex);
    case LB_SETTOPINDEX: return ScrollToTop(hWnd, iIndex);
    case LB_SETTABPOSITIONS: return SetTabStops(hWnd, (int)wParam, reinterpret_cast<const int *>(lParam));
    case LB_SETACCESSIBLETEXTPROC:
      lpList->SetAccessibleTextProc(reinterpret_cast<ACCESSIBLETEXTPROC>(lParam));
      return LB_OKAY;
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
