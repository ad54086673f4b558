// One running program per profile and display. A lock on a file in the
// runtime directory says which process runs; a local socket beside it
// carries the few messages a second start sends to that process's main
// window (restore, activate), and the proxy handle stands for that window.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/window/internal.h"

namespace {

const char INSTANCE_PREFIX[] = "veskmail-";
const int CONNECT_ATTEMPTS = 25;   // the first may still be starting: 25 tries...
const int CONNECT_WAIT_MS = 200;   // ...of 200 ms each, five seconds in all
const int ANSWER_WAIT_MS = 5000;   // a request to the first instance is given up after this

int g_fdLock = -1;                 // the lock file, locked while this is the first instance
QLocalServer *g_lpServer = nullptr;
HWND g_hRemote = nullptr;          // proxy of the first instance's main window

QString RuntimeDirectory() {
  QString dir = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
  QFileInfo info(dir);
  return !dir.isEmpty() && info.isDir() && info.isWritable() ? dir : QDir::tempPath();
}

// The profile's directory with symbolic links resolved, so two spellings of
// one file name one instance.
QString ProfileIdentity() {
  QFileInfo info(QString::fromLocal8Bit(ProfilePath()));
  QString dir = info.absoluteDir().canonicalPath();
  if (dir.isEmpty()) dir = info.absolutePath();
  return QDir::cleanPath(dir + "/" + info.fileName());
}

// Which desktop the windows appear on: the platform and, for X11 and
// Wayland, the display it connects to.
QString DisplayIdentity() {
  QString platform = QGuiApplication::platformName();
  if (platform == "xcb") return platform + ":" + QString::fromLocal8Bit(qgetenv("DISPLAY"));
  if (platform.startsWith("wayland")) {
    QString display = QString::fromLocal8Bit(qgetenv("WAYLAND_DISPLAY"));
    return "wayland:" + (display.isEmpty() ? QStringLiteral("wayland-0") : display);
  }
  return platform;
}

QString InstancePath() {
  QByteArray key = (ProfileIdentity() + "\n" + DisplayIdentity()).toUtf8();
  QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
  return RuntimeDirectory() + "/" + INSTANCE_PREFIX + QString::fromLatin1(hash);
}

// Messages another process may send: those whose parameters are plain
// numbers. A timer tick's procedure pointer is never taken from outside.
bool MayCome(UINT message, LPARAM *lplParam) {
  if (message == WM_TIMER) *lplParam = 0;
  return message == WM_COMMAND || message == WM_CLOSE || message == WM_TIMER ||
         (message >= WM_USER && message < 0x8000);
}

QByteArray Answer(const QByteArray &request) {
  QList<QByteArray> words = request.simplified().split(' ');
  HWND hMain = ProgramMainWindow();
  if (words[0] == "HELLO") return hMain ? "1" : "0";
  if (words[0] == "ACTIVATE") {
    if (!hMain) return "0";
    SetActiveWindow(hMain);
    return "1";
  }
  if ((words[0] == "SEND" || words[0] == "POST") && words.size() == 4 && hMain) {
    UINT message = words[1].toUInt();
    WPARAM wParam = (WPARAM)words[2].toULongLong();
    LPARAM lParam = (LPARAM)words[3].toLongLong();
    if (!MayCome(message, &lParam)) return "0";
    if (words[0] == "POST") return PostMessage(hMain, message, wParam, lParam) ? "1" : "0";
    return QByteArray::number((qlonglong)SendMessage(hMain, message, wParam, lParam));
  }
  return "0";
}

void ServeRequests(QLocalSocket *lpSocket) {
  while (lpSocket->canReadLine()) {
    QByteArray answer = Answer(lpSocket->readLine().trimmed());
    lpSocket->write(answer + "\n");
    lpSocket->flush();
  }
}

void StartServer(const QString &path) {
  QLocalServer::removeServer(path);  // a socket left by a program that died serves nobody
  g_lpServer = new QLocalServer();
  g_lpServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!g_lpServer->listen(path)) {
    std::fprintf(stderr, "veskmail: a second start cannot reach this one: %s\n",
                 g_lpServer->errorString().toLocal8Bit().constData());
    return;
  }
  QObject::connect(g_lpServer, &QLocalServer::newConnection, g_lpServer, []() {
    while (QLocalSocket *lpSocket = g_lpServer->nextPendingConnection()) {
      QObject::connect(lpSocket, &QLocalSocket::readyRead, lpSocket, [lpSocket]() { ServeRequests(lpSocket); });
      QObject::connect(lpSocket, &QLocalSocket::disconnected, lpSocket, &QObject::deleteLater);
      ServeRequests(lpSocket);
    }
  });
}

