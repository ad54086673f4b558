// veskmail-cli: entry point, option parsing, help texts and the command table.
// The commands themselves live in commands.cpp.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"

// One command of the client: its name, how many positional arguments it takes
// (iMaxArgs -1: any number from iMinArgs on), whether it works on a mailbox
// (and so needs a user), whether it checks message N's title, whether it
// takes a text to send, its handler and its help.
typedef struct tagCliCommand {
  // Matched by exact, case-sensitive comparison in FindCommand. CheckUsage, CheckListOptions and
  // TakesOwnOptions also compare against the literals "send", "delete", "list" and "export", so
  // renaming one of those rows means changing the literal there too.
  const char *lpName;
  // Counts the words after the command name, since RunCommand drops the name before CheckUsage
  // counts. export stands at 0 because it reports a missing --mbox itself.
  int iMinArgs;
  // export needs -1 because the options handed on to it count as arguments here: "export --mbox F
  // --trash" arrives as three.
  int iMaxArgs;
  // Makes RunCommand call PrepareUser before the handler, and PrintCommandHelp add its paragraph
  // about --user, --dir and locks.
  BOOL bNeedsUser;
  // FALSE for send, although send accepts --title: there it titles the new message, and CheckUsage
  // lets it through by the command's name.
  BOOL bChecksTitle;  // takes --title as the title message N must have
  BOOL bTakesText;    // sends a text from --file PATH or standard input
  // args holds the words after the command name, while cli.args still has the name at index 0. The
  // value returned becomes the exit status unless a stop signal came or the last flush of standard
  // output fails.
  int (*lpfnRun)(const CliArgs &cli, const std::vector<const char *> &args);
  // Printed both after "usage: " in an error and on the first line of the command's help, so it
  // has no line end of its own.
  const char *lpUsage;
  // Must end with a line end, since PrintCommandHelp adds none after it.
  const char *lpHelp;
} CliCommand;

// The parameter list must stay the same as the definition's: with another one this would declare a
// different overload, and the table's reference to it would fail to link.
int CmdExport(const CliArgs &cli, const std::vector<const char *> &args);  // export.cpp

