// Dense screens: every control of every dialog and of the main window lies
// inside its window's client area with each edge on a whole device pixel (an
// edge between two device pixels loses the frame the style draws there),
// also after the user resized the window. CTest runs these, and the texts'
// fit, at QT_SCALE_FACTOR 1.5 and 2 besides the plain run.
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "driver.h"

namespace {

const char SEND[] = "Send Mail: Separate recipient(s) by spaces";
const double DEVICE_PIXEL_TOLERANCE = 1e-6;

bool OnDevicePixel(int v, qreal ratio) {
  qreal device = v * ratio;
  return std::abs(device - std::round(device)) < DEVICE_PIXEL_TOLERANCE;
}

// The controls of lpClient (its direct children) that stick out of it or
// have an edge between device pixels of their window, one line each; "" if
// none does.
std::string Misplaced(const QWidget *lpClient) {
  std::ostringstream out;
  qreal ratio = lpClient->devicePixelRatioF();
  for (QWidget *lpControl : lpClient->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    QRect rect = lpControl->geometry();
    QPoint corner = lpControl->mapTo(lpControl->window(), QPoint(0, 0));
    bool bInside = lpClient->rect().contains(rect);
    bool bWhole = OnDevicePixel(corner.x(), ratio) && OnDevicePixel(corner.y(), ratio) &&
                  OnDevicePixel(corner.x() + rect.width(), ratio) && OnDevicePixel(corner.y() + rect.height(), ratio);
    if (bInside && bWhole) continue;
    out << lpControl->metaObject()->className() << " \"" << lpControl->property("text").toString().toStdString() << "\" at "
        << corner.x() << "," << corner.y() << " " << rect.width() << "x" << rect.height() << " in "
        << lpClient->width() << "x" << lpClient->height() << (bInside ? "" : ": outside") << (bWhole ? "" : ": off")
        << "\n";
  }
  return out.str();
}

// The ratio the run asked for, if it asked.
void ExpectScaleOfTheRun(const QWidget *lpWindow) {
  if (const char *lpScale = getenv("QT_SCALE_FACTOR")) {
    EXPECT_DOUBLE_EQ(lpWindow->devicePixelRatioF(), atof(lpScale)) << "the run's QT_SCALE_FACTOR is in effect";
  }
}

// What a control's place in its dialog is, by the layer's calls: the corner
// in the dialog's client coordinates and the size.
std::vector<int> PlaceOf(HWND hDlg, int iId) {
  RECT rect;
  if (!GetWindowRect(GetDlgItem(hDlg, iId), &rect)) return {};
  POINT corner = {rect.left, rect.top};
  ScreenToClient(hDlg, &corner);
  return {corner.x, corner.y, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

class DevicePixelTest : public StationTest {};

TEST_F(DevicePixelTest, EveryDialogsControlsLieInsideOnWholeDevicePixels) {
  for (int i = 0; i < VeskMailDialogCount; i++) {
    const DLGTEMPLATE &dialog = VeskMailDialogs[i];
    QTimer::singleShot(0, [&dialog] { DialogBox(TestInstance, dialog.lpszName, NULL, About); });
    OnDialog(dialog.lpszCaption, [&dialog](HWND hDlg) {
      QWidget *lpDialog = FrameOf(hDlg);
      ExpectScaleOfTheRun(lpDialog);
      EXPECT_EQ(Misplaced(lpDialog), "") << dialog.lpszName;
      EndDialog(hDlg, IDCANCEL);
    });
    ASSERT_TRUE(RunSteps()) << dialog.lpszName;
  }
}

TEST_F(DevicePixelTest, TheMainWindowsListAndStatusLineLieInsideOnWholeDevicePixels) {
  StartProgram("bob");
  const int ODD_SIZES[][2] = {{0, 0}, {501, 333}, {640, 479}};
  RECT start;
  ASSERT_TRUE(GetWindowRect(hWndVeskMail, &start));
  for (const auto &size : ODD_SIZES) {
    if (size[0]) MoveWindow(hWndVeskMail, start.left, start.top, size[0], size[1], TRUE);
    PumpMessages();
    QWidget *lpClient = WidgetOf(hWndMsgList)->parentWidget();
    ExpectScaleOfTheRun(lpClient);
    EXPECT_EQ(Misplaced(lpClient), "") << size[0] << "x" << size[1];
  }
}

// Odd steps of the user's resizing, and back: the controls stay on whole
// device pixels, and those that follow the edge come back to where they
// started (nothing drifts by the rounding).
TEST_F(DevicePixelTest, ResizedSendDialogKeepsItsControlsOnWholeDevicePixels) {
  StartProgram("bob");
  OnMainWindow([] { ChooseMenuItem('F', 'S'); });
  OnDialog(SEND, [](HWND hDlg) {
    const int FOLLOWERS[] = {IDC_SEND_TO, IDC_SEND_TITLE, IDC_SEND_TEXT, IDC_SEND_SEND, IDCANCEL};
    const int STEPS[][2] = {{37, 23}, {1, 1}, {-11, 5}, {0, 0}};
    RECT start;
    ASSERT_TRUE(GetWindowRect(hDlg, &start));
    std::vector<std::vector<int>> places;
    for (int iId : FOLLOWERS) places.push_back(PlaceOf(hDlg, iId));
    std::vector<QRect> widgets;
    for (int iId : FOLLOWERS) widgets.push_back(WidgetOf(GetDlgItem(hDlg, iId))->geometry());
    for (const auto &step : STEPS) {
      MoveWindow(hDlg, start.left, start.top, start.right - start.left + step[0], start.bottom - start.top + step[1],
                 TRUE);
      PumpMessages();
      EXPECT_EQ(Misplaced(FrameOf(hDlg)), "") << step[0] << "," << step[1];
    }
    for (size_t i = 0; i < std::size(FOLLOWERS); i++) {
      EXPECT_EQ(PlaceOf(hDlg, FOLLOWERS[i]), places[i]) << "control " << FOLLOWERS[i] << " back at its start";
      EXPECT_EQ(WidgetOf(GetDlgItem(hDlg, FOLLOWERS[i]))->geometry(), widgets[i]) << "control " << FOLLOWERS[i];
    }
    CloseModal(hDlg);
  });
}
