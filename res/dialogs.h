// Control ids of the dialog templates, shared by the templates and the
// dialog procedures that address their controls.
#ifndef VESK_RES_DIALOGS_H
#define VESK_RES_DIALOGS_H

#define IDC_STATIC (-1)  // a text nobody addresses

// "SETUP"
#define IDC_SETUP_USER 100   // edit: the user name
#define IDC_SETUP_DIR 101    // edit: the mail directory

// "SENDMAIL"
#define IDC_SEND_TIME 100    // static: the time posted
#define IDC_SEND_TEXT 101    // multi-line edit: the text
#define IDC_SEND_TO 102      // edit: the recipients
#define IDC_SEND_TITLE 103   // edit: the title
#define IDC_SEND_SEND 104    // button: send

// "READMAIL"
#define IDC_READ_FROM 100    // static: the sender
#define IDC_READ_TIME 101    // static: the time posted
#define IDC_READ_DELETE 103  // button: delete
#define IDC_READ_FORWARD 104 // button: forward
#define IDC_READ_SAVE 105    // button: save as
#define IDC_READ_TEXT 106    // multi-line edit: the text
#define IDC_READ_REPLY 107   // button: reply to the sender
#define IDC_READ_TITLE 108   // read-only edit: the whole title
#define IDC_READ_PRINT 109   // button: print

// "FORWARD" and "SAVEAS": one edit each, under the same id
// "OWNFILE": the Trash or Sent view.
#define IDC_OWNFILE_LIST 100     // list box: the file's messages
#define IDC_OWNFILE_OPEN 101     // button: open the selected one
#define IDC_OWNFILE_RESTORE 102  // button (trash): put it back into the mailbox
#define IDC_OWNFILE_EMPTY 103    // button (trash): empty the trash

#define IDC_ONE_LINE_FIELD 100                // the edit
#define IDC_FORWARD_TO IDC_ONE_LINE_FIELD     // ...taking the recipients
#define IDC_SAVEAS_PATH IDC_ONE_LINE_FIELD    // ...taking the file path
#define IDC_SAVEAS_BROWSE 101                 // "SAVEAS" only, button: the desktop's file chooser
#define IDC_SAVEAS_HEADERS 102                // "SAVEAS" only, check box: the From, Time Posted and Title lines first

#endif  // VESK_RES_DIALOGS_H
