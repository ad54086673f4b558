// veskmail-cli export, run as a process, and what real mail readers make
// of its file: GNU Mailutils' frm and mail, Mutt, and Python's mailbox and
// email each list the same messages, senders, titles and new ones, and
// Python gets every text back byte for byte. A reader that is not
// installed is skipped. Also what the command refuses and replaces.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "store/vputil.h"
#include "tests/cli/run_cli.h"

namespace fs = std::filesystem;

namespace {

// One planted message, and how a reader shows it: the sender's name where
// the address could not hold it, else the address; the title decoded.
struct Planted {
  const char *sender, *title, *text;
  SHORT state;
  const char *shownSender, *shownTitle;
};

const Planted Messages[] = {
    {"alice", "Lunch", "Hello\r\nFrom here\r\n>From there\r\n", STATE_READ, "alice@vesk", "Lunch"},
    {"carol", "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87", "no line end", STATE_NEW, "carol@vesk",
     "Caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87"},
    {"dave", "Bad \xff\xfe bytes", "", STATE_READ, "dave@vesk", "Bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
    {"alice ma", "one\r\ntwo\x1b[31m", "x\r\n\r\n", STATE_NEW, "alice ma",
     "one\xe2\x90\x8d\xe2\x90\x8atwo\xe2\x90\x9b[31m"},
    {"\xc3\xa9mile",
     "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89 a long title that folds "
     "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89 into three words",
     "From the start\r\n>From a quote\r\nFrom", STATE_NEW, "\xc3\xa9mile",
     "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89 a long title that folds "
     "\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89\xc3\x89 into three words"},
    {"BOB", "=?UTF-8?B?SGk=?=", "\tbytes \xff past UTF-8\r\n", STATE_READ, "BOB@vesk", "=?UTF-8?B?SGk=?="},
};

// What every reader must list: "sender|title|N" for a new message, "|R" read.
std::vector<std::string> Expected() {
  std::vector<std::string> lines;
  for (const Planted &m : Messages)
    lines.push_back(std::string(m.shownSender) + "|" + m.shownTitle + (m.state == STATE_NEW ? "|N" : "|R"));
  return lines;
}

// A text as an mbox reader gets it back: LF line ends, a last line ended.
std::string AsBody(const std::string &text) {
  std::string body;
  for (size_t i = 0; i < text.size(); i++)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) body += text[i];
  if (!body.empty() && body.back() != '\n') body += '\n';
  return body;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct ShellRun {
  int status;
  std::string out;
};

// Runs cmd through the shell in a UTF-8 locale; its standard output.
ShellRun Shell(const std::string &cmd) {
  std::string full = "LC_ALL=C.UTF-8 " + cmd;
  FILE *lpPipe = popen(full.c_str(), "r");
  if (!lpPipe) return {-1, ""};
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, lpPipe)) > 0;) out.append(buf, n);
  int st = pclose(lpPipe);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

bool Have(const std::string &tool) { return Shell("command -v " + tool + " >/dev/null 2>&1").status == 0; }

// Reads the mbox as Python's mailbox and email modules do: per message its
// sender, its title decoded, N or R, and the hex of its body with the
// quoting of From lines taken off.
const char PythonReader[] = R"PY(
import email.header, email.utils, mailbox, re, sys

def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))

box = mailbox.mbox(sys.argv[1], create=False)
for key in box.iterkeys():
    msg = box[key]
    name, addr = email.utils.parseaddr(msg['From'])
    body = box.get_bytes(key).split(b'\n\n', 1)[1]
    body = re.sub(rb'(?m)^>(>*From )', rb'\1', body)
    flags = 'R' if 'R' in msg.get_flags() else 'N'
    line = '%s|%s|%s|%s\n' % (decoded(name) if name else addr, decoded(msg['Subject']), flags, body.hex())
    sys.stdout.buffer.write(line.encode('utf-8'))
)PY";

