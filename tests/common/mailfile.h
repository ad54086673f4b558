// The tests' one reader of mailbox files: every whole record, as the store's
// walk (the one the list, fetch and delete use) finds it.
#pragma once

#include <string>
#include <vector>

#include "store/vputil.h"

struct StoredMessage {
  MailMsg msg;       // the fixed fields as the walk read them
  std::string text;  // the text as stored: textLen bytes, the terminating zero included
};

// Every whole record of the open mailbox hFile, from its start. *lpWalk, if
// given, gets the walk as it ended (the damage it passed over).
std::vector<StoredMessage> ReadRecords(HFILE hFile, RECORDWALK *lpWalk = nullptr);

// The same for the mailbox file at path; none when it cannot be opened.
std::vector<StoredMessage> ReadMailboxFile(const std::string &path, RECORDWALK *lpWalk = nullptr);
