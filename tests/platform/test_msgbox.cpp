// Message boxes and beeps without a window system: hooks and defaults.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace {
// Checks the answers given with no hook, then installs Answer, which stores its texts here for the
// test to compare.
std::string g_text, g_caption;
int Answer(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT) {
  g_text = lpText;
  g_caption = lpCaption ? lpCaption : "(null)";
  return IDYES;
}
}  // namespace

TEST(MessageBox, NegativeAnswersWithoutAHookAndHookReplacesThem) {
  // SetMessageBoxHook returns the hook it replaces, hence nullptr and later Answer below. The
  // earlier hook goes back in last.
  MESSAGEBOXPROC old = SetMessageBoxHook(nullptr);
  EXPECT_EQ(MessageBox(NULL, "q", NULL, MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBox(NULL, "q", NULL, MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(NULL, "q", NULL, MB_OK | MB_ICONSTOP), IDOK);
  EXPECT_EQ(SetMessageBoxHook(Answer), nullptr);
  EXPECT_EQ(MessageBox(NULL, "Force?", NULL, MB_YESNO), IDYES);
  EXPECT_EQ(g_text, "Force?");
  EXPECT_EQ(g_caption, "Error") << "no caption: the default one";
  EXPECT_EQ(SetMessageBoxHook(old), Answer);
}