// To add a command, add a row here and its line in ProgramHelp, which is not built from this
// table. The initializers go by position, and the three BOOLs in a row would compile just as well
// when swapped. setup has bNeedsUser FALSE so that it can run before any user has been stored.
static const CliCommand Commands[] = {
    {"setup", 2, 2, FALSE, FALSE, FALSE, CmdSetup, "setup NAME DIR",
     "Checks and stores the user name and the mail directory in the profile, by\n"
     "the rules of the Setup dialog: NAME is 1 to 8 letters a-z (upper case is\n"
     "lowered) and not \"postmast\"; DIR must take a scratch file of a name of\n"
     "its own. Nothing is stored unless both are good; a relative DIR is\n"
     "stored as the absolute path it names.\n"},
    {"list", 0, 0, TRUE, FALSE, FALSE, CmdList, "list [--new] [--from NAME] [--grep WORDS [--text]] [--newest-first]",
     "Prints the message list, one line per message exactly as the window lists\n"
     "it (N or R, number, sender, tab, time, date, tab, title), then\n"
     "\"- End of Mail -\". The options, in any combination, print fewer lines or\n"
     "in another order; each line keeps its message's number, which read N and\n"
     "delete N take:\n"
     "  --new           only the new messages (marked N)\n"
     "  --from NAME     only the messages whose sender is NAME, the whole name,\n"
     "                  case aside (--from Bob is bob's mail, not bobby's)\n"
     "  --grep WORDS    only the messages whose sender or title holds every word\n"
     "                  of WORDS (one argument: --grep \"lunch friday\"), as the\n"
     "                  window's find bar: case aside, also past ASCII (É is é),\n"
     "                  each word plain text, no character special\n"
     "  --text          with --grep: each word may stand in the text too (the\n"
     "                  texts are read, which takes longer)\n"
     "  --newest-first  the newest message first; the end line stays last\n"
     "Exit status with --new, --from or --grep, as grep's: 0 when a message was\n"
     "printed, 1 when none matched, 2 on a usage error or when the mailbox could\n"
     "not be listed (the lines listed before a read that failed are printed).\n"
     "Without them (--newest-first alone too): 0 listed, 1 failed.\n"},
    {"read", 1, 1, TRUE, TRUE, FALSE, CmdRead, "read N [--title TITLE]",
     "Fetches message N and marks it read, then prints \"From: <sender>\",\n"
     "\"Time Posted: <clock>  <date>\", \"Title: <title>\", an empty line and the\n"
     "text, with its CR LF line ends printed as LF, tabs kept, and every other\n"
     "control character as cat -v shows it (ESC as ^[, U+009B as M-^[).\n"
     "With --title, message N must have that title; if it has another (the\n"
     "mailbox changed since it was listed), nothing is read or marked.\n"},
    {"send", 1, -1, TRUE, FALSE, TRUE, CmdSend, "send RECIPIENTS... [--title TITLE] [--file PATH]",
     "Composes a message from the text of PATH or standard input and delivers a\n"
     "copy to every recipient. Any character that is not a letter separates\n"
     "names, so \"bob,carol\" and \"bob carol\" name the same two users; a name is\n"
     "cut to " VP_STR(USER_NAME_MAX) " letters. Line ends are stored as CR LF. A text over " VP_STR(TEXT_MAX_BYTES) " bytes\n"
     "(after that) or a title over " VP_STR(TITLE_MAX) " bytes is refused and nothing is sent.\n"},
    {"reply", 1, 1, TRUE, TRUE, TRUE, CmdReply, "reply N [--title TITLE] [--file PATH]",
     "Fetches message N (marking it read) and sends its sender a reply titled\n"
     "\"Re: \" and N's title (no second \"Re: \" before a title that has one; cut\n"
     "to " VP_STR(TITLE_MAX) " bytes). The text is that of PATH or standard input, taken as send\n"
     "takes it, then the quote: \"On <date> at <time>, <sender> wrote:\" and each\n"
     "line of N's text behind \"> \", cut at a line end where the whole would\n"
     "pass " VP_STR(TEXT_MAX_BYTES) " bytes. With --title, message N must have that title; if it has\n"
     "another, nothing is read, marked or sent. A sender field that is not one\n"
     "user name (\"alice ma\") is refused: N stays marked read, nothing is sent.\n"},
    {"forward", 2, -1, TRUE, TRUE, FALSE, CmdForward, "forward N RECIPIENTS... [--title TITLE]",
     "Fetches message N (marking it read) and delivers it, as new, to every\n"
     "recipient; sender, title, time and text stay those of the message.\n"},
    {"delete", 1, 1, TRUE, TRUE, FALSE, CmdDelete, "delete N [--title TITLE] [--no-trash]",
     "Deletes message N; the messages after it move up one number. A number\n"
     "past the last message is refused; the count and the delete happen under\n"
     "one lock. With --title, message N must have that title, checked under\n"
     "the same lock; if it has another, nothing is deleted.\n"
     "A copy of the message goes to the trash first (see trash), made durable\n"
     "before the mailbox changes. When the trash cannot take it (a full disk,\n"
     "a trash that is not the user's own), nothing is deleted and the delete\n"
     "fails, saying why; --no-trash deletes the message without a copy.\n"},
    {"trash", 0, 2, TRUE, TRUE, FALSE, CmdTrash, "trash [read N | restore N [--title TITLE] | empty]",
     "The copies of the messages delete took out, kept on this station in the\n"
     "user's own folder for the mail directory ($XDG_DATA_HOME/veskmail/,\n"
     "mode 0700). Without a word, prints them as list prints the mailbox,\n"
     "numbered as the trash numbers them, then \"- End of Mail -\".\n"
     "  read N      prints message N of the trash as read prints one, with the\n"
     "              time it was deleted (\"Deleted: <clock>  <date>\")\n"
     "  restore N   puts message N back at the end of the mailbox as it was,\n"
     "              its read mark too, then takes it out of the trash; with\n"
     "              --title, message N must have that title\n"
     "  empty       takes every message out of the trash, for good\n"},
    {"sent", 0, 2, TRUE, FALSE, FALSE, CmdSent, "sent [read N]",
     "The copies of the messages send, reply and forward delivered, one per\n"
     "recipient, kept on this station beside the trash. Without a word, prints\n"
     "them as list prints the mailbox but with the recipient in the sender's\n"
     "column, then \"- End of Mail -\"; read N prints copy N as read prints a\n"
     "message, with \"To: <recipient>\" after its sender. A copy that cannot be\n"
     "kept is a warning: the message was delivered.\n"},
    {"repair", 0, 0, TRUE, FALSE, FALSE, CmdRepair, "repair",
     "Moves every damaged stretch of the mailbox (bytes that are no whole\n"
     "message, which the list passes over and names) into <user>.damaged beside\n"
     "it, appended, never overwritten, and rewrites the mailbox with all its\n"
     "whole messages. Says what it moved.\n"},
    {"check-share", 0, 1, FALSE, FALSE, FALSE, CmdCheckShare, "check-share [DIR]",
     "Tries what the mail directory DIR (default: the profile's) guarantees,\n"
     "with probe files of its own that it removes: that an exclusive create is\n"
     "exclusive (twice through two opens, and raced by two processes), that a\n"
     "rename and an append are seen at once by the next open, and how far the\n"
     "server's clock is from this station's. Says it in plain words; exit 1\n"
     "when something the locks rely on does not hold.\n"},
    {"save", 2, 2, TRUE, TRUE, FALSE, CmdSave, "save N PATH [--title TITLE]",
     "Fetches message N (marking it read) and writes its text to PATH as Save As\n"
     "does: a text file with LF line ends, as read prints it (\"~/\" is the home\n"
     "directory). An existing PATH is overwritten only with --force; a PATH that\n"
     "cannot be written leaves the message unread.\n"},
    {"export", 0, -1, TRUE, FALSE, FALSE, CmdExport, "export --mbox FILE [--trash | --sent]",
     "Writes every message of the mailbox (with --trash the trash, with --sent\n"
     "the sent file), oldest first, to FILE as an mbox (mboxrd) that mail readers\n"
     "open (mutt -f, mail -f): each message with its From line, the headers\n"
     "From: <sender>@vesk, To:, Date: (UTC), Subject: (the title; as RFC 2047\n"
     "words when it is not plain ASCII), Status: RO when it was read, then its\n"
     "text with LF line ends and \">\" before each line that starts \">*From \".\n"
     "Nothing is marked read. FILE (\"~/\" is the home directory) is written\n"
     "whole under a scratch name beside it, mode 0600, then takes the name; an\n"
     "existing FILE is replaced only with --force. Prints how many messages it\n"
     "wrote.\n"},
    {"users", 0, 1, FALSE, FALSE, FALSE, CmdUsers, "users [PREFIX]",
     "Prints the users of the mail directory, one a line, sorted: the names\n"
     "<user> of its entries <user>.vp where <user> is a user name (1 to 8\n"
     "letters a-z, not \"postmast\"); with PREFIX, only those that begin with\n"
     "it. Exit 1 when the directory cannot be read.\n"},
};