QLocalSocket *ConnectToFirst(const QString &path) {
  QLocalSocket *lpSocket = new QLocalSocket();
  for (int i = 0; i < CONNECT_ATTEMPTS; i++) {
    lpSocket->connectToServer(path);
    if (lpSocket->waitForConnected(CONNECT_WAIT_MS)) return lpSocket;
    lpSocket->abort();
    QThread::msleep(CONNECT_WAIT_MS);
  }
  delete lpSocket;
  return nullptr;
}

QByteArray Request(HWND hRemote, const QByteArray &request) {
  QLocalSocket *lpSocket = hRemote->lpSocket;
  if (!lpSocket || lpSocket->state() != QLocalSocket::ConnectedState) return QByteArray();
  lpSocket->write(request + "\n");
  if (!lpSocket->waitForBytesWritten(ANSWER_WAIT_MS)) return QByteArray();
  while (!lpSocket->canReadLine())
    if (!lpSocket->waitForReadyRead(ANSWER_WAIT_MS)) return QByteArray();
  return lpSocket->readLine().trimmed();
}

QByteArray MessageRequest(const char *lpVerb, UINT message, WPARAM wParam, LPARAM lParam) {
  return QByteArray(lpVerb) + " " + QByteArray::number(message) + " " + QByteArray::number((qulonglong)wParam) + " " +
         QByteArray::number((qlonglong)lParam);
}

}  // namespace

bool InstanceStart(void) {
  QString path = InstancePath();
  QByteArray lockPath = QFile::encodeName(path + ".lock");
  g_fdLock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (g_fdLock < 0) {
    // Without a lock file there is no telling; this start runs on its own.
    std::fprintf(stderr, "veskmail: cannot open %s: %s\n", lockPath.constData(), std::strerror(errno));
    return false;
  }
  if (::flock(g_fdLock, LOCK_EX | LOCK_NB) == 0) {  // released by the system when this process ends
    StartServer(path);
    return false;
  }
  ::close(g_fdLock);
  g_fdLock = -1;
  QLocalSocket *lpSocket = ConnectToFirst(path);
  if (!lpSocket) {
    std::fprintf(stderr, "veskmail: already running with this profile, but it does not answer\n");
    return true;
  }
  g_hRemote = NewWindowRecord(WindowKind::Remote);
  g_hRemote->lpSocket = lpSocket;
  return true;
}

void InstanceStop(void) {
  delete g_lpServer;  // closing removes the socket file
  g_lpServer = nullptr;
  if (g_hRemote) {
    delete g_hRemote->lpSocket;
    g_hRemote->lpSocket = nullptr;
    ReleaseWindowRecord(g_hRemote);
    g_hRemote = nullptr;
  }
  // The lock file stays: removing it could let two later starts lock two
  // different files of one name.
  if (g_fdLock >= 0) ::close(g_fdLock);
  g_fdLock = -1;
}

HWND PrevInstanceWindow(void) {
  if (!IsLive(g_hRemote)) return nullptr;
  return Request(g_hRemote, "HELLO") == "1" ? g_hRemote : nullptr;
}

LRESULT RemoteMessage(HWND hRemote, UINT message, WPARAM wParam, LPARAM lParam) {
  return (LRESULT)Request(hRemote, MessageRequest("SEND", message, wParam, lParam)).toLongLong();
}

BOOL RemotePost(HWND hRemote, UINT message, WPARAM wParam, LPARAM lParam) {
  return Request(hRemote, MessageRequest("POST", message, wParam, lParam)) == "1" ? TRUE : FALSE;
}

HWND RemoteActivate(HWND hRemote) {
  Request(hRemote, "ACTIVATE");
  return nullptr;  // what was active in the other process is not ours to know
}
