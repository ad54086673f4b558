// Test fixture for the store: a fresh mail directory and profile per test,
// the text buffer allocated, and helpers to build and inspect mailbox bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/vputil.h"

typedef std::vector<unsigned char> Bytes;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string dir;        // the mail directory of this test
  std::string Path(const std::string &name) const { return dir + "/" + name; }
  bool Exists(const std::string &name) const;
  Bytes ReadBytes(const std::string &name) const;
  void WriteBytes(const std::string &name, const Bytes &b) const;
  // A lock left by a station that died an hour ago: b as its bytes, its
  // modification time an hour back.
  void WriteStaleLock(const std::string &name, const Bytes &b = {'x', 0}) const;
  // 1 if question i was the force question for user's mailbox.
  bool AskedToForce(size_t i, const std::string &user) const;

  // Sets MasterMailMsg and the text buffer to a message from lpSender.
  void Compose(const char *lpSender, const char *lpTitle, const std::string &text, LONG sendTime = 668700202);
  std::string Text() const;  // the text buffer as a string (up to its zero)
  void Deliver(const char *lpTo, const char *lpTitle, const std::string &text);


 public:
  // Answers of the force question, and the texts it was asked with.
  static int answer;
  static std::vector<std::string> questions;
};

// Field and record builders for hand-made mailboxes.
void PutField(Bytes &b, int tag, LONG len, const Bytes &data);
Bytes Fixed(const char *s, size_t width);  // s and zeros, width bytes
Bytes LE(LONG v, int n);                   // v's n low bytes, little-endian
Bytes Record(const char *sender, const char *recipient, const char *title, const std::string &text,
             SHORT state = STATE_NEW, LONG sendTime = 668700202);
