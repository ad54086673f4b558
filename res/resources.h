// The program's resources (menu, icon, dialog templates) and the command and
// control ids that the resources and the program share.
#ifndef VESK_RESOURCES_H
#define VESK_RESOURCES_H

#include "platform/platform.h"

// Commands of the File menu, and the list box's control id.
#define IDM_ABOUT 100
#define IDM_SEND 102
#define IDC_MSGLIST 103
#define IDM_SETUP 104
#define IDM_DISCLAIMER 105
#define IDM_INFO 106
#define IDM_EXIT 107
#define IDM_FIND 108          // View: the find bar
#define IDM_NEXT_NEW 109      // View: select the next new message
#define IDM_NEWEST_FIRST 110  // View: the list newest first (a check item)
#define IDM_UNDO_DELETE 111   // Edit: the last message moved to the trash goes back
#define IDM_TRASH 112         // View: the Trash view
#define IDM_SENT 113          // View: the Sent view
#define IDM_EXPORT 114        // File: the mailbox exported as mbox
#define IDM_PANE 115          // View: the reading pane (a check item)
#define IDM_PANE_BELOW 116    // View: the pane under the list, else beside it (a check item)
#define IDM_REPLY 117         // Message: reply to the selected message
#define IDM_FORWARD 118       // Message: forward it
#define IDM_SAVE_AS 119       // Message: save its text as a file
#define IDM_PRINT 120         // Message: print it
#define IDM_DELETE 121        // Message: move it to the trash
#define IDM_REFRESH 9999  // no menu item: sent from outside to refresh the list

// Everything the program hands to PlatformMain.
extern const RESOURCES VeskMailResources;

// The icon's pictures at the sizes of the desktop's icon theme, smallest
// first: res/icons/NxN/veskmail.png, built in by res/tools/embed-icons.cmake.
extern const ICONIMAGE VeskMailIconImages[];
extern const int VeskMailIconImageCount;

// The dialog templates (res/dialogs.cpp).
extern const DLGTEMPLATE VeskMailDialogs[];
extern const int VeskMailDialogCount;

#endif  // VESK_RESOURCES_H
