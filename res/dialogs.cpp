// Placeholder dialog templates under the names the program opens, until the
// dialogs themselves are built: each shows its caption, one line and OK.
#include "res/resources.h"

namespace {

const DWORD PLACEHOLDER_STYLE = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

const DLGITEMTEMPLATE PlaceholderItems[] = {
    {"static", SS_CENTER, -1, "This dialog is not built yet.", 0, 8, 160, 8},
    {"button", BS_DEFPUSHBUTTON, IDOK, "&OK", 55, 26, 50, 14},
};
const int PLACEHOLDER_ITEMS = sizeof PlaceholderItems / sizeof PlaceholderItems[0];

}  // namespace

const DLGTEMPLATE VeskMailDialogs[] = {
    {"ABOUTBOX", PLACEHOLDER_STYLE, 22, 17, 160, 46, "About Vesk Mail", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"DISCLAIMER", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Disclaimer", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"INFO1", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Information", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"INFO2", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Information", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"SETUP", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Vesk Mail Setup", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"SENDMAIL", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Send Mail", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"READMAIL", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Read Mail", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"FORWARD", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Forward To:", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
    {"SAVEAS", PLACEHOLDER_STYLE, 8, 20, 160, 46, "Save As Text File:", "Helv", 8, PlaceholderItems, PLACEHOLDER_ITEMS},
};
const int VeskMailDialogCount = sizeof VeskMailDialogs / sizeof VeskMailDialogs[0];
