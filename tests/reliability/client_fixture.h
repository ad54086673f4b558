// The fixture of tests that run the client as a user would: alice's profile
// in the test's folder, naming the mail directory "mail" beside it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tests/cli/run_cli.h"

class ClientTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    profile = dir + "/win.ini";
    std::ofstream(profile) << "[Vesk Mail]\nVeskMail User=alice\nVeskMail Dir=" << Path("mail") << "\n";
    std::filesystem::create_directory(Path("mail"));
  }
  std::string profile;  // the client's profile: alice, the mail directory

  // Runs the client with args and input on standard input (not a terminal).
  CliRun Cli(const std::vector<std::string> &args, const std::string &input = "") {
    return RunCli(dir, profile, args, input);
  }
};
