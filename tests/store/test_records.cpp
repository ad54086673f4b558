// The record format: exact bytes written, the bounded reader, skipping of
// unknown tags and the state rewrite in place.
#include "fixture.h"

#include <cstring>

// Checks the writer and the reader separately, with bytes built by hand as the go-between. A
// message set up in MasterMailMsg is written to "box" and its bytes are compared, while prepared
// bytes are put into "box" and read back as MailMsg values plus the text held outside them. A
// record is a run of fields, each with a two-byte tag, a four-byte length and the data, low byte
// first, closed by an end field without data.
class RecordTest : public StoreTest {
 protected:
  // Writes MasterMailMsg as one record into file "box" and returns its bytes.
  Bytes WriteOne() {
    HFILE h = OpenVPFile("box", "vp", OF_CREATE | OF_WRITE);
    EXPECT_NE(h, HFILE_ERROR);
    WriteMailMsgData(h);
    EXPECT_EQ(_lclose(h), 0);
    // The handle must be closed first, since this reads the file again by name.
    return ReadBytes("box.vp");
  }
  // Reads the records of "box" into msgs until the reader stops; returns its last result.
  SHORT ReadAll(std::vector<MailMsg> &msgs, std::vector<std::string> *texts = nullptr) {
    HFILE h = OpenVPFile("box", "vp", OF_READ);
    EXPECT_NE(h, HFILE_ERROR);
    MailMsg m;
    memset(&m, 0, sizeof m);
    SHORT r;
    // The same m serves every record without being cleared between reads, so a field missing from
    // one record would show the value of the one before. Text() takes no record, so the text is
    // collected before the next read.
    while ((r = ReadOneMsg(h, &m, 0)) == MSG_OK) {
      msgs.push_back(m);
      if (texts) texts->push_back(Text());
    }
    _lclose(h);
    return r;
  }
};

TEST_F(RecordTest, WrittenBytesMatchTheLayout) {
  Compose("alice", "Lunch", "Hello");
  lstrcpy(MasterMailMsg.recipient, "bob");
  Bytes b = WriteOne();
  EXPECT_EQ(b, Record("alice", "bob", "Lunch", "Hello"));
  // Literal bytes, so that a mistake shared by the writer and Record() still shows: tag 25 with
  // length 2 and value 100, then tag 17 with length 9.
  const Bytes head = {0x19, 0, 2, 0, 0, 0, 0x64, 0, 0x11, 0, 9, 0, 0, 0};
  ASSERT_GE(b.size(), head.size());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), b.begin()));
  // The end field is tag 16 with length 0, a bare six-byte header.
  const Bytes tail = {0x10, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), b.end() - 6));
}

TEST_F(RecordTest, RecordSizeIsFixedPartPlusTextAcrossPieceBoundaries) {
  for (size_t len : {0u, 1u, 255u, 256u, 257u, 512u, 16383u}) {
    std::string text(len, 'x');
    // The pattern repeats every 26 bytes, which does not divide 256, so a 256-byte piece that is
    // lost, doubled or swapped changes the text.
    for (size_t i = 0; i < len; i++) text[i] = (char)('a' + i % 26);
    Compose("alice", "t", text);
    Bytes b = WriteOne();
    EXPECT_EQ(b.size(), RECORD_FIXED_SIZE + len + 1) << len;
    std::vector<MailMsg> msgs;
    std::vector<std::string> texts;
    EXPECT_EQ(ReadAll(msgs, &texts), MSG_EOF);
    ASSERT_EQ(msgs.size(), 1u);
    // The stored length counts the closing zero: an empty text has textLen 1.
    EXPECT_EQ(msgs[0].textLen, (LONG)len + 1);
    EXPECT_EQ(texts[0], text) << len;
  }
}

