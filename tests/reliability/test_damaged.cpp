// Damaged mailboxes at the store's level: what a failed operation may not
// write. (The user-facing table of damaged input runs the command-line
// client: test_hostile.cpp.)
#include "fixture.h"

// A fetch of a message that is not there reads through to the cut record at
// the end; the cut may fall right after the state field's header, and the
// state is then not written past the end.
TEST_F(StoreTest, FetchPastARecordCutInItsStateFieldWritesNothing) {
  Bytes box = Record("alice", "bob", "one", "first");
  Bytes cut = Record("carol", "bob", "two", "second");
  const size_t stateData = 6 + 2 + 6 + 9 + 6 + 9 + 6 + 4 + 6;
  for (size_t keep : {stateData, stateData + 1}) {
    Bytes b = box;
    b.insert(b.end(), cut.begin(), cut.begin() + (long)keep);
    WriteBytes("bob.vp", b);
    EXPECT_EQ(ReadMessage(2), 0);
    EXPECT_EQ(ReadBytes("bob.vp"), b) << "cut after " << keep << " bytes";
  }
}