// Mutt, driven by keys pushed at it on a terminal of its own: every message
// piped decoded into all.out, the new ones into new.out, then out.
const char MuttCommands[] =
    "set charset=utf-8 pipe_decode=yes pipe_split=yes wait_key=no read_only=yes mark_old=no\n"
    "set sort=mailbox-order pipe_sep=\"--MESSAGE--\\n\"\n"
    "push \"<tag-pattern>~A<enter><tag-prefix><pipe-entry>cat >> all.out<enter><untag-pattern>~A<enter>"
    "<tag-pattern>~N<enter><tag-prefix><pipe-entry>cat >> new.out<enter><quit>\"\n";

class ExportTest : public ::testing::Test {
 protected:
  fs::path root, mail, box;

  void SetUp() override {
    char tmpl[] = "/tmp/vesk-export-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    mail = root / "mail";
    box = root / "out.mbox";
    fs::create_directory(mail);
    Bytes records;
    LONG stamp = 1798189718;
    for (const Planted &m : Messages) {
      Bytes rec = Record(m.sender, "bob", m.title, m.text, m.state, stamp += 3600);
      records.insert(records.end(), rec.begin(), rec.end());
    }
    WriteFile(mail / "bob.vp", std::string(records.begin(), records.end()));
  }

  void TearDown() override { fs::remove_all(root); }

  static void WriteFile(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::string ReadFile(const fs::path &path) { return ReadCliOutput(path.string()); }

  // Runs the client as bob on this test's mail directory.
  CliRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--user", "bob", "--dir", mail.string()});
    return RunCli(root.string(), (root / "win.ini").string(), args, "");
  }