// Printed when --help is given without a command. The figures in it are plain text: the default
// wait of 120 seconds does not follow WAIT_DEFAULT_SECONDS by itself, and the options listed must
// be kept in step with ParseArgs by hand.
static const char ProgramHelp[] =
    "Usage: veskmail-cli [--user NAME] [--dir DIR] [--force] [--wait SECONDS] COMMAND [ARGS]\n"
    "\n"
    "Vesk Mail from the command line, with the settings, mailbox files and locks\n"
    "of the window program.\n"
    "\n"
    "Commands:\n"
    "  setup NAME DIR            check and store the user name and mail directory\n"
    "  list [--new] [--from NAME] [--grep WORDS [--text]] [--newest-first]\n"
    "                            print the message list, then \"- End of Mail -\":\n"
    "                            only the new messages, those of sender NAME,\n"
    "                            those whose sender or title (or --text: text)\n"
    "                            holds every word of WORDS; newest first\n"
    "  read N [--title TITLE]    print message N (marks it read)\n"
    "  send RECIPIENTS... [--title TITLE] [--file PATH]\n"
    "                            send the text of PATH or standard input\n"
    "  reply N [--title TITLE] [--file PATH]\n"
    "                            reply to message N's sender, quoting it\n"
    "  forward N RECIPIENTS...   forward message N\n"
    "  delete N [--title TITLE] [--no-trash]\n"
    "                            delete message N, keeping a copy in the trash\n"
    "  trash [read N | restore N | empty]\n"
    "                            list, read, restore or empty the trash\n"
    "  sent [read N]             list or read the copies of the messages sent\n"
    "  save N PATH               write message N's text to PATH\n"
    "  export --mbox FILE        write the mailbox (--trash, --sent) as an mbox\n"
    "  repair                    move damaged bytes of the mailbox to <user>.damaged\n"
    "  check-share [DIR]         say what the mail directory's file system guarantees\n"
    "  users [PREFIX]            list the users of the mail directory\n"
    "\n"
    "Options:\n"
    "  --user NAME   act as user NAME for this run instead of the profile's\n"
    "  --dir DIR     use the mail directory DIR for this run instead of the profile's\n"
    "  --force       answer Yes to \"Force an Unlock?\" when standard input is not a\n"
    "                terminal (on a terminal the question is asked); let save\n"
    "                overwrite an existing file\n"
    "  --wait SECONDS  how long to wait for a mailbox that another station is\n"
    "                using (default 120; 0: do not wait)\n"
    "  --help        this help; after a command, the command's help\n"
    "\n"
    "Profile: $VESKMAIL_PROFILE, else $XDG_CONFIG_HOME/veskmail/win.ini, section\n"
    "\"Vesk Mail\", keys \"VeskMail User\" and \"VeskMail Dir\".\n"
    "Exit status: 0 success, 1 failed or refused, 2 usage error (a message number\n"
    "that is not a positive number included); list with --new, --from or --grep:\n"
    "0 a message printed, 1 none matched, 2 usage error or not listed; 130, 143\n"
    "or 129 stopped by SIGINT (Ctrl+C), SIGTERM or SIGHUP.\n";

