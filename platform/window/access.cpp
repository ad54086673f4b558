// What assistive technology is told of the controls: names and
// descriptions, labels tied to the controls they name, statics read through
// an interface of this layer's own (a status line as a status bar, a value
// with its own text after its label's name), and the status line whose text
// is its list's description.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>

#include "platform/window/internal.h"

namespace {

bool IsStatic(HWND hWnd) { return IsLive(hWnd) && hWnd->control == ControlKind::Static && hWnd->widget; }

// A static's text as it reads: without '&' marks, unless SS_NOPREFIX.
QString ReadText(HWND hStatic, const QString &text) {
  return (hStatic->style & SS_NOPREFIX) ? text : WithoutPrefixMarks(text);
}

// The name a label gives the control it labels: "Send To:" -> "Send To".
QString LabelName(HWND hLabel) {
  QString name = ReadText(hLabel, hLabel->savedText).trimmed();
  if (name.endsWith(QChar(':'))) name.chop(1);
  return name.trimmed();
}

// A static as assistive technology reads it: a label (a status bar for a
// status line) named by its text, or by the name it was given (a value
// beside its label) with its text still there to be read as its text.
class StaticAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit StaticAccessible(QWidget *lpWidget) : QAccessibleWidget(lpWidget, QAccessible::StaticText) {}

  QAccessible::Role role() const override {
    HWND hWnd = Record();
    return hWnd && hWnd->bStatusLine ? QAccessible::StatusBar : QAccessible::StaticText;
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) return Text();
    return QAccessibleWidget::text(t);
  }
  QAccessible::State state() const override {
    QAccessible::State st = QAccessibleWidget::state();
    st.readOnly = true;
    return st;
  }
  // The control it labels is told too (label-for); the label that names it
  // (labelled-by) is QAccessibleWidget's.
  QList<QPair<QAccessibleInterface *, QAccessible::Relation>> relations(
      QAccessible::Relation match = QAccessible::AllRelations) const override {
    auto rels = QAccessibleWidget::relations(match);
    QWidget *lpBuddy = static_cast<QLabel *>(widget())->buddy();
    if ((match & QAccessible::Labelled) && lpBuddy)
      if (QAccessibleInterface *lpBuddyFace = QAccessible::queryAccessibleInterface(lpBuddy))
        rels.append(qMakePair(lpBuddyFace, QAccessible::Relation(QAccessible::Labelled)));
    return rels;
  }
  void *interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
  }

  // The text: nothing to select, the caret at its start.
  void selection(int, int *lpiStart, int *lpiEnd) const override { *lpiStart = *lpiEnd = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QString text(int iStart, int iEnd) const override {
    return iStart > iEnd ? QString() : Text().mid(iStart, iEnd - iStart);
  }
  int characterCount() const override { return (int)Text().size(); }
  QRect characterRect(int iOffset) const override {
    QString text = Text();
    if (iOffset < 0 || iOffset >= text.size()) return QRect();
    QFontMetrics fm(widget()->font());
    QRect rect(fm.horizontalAdvance(text.left(iOffset)), 0, fm.horizontalAdvance(text.mid(iOffset, 1)), fm.height());
    return rect.translated(widget()->mapToGlobal(QPoint(0, 0)));
  }
  int offsetAtPoint(const QPoint &) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int iOffset, int *lpiStart, int *lpiEnd) const override {
    *lpiStart = *lpiEnd = iOffset;
    return QString();
  }

 private:
  HWND Record() const {
    HWND hWnd = WindowOfWidget(widget());
    return hWnd && hWnd->widget == widget() ? hWnd : nullptr;
  }
  QString Text() const {
    HWND hWnd = Record();
    return hWnd ? ReadText(hWnd, hWnd->savedText) : QString();
  }
};

// Every static of this layer is read through StaticAccessible, a sizing bar
// as a separator (the toolkit would call it a filler). Asked before the
// toolkit's own factory, which the application installed as it started.
QAccessibleInterface *ControlFactory(const QString &className, QObject *lpObject) {
  if (!lpObject || !lpObject->isWidgetType()) return nullptr;
  HWND hWnd = WindowOfWidget(lpObject);
  if (!hWnd || hWnd->widget != lpObject) return nullptr;
  QWidget *lpWidget = static_cast<QWidget *>(lpObject);
  if (hWnd->control == ControlKind::Static && className == QLatin1String("QLabel")) return new StaticAccessible(lpWidget);
  if (hWnd->control == ControlKind::SizeBar && className == QLatin1String("QFrame"))
    return new QAccessibleWidget(lpWidget, QAccessible::Separator);
  return nullptr;
}

