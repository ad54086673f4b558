// Runs the built veskmail-cli as a process, as a user or a script would:
// standard input from a file (never a terminal), its own profile, and its
// output and exit status collected. Shared by the client's and the
// reliability tests; VESK_CLI_PATH names the binary.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct CliRun {
  int status;       // exit status, -1 if the client did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string ReadCliOutput(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts the client with args, input on standard input and profile as its
// profile; the scratch files for the three streams go into scratchDir.
// Returns its process id, for FinishCli.
inline pid_t StartCli(const std::string &scratchDir, const std::string &profile, const std::vector<std::string> &args,
                      const std::string &input) {
  std::string in = scratchDir + "/stdin", out = scratchDir + "/stdout", err = scratchDir + "/stderr";
  std::ofstream(in, std::ios::binary) << input;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VESKMAIL_PROFILE", profile.c_str(), 1);
    dup2(open(in.c_str(), O_RDONLY), 0);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    std::vector<char *> argv{const_cast<char *>(VESK_CLI_PATH)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(VESK_CLI_PATH, argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the client pid that StartCli started in scratchDir to end.
inline CliRun FinishCli(const std::string &scratchDir, pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, ReadCliOutput(scratchDir + "/stdout"),
          ReadCliOutput(scratchDir + "/stderr")};
}

// Runs the client to its end (see StartCli).
inline CliRun RunCli(const std::string &scratchDir, const std::string &profile, const std::vector<std::string> &args,
                     const std::string &input) {
  return FinishCli(scratchDir, StartCli(scratchDir, profile, args, input));
}

// The titles that the client's list output shows, one a line: what follows
// the last tab of each message line.
inline std::vector<std::string> ListedTitlesOf(const std::string &out) {
  std::vector<std::string> titles;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.rfind('\t');
    if (tab != std::string::npos) titles.push_back(line.substr(tab + 1));
  }
  return titles;
}
