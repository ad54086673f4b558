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
  std::vector<const char *> args;  // the command and its positional arguments
} CliArgs;

// ---- cliio.cpp --------------------------------------------------------------

// Prints "veskmail-cli: <text>" and a line feed on standard error.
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

// Writes lLen bytes of lpText to stdout with each CR LF printed as LF.
void PrintWithLf(const char *lpText, size_t lLen);

// ---- commands.cpp -----------------------------------------------------------

// Loads the user for a mailbox command: --user becomes an override of the
// profile for this run (--dir is one already, for every command). Returns 1
// when a valid user is known, else 0 after printing why.
BOOL PrepareUser(const CliArgs &cli);

// The commands. Each gets the positional arguments after its name, already
// counted against the usage, and returns an exit status.
int CmdSetup(const CliArgs &cli, const std::vector<const char *> &args);
int CmdList(const CliArgs &cli, const std::vector<const char *> &args);
int CmdRead(const CliArgs &cli, const std::vector<const char *> &args);
int CmdSend(const CliArgs &cli, const std::vector<const char *> &args);
int CmdReply(const CliArgs &cli, const std::vector<const char *> &args);
int CmdForward(const CliArgs &cli, const std::vector<const char *> &args);
int CmdDelete(const CliArgs &cli, const std::vector<const char *> &args);
int CmdSave(const CliArgs &cli, const std::vector<const char *> &args);
int CmdRepair(const CliArgs &cli, const std::vector<const char *> &args);
int CmdCheckShare(const CliArgs &cli, const std::vector<const char *> &args);
int CmdUsers(const CliArgs &cli, const std::vector<const char *> &args);

// Parses a message number: a positive decimal number. Returns it, or 0 when
// lpText is not one (the caller treats that as a usage error).
long ParseMessageNumber(const char *lpText);

#endif  // VESK_CLI_H