// The bridge to assistive technology comes up once the event loop runs,
// after the program's first window took the focus: the focus is told again
// then, so that a screen reader hears where the keys go from the start.
class FocusTeller : public QAccessible::ActivationObserver {
 public:
  void accessibilityActiveChanged(bool bActive) override {
    if (bActive) QTimer::singleShot(0, qApp, TellFocus);
  }
};

}  // namespace

void TellFocus(void) {
  QWidget *lpFocus = QApplication::focusWidget();
  if (!lpFocus || !QAccessible::isActive()) return;
  QAccessibleInterface *lpFace = QAccessible::queryAccessibleInterface(lpFocus);
  if (!lpFace) return;
  QAccessibleInterface *lpChild = lpFace->focusChild();
  QAccessibleEvent event(lpChild ? lpChild : lpFace, QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

bool IsLabelText(LPCSTR lpText) {
  return lpText && WithoutPrefixMarks(TextFromBytes(lpText)).trimmed().endsWith(QChar(':'));
}

QString ShownStaticText(HWND hStatic) {
  const QString &text = hStatic->savedText;
  bool bLabels = static_cast<QLabel *>(hStatic->widget.data())->buddy() != nullptr;
  if (!bLabels) return ReadText(hStatic, text);
  // QLabel underlines the letter after '&' of a label with a buddy, and
  // shows "&&" as "&".
  return (hStatic->style & SS_NOPREFIX) ? QString(text).replace(QChar('&'), QStringLiteral("&&")) : text;
}

void InstallControlFactory(void) {
  static bool bInstalled = false;
  static FocusTeller teller;
  if (bInstalled) return;
  QAccessible::installFactory(ControlFactory);
  QAccessible::installActivationObserver(&teller);
  bInstalled = true;
}

void StaticTextChanged(HWND hStatic, const QString &before) {
  if (before == hStatic->savedText) return;
  QString now = ReadText(hStatic, hStatic->savedText);
  // QLabel tells the change of its name itself; the text read is told here.
  QAccessibleTextUpdateEvent event(hStatic->widget.data(), 0, ReadText(hStatic, before), now);
  QAccessible::updateAccessibility(&event);
  if (hStatic->describes) hStatic->describes->setAccessibleDescription(now);
}

BOOL SetAccessibleName(HWND hWnd, LPCSTR lpName) {
  if (!IsLive(hWnd) || !hWnd->widget) return FALSE;
  hWnd->widget->setAccessibleName(TextFromBytes(lpName ? lpName : ""));
  return TRUE;
}

BOOL SetAccessibleDescription(HWND hWnd, LPCSTR lpDescription) {
  if (!IsLive(hWnd) || !hWnd->widget) return FALSE;
  hWnd->widget->setAccessibleDescription(TextFromBytes(lpDescription ? lpDescription : ""));
  return TRUE;
}

BOOL SetControlLabel(HWND hLabel, HWND hControl) {
  if (!IsStatic(hLabel) || !IsLive(hControl) || !hControl->widget) return FALSE;
  QLabel *lpLabel = static_cast<QLabel *>(hLabel->widget.data());
  lpLabel->setBuddy(hControl->widget);
  lpLabel->setText(ShownStaticText(hLabel));  // its '&' letter now moves the focus to the control
  hControl->widget->setAccessibleName(LabelName(hLabel));
  return TRUE;
}

BOOL SetStatusLine(HWND hStatus, HWND hDescribed) {
  if (!IsStatic(hStatus) || !IsLive(hDescribed) || !hDescribed->widget) return FALSE;
  hStatus->bStatusLine = true;
  hStatus->describes = hDescribed->widget;
  hDescribed->widget->setAccessibleDescription(ReadText(hStatus, hStatus->savedText));
  return TRUE;
}
