// veskmail-cli: the command-line client over the mail store. This header
// joins the option parser (main.cpp), the commands (commands.cpp) and the
// terminal and text helpers (cliio.cpp).
#ifndef VESK_CLI_H
#define VESK_CLI_H

#include <string>
#include <vector>

#include "store/vputil.h"

#define EXIT_DONE 0      // the operation succeeded
#define EXIT_FAILED 1    // the operation failed or was refused
#define EXIT_USAGE 2     // the command line does not fit the usage

// The status of a list that filters (--new, --from, --grep), as grep's: a
// script tells "no such message" apart from "the mailbox could not be read".
#define EXIT_MATCHED 0     // at least one message was printed
#define EXIT_NO_MATCH 1    // the mailbox was listed and no message matched
#define EXIT_LIST_ERROR 2  // the mailbox could not be listed, or the output not written

#define TEXT_MAX (TEXT_BUFFER_SIZE - 1)  // bytes of a text; the buffer keeps one for the zero

// What the command line asked for.
typedef struct tagCliArgs {
  const char *lpUser;              // --user NAME, or NULL: the profile's user
  const char *lpDir;               // --dir DIR, or NULL: the profile's directory
  const char *lpTitle;             // --title TITLE: send's title, or the title message N must have; NULL: none
  const char *lpFile;              // send and reply --file PATH, or NULL: the text comes from stdin
  BOOL bForce;                     // --force: break a lock without a terminal; overwrite on save
  BOOL bHelp;                      // --help: print the help of the program or the command
  int iWaitSeconds;                // --wait SECONDS: how long to wait for a mailbox another station holds
  BOOL bNew;                       // list --new: only new messages
  const char *lpFrom;              // list --from NAME: only the messages of that sender; NULL: any sender
  const char *lpGrep;              // list --grep WORDS: only the messages that hold every word; NULL: any
  BOOL bText;                      // list --text: --grep looks in the texts too
  BOOL bNewestFirst;               // list --newest-first: the lines from the last message to the first
  BOOL bNoTrash;                   // delete --no-trash: no copy is kept in the trash
  std::vector<const char *> args;  // the command and its positional arguments
} CliArgs;

// ---- shown.cpp --------------------------------------------------------------

// What the client prints of a message (its text, sender and title), of a
// name and of an error never acts on the terminal: each control character
// is shown in the visible form of "cat -v". A C0 control is "^" and the
// byte + 0x40 ("^[" for ESC, "^M" for CR, "^I" for a tab, "^@" .. "^_"),
// DEL is "^?", and a C1 control (U+0080..U+009F as UTF-8, C2 80..C2 9F, or
// a lone byte 0x80..0x9F outside valid UTF-8) is "M-" and the caret form
// of its C0 counterpart ("M-^[" for U+009B). Valid UTF-8 passes unchanged,
// and so does a lone byte 0xA0..0xFF. In a message text (bText) a CR LF
// line end is printed as LF, and LF and tab pass; a lone CR is "^M".
#define SHOWN_GROWTH_MAX 4  // bytes out per byte in, at most: a lone 0x9B becomes "M-^["

// Writes the cb bytes of lpIn to lpOut (room for SHOWN_GROWTH_MAX * cb
// bytes, no zero added) in the visible form. Returns the bytes written.
size_t ShowControls(char *lpOut, const char *lpIn, size_t cb, BOOL bText);

// The visible form of the cb bytes of lpIn.
std::string ShownText(const char *lpIn, size_t cb, BOOL bText);

// ---- cliio.cpp --------------------------------------------------------------

// Prints "veskmail-cli: <text>" and a line feed on standard error, the text
// in its visible form (ShowControls).
void CliError(const char *lpFmt, ...) __attribute__((format(printf, 1, 2)));

// Installs the message-box hook that answers the store's questions: asked on
// the terminal when standard input is one, else answered No (Yes with bForce).
void InstallQuestionHook(BOOL bForce);

// Installs the wait hook: while the store waits for a lock that its holder
// keeps renewing, one line on stderr says so; after iSeconds it gives up.
void InstallWaitHook(int iSeconds);

// 1 if the last question was answered No by the hook (no terminal, no --force).
BOOL QuestionWasDeclined(void);
void ClearQuestionState(void);

// Reads a message text from the file lpPath (NULL: standard input) into
// text with every LF that has no CR before it turned into CR LF. Returns 1,
// or 0 after printing why (unreadable file, too long, a zero byte).
BOOL ReadMessageText(const char *lpPath, std::string &text);

// Writes lLen bytes of the message text lpText to stdout in its visible
// form, each CR LF as LF.
void PrintMessageText(const char *lpText, size_t lLen);

// Writes lpLabel and lpValue (a name, a title, a path: shown in its visible
// form) and a line feed to stdout.
void PrintField(const char *lpLabel, const char *lpValue);

// ---- commands.cpp -----------------------------------------------------------

// Loads the user for a mailbox command: --user becomes an override of the
// profile for this run (--dir is one already, for every command). Returns 1
// when a valid user is known, else 0 after printing why.
BOOL PrepareUser(const CliArgs &cli);

// The commands. Each gets the positional arguments after its name, already
// counted against the usage, and returns an exit status.
int CmdSetup(const CliArgs &cli, const std::vector<const char *> &args);
// list: the lines of the messages that pass cli's filters (all without
// one), oldest or newest first, then the end line. Returns EXIT_DONE or
// EXIT_FAILED without a filter; with --new, --from or --grep, EXIT_MATCHED,
// EXIT_NO_MATCH or EXIT_LIST_ERROR.
int CmdList(const CliArgs &cli, const std::vector<const char *> &args);
int CmdRead(const CliArgs &cli, const std::vector<const char *> &args);
int CmdSend(const CliArgs &cli, const std::vector<const char *> &args);
int CmdReply(const CliArgs &cli, const std::vector<const char *> &args);
int CmdForward(const CliArgs &cli, const std::vector<const char *> &args);
// delete: message N to the trash (VPDeleteToTrash), or with --no-trash for
// good. A trash that cannot take the copy refuses the delete (EXIT_FAILED,
// saying why and that --no-trash deletes without one).
int CmdDelete(const CliArgs &cli, const std::vector<const char *> &args);
// trash [read N | restore N | empty]: the trash listed as list lists the
// mailbox, a message of it read, put back into the mailbox, or every one
// taken out. EXIT_DONE, EXIT_FAILED, or EXIT_USAGE for another word.
int CmdTrash(const CliArgs &cli, const std::vector<const char *> &args);
// sent [read N]: the sent file listed (the recipient in the sender's
// column) or a copy of it read.
int CmdSent(const CliArgs &cli, const std::vector<const char *> &args);
int CmdSave(const CliArgs &cli, const std::vector<const char *> &args);
int CmdRepair(const CliArgs &cli, const std::vector<const char *> &args);
int CmdCheckShare(const CliArgs &cli, const std::vector<const char *> &args);
int CmdUsers(const CliArgs &cli, const std::vector<const char *> &args);

// Parses a message number: a positive decimal number. Returns it, or 0 when
// lpText is not one (the caller treats that as a usage error).
long ParseMessageNumber(const char *lpText);

#endif  // VESK_CLI_H
