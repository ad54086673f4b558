// The menu "VESKMAILMENU", the icon "VESKMAIL" (its XPM and its pictures at
// the icon theme's sizes), and the table of every resource the program hands
// to PlatformMain.
#include "res/resources.h"

#include "res/veskmail.xpm"

namespace {

const MENUITEMTEMPLATE FileItems[] = {
    {"&Send", IDM_SEND},
    {"Set&Up", IDM_SETUP},
    {nullptr, 0},
    {"&Disclaimer...", IDM_DISCLAIMER},
    {"&Information...", IDM_INFO},
    {nullptr, 0},
    {"&About...", IDM_ABOUT},
    {nullptr, 0},
    {"&Export to mbox...", IDM_EXPORT},
    {nullptr, 0},
    {"E&xit\tCtrl+Q", IDM_EXIT},
};

const MENUITEMTEMPLATE EditItems[] = {
    {"&Undo Delete\tCtrl+Z", IDM_UNDO_DELETE},
};

const MENUITEMTEMPLATE ViewItems[] = {
    {"&Find...\tCtrl+F", IDM_FIND},
    {"Next &New\tN", IDM_NEXT_NEW},
    {nullptr, 0},
    {"Newest &First", IDM_NEWEST_FIRST},
    {nullptr, 0},
    {"Reading &Pane\tF8", IDM_PANE},
    {"Pane &Below the List", IDM_PANE_BELOW},
    {nullptr, 0},
    {"&Trash...", IDM_TRASH},
    {"&Sent Mail...", IDM_SENT},
};

// The selected message's commands, as the Read dialog has them (the
// Delete key and Enter on the list are the list's own).
const MENUITEMTEMPLATE MessageItems[] = {
    {"&Reply\tCtrl+R", IDM_REPLY},
    {"&Forward...\tCtrl+L", IDM_FORWARD},
    {"Sa&ve As...\tCtrl+S", IDM_SAVE_AS},
    {"&Print...\tCtrl+P", IDM_PRINT},
    {nullptr, 0},
    {"&Delete", IDM_DELETE},
};

const POPUPTEMPLATE MenuBar[] = {
    {"&File", FileItems, sizeof FileItems / sizeof FileItems[0]},
    {"&Edit", EditItems, sizeof EditItems / sizeof EditItems[0]},
    {"&View", ViewItems, sizeof ViewItems / sizeof ViewItems[0]},
    {"&Message", MessageItems, sizeof MessageItems / sizeof MessageItems[0]},
};

const MENUTEMPLATE Menus[] = {
    {"VESKMAILMENU", MenuBar, sizeof MenuBar / sizeof MenuBar[0]},
};

const ICONTEMPLATE Icons[] = {
    {"VESKMAIL", veskmail_xpm, VeskMailIconImages, VeskMailIconImageCount},
};

}  // namespace

const RESOURCES VeskMailResources = {
    Menus, sizeof Menus / sizeof Menus[0], Icons, sizeof Icons / sizeof Icons[0], VeskMailDialogs, VeskMailDialogCount,
};
