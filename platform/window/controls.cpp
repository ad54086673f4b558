// Child controls other than the list box: static texts, single- and
// multi-line edits (byte limits, CR LF line ends, completion of the word
// being typed) and push buttons, and the notifications they send to their
// parent.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QCompleter>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStringListModel>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QValidator>

#include "platform/window/internal.h"

namespace {

// Text of a multi-line edit with "\n" line ends. QTextDocument::toPlainText
// would turn no-break spaces into blanks, so the raw text is taken.
QString TextEditLines(const QPlainTextEdit *lpEdit) {
  QString text = lpEdit->document()->toRawText();
  for (QChar &c : text) {
    char16_t u = c.unicode();
    if (u == QChar::ParagraphSeparator || u == QChar::LineSeparator || u == 0xFDD0 || u == 0xFDD1) c = QChar('\n');
  }
  return text;
}

// Bytes a text takes in the program's buffers: UTF-8, each line end as CR LF.
int BufferBytes(const QString &lines) { return Utf8Size(lines) + (int)lines.count(QChar('\n')); }

// Of lpInsert, the whole characters that fit into iRoom bytes (line ends
// counted as CR LF).
QString FittingPart(const QString &insert, int iRoom) {
  qsizetype n = 0;
  int iUsed = 0;
  while (n < insert.size()) {
    qsizetype step = insert[n].isHighSurrogate() && n + 1 < insert.size() ? 2 : 1;
    int iBytes = BufferBytes(insert.mid(n, step));
    if (iUsed + iBytes > iRoom) break;
    iUsed += iBytes;
    n += step;
  }
  return insert.left(n);
}

// Keeps a line edit within its EM_LIMITTEXT bytes: of what an edit inserts,
// only the characters that fit stay; a deletion is always accepted.
class ByteLimitValidator : public QValidator {
 public:
  ByteLimitValidator(HWND hWnd, QObject *lpParent) : QValidator(lpParent), m_window(hWnd) {}

  State validate(QString &input, int &pos) const override {
    HWND hWnd = m_window.get();
    if (!hWnd) return Acceptable;
    int iLimit = hWnd->iTextLimit;
    if (iLimit <= 0 || hWnd->bSettingText || Utf8Size(input) <= iLimit) return Acceptable;
    const QString &before = hWnd->savedText;
    qsizetype p = 0, s = 0;
    while (p < before.size() && p < input.size() && before[p] == input[p]) p++;
    while (s < before.size() - p && s < input.size() - p && before[before.size() - 1 - s] == input[input.size() - 1 - s])
      s++;
    QString inserted = input.mid(p, input.size() - p - s);
    int iRoom = iLimit - Utf8Size(input.left(p) + input.right(s));
    QString kept = FittingPart(inserted, iRoom);
    input = input.left(p) + kept + input.right(s);
    pos = (int)(p + kept.size());
    return Utf8Size(input) <= iLimit ? Acceptable : Invalid;
  }

 private:
  WindowRef m_window;
};

// A multi-line edit: Enter starts a line, Tab moves on (as in a dialog), and
// typing or pasting stops at the byte limit.
class TextEditControl : public QPlainTextEdit {
 public:
  TextEditControl(HWND hWnd, QWidget *lpParent) : QPlainTextEdit(lpParent), m_window(hWnd) {}

 protected:
  void keyPressEvent(QKeyEvent *lpEvent) override {
    QString typed = lpEvent->text();
    if (lpEvent->key() == Qt::Key_Return || lpEvent->key() == Qt::Key_Enter) typed = QStringLiteral("\n");
    bool bInserts = !typed.isEmpty() && (typed[0].isPrint() || typed[0] == QChar('\n'));
    if (bInserts && Room() < BufferBytes(typed)) return;  // the limit is reached: the key is refused
    QPlainTextEdit::keyPressEvent(lpEvent);
  }
  void insertFromMimeData(const QMimeData *lpSource) override {
    if (Limit() <= 0 || !lpSource->hasText()) return QPlainTextEdit::insertFromMimeData(lpSource);
    insertPlainText(FittingPart(LinesFromCrLf(lpSource->text()), Room()));
  }

