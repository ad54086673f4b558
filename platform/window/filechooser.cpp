// The file chooser for saving: the desktop's, modal over its owner, or the
// hook that stands in for it in tests.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstring>
#include <utility>

#include "platform/window/internal.h"

namespace {

SAVEFILEPROC g_lpfnSaveFileHook = nullptr;

// Where the chooser starts: the home directory, with the name proposed. A
// directory part in the proposal is dropped, so the start is always home.
QString ProposedPath(const OPENFILENAME *lpofn) {
  size_t cb = strnlen(lpofn->lpstrFile, lpofn->nMaxFile);
  QString name = QFileInfo(TextFromBytes(lpofn->lpstrFile, (qsizetype)cb)).fileName();
  return QDir(QDir::homePath()).filePath(name);
}

// The path the user chose, or empty when the chooser was cancelled.
QString RunChooser(const OPENFILENAME *lpofn) {
  QWidget *lpOwner = TopWidgetOf(lpofn->hwndOwner);
  QString caption = lpofn->lpstrTitle ? TextFromBytes(lpofn->lpstrTitle) : QString();
  QFileDialog::Options options;
  if (!(lpofn->Flags & OFN_OVERWRITEPROMPT)) options |= QFileDialog::DontConfirmOverwrite;
  return QFileDialog::getSaveFileName(lpOwner, caption, ProposedPath(lpofn), QString(), nullptr, options);
}

// Copies the chosen path, absolute and UTF-8, into lpstrFile; false (the
// buffer untouched) when it does not fit with its terminating zero.
BOOL StoreChosenPath(OPENFILENAME *lpofn, const QString &path) {
  QByteArray bytes = BytesFromText(QFileInfo(path).absoluteFilePath());
  if ((DWORD)bytes.size() >= lpofn->nMaxFile) return FALSE;
  std::memcpy(lpofn->lpstrFile, bytes.constData(), (size_t)bytes.size() + 1);
  return TRUE;
}

}  // namespace

SAVEFILEPROC SetSaveFileHook(SAVEFILEPROC lpfnHook) { return std::exchange(g_lpfnSaveFileHook, lpfnHook); }

BOOL GetSaveFileName(OPENFILENAME *lpofn) {
  if (!lpofn || !lpofn->lpstrFile || lpofn->nMaxFile == 0) return FALSE;
  if (g_lpfnSaveFileHook) return g_lpfnSaveFileHook(lpofn);
  if (!QApplication::instance()) return FALSE;
  QString chosen = RunChooser(lpofn);
  ActivateAfterModal(lpofn->hwndOwner);
  return !chosen.isEmpty() && StoreChosenPath(lpofn, chosen);
}