// A name must match in full; abbreviations are not accepted. The result points into the static
// table, so it stays valid for the whole run and is never freed.
static const CliCommand *FindCommand(const char *lpName) {
  for (const CliCommand &cmd : Commands) {
    // cmd has to be a reference: with a copy, the address returned would be that of a loop
    // variable that is gone after the return.
    if (strcmp(cmd.lpName, lpName) == 0) return &cmd;
  }
  return NULL;
}

// Prints the two halves as one line, for instance "missing value after " and "--user". lpDetail
// goes to %s, so a caller with nothing to add passes "" and not NULL. The status is returned so
// that callers can report and leave in one statement.
static int UsageError(const char *lpWhat, const char *lpDetail) {
  CliError("%s%s", lpWhat, lpDetail);
  fputs("Try 'veskmail-cli --help'.\n", stderr);
  return EXIT_USAGE;
}

// main calls this before RunCommand, so neither the argument count nor the user is checked:
// "delete --help" works without a message number and without a profile.
static void PrintCommandHelp(const CliCommand *lpCmd) {
  printf("Usage: veskmail-cli [--user NAME] [--dir DIR] [--force] %s\n\n%s", lpCmd->lpUsage, lpCmd->lpHelp);
  if (lpCmd->bNeedsUser) {
    fputs("\nThe user and the mail directory are the profile's unless --user or --dir\n"
          "name others. A lock that stays taken is offered to be broken (see --force).\n",
          stdout);
  }
}

// Takes the value of an option given as "--opt VALUE" or "--opt=VALUE".
// Returns the value, or NULL when it is missing.
static const char *OptionValue(int argc, char **argv, int &i, const char *lpOpt) {
  // IsOption must have matched argv[i] first, so that the character at len is either '=' or the
  // terminating zero. An empty value as in "--from=" comes back as "", which is not NULL and so
  // counts as given.
  size_t len = strlen(lpOpt);
  // For "--dir=/mail" len is 5, the character there is '=', and the value starts at offset 6.
  if (argv[i][len] == '=') return argv[i] + len + 1;
  if (i + 1 >= argc) return NULL;
  // i is the caller's loop index: moving it on keeps the value from being parsed again as an
  // argument. The next word is taken whatever it looks like, so "--title --force" makes "--force"
  // the title.
  return argv[++i];
}

// The character after the name decides, so "--files" does not pass for "--file". Reading it stays
// within the string, because strncmp returning 0 means lpArg has at least len characters.
static BOOL IsOption(const char *lpArg, const char *lpOpt) {
  size_t len = strlen(lpOpt);
  return strncmp(lpArg, lpOpt, len) == 0 && (lpArg[len] == 0 || lpArg[len] == '=');
}

