// The tests' reader of mailbox files, over the store's walk.
#include "mailfile.h"

#include <algorithm>

std::vector<StoredMessage> ReadRecords(HFILE hFile, RECORDWALK *lpWalk) {
  std::vector<StoredMessage> records;
  static char text[TEXT_BUFFER_SIZE];
  RECORDWALK walk;
  VPWalkStart(&walk);
  StoredMessage record = {};
  while (VPWalkNext(hFile, &walk, &record.msg, text, sizeof text) == MSG_OK) {
    LONG lLen = std::min<LONG>(std::max<LONG>(record.msg.textLen, 0), TEXT_BUFFER_SIZE);
    record.text.assign(text, (size_t)lLen);
    records.push_back(record);
    record.text.clear();  // the fields stay: a field a record lacks keeps the one before, as the list shows it
  }
  if (lpWalk) *lpWalk = walk;
  return records;
}

std::vector<StoredMessage> ReadMailboxFile(const std::string &path, RECORDWALK *lpWalk) {
  HFILE hFile = OpenFile(path.c_str(), NULL, OF_READ | OF_LONGPATH);
  if (hFile == HFILE_ERROR) {
    if (lpWalk) VPWalkStart(lpWalk);
    return {};
  }
  std::vector<StoredMessage> records = ReadRecords(hFile, lpWalk);
  _lclose(hFile);
  return records;
}