TEST_F(RecordTest, TwoRecordsBackToBackThenEof) {
  Bytes b = Record("alice", "bob", "one", "first");
  // State and time are given explicitly here; 0x7FFFFFFF is the largest positive LONG and must
  // come back unchanged.
  Bytes second = Record("carol", "bob", "two", "second", STATE_READ, 0x7FFFFFFF);
  b.insert(b.end(), second.begin(), second.end());
  WriteBytes("box.vp", b);
  std::vector<MailMsg> msgs;
  std::vector<std::string> texts;
  EXPECT_EQ(ReadAll(msgs, &texts), MSG_EOF);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_STREQ(msgs[1].sender, "carol");
  EXPECT_STREQ(msgs[1].title, "two");
  EXPECT_EQ(msgs[1].state, STATE_READ);
  EXPECT_EQ(msgs[1].sendTime, 0x7FFFFFFF);
  EXPECT_EQ(msgs[1].version, MAILMSG_VERSION);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(RecordTest, UnknownTagsAreSkipped) {
  // 20 and 24 lie between the end tag 16 and the version tag 25, 15 and 26 just outside them; the
  // rest are further off or negative.
  for (int tag : {20, 24, 7, 300, -5, 15, 26}) {
    Bytes rec = Record("alice", "bob", "t", "body");
    Bytes extra;
    PutField(extra, tag, 5, {1, 2, 3, 4, 5});
    rec.insert(rec.begin() + 6 + 2, extra.begin(), extra.end());  // after the version field
    WriteBytes("box.vp", rec);
    std::vector<MailMsg> msgs;
    std::vector<std::string> texts;
    ReadAll(msgs, &texts);
    ASSERT_EQ(msgs.size(), 1u) << tag;
    EXPECT_STREQ(msgs[0].sender, "alice") << tag;
    EXPECT_EQ(texts[0], "body") << tag;
  }
}

// Fields longer than their place in memory: what fits is kept, the rest
// passed over, and the next record still reads.
TEST_F(RecordTest, OverlongFieldsAreBounded) {
  Bytes rec;
  PutField(rec, TAG_SENDER, 50, Bytes(50, 'q'));
  PutField(rec, TAG_TITLE, 1000, Bytes(1000, 't'));
  // The first four bytes give the time 1; the four nines must not leak into it or into the next
  // field.
  PutField(rec, TAG_SENDTIME, 8, {1, 0, 0, 0, 9, 9, 9, 9});
  // This text has no closing zero, so textLen is 2000 and not 2001.
  PutField(rec, TAG_TEXT, 2000, Bytes(2000, 'z'));
  PutField(rec, TAG_END, 0, {});
  Bytes next = Record("carol", "bob", "after", "ok");
  rec.insert(rec.end(), next.begin(), next.end());
  WriteBytes("box.vp", rec);
  std::vector<MailMsg> msgs;
  std::vector<std::string> texts;
  EXPECT_EQ(ReadAll(msgs, &texts), MSG_EOF);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(std::string(msgs[0].sender), std::string(9, 'q'));
  EXPECT_EQ(std::string(msgs[0].title), std::string(127, 't'));
  EXPECT_EQ(msgs[0].sendTime, 1);
  EXPECT_EQ(msgs[0].textLen, 2000);
  EXPECT_EQ(texts[0], std::string(2000, 'z'));
  EXPECT_STREQ(msgs[1].sender, "carol");
  EXPECT_EQ(texts[1], "ok");
}

TEST_F(RecordTest, DamagedAndCutRecords) {
  struct Case {
    const char *name;
    Bytes bytes;
    SHORT expect;
  };
  Bytes whole = Record("alice", "bob", "t", "hello");
  Bytes negative;
  PutField(negative, TAG_TEXT, -1, {});
  Bytes huge;
  // Only three data bytes follow, yet MSG_BAD is expected rather than MSG_EOF: an impossible
  // length counts as damage, a plausible record that merely stops counts as end of file.
  PutField(huge, 99, 0x7FFFFFF0, {1, 2, 3});
  Bytes longText;  // no writer makes a text longer than the buffer
  PutField(longText, TAG_TEXT, TEXT_BUFFER_SIZE + 1, Bytes(TEXT_BUFFER_SIZE + 1, 'z'));
  Bytes pastRecord;  // fields that together run past the largest record
  // Neither field is too long alone; their data together exceeds the limit by 100 bytes, so the
  // reader has to keep a running total.
  PutField(pastRecord, 99, RECORD_MAX_SIZE - 100, Bytes(RECORD_MAX_SIZE - 100, 'u'));
  PutField(pastRecord, TAG_TEXT, 200, Bytes(200, 'z'));
  Bytes cut(whole.begin(), whole.begin() + 150);
  // Three of the six header bytes: the tag is whole, the length is not.
  Bytes cutHeader(whole.begin(), whole.begin() + 3);
  std::vector<Case> cases = {
      {"negative length", negative, MSG_BAD},
      {"length far past the end", huge, MSG_BAD},
      {"text longer than the buffer", longText, MSG_BAD},
      {"fields past the largest record", pastRecord, MSG_BAD},
      {"cut inside a field", cut, MSG_EOF},
      {"cut inside a header", cutHeader, MSG_EOF},
      {"empty file", {}, MSG_EOF},
  };
  for (const Case &c : cases) {
    WriteBytes("box.vp", c.bytes);
    std::vector<MailMsg> msgs;
    EXPECT_EQ(ReadAll(msgs), c.expect) << c.name;
    EXPECT_TRUE(msgs.empty()) << c.name;
  }
}

TEST_F(RecordTest, SetReadStateRewritesOnlyTheStateBytes) {
  // 12 is neither of the named states, and reading with the last argument 1 turns it into
  // STATE_READ as well.
  for (SHORT stored : std::vector<SHORT>{STATE_NEW, STATE_READ, 12}) {
    Bytes before = Record("alice", "bob", "t", "hello", stored);
    WriteBytes("box.vp", before);
    HFILE h = OpenVPFile("box", "vp", OF_READWRITE);
    MailMsg m;
    memset(&m, 0, sizeof m);
    EXPECT_EQ(ReadOneMsg(h, &m, 1), MSG_OK);
    EXPECT_EQ(_lclose(h), 0);
    EXPECT_EQ(m.state, STATE_READ);
    Bytes after = ReadBytes("box.vp");
    ASSERT_EQ(after.size(), before.size());
    // Headers and data of version, two nine-byte names and time take 8 + 15 + 15 + 10 = 48 bytes;
    // the state's own header brings its data to offset 54.
    const size_t stateData = 6 + 2 + 6 + 9 + 6 + 9 + 6 + 4 + 6;
    for (size_t i = 0; i < after.size(); i++) {
      if (i == stateData) EXPECT_EQ(after[i], STATE_READ);
      else if (i == stateData + 1) EXPECT_EQ(after[i], 0);
      else EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
}

TEST_F(RecordTest, FieldsAbsentFromARecordKeepTheirValue) {
  Bytes rec;
  PutField(rec, TAG_SENDER, 9, {'d', 'a', 'v', 'e', 0, 0, 0, 0, 0});
  PutField(rec, TAG_END, 0, {});
  WriteBytes("box.vp", rec);
  HFILE h = OpenVPFile("box", "vp", OF_READ);
  MailMsg m;
  memset(&m, 0, sizeof m);
  // Title and state are filled beforehand because the record lacks both; the reader sets no
  // defaults, so a caller must clear the struct if old values matter.
  lstrcpy(m.title, "kept");
  m.state = 12;
  EXPECT_EQ(ReadOneMsg(h, &m, 0), MSG_OK);
  _lclose(h);
  EXPECT_STREQ(m.sender, "dave");
  EXPECT_STREQ(m.title, "kept");
  EXPECT_EQ(m.state, 12);
}