// 1 once the command named is one that parses its own options (export):
// those the client does not know are handed on to it as they stand.
static BOOL TakesOwnOptions(const CliArgs &cli) { return !cli.args.empty() && strcmp(cli.args[0], "export") == 0; }

// Fills cli from the command line. Options may stand anywhere; "--" ends
// them. Returns EXIT_DONE, or EXIT_USAGE after printing what is wrong.
static int ParseArgs(int argc, char **argv, CliArgs &cli) {
  // ValueOptions and ValueTargets are paired by index, as are FlagOptions and FlagTargets below:
  // an entry added or moved in one needs the same change in its partner, or the value lands in
  // another field.
  static const char *const ValueOptions[] = {"--user", "--dir", "--title", "--file", "--from", "--grep"};
  // What is stored is a pointer into argv, not a copy; argv lasts as long as the process. An
  // option given twice keeps the last value.
  const char **ValueTargets[] = {&cli.lpUser, &cli.lpDir, &cli.lpTitle, &cli.lpFile, &cli.lpFrom, &cli.lpGrep};
  // Compared whole, so a flag takes no value: "--force=1" matches none of these.
  static const char *const FlagOptions[] = {"--force", "--new", "--text", "--newest-first", "--no-trash"};
  BOOL *FlagTargets[] = {&cli.bForce, &cli.bNew, &cli.bText, &cli.bNewestFirst, &cli.bNoTrash};
  BOOL bOptionsEnded = FALSE;
  // Starts at 1 to pass over the program's name. OptionValue may move i on within a turn.
  for (int i = 1; i < argc; i++) {
    const char *lpArg = argv[i];
    // "-" alone and "-5" are arguments (the latter a bad message number).
    if (bOptionsEnded || lpArg[0] != '-' || lpArg[1] == 0 || (lpArg[1] >= '0' && lpArg[1] <= '9')) {
      // The first word to get here becomes cli.args[0], the command name; the later ones are its
      // arguments, in the order given.
      cli.args.push_back(lpArg);
      continue;
    }
    // The "--" itself is dropped. A second one is an ordinary argument, since the test above then
    // takes every word.
    if (strcmp(lpArg, "--") == 0) { bOptionsEnded = TRUE; continue; }
    if (IsOption(lpArg, "--wait")) {
      const char *lpValue = OptionValue(argc, argv, i, "--wait");
      char *lpEnd = NULL;
      // The -1 for a missing value only fills the variable; lpEnd stays NULL in that case, which
      // is why the check below must test lpValue before it looks at *lpEnd.
      long lWait = lpValue ? strtol(lpValue, &lpEnd, 10) : -1;
      // An empty value is caught by !*lpValue, and trailing characters as in "12x" by *lpEnd. A
      // number too large for long comes back from strtol as LONG_MAX and fails the upper limit, so
      // the cast to int below cannot lose anything.
      if (!lpValue || !*lpValue || *lpEnd || lWait < 0 || lWait > 86400)
        return UsageError("--wait takes a number of seconds from 0 to 86400", "");
      cli.iWaitSeconds = (int)lWait;
      continue;
    }
    // Only noted here, and parsing goes on, so a bad option later on the line still ends in a
    // usage error instead of the help. export's --help is taken here as well and does not reach
    // its own parser.
    if (strcmp(lpArg, "--help") == 0 || strcmp(lpArg, "-h") == 0) { cli.bHelp = TRUE; continue; }
    // Shared by both loops below: it ends each one at its first match, and a match among the flags
    // keeps the second loop from running.
    BOOL bKnown = FALSE;
    for (size_t k = 0; k < sizeof FlagOptions / sizeof FlagOptions[0] && !bKnown; k++) {
      bKnown = strcmp(lpArg, FlagOptions[k]) == 0;
      if (bKnown) *FlagTargets[k] = TRUE;
    }
    for (size_t k = 0; k < sizeof ValueOptions / sizeof ValueOptions[0] && !bKnown; k++) {
      // This test comes before OptionValue, which may use up the next word and so must run only
      // for the option that matched.
      if (!IsOption(lpArg, ValueOptions[k])) continue;
      const char *lpValue = OptionValue(argc, argv, i, ValueOptions[k]);
      if (lpValue == NULL) return UsageError("missing value after ", ValueOptions[k]);
      *ValueTargets[k] = lpValue;
      bKnown = TRUE;
    }
    // Works only once the command name has been seen: "export --mbox F" hands on "--mbox" and then
    // F as the next plain word, while "--mbox F export" is refused as an unknown option. Options
    // in the tables above are taken for the client even after export, which is how its --force
    // arrives in cli.bForce.
    if (!bKnown && TakesOwnOptions(cli)) cli.args.push_back(lpArg);
    else if (!bKnown) return UsageError("unknown option ", lpArg);
  }
  return EXIT_DONE;
}