 private:
  int Limit() const {
    HWND hWnd = m_window.get();
    return hWnd ? hWnd->iTextLimit : 0;
  }
  // Bytes still free, counting the selection that the input replaces.
  int Room() const {
    if (Limit() <= 0) return 1 << 30;
    QString selected = textCursor().selectedText();
    selected.replace(QChar::ParagraphSeparator, QChar('\n'));
    return Limit() - BufferBytes(TextEditLines(this)) + BufferBytes(selected);
  }
  WindowRef m_window;
};

bool IsWordLetter(QChar c) {
  char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// Completes the word at the caret of a line edit from the words given by
// EM_SETCOMPLETIONS (QLineEdit's own completer would complete the whole line).
class WordCompleter : public QCompleter {
 public:
  explicit WordCompleter(QLineEdit *lpEdit) : QCompleter(lpEdit), m_lpEdit(lpEdit) {
    setModel(new QStringListModel(this));
    setCaseSensitivity(Qt::CaseInsensitive);
    setCompletionMode(QCompleter::PopupCompletion);
    setWidget(lpEdit);
    connect(lpEdit, &QLineEdit::textEdited, this, &WordCompleter::Offer);
    connect(this, qOverload<const QString &>(&QCompleter::activated), this, &WordCompleter::Take);
  }
  void SetWords(const QStringList &words) { static_cast<QStringListModel *>(model())->setStringList(words); }
  void SetSource(COMPLETIONPROC lpfnSource) { m_lpfnSource = lpfnSource; }

 private:
  // The run of letters around the caret: [*lpiStart, *lpiEnd).
  void WordAtCaret(int *lpiStart, int *lpiEnd) const {
    const QString text = m_lpEdit->text();
    *lpiStart = *lpiEnd = m_lpEdit->cursorPosition();
    while (*lpiStart > 0 && IsWordLetter(text[*lpiStart - 1])) (*lpiStart)--;
    while (*lpiEnd < text.size() && IsWordLetter(text[*lpiEnd])) (*lpiEnd)++;
  }
  // After each edit by the user: the words that begin with the letters
  // typed before the caret, unless there are none to offer.
  void Offer() {
    if (m_bTaking) return;
    int iStart, iEnd;
    WordAtCaret(&iStart, &iEnd);
    QString typed = m_lpEdit->text().mid(iStart, m_lpEdit->cursorPosition() - iStart);
    QString word = m_lpEdit->text().mid(iStart, iEnd - iStart);
    if (!typed.isEmpty() && m_lpfnSource) AskSource(typed);
    if (!typed.isEmpty()) setCompletionPrefix(typed);
    bool bNothingToOffer = typed.isEmpty() || completionCount() == 0 ||
                           (completionCount() == 1 && currentCompletion().compare(word, Qt::CaseInsensitive) == 0);
    if (bNothingToOffer) popup()->hide();
    else complete();
  }
  // An edit like typing (the byte limit holds, undo takes it back).
  void Take(const QString &chosen) {
    int iStart, iEnd;
    WordAtCaret(&iStart, &iEnd);
    m_bTaking = true;
    m_lpEdit->setSelection(iStart, iEnd - iStart);
    m_lpEdit->insert(chosen);
    m_bTaking = false;
  }
  // The words of the source that begin with typed, in place of the last.
  void AskSource(const QString &typed) {
    static char words[COMPLETION_SOURCE_MAX][COMPLETION_WORD_SIZE];
    QByteArray prefix = typed.toUtf8();
    int n = m_lpfnSource(prefix.constData(), &words[0][0], COMPLETION_WORD_SIZE, COMPLETION_SOURCE_MAX);
    QStringList list;
    for (int i = 0; i < n && i < COMPLETION_SOURCE_MAX; i++) {
      words[i][COMPLETION_WORD_SIZE - 1] = 0;
      list.append(TextFromBytes(words[i]));
    }
    SetWords(list);
  }
  static const int COMPLETION_SOURCE_MAX = 64;  // more than a popup shows without scrolling far
  static const int COMPLETION_WORD_SIZE = 64;   // a word and its zero
  QLineEdit *m_lpEdit;
  COMPLETIONPROC m_lpfnSource = nullptr;  // asked for the words at each change, when given
  bool m_bTaking = false;  // the edit is the completion's own: nothing to offer for it
};

int SetCompletions(HWND hWnd, int nWords, const char *const *lpWords) {
  QLineEdit *lpEdit = static_cast<QLineEdit *>(hWnd->widget.data());
  WordCompleter *lpCompleter = lpEdit->findChild<WordCompleter *>(QString(), Qt::FindDirectChildrenOnly);
  if (!lpCompleter) lpCompleter = new WordCompleter(lpEdit);
  QStringList words;
  for (int i = 0; lpWords && i < nWords; i++) words.append(TextFromBytes(lpWords[i]));
  lpCompleter->SetWords(words);
  return (int)words.size();
}

int SetCompletionSource(HWND hWnd, COMPLETIONPROC lpfnSource) {
  QLineEdit *lpEdit = static_cast<QLineEdit *>(hWnd->widget.data());
  WordCompleter *lpCompleter = lpEdit->findChild<WordCompleter *>(QString(), Qt::FindDirectChildrenOnly);
  if (!lpCompleter) lpCompleter = new WordCompleter(lpEdit);
  lpCompleter->SetSource(lpfnSource);
  return 1;
}

ControlKind KindOfClass(LPCSTR lpClassName, DWORD dwStyle) {
  QString name = TextFromBytes(lpClassName);
  if (name.compare("listbox", Qt::CaseInsensitive) == 0) return ControlKind::ListBox;
  if (name.compare("edit", Qt::CaseInsensitive) == 0)
    return (dwStyle & ES_MULTILINE) ? ControlKind::TextEdit : ControlKind::LineEdit;
  if (name.compare("static", Qt::CaseInsensitive) == 0) return ControlKind::Static;
  if (name.compare("button", Qt::CaseInsensitive) == 0) return ControlKind::Button;
  if (name.compare("sizebar", Qt::CaseInsensitive) == 0) return ControlKind::SizeBar;
  return ControlKind::None;
}

Qt::Alignment StaticAlignment(DWORD dwStyle) {
  switch (dwStyle & 0x0F) {
    case SS_CENTER: return Qt::AlignHCenter | Qt::AlignTop;
    case SS_RIGHT: return Qt::AlignRight | Qt::AlignTop;
    default: return Qt::AlignLeft | Qt::AlignTop;
  }
}

// A static text. One a line high is cut at its edge; a taller one wraps its
// words, also after MoveWindow made it taller or shorter.
class StaticControl : public QLabel {
 public:
  explicit StaticControl(QWidget *lpParent) : QLabel(lpParent) {}

 protected:
  void resizeEvent(QResizeEvent *lpEvent) override {
    setWordWrap(lpEvent->size().height() >= 2 * fontMetrics().height());
    QLabel::resizeEvent(lpEvent);
  }
};

QWidget *NewStatic(QWidget *lpParent, DWORD dwStyle) {
  QLabel *lpLabel = new StaticControl(lpParent);
  lpLabel->setTextFormat(Qt::PlainText);
  lpLabel->setAlignment(StaticAlignment(dwStyle));
  return lpLabel;
}

// The sizing bar: a drag with the mouse, or an arrow key while it has the
// focus, tells the parent where the bar is to go (SZBN_MOVED, SZB_GETPOS).
class SizeBarControl : public QFrame {
 public:
  SizeBarControl(HWND hWnd, QWidget *lpParent, bool bVertical)
      : QFrame(lpParent), m_window(hWnd), m_bVertical(bVertical) {
    setFrameShape(bVertical ? QFrame::VLine : QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
    setCursor(bVertical ? Qt::SplitHCursor : Qt::SplitVCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  int Pos() const { return m_iPos; }

 protected:
  void mousePressEvent(QMouseEvent *lpEvent) override {
    m_iGrab = Along(lpEvent->position().toPoint());
    lpEvent->accept();
  }
  void mouseMoveEvent(QMouseEvent *lpEvent) override {
    if (!(lpEvent->buttons() & Qt::LeftButton)) return;
    MoveTo(Along(mapToParent(lpEvent->position().toPoint())) - m_iGrab);
  }
  void keyPressEvent(QKeyEvent *lpEvent) override {
    int iStep = 0;
    switch (lpEvent->key()) {
      case Qt::Key_Left: iStep = m_bVertical ? -SZB_KEY_STEP : 0; break;
      case Qt::Key_Right: iStep = m_bVertical ? SZB_KEY_STEP : 0; break;
      case Qt::Key_Up: iStep = m_bVertical ? 0 : -SZB_KEY_STEP; break;
      case Qt::Key_Down: iStep = m_bVertical ? 0 : SZB_KEY_STEP; break;
      default: QFrame::keyPressEvent(lpEvent); return;
    }
    if (iStep) MoveTo(Along(pos()) + iStep);
  }
  void paintEvent(QPaintEvent *lpEvent) override {
    QFrame::paintEvent(lpEvent);
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }

 private:
  int Along(const QPoint &point) const { return m_bVertical ? point.x() : point.y(); }
  void MoveTo(int iPos) {
    m_iPos = iPos;
    HWND hWnd = m_window.get();
    if (hWnd) NotifyParent(hWnd, SZBN_MOVED);
  }
  WindowRef m_window;
  bool m_bVertical;  // SZBS_VERT: it moves across
  int m_iGrab = 0;   // where in the bar the mouse took it
  int m_iPos = 0;    // where it was taken to, in the parent's pixels
};

// A one-line edit. With ES_NOTIFYKEYS, Escape, Enter and Down are the
// parent's (a search field hands on to the list it filters).
class LineEditControl : public QLineEdit {
 public:
  LineEditControl(HWND hWnd, QWidget *lpParent) : QLineEdit(lpParent), m_window(hWnd) {}

 protected:
  void keyPressEvent(QKeyEvent *lpEvent) override {
    HWND hWnd = m_window.get();
    WORD wCode = KeyNotification(lpEvent);
    if (hWnd && (hWnd->style & ES_NOTIFYKEYS) && wCode) {
      NotifyParent(hWnd, wCode);
      lpEvent->accept();
      return;
    }
    QLineEdit::keyPressEvent(lpEvent);
  }

 private:
  static WORD KeyNotification(const QKeyEvent *lpEvent) {
    if (lpEvent->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return 0;
    switch (lpEvent->key()) {
      case Qt::Key_Escape: return EN_ESCAPE;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Down: return EN_RETURN;
      default: return 0;
    }
  }
  WindowRef m_window;
};

QWidget *NewLineEdit(HWND hWnd, QWidget *lpParent, DWORD dwStyle) {
  QLineEdit *lpEdit = new LineEditControl(hWnd, lpParent);
  lpEdit->setReadOnly((dwStyle & ES_READONLY) != 0);
  lpEdit->setMaxLength(32767);
  lpEdit->setValidator(new ByteLimitValidator(hWnd, lpEdit));
  QObject::connect(lpEdit, &QLineEdit::textChanged, lpEdit, [ref = WindowRef(hWnd)](const QString &text) {
    HWND hWnd = ref.get();
    if (!hWnd) return;
    hWnd->savedText = text;
    if (!hWnd->bSettingText) NotifyParent(hWnd, EN_CHANGE);
  });
  return lpEdit;
}

// ES_READONLY on or off. A read-only text keeps a caret that the keys move,
// so that it can be read line by line (by a screen reader too).
void SetEditReadOnly(HWND hWnd, bool bReadOnly) {
  hWnd->style = bReadOnly ? hWnd->style | ES_READONLY : hWnd->style & ~(DWORD)ES_READONLY;
  if (hWnd->control == ControlKind::LineEdit) {
    static_cast<QLineEdit *>(hWnd->widget.data())->setReadOnly(bReadOnly);
    return;
  }
  QPlainTextEdit *lpEdit = static_cast<QPlainTextEdit *>(hWnd->widget.data());
  lpEdit->setReadOnly(bReadOnly);
  if (bReadOnly) lpEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QWidget *NewTextEdit(HWND hWnd, QWidget *lpParent, DWORD dwStyle) {
  TextEditControl *lpEdit = new TextEditControl(hWnd, lpParent);
  lpEdit->setTabChangesFocus(true);
  lpEdit->setVerticalScrollBarPolicy((dwStyle & WS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  lpEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lpEdit->setLineWrapMode((dwStyle & ES_AUTOHSCROLL) ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
  lpEdit->setTabStopDistance(ListTabWidth(lpEdit->fontMetrics()));
  QObject::connect(lpEdit, &QPlainTextEdit::textChanged, lpEdit, [ref = WindowRef(hWnd)]() {
    HWND hWnd = ref.get();
    if (hWnd && !hWnd->bSettingText) NotifyParent(hWnd, EN_CHANGE);
  });
  return lpEdit;
}

QWidget *NewCheckBox(HWND hWnd, QWidget *lpParent) {
  QCheckBox *lpBox = new QCheckBox(lpParent);
  QObject::connect(lpBox, &QCheckBox::clicked, lpBox, [ref = WindowRef(hWnd)]() {
    if (HWND hWnd = ref.get()) NotifyParent(hWnd, BN_CLICKED);
  });
  return lpBox;
}

QWidget *NewButton(HWND hWnd, QWidget *lpParent, DWORD dwStyle) {
  if ((dwStyle & 0x0F) == BS_AUTOCHECKBOX) return NewCheckBox(hWnd, lpParent);
  QPushButton *lpButton = new QPushButton(lpParent);
  lpButton->setAutoDefault(false);  // Enter is the dialog's business (see the dialog's key handling)
  lpButton->setDefault((dwStyle & 0x0F) == BS_DEFPUSHBUTTON);
  QObject::connect(lpButton, &QPushButton::clicked, lpButton, [ref = WindowRef(hWnd)]() {
    if (HWND hWnd = ref.get()) NotifyParent(hWnd, BN_CLICKED);
  });
  return lpButton;
}

void SetControlText(HWND hWnd, LPCSTR lpText) {
  QString text = TextFromBytes(lpText ? lpText : "");
  hWnd->bSettingText = true;
  switch (hWnd->control) {
    case ControlKind::Static: {
      QString before = hWnd->savedText;
      hWnd->savedText = text;
      static_cast<QLabel *>(hWnd->widget.data())->setText(ShownStaticText(hWnd));
      StaticTextChanged(hWnd, before);
      break;
    }
    case ControlKind::LineEdit:
      static_cast<QLineEdit *>(hWnd->widget.data())->setText(text);
      hWnd->savedText = text;
      break;
    case ControlKind::TextEdit:
      static_cast<QPlainTextEdit *>(hWnd->widget.data())->setPlainText(LinesFromCrLf(text));
      break;
    case ControlKind::Button:
      static_cast<QAbstractButton *>(hWnd->widget.data())->setText(text);
      break;
    default:
      hWnd->widget->setWindowTitle(text);
      break;
  }
  hWnd->bSettingText = false;
}

QString ControlText(HWND hWnd) {
  switch (hWnd->control) {
    case ControlKind::Static: return hWnd->savedText;
    case ControlKind::LineEdit: return static_cast<QLineEdit *>(hWnd->widget.data())->text();
    case ControlKind::TextEdit: return CrLfFromLines(TextEditLines(static_cast<QPlainTextEdit *>(hWnd->widget.data())));
    case ControlKind::Button: return static_cast<QAbstractButton *>(hWnd->widget.data())->text();
    default: return hWnd->widget->windowTitle();
  }
}

// A check box's mark; 0 for any other control.
LRESULT CheckBoxMessage(HWND hWnd, UINT message, WPARAM wParam) {
  QCheckBox *lpBox = hWnd->control == ControlKind::Button ? qobject_cast<QCheckBox *>(hWnd->widget.data()) : nullptr;
  if (!lpBox) return 0;
  if (message == BM_SETCHECK) lpBox->setChecked(wParam != 0);
  return message == BM_GETCHECK ? (lpBox->isChecked() ? 1 : 0) : 0;
}

}  // namespace

HWND CreateControl(LPCSTR lpClassName, HWND hWndParent, LPCSTR lpText, DWORD dwStyle, const QRect &rect, int id) {
  ControlKind kind = KindOfClass(lpClassName, dwStyle);
  if (kind == ControlKind::None || !IsLive(hWndParent) || !hWndParent->client) return nullptr;
  InstallControlFactory();
  HWND hWnd = NewWindowRecord(WindowKind::Control);
  hWnd->control = kind;
  hWnd->hWndParent = hWndParent;
  hWnd->id = id;
  hWnd->style = dwStyle;
  QWidget *lpParent = hWndParent->client;
  QWidget *lpWidget = nullptr;
  switch (kind) {
    case ControlKind::ListBox: lpWidget = NewListBox(hWnd, lpParent, dwStyle); break;
    case ControlKind::LineEdit: lpWidget = NewLineEdit(hWnd, lpParent, dwStyle); break;
    case ControlKind::TextEdit: lpWidget = NewTextEdit(hWnd, lpParent, dwStyle); break;
    case ControlKind::Static: lpWidget = NewStatic(lpParent, dwStyle); break;
    case ControlKind::SizeBar: lpWidget = new SizeBarControl(hWnd, lpParent, (dwStyle & SZBS_VERT) != 0); break;
    default: lpWidget = NewButton(hWnd, lpParent, dwStyle); break;
  }
  BindWidget(hWnd, lpWidget, lpWidget);
  if (kind == ControlKind::TextEdit && (dwStyle & ES_READONLY)) SetEditReadOnly(hWnd, true);
  PlaceChild(hWnd, rect);
  if (lpText && kind != ControlKind::ListBox) SetControlText(hWnd, lpText);
  if (dwStyle & WS_VISIBLE) lpWidget->show();
  return hWnd;
}

void NotifyParent(HWND hControl, WORD wCode) {
  if (!IsLive(hControl) || !IsLive(hControl->hWndParent)) return;
  QueueMessage(hControl->hWndParent, WM_COMMAND, (WORD)hControl->id, MAKELONG(hControl->serial, wCode), false);
}

LRESULT ControlMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!hWnd->widget) return 0;
  if (hWnd->control == ControlKind::ListBox) return ListBoxMessage(hWnd, message, wParam, lParam);
  bool bEdit = hWnd->control == ControlKind::LineEdit || hWnd->control == ControlKind::TextEdit;
  switch (message) {
    case WM_SETTEXT:
      SetControlText(hWnd, reinterpret_cast<LPCSTR>(lParam));
      return TRUE;
    case WM_GETTEXT:
      return CopyTextOut(BytesFromText(ControlText(hWnd)), reinterpret_cast<LPSTR>(lParam), (int)wParam);
    case WM_GETTEXTLENGTH:
      return Utf8Size(ControlText(hWnd));
    case WM_SETREDRAW:
      hWnd->widget->setUpdatesEnabled(wParam != 0);
      return 0;
    case EM_LIMITTEXT:
      if (bEdit) hWnd->iTextLimit = (int)std::min<WPARAM>(wParam, 0x7FFFFFFF);
      return 0;
    case EM_SETREADONLY:
      if (!bEdit) return 0;
      SetEditReadOnly(hWnd, wParam != 0);
      return 1;
    case EM_SETCOMPLETIONS:
      if (hWnd->control != ControlKind::LineEdit) return 0;
      return SetCompletions(hWnd, (int)std::min<WPARAM>(wParam, 0x7FFFFFFF), reinterpret_cast<const char *const *>(lParam));
    case BM_GETCHECK:
    case BM_SETCHECK: return CheckBoxMessage(hWnd, message, wParam);
    case SZB_GETPOS: {
      SizeBarControl *lpBar = hWnd->control == ControlKind::SizeBar ? static_cast<SizeBarControl *>(hWnd->widget.data()) : nullptr;
      return lpBar ? lpBar->Pos() : 0;
    }
    case EM_SETCOMPLETIONSOURCE:
      if (hWnd->control != ControlKind::LineEdit) return 0;
      return SetCompletionSource(hWnd, reinterpret_cast<COMPLETIONPROC>(lParam));
    default:
      return 0;
  }
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  if (!IsLive(hWnd) || !hWnd->widget || !IsLive(hWnd->hWndParent) || !hWnd->hWndParent->client) return nullptr;
  if (uCmd != GW_HWNDNEXT && uCmd != GW_HWNDPREV) return nullptr;
  // A parent's children stand in the order they were made (only top-level
  // windows are ever raised).
  const QObjectList &children = hWnd->hWndParent->client->children();
  qsizetype i = children.indexOf(hWnd->widget.data());
  if (i < 0) return nullptr;
  for (i += uCmd == GW_HWNDNEXT ? 1 : -1; i >= 0 && i < children.size(); i += uCmd == GW_HWNDNEXT ? 1 : -1) {
    HWND hSibling = WindowOfWidget(children[i]);
    if (hSibling && hSibling->widget == children[i] && hSibling->hWndParent == hWnd->hWndParent) return hSibling;
  }
  return nullptr;
}
