// veskmail-cli export: the user's mailbox, trash or sent file written out as
// an mbox file that other mail readers open.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "cli/cli.h"

// export --mbox FILE [--trash | --sent]: writes the mailbox (or the trash or
// the sent file) to FILE as VPExportMboxFile does, an existing FILE only
// with --force. Takes its own options from args, where the parser hands
// them on as they stand. Returns EXIT_DONE, EXIT_FAILED, or EXIT_USAGE.
int CmdExport(const CliArgs &cli, const std::vector<const char *> &args);

// What export was asked for.
typedef struct tagEXPORTARGS {
  const char *lpMbox;  // --mbox FILE: the file to write
  BOOL bTrash;         // --trash: the user's trash instead of the mailbox
  BOOL bSent;          // --sent: the user's sent file instead of the mailbox
} EXPORTARGS;

static int ExportUsage(const char *lpWhat, const char *lpDetail) {
  CliError("%s%s", lpWhat, lpDetail);
  fputs("Try 'veskmail-cli export --help'.\n", stderr);
  return EXIT_USAGE;
}

// Fills *lpOpts from export's arguments. Returns EXIT_DONE, or EXIT_USAGE
// after saying what is wrong.
static int ParseExportArgs(const std::vector<const char *> &args, EXPORTARGS *lpOpts) {
  static const char MboxOption[] = "--mbox";
  const size_t cbMbox = sizeof MboxOption - 1;
  for (size_t i = 0; i < args.size(); i++) {
    const char *lpArg = args[i];
    if (strcmp(lpArg, "--trash") == 0) lpOpts->bTrash = TRUE;
    else if (strcmp(lpArg, "--sent") == 0) lpOpts->bSent = TRUE;
    else if (strncmp(lpArg, MboxOption, cbMbox) == 0 && lpArg[cbMbox] == '=') lpOpts->lpMbox = lpArg + cbMbox + 1;
    else if (strcmp(lpArg, MboxOption) == 0 && i + 1 < args.size()) lpOpts->lpMbox = args[++i];
    else if (strcmp(lpArg, MboxOption) == 0) return ExportUsage("missing value after ", MboxOption);
    else return ExportUsage("unexpected argument: usage: export --mbox FILE [--trash | --sent]: ", lpArg);
  }
  if (!lpOpts->lpMbox || !lpOpts->lpMbox[0]) return ExportUsage("export needs --mbox FILE, the file to write", "");
  if (lpOpts->bTrash && lpOpts->bSent) return ExportUsage("--trash and --sent name two files: give one", "");
  return EXIT_DONE;
}

// The file to export into *lpRef: the mailbox, or the user's trash or sent
// file (lpFolder, OFS_MAXPATHNAME bytes, holds its folder). Returns 1, or 0
// after saying why it cannot be had.
static BOOL ChooseSource(const EXPORTARGS *lpOpts, MAILBOXREF *lpRef, LPSTR lpFolder) {
  if (!lpOpts->bTrash && !lpOpts->bSent) {
    lpRef->lpDir = NULL;
    lpRef->lpName = WhoIAm;
    return 1;
  }
  VPClearFailure();
  if (VPPrivateRef(lpOpts->bTrash ? PRIVATE_TRASH : PRIVATE_SENT, lpRef, lpFolder)) return 1;
  CliError("%s", VPErrorText);
  return 0;
}

// Writes the export of lpRef to lpPath. Returns the exit status.
static int ExportToPath(const MAILBOXREF *lpRef, const char *lpPath, BOOL bReplace) {
  VPClearFailure();
  ClearQuestionState();
  // The scratch file is the user's alone from its creation on, not only
  // once the store has given it its mode.
  mode_t oldMask = umask(077);
  LONG lCount = VPExportMboxFile(lpRef, lpPath, bReplace);
  umask(oldMask);
  if (lCount < 0) {
    CliError("%s", VPErrorText[0] ? VPErrorText : "the mailbox could not be exported");
    return EXIT_FAILED;
  }
  if (VPWarningText[0]) CliError("warning: %s", VPWarningText);
  printf("%ld message%s exported to %s\n", (long)lCount, lCount == 1 ? "" : "s",
         ShownText(lpPath, strlen(lpPath), FALSE).c_str());
  return EXIT_DONE;
}

int CmdExport(const CliArgs &cli, const std::vector<const char *> &args) {
  EXPORTARGS opts = {NULL, FALSE, FALSE};
  int rc = ParseExportArgs(args, &opts);
  if (rc != EXIT_DONE) return rc;
  char szPath[PATH_MAX];
  if (!VPSavePath(opts.lpMbox, szPath, sizeof szPath)) {
    CliError("cannot export to %s: %s", opts.lpMbox, FileErrorText(ENAMETOOLONG));
    return EXIT_FAILED;
  }
  FILEINFO info;
  if (!cli.bForce && FileLookAt(szPath, &info) == 0) {
    CliError("cannot export to %s: it exists (give --force to overwrite it)", szPath);
    return EXIT_FAILED;
  }
  MAILBOXREF ref;
  char szFolder[OFS_MAXPATHNAME];
  if (!ChooseSource(&opts, &ref, szFolder)) return EXIT_FAILED;
  return ExportToPath(&ref, szPath, cli.bForce);
}