// The first option given that only list takes, or NULL when none was.
static const char *ListOptionGiven(const CliArgs &cli) {
  // The order decides which option the message names when several are given: "read 1 --grep x
  // --text" complains of --grep. Pointers are tested against NULL, so an empty "--from=" counts as
  // given.
  if (cli.bNew) return "--new";
  if (cli.lpFrom) return "--from";
  if (cli.lpGrep) return "--grep";
  if (cli.bText) return "--text";
  if (cli.bNewestFirst) return "--newest-first";
  return NULL;
}

// Checks the options that list takes: list's own, and --text only beside
// the words it looks for.
static int CheckListOptions(const CliArgs &cli, const CliCommand *lpCmd) {
  const char *lpGiven = ListOptionGiven(cli);
  // For example "read 3 --new" ends with "--new belongs to list only".
  if (lpGiven && strcmp(lpCmd->lpName, "list") != 0) return UsageError(lpGiven, " belongs to list only");
  // Reached with bText set only for list, since the check above has turned away the other
  // commands.
  if (cli.bText && !cli.lpGrep)
    return UsageError("--text looks in the texts for the words of --grep: give --grep WORDS with it", "");
  return EXIT_DONE;
}

// Checks the command's arguments and options against its usage.
static int CheckUsage(const CliArgs &cli, const CliCommand *lpCmd, int nArgs) {
  // nArgs leaves out the command name, so "read" alone is 0 against a minimum of 1. Counts are
  // checked before options, so with both wrong the count is what gets reported.
  if (nArgs < lpCmd->iMinArgs) return UsageError("missing arguments: usage: ", lpCmd->lpUsage);
  // A negative maximum switches this check off, as for send, forward and export.
  if (lpCmd->iMaxArgs >= 0 && nArgs > lpCmd->iMaxArgs) return UsageError("too many arguments: usage: ", lpCmd->lpUsage);
  // send is named because its bChecksTitle is FALSE. For trash the whole command passes here,
  // whichever of its words follows.
  BOOL bTakesTitle = strcmp(lpCmd->lpName, "send") == 0 || lpCmd->bChecksTitle;
  if (!bTakesTitle && cli.lpTitle)
    return UsageError("--title belongs to send, read, save, reply, forward, delete and trash only", "");
  if (!lpCmd->bTakesText && cli.lpFile) return UsageError("--file belongs to send and reply only", "");
  if (cli.bNoTrash && strcmp(lpCmd->lpName, "delete") != 0) return UsageError("--no-trash belongs to delete only", "");
  return CheckListOptions(cli, lpCmd);
}

// The order matters: usage is checked before anything is set or allocated, the directory override
// is in place before the user is prepared, and the text buffer exists before the handler runs. A
// step that fails returns without running the handler.
static int RunCommand(const CliArgs &cli, const CliCommand *lpCmd) {
  // main has made sure that cli.args is not empty; otherwise begin() + 1 would lie past the end.
  // Only the pointers are copied, the strings remain argv's.
  std::vector<const char *> args(cli.args.begin() + 1, cli.args.end());
  int rc = CheckUsage(cli, lpCmd, (int)args.size());
  if (rc != EXIT_DONE) return rc;
  // Must come before PrepareUser and the handler, so that what they look up in the profile is
  // looked up with the override set. It applies to commands without a user as well, such as users
  // and check-share.
  if (cli.lpDir) SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, cli.lpDir);
  // The && keeps PrepareUser from being called at all for setup, check-share and users.
  if (lpCmd->bNeedsUser && !PrepareUser(cli)) return EXIT_FAILED;
  // A global handle that lives for the length of one command. GHND asks for a movable, zero-filled
  // block, so the buffer starts out as empty text.
  hMasterText = GlobalAlloc(GHND, TEXT_BUFFER_SIZE);
  if (hMasterText == 0) {
    CliError("out of memory for the message text buffer");
    return EXIT_FAILED;
  }
  // The result is kept in rc rather than returned at once, so that the buffer is freed whether the
  // command succeeded or failed.
  rc = lpCmd->lpfnRun(cli, args);
  GlobalFree(hMasterText);
  // Cleared so that no stale handle to the freed block stays behind in the global.
  hMasterText = 0;
  return rc;
}

