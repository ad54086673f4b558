// Attention: the window manager's mark on a window, and notifications of the
// desktop through the freedesktop notification service on the session bus.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "platform/window/internal.h"

namespace {

const char NOTIFY_SERVICE[] = "org.freedesktop.Notifications";
const char NOTIFY_PATH[] = "/org/freedesktop/Notifications";
const char NOTIFY_INTERFACE[] = "org.freedesktop.Notifications";
const char APP_NAME[] = "Vesk Mail";
const int NOTIFY_DEFAULT_TIMEOUT = -1;  // the service's own choice of how long it shows

const char16_t C0_END = 0x20;              // U+0000..U+001F: the C0 controls
const char16_t DEL_CHAR = 0x7F;
const char16_t C1_END = 0x9F;              // U+0080..U+009F: the C1 controls

bool IsControl(char16_t u) { return u < C0_END || (u >= DEL_CHAR && u <= C1_END); }

// The entity of a character that markup reads as its own, or nullptr.
const char *EntityOf(char16_t u) {
  switch (u) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return nullptr;
  }
}

}  // namespace

QString NotificationText(LPCSTR lpText, bool bMarkup) {
  QString text = TextFromBytes(lpText ? lpText : "");
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char *lpEntity = bMarkup ? EntityOf(c.unicode()) : nullptr;
    if (IsControl(c.unicode()))
      out += QChar(' ');
    else if (lpEntity)
      out += QLatin1String(lpEntity);
    else
      out += c;
  }
  return out;
}

BOOL FlashWindow(HWND hWnd, BOOL bInvert) {
  (void)bInvert;
  QWidget *lpTop = IsWindow(hWnd) ? TopWidgetOf(hWnd) : nullptr;
  if (!lpTop) return 0;
  QApplication::alert(lpTop, 0);  // 0: until the window is activated
  return 1;
}

BOOL NotifyDesktop(LPCSTR lpSummary, LPCSTR lpBody) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Asked first: a call to a missing service would wait for the bus to try
  // to start one. Registration is a quick question to the bus itself.
  if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(NOTIFY_SERVICE)) return 0;
  QDBusMessage call = QDBusMessage::createMethodCall(NOTIFY_SERVICE, NOTIFY_PATH, NOTIFY_INTERFACE, "Notify");
  // The summary is plain text to the service, the body markup.
  call << QString::fromUtf8(APP_NAME) << 0u << QString("mail-unread") << NotificationText(lpSummary, false)
       << NotificationText(lpBody, true) << QStringList() << QVariantMap() << NOTIFY_DEFAULT_TIMEOUT;
  return bus.send(call) ? 1 : 0;  // no wait for the answer: the program goes on at once
}