  void Export() {
    CliRun r = Run({"export", "--mbox", box.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, std::to_string(std::size(Messages)) + " messages exported to " + box.string() + "\n");
  }

  // A copy of the export for a reader that writes its marks back.
  std::string Copy() {
    fs::copy_file(box, root / "copy.mbox", fs::copy_options::overwrite_existing);
    return (root / "copy.mbox").string();
  }
};

TEST_F(ExportTest, PythonGetsEveryMessageAndTextBack) {
  if (!Have("python3")) GTEST_SKIP() << "python3 is not installed";
  ASSERT_NO_FATAL_FAILURE(Export());
  WriteFile(root / "read.py", PythonReader);
  ShellRun r = Shell("python3 " + (root / "read.py").string() + " " + box.string());
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> listed, bodies;
  for (const std::string &line : Lines(r.out)) {
    size_t cut = line.rfind('|');
    listed.push_back(line.substr(0, cut));
    std::string body;
    for (size_t i = cut + 1; i + 1 < line.size(); i += 2) body += (char)std::stoi(line.substr(i, 2), nullptr, 16);
    bodies.push_back(body);
  }
  EXPECT_EQ(listed, Expected());
  ASSERT_EQ(bodies.size(), std::size(Messages));
  for (size_t i = 0; i < bodies.size(); i++) EXPECT_EQ(bodies[i], AsBody(Messages[i].text)) << i + 1;
}

TEST_F(ExportTest, MailutilsFrmListsTheMessagesAndTheNewOnes) {
  if (!Have("frm.mailutils")) GTEST_SKIP() << "GNU Mailutils is not installed";
  ASSERT_NO_FATAL_FAILURE(Export());
  std::vector<std::string> listed = Lines(Shell("frm.mailutils --no-config " + box.string()).out);
  std::vector<std::string> fresh = Lines(Shell("frm.mailutils --no-config -s new " + box.string()).out);
  std::vector<std::string> shown, expected;
  for (const std::string &line : listed) {
    std::string entry = line;
    entry.replace(line.find('\t'), 1, "|");
    bool bNew = std::find(fresh.begin(), fresh.end(), line) != fresh.end();
    shown.push_back(entry + (bNew ? "|N" : "|R"));
  }
  EXPECT_EQ(shown, Expected());
}

TEST_F(ExportTest, MailutilsMailListsTheMessages) {
  if (!Have("mail.mailutils")) GTEST_SKIP() << "GNU Mailutils is not installed";
  ASSERT_NO_FATAL_FAILURE(Export());
  ShellRun r = Shell("mail.mailutils -n --no-config -f " + Copy() +
                     " -E 'set columns=1000' -E 'set headline=\"%f|%s|%a\"' -H </dev/null");
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> shown;
  for (std::string line : Lines(r.out)) {
    if (line.back() == ' ') line.back() = 'R';  // a read message has no mark
    shown.push_back(line);
  }
  EXPECT_EQ(shown, Expected());
}

// The sender and title of each message that mutt piped, in order.
std::vector<std::string> MuttListed(const std::string &piped) {
  std::vector<std::string> listed;
  std::string sender, title;
  for (const std::string &line : Lines(piped)) {
    if (line.rfind("From: ", 0) == 0 && sender.empty()) sender = line.substr(6);
    if (line.rfind("Subject: ", 0) == 0 && title.empty()) title = line.substr(9);
    if (line != "--MESSAGE--") continue;
    size_t open = sender.find(" <");
    listed.push_back((open == std::string::npos ? sender : sender.substr(0, open)) + "|" + title);
    sender.clear(), title.clear();
  }
  return listed;
}

TEST_F(ExportTest, MuttListsTheMessagesAndTheNewOnes) {
  if (!Have("mutt") || !Have("script")) GTEST_SKIP() << "mutt (or script, for its terminal) is not installed";
  ASSERT_NO_FATAL_FAILURE(Export());
  WriteFile(root / "muttrc", MuttCommands);
  // Mutt wants a terminal even for pushed keys: script gives it one.
  std::string mutt = "mutt -n -F " + (root / "muttrc").string() + " -f " + Copy();
  ShellRun r = Shell("cd " + root.string() + " && TERM=vt100 timeout 60 script -qec '" + mutt + "' /dev/null");
  ASSERT_EQ(r.status, 0);
  std::vector<std::string> all = MuttListed(ReadFile(root / "all.out"));
  std::vector<std::string> fresh = MuttListed(ReadFile(root / "new.out"));
  std::vector<std::string> shown;
  for (const std::string &entry : all)
    shown.push_back(entry + (std::find(fresh.begin(), fresh.end(), entry) != fresh.end() ? "|N" : "|R"));
  EXPECT_EQ(shown, Expected());
}

TEST_F(ExportTest, AnExistingFileIsReplacedOnlyWithForce) {
  WriteFile(box, "mine");
  CliRun r = Run({"export", "--mbox", box.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(box), "mine");
  chmod(box.c_str(), 0644);
  r = Run({"--force", "export", "--mbox=" + box.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(box).rfind("From alice@vesk ", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(box.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  size_t entries = 0;
  for (const auto &e : fs::directory_iterator(root)) entries += e.path().filename().string().rfind("out.mbox", 0) == 0;
  EXPECT_EQ(entries, 1u) << "no scratch file stays";
}

TEST_F(ExportTest, TheTrashIsExportedOnItsOwn) {
  setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  setenv("VESKMAIL_PROFILE", (root / "win.ini").c_str(), 1);
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, mail.c_str());
  lstrcpy(WhoIAm, "bob");
  MAILBOXREF trash;
  char szFolder[OFS_MAXPATHNAME];
  ASSERT_EQ(VPPrivateRef(PRIVATE_TRASH, &trash, szFolder), 1) << VPErrorText;
  Bytes rec = Record("erin", "bob", "binned", "gone\r\n", STATE_READ);
  WriteFile(fs::path(szFolder) / "trash.vp", std::string(rec.begin(), rec.end()));
  SetProfileOverride(PROFILE_SECTION, PROFILE_KEY_DIR, nullptr);
  CliRun r = Run({"export", "--trash", "--mbox", box.string()});
  unsetenv("XDG_DATA_HOME");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string out = ReadFile(box);
  EXPECT_EQ(out.rfind("From erin@vesk ", 0), 0u) << out;
  EXPECT_EQ(out.find("From alice"), std::string::npos) << "the mailbox is not in it";
}

TEST_F(ExportTest, CommandLinesThatDoNotFitAreUsageErrors) {
  const std::vector<std::vector<std::string>> lines = {
      {"export"},
      {"export", "--mbox"},
      {"export", "--mbox", box.string(), "--trash", "--sent"},
      {"export", "--mbox", box.string(), "extra"},
  };
  for (const auto &args : lines) {
    CliRun r = Run(args);
    EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
    EXPECT_FALSE(fs::exists(box));
  }
}

}  // namespace