// Settings of the process that the commands rely on.
static void PrepareProcess(void) {
  // Without TZ the C library looks at /etc/localtime anew at every time
  // conversion: a file-system call for each date and clock of the list.
  // Naming that same zone reads it once per run.
  setenv("TZ", ":/etc/localtime", 0);
  // A reader that goes away ("list | head") makes the writes fail instead of
  // ending the client while it holds a mailbox lock.
  signal(SIGPIPE, SIG_IGN);
}

// The status for a run that a stop signal cut short, after one line that
// says so; the store has given up what it had not committed by then.
static int StoppedStatus(void) {
  // Called only when StopSignal() is not 0. main returns this status in place of the command's
  // own; the help gives 130 for SIGINT, which is 128 plus the signal's number 2.
  CliError("stopped by signal %d (%s)", StopSignal(), strsignal(StopSignal()));
  return StopExitStatus();
}

int main(int argc, char **argv) {
  // Comes first because its settings must hold before any time is converted or any output is
  // written.
  PrepareProcess();
  // A failure here is reported but does not end the run: the command still works, only without an
  // orderly stop.
  if (!InstallStopSignals()) CliError("unable to catch the stop signals; Ctrl+C ends the run at once");
  // Filled by position in the order CliArgs declares its fields, so a field added there needs its
  // value at the same place here. A NULL pointer means that the option was not given.
  CliArgs cli = {NULL, NULL, NULL, NULL, FALSE, FALSE, WAIT_DEFAULT_SECONDS, FALSE, NULL, NULL, FALSE, FALSE, FALSE, {}};
  int rc = ParseArgs(argc, argv, cli);
  if (rc != EXIT_DONE) return rc;
  // Without a command, --help prints the general help and succeeds, while an empty command line is
  // a usage error.
  if (cli.args.empty()) {
    if (cli.bHelp) { fputs(ProgramHelp, stdout); return EXIT_DONE; }
    return UsageError("no command given", "");
  }
  const CliCommand *lpCmd = FindCommand(cli.args[0]);
  // Tested before bHelp, so --help after a misspelt command reports the unknown command and prints
  // no help.
  if (lpCmd == NULL) return UsageError("unknown command ", cli.args[0]);
  if (cli.bHelp) { PrintCommandHelp(lpCmd); return EXIT_DONE; }
  // A long list goes out in few writes.
  static char StdoutBuffer[FILE_BUFFER_SIZE];
  // setvbuf has to come before the first output on the stream; the help paths above print too, but
  // they return before reaching it. The buffer is static because stdout still uses it when the
  // process exits, after main's locals are gone. A terminal keeps its usual buffering, so lines
  // appear as they are printed.
  if (!isatty(STDOUT_FILENO)) setvbuf(stdout, StdoutBuffer, _IOFBF, sizeof StdoutBuffer);
  // Both hooks must be installed before RunCommand, whose handlers may meet a mailbox that is in
  // use. The --force flag serves twice: here for the unlock question, and through cli for
  // overwriting a file.
  InstallQuestionHook(cli.bForce);
  InstallWaitHook(cli.iWaitSeconds);
  rc = RunCommand(cli, lpCmd);
  // Looked at before rc, so a run that was stopped reports the signal even when its handler
  // returned EXIT_DONE. What the command had already printed is flushed first.
  if (StopSignal() != 0) {
    fflush(stdout);
    return StoppedStatus();
  }
  // Output still in the buffer is written here, so a full disk or a closed pipe may first show up
  // at this point; SIGPIPE is ignored, which turns the latter into an ordinary write error. Only a
  // successful rc is replaced, so a command that failed keeps its own status.
  if (fflush(stdout) != 0 && rc == EXIT_DONE) {
    CliError("unable to write standard output");
    rc = EXIT_FAILED;
  }
  return rc;
}
