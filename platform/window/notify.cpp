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

}  // namespace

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
  call << QString::fromUtf8(APP_NAME) << 0u << QString("mail-unread") << QString::fromUtf8(lpSummary)
       << QString::fromUtf8(lpBody ? lpBody : "") << QStringList() << QVariantMap() << NOTIFY_DEFAULT_TIMEOUT;
  return bus.send(call) ? 1 : 0;  // no wait for the answer: the program goes on at once
}
