// The three readers over small inline files: every record type, offsets, the
// byte split, the pre-fill, and each malformed case with its message and the
// whole buffer as it was before the refused file.
#include <algorithm>
#include <cstring>
#include <map>

#include "loader_test_support.h"
#include "support/reference_records.h"

namespace {

using loadertest::IntelRecord;
using loadertest::LoaderFixture;
using loadertest::Sequence;
using loadertest::SRecord;
using loadertest::Write;

// Expected both for a malformed file and for a file that stores nothing. In either case the reader
// returns lastLoadedIndex as it stood before the load, not 0.
constexpr const char* kBadFormat = "bad format!";
// Expected when a record's own address exceeds 0x1000001. The trailing blank is part of the
// compared text, so trimming it would fail these cases.
constexpr const char* kTooBig = "Too big file! ";  // the English half of the bilingual text
// Expected when a byte would land past the last buffer index 0xFFFFFF, a different check from the
// one on the record's address. The binary reader's cases expect this form as well.
constexpr const char* kTooBigEnglishOnly = "Too big file!";
// An arbitrary value that differs from 0, the result of a too-big file, and from each last index
// the tables expect, so a reader that wrongly assigns lastLoadedIndex is noticed.
constexpr int32_t kUntouched = 1234;  // lastLoadedIndex before a load

using StreamReader = int32_t (*)(TMainForm&, std::FILE*, bool*);

// One file text with its full expected outcome. The same row is checked against the reader under
// test and against the reference reader, so a wrong row shows up even when the reader agrees with
// it.
struct RecordCase {
  const char* name;
  std::string text;
  // Becomes loadOffset, which is added to the address of each record. The addresses in the writes
  // already include it: a record at 0x10 with offset 0x100 is expected at 0x110.
  int32_t offset;
  std::vector<Write> writes;  // nothing stored: the buffer and lastLoadedIndex stay
  // Equals lastLoaded except for a too-big file, which returns 0 while lastLoadedIndex keeps its
  // old value. A bad format returns that old value, so the two refusals can be told apart by the
  // result.
  int32_t returned;
  // Index of the last byte stored, not a count: three bytes at 0x20 give 0x22.
  int32_t lastLoaded;
  std::vector<std::string> messages;
};

// Adds to the loader fixture a neutral pre-fill choice and the table runner shared by the two
// record formats. The binary tests use other inputs and have their own loops.
class ReaderTest : public LoaderFixture {
 protected:
  // The base SetUp has to be called by hand, because the override replaces it.
  void SetUp() override {
    LoaderFixture::SetUp();
    // With this choice, bytes that no record covers stay as they were, which lets a test predict
    // the whole buffer from its writes alone. Tests about the pre-fill choose another value
    // themselves.
    FileFormat->RadioGroup3->SetItemIndex(PreFillKeep);
  }

  // Each case starts from a buffer, offset, last index and message list of its own, so the order
  // of the rows does not matter. The reader is then compared with the row, and the row with the
  // reference reader. The EXPECT checks let the later rows run after a failure.
  void RunTable(const std::vector<RecordCase>& cases, StreamReader reader) {
    for (const RecordCase& c : cases) {
      SCOPED_TRACE(c.name);
      // The whole buffer gets one known background, so a stray store at an index far from the
      // records shows up too, unless it happens to write 0xA5.
      std::memset(codeBuffer, 0xA5, kCodeBufferSize);
      MainForm->loadOffset = c.offset;
      MainForm->lastLoadedIndex = kUntouched;
      ui.ClearMessages();
      // The snapshot must be taken after the background is laid and before the reader runs.
      // Applying the row's writes to it gives the full image; for a refused file there are no
      // writes, and it stays the old buffer.
      std::vector<uint8_t> expected = Snapshot();
      Apply(expected, c.writes);
      std::FILE* stream = StreamOf(c.text);
      // Starts as true so that a refused file passes only if the reader itself sets the flag to
      // false.
      bool stored = true;
      const int32_t returned = reader(*MainForm, stream, &stored);
      std::fclose(stream);
      EXPECT_EQ(returned, c.returned);
      EXPECT_EQ(MainForm->lastLoadedIndex, c.lastLoaded);
      // The flag tells whether bytes reached the buffer. A row with no writes is a refused or
      // empty file, so its flag must be false.
      EXPECT_EQ(stored, !c.writes.empty());
      EXPECT_EQ(MessageTexts(), c.messages);
      EXPECT_TRUE(BufferEquals(expected));

      // The reference reader of the differential fuzz target agrees.
      const reference::RecordLoad load = reader == ReadIntelHexStream ? reference::ReadIntelHex(c.text, c.offset)
                                                                      : reference::ReadSRecords(c.text, c.offset);
      // The reference reader reports single bytes by address, so the row's blocks are spread out
      // into the same form. A block {0x20, {AA, BB, CC}} becomes the keys 0x20, 0x21 and 0x22.
      std::map<int64_t, uint8_t> writes;
      for (const Write& w : c.writes) {
        for (size_t i = 0; i < w.bytes.size(); ++i) writes[w.address + static_cast<int64_t>(i)] = w.bytes[i];
      }
      EXPECT_EQ(load.bytes, writes);
      EXPECT_EQ(load.messages, c.messages);
      // Both spellings count as too big, since the reference reader has one flag for them. Only
      // the last message is looked at, and the test for an empty list must come first because
      // back() needs an element.
      const bool tooBig = !c.messages.empty() && (c.messages.back() == kTooBig || c.messages.back() == kTooBigEnglishOnly);
      EXPECT_EQ(load.tooBig, tooBig);
      // Checks the row itself, not the reader: a too-big file must be listed with the result 0,
      // any other file with the same value as its last index.
      EXPECT_EQ(c.returned, tooBig ? 0 : c.lastLoaded);
    }
  }
};

// Covers how a record's address is formed, which types are skipped, refused or end the reading,
// and what may stand around a record. A fault anywhere before the end record refuses the whole
// file, so good records ahead of it leave no trace. Lines after an end record are not read, and
// text lines without a leading colon are passed over.
TEST_F(ReaderTest, IntelHexRecords) {
  // Sixteen bytes placed at 0xFFFFF0 end exactly at the last index 0xFFFFFF; placed at 0xFFFFF8
  // they run eight bytes past it.
  const std::vector<uint8_t> sixteen = Sequence(16, 0x40);
  // The target is the type-02 value times 16, plus the type-04 value times 65536, plus the record
  // address, plus the load offset. Values 0x0010 and 0x0002 with address 1 give 0x100 + 0x20000 +
  // 1 = 0x20101. The checksum makes all bytes of a record sum to 0 modulo 256: in
  // ":03002000aabbccac" the bytes before it sum to 0x254, so it is 0xAC. The 0x1000001 limit
  // applies before the offset is added: address 0x10 with offset 0xFFFFFF passes it and is refused
  // only by the store's bounds check.
  const std::vector<RecordCase> cases = {
      {"data records and the end record",
       IntelRecord(0, 0x0000, {1, 2, 3}) + IntelRecord(0, 0x0010, {4, 5}) + ":00000001FF\r\n", 0,
       {{0, {1, 2, 3}}, {0x10, {4, 5}}}, 0x11, 0x11, {}},
      {"digits in either case", ":03002000aabbccac\n", 0, {{0x20, {0xAA, 0xBB, 0xCC}}}, 0x22, 0x22, {}},
      {"extended linear address (type 04)", IntelRecord(4, 0, {0x00, 0x01}) + IntelRecord(0, 0x1234, {9, 8}), 0,
       {{0x11234, {9, 8}}}, 0x11235, 0x11235, {}},
      {"extended segment address (type 02)", IntelRecord(2, 0, {0x10, 0x00}) + IntelRecord(0, 0x0005, {7}), 0,
       {{0x10005, {7}}}, 0x10005, 0x10005, {}},
      {"both bases add up",
       IntelRecord(2, 0, {0x00, 0x10}) + IntelRecord(4, 0, {0x00, 0x02}) + IntelRecord(0, 0x0001, {6}), 0,
       {{0x20101, {6}}}, 0x20101, 0x20101, {}},
      {"start addresses (types 03 and 05) and types from 0x80 are skipped",
       IntelRecord(3, 0, {0, 0, 0x12, 0x34}) + IntelRecord(0x80, 0, {0xAA}) + IntelRecord(0xFF, 1, {0xBB}) +
           IntelRecord(0, 2, {0x55}) + IntelRecord(5, 0, {0x00, 0x01, 0x02, 0x03}) + IntelRecord(0, 3, {0x66}),
       0, {{2, {0x55, 0x66}}}, 3, 3, {}},
      // A refused file stores nothing, not even the records before its fault.
      {"a wrong checksum refuses the file", IntelRecord(0, 0, {1}) + ":0100100041FF\r\n" + IntelRecord(0, 0x20, {2}),
       0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a wrong checksum of an address record refuses the file",
       IntelRecord(0, 0, {1}) + ":020000040001F0\r\n" + IntelRecord(0, 0, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a wrong checksum of a start address record refuses the file",
       IntelRecord(0, 0, {1}) + ":0400000500000000F0\r\n" + IntelRecord(0, 1, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a damaged digit of the data is refused", IntelRecord(0, 0, {1}) + ":0100100042" "AE\r\n", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"type 0x06 is a bad format", IntelRecord(0, 0x40, {1}) + IntelRecord(6, 0, {0}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"type 0x7F is a bad format", IntelRecord(0x7F, 0, {1}), 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"an address record with one byte is a bad format", IntelRecord(0, 0, {1}) + IntelRecord(4, 0, {0x01}), 0,
       {}, kUntouched, kUntouched, {kBadFormat}},
      {"a data record of length 0 stores nothing and the load goes on",
       IntelRecord(0, 0, {1}) + ":00001000F0\r\n" + IntelRecord(0, 0x20, {2}), 0, {{0, {1}}, {0x20, {2}}}, 0x20,
       0x20, {}},
      {"a data record of length 0 whose checksum does not add up is a bad format",
       IntelRecord(0, 0, {1}) + ":00001000F1\r\n" + IntelRecord(0, 0x20, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"an end record of length 0 ends reading, its checksum unread",
       IntelRecord(0, 0, {1}) + ":00000001\r\n" + IntelRecord(0, 0x20, {2}), 0, {{0, {1}}}, 0, 0, {}},
      // Only the data and end records may be empty.
      {"a start-address record of length 0 is a bad format",
       IntelRecord(0, 0, {1}) + ":00000005FB\r\n" + IntelRecord(0, 0x20, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"an address record of length 0 mid-file is a bad format",
       IntelRecord(0, 0, Sequence(16)) + ":00000004FC\r\n" + IntelRecord(0, 0x10, Sequence(16)), 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a segment record of length 0 is a bad format", IntelRecord(0, 0, {1}) + ":00000002FE\r\n", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a record of length 0 of another tool's type is a bad format", IntelRecord(0, 0, {1}) + ":0000008080\r\n", 0,
       {}, kUntouched, kUntouched, {kBadFormat}},
      {"a garbled line of length 0 is a bad format",
       IntelRecord(0, 0, Sequence(16)) + ":00\r\n" + IntelRecord(0, 0x10, Sequence(16)), 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a length-0 line without its type is a bad format", IntelRecord(0, 0, {1}) + ":000000\r\n", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"an end record with data ends reading too", IntelRecord(0, 0, {1}) + ":0100000100FE\r\n" + IntelRecord(0, 1, {2}),
       0, {{0, {1}}}, 0, 0, {}},
      {"a file without end record is read to its end", IntelRecord(0, 0x30, {1, 2}), 0, {{0x30, {1, 2}}}, 0x31,
       0x31, {}},
      {"blanks before the colon are passed over",
       " " + IntelRecord(0, 0, {1}) + "   \t " + IntelRecord(0, 0x10, {2}), 0, {{0, {1}}, {0x10, {2}}}, 0x10, 0x10,
       {}},
      {"a byte-order mark at the start of the file is passed over",
       "\xEF\xBB\xBF" + IntelRecord(0, 0, {1}) + IntelRecord(0, 0x10, {2}), 0, {{0, {1}}, {0x10, {2}}}, 0x10, 0x10,
       {}},
      {"a byte-order mark and a blank", "\xEF\xBB\xBF " + IntelRecord(0, 0, {1}), 0, {{0, {1}}}, 0, 0, {}},
      {"a byte-order mark on a later line is text", IntelRecord(0, 0, {1}) + "\xEF\xBB\xBF" + IntelRecord(0, 0x10, {2}),
       0, {{0, {1}}}, 0, 0, {}},
      {"a second record on the same line is a bad format",
       IntelRecord(0, 0, {1}, "") + IntelRecord(0, 0x10, {2}) + IntelRecord(0, 0x20, {3}), 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"records run together after a blank are a bad format",
       IntelRecord(0, 0, {1}, " ") + IntelRecord(0, 0x10, {2}), 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a colon after other text is no record", "note: " + IntelRecord(0, 0, {1}) + IntelRecord(0, 0x10, {2}), 0,
       {{0x10, {2}}}, 0x10, 0x10, {}},
      {"the load offset moves every record", IntelRecord(0, 0x10, {1, 2}), 0x100, {{0x110, {1, 2}}}, 0x111, 0x111,
       {}},
      {"an address above 0x1000001 refuses the file",
       IntelRecord(0, 0x10, {1}) + IntelRecord(4, 0, {0x01, 0x01}) + IntelRecord(0, 0, {2}), 0, {}, 0, kUntouched,
       {kTooBig}},
      {"a type-04 base of 0x0200 after data refuses the file",
       IntelRecord(0, 0x20, {1, 2}) + IntelRecord(4, 0, {0x02, 0x00}) + IntelRecord(0, 0, {3}), 0, {}, 0, kUntouched,
       {kTooBig}},
      {"a type-04 base of 0x8000 does not wrap", IntelRecord(4, 0, {0x80, 0x00}) + IntelRecord(0, 0, {1}), 0, {}, 0,
       kUntouched, {kTooBig}},
      {"a type-04 base of 0xFFFF does not wrap", IntelRecord(4, 0, {0xFF, 0xFF}) + IntelRecord(0, 0xFFF0, {1}), 0,
       {}, 0, kUntouched, {kTooBig}},
      {"segment and linear bases at their largest",
       IntelRecord(2, 0, {0xFF, 0xFF}) + IntelRecord(4, 0, {0x00, 0xFF}) + IntelRecord(0, 0xFFFF, {1}), 0, {}, 0,
       kUntouched, {kTooBig}},
      {"a record passing the end of the buffer refuses the file",
       IntelRecord(4, 0, {0x00, 0xFF}) + IntelRecord(0, 0xFFF0, sixteen) + IntelRecord(0, 0xFFF8, sixteen) +
           IntelRecord(0, 0, {9}),
       0, {}, 0, kUntouched, {kTooBigEnglishOnly}},
      {"the load offset pushes bytes past the end", IntelRecord(0, 0x0008, Sequence(10)), 0xFFFFF0, {}, 0,
       kUntouched, {kTooBigEnglishOnly}},
      {"a record that ends at the last index fits", IntelRecord(4, 0, {0x00, 0xFF}) + IntelRecord(0, 0xFFF0, sixteen),
       0, {{0xFFFFF0, sixteen}}, 0xFFFFFF, 0xFFFFFF, {}},
      // Found by the fuzz target when the store's bounds check was loosened.
      {"a load offset at the last index pushes a whole record past the end",
       IntelRecord(0, 0x10, Sequence(16)) + IntelRecord(0, 0, {1}), 0xFFFFFF, {}, 0, kUntouched,
       {kTooBigEnglishOnly}},
      {"address 0x1000002 is refused", IntelRecord(4, 0, {0x01, 0x00}) + IntelRecord(0, 0x0002, {1}), 0, {}, 0,
       kUntouched, {kTooBig}},
      {"address 0x1000001 passes the address check but stores nothing",
       IntelRecord(4, 0, {0x01, 0x00}) + IntelRecord(0, 0x0001, {1}), 0, {}, 0, kUntouched, {kTooBigEnglishOnly}},
      {"a character that is not a digit in the data refuses the file",
       IntelRecord(0, 0, {7}) + ":03001000" "01G203" "00\r\n", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a character that is not a digit in the count", ":0G00000000\r\n" + IntelRecord(0, 0, {1}), 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a character that is not a digit in the address", ":01 0000000FF\r\n" + IntelRecord(0, 0, {1}), 0, {},
       kUntouched, kUntouched, {kBadFormat}},
      {"a character that is not a digit in the type", ":010000Z001FF\r\n", 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a record cut short by a line end", IntelRecord(0, 0x10, {1}) + ":03000000AABB\r\n" + IntelRecord(0, 0x20, {1}),
       0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a record cut short by the end of the file", IntelRecord(0, 0x10, {1}) + ":0300200011", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a checksum missing at the end of the file", ":0100000041", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a checksum cut by a line end", ":0100000041\r\n" + IntelRecord(0, 1, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"an address record cut short", ":02000004" "00\r\n" + IntelRecord(0, 0, {1}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a lone colon at the end", ":", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      // A file that stores nothing says so and changes nothing.
      {"an empty file", "", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"text without records", "hello world\r\nno records here\r\n", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"an end record alone", ":00000001FF\r\n", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"a file with bytes 0x80 and above before the colon", "\xE4\xB8\xAD" + IntelRecord(0, 0, {1}), 0, {},
       kUntouched, kUntouched, {kBadFormat}},
  };
  // The reader's address also selects the reference reader inside the runner. Passing a wrapper or
  // lambda here would make the runner compare with the S-record reference.
  RunTable(cases, ReadIntelHexStream);
}

// Mirrors the Intel HEX cases for S-records, where the type digit sets the address width: two
// bytes for S1, three for S2 and four for S3. Any character from '7' up after the 'S' ends the
// reading, so a text line such as "Some words" acts as an end record. With data before it the load
// succeeds; with none the file is a bad format.
TEST_F(ReaderTest, SRecords) {
  // The count covers address, data and checksum, so an S1 record needs at least 3, and a count of
  // 2 is refused. The checksum is the inverted low byte of the sum of count, address and data: for
  // "S1050040abCd42" the sum is 0x1BD, and 0xBD inverted is 0x42. Addresses with the top bit set,
  // such as 0x80000000, must be seen as too large and not turn negative.
  const std::vector<RecordCase> cases = {
      {"S1 records and S9", SRecord('1', 0x0010, {1, 2, 3}) + SRecord('1', 0x0020, {4}) + "S9030000FC\r\n", 0,
       {{0x10, {1, 2, 3}}, {0x20, {4}}}, 0x20, 0x20, {}},
      {"S2 and S3 addresses", SRecord('2', 0x012345, {5, 6}) + SRecord('3', 0x00FEDCBA, {7}), 0,
       {{0x012345, {5, 6}}, {0xFEDCBA, {7}}}, 0xFEDCBA, 0xFEDCBA, {}},
      {"S0, S5 and S6 are skipped",
       SRecord('0', 0, {'h', 'd', 'r'}) + SRecord('5', 2, {}) + SRecord('6', 2, {}, 3) + SRecord('1', 0x30, {8}), 0,
       {{0x30, {8}}}, 0x30, 0x30, {}},
      {"digits in either case", "S1050040abCd" "42\r\n", 0, {{0x40, {0xAB, 0xCD}}}, 0x41, 0x41, {}},
      // A refused file stores nothing, not even the records before its fault.
      {"a wrong checksum refuses the file", SRecord('1', 0, {1}) + "S10400504100\r\n" + SRecord('1', 0x60, {2}), 0,
       {}, kUntouched, kUntouched, {kBadFormat}},
      {"a damaged digit of the address is refused", SRecord('1', 0, {1}) + "S1040150416A\r\n", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"a count too small for the address is a bad format", SRecord('1', 0, {1}) + "S1020000FD\r\n", 0, {},
       kUntouched, kUntouched, {kBadFormat}},
      {"a file without S7, S8 or S9 is read to its end", SRecord('1', 0, {1}) + SRecord('1', 0x10, {2}), 0,
       {{0, {1}}, {0x10, {2}}}, 0x10, 0x10, {}},
      {"S9 ends reading", SRecord('1', 0, {1}) + "S9030000FC\r\n" + SRecord('1', 0x10, {2}), 0, {{0, {1}}}, 0, 0,
       {}},
      {"S8 ends reading", SRecord('2', 0, {1}) + "S804000000FB\r\n" + SRecord('2', 0x10, {2}), 0, {{0, {1}}}, 0, 0,
       {}},
      {"S7 ends reading", SRecord('3', 0, {1}) + "S70500000000FA\r\n" + SRecord('3', 0x10, {2}), 0, {{0, {1}}}, 0,
       0, {}},
      {"any type from '7' up ends reading", SRecord('1', 0, {1}) + "Some words\r\n" + SRecord('1', 0x10, {2}), 0,
       {{0, {1}}}, 0, 0, {}},
      {"the load offset moves every record", SRecord('1', 0x10, {1, 2}), 0x2000, {{0x2010, {1, 2}}}, 0x2011,
       0x2011, {}},
      {"an address above 0x1000001 refuses the file",
       SRecord('1', 0x10, {1}) + SRecord('3', 0x01000002, {2}) + SRecord('1', 0x20, {3}), 0, {}, 0, kUntouched,
       {kTooBig}},
      {"S3 at 0x01000010 after data refuses the file", SRecord('2', 0x30, {1, 2, 3}) + SRecord('3', 0x01000010, {4}),
       0, {}, 0, kUntouched, {kTooBig}},
      {"an S3 address of 0x80000000 does not wrap", SRecord('3', 0x80000000u, {1}), 0, {}, 0, kUntouched, {kTooBig}},
      {"an S3 address of 0xFFFFFFFF does not wrap", SRecord('3', 0xFFFFFFFFu, {1}), 0, {}, 0, kUntouched,
       {kTooBig}},
      {"a record passing the end of the buffer refuses the file",
       SRecord('2', 0xFFFFE8, Sequence(16)) + SRecord('2', 0xFFFFF8, Sequence(16)), 0, {}, 0, kUntouched,
       {kTooBigEnglishOnly}},
      {"the load offset pushes bytes past the end", SRecord('1', 0x0004, Sequence(8)), 0xFFFFFA, {}, 0, kUntouched,
       {kTooBigEnglishOnly}},
      {"a record that ends at the last index fits", SRecord('2', 0xFFFFF0, Sequence(16)), 0,
       {{0xFFFFF0, Sequence(16)}}, 0xFFFFFF, 0xFFFFFF, {}},
      {"a character that is not a digit refuses the file",
       SRecord('1', 0, {1}) + "S1050010AAX000\r\n" + SRecord('1', 0x20, {2}), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a record cut short by a line end", SRecord('1', 0, {1}) + "S1050010AA\r\n" + SRecord('1', 0x20, {2}), 0, {},
       kUntouched, kUntouched, {kBadFormat}},
      {"a record cut short by the end of the file", SRecord('1', 0, {1}) + "S1050010AA", 0, {}, kUntouched,
       kUntouched, {kBadFormat}},
      {"an address cut short", "S10500\r\n", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"an 'S' at the end of the file", SRecord('1', 0, {1}) + "S", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      // A file that stores nothing says so and changes nothing.
      {"an empty file", "", 0, {}, kUntouched, kUntouched, {kBadFormat}},
      {"text read as S-records", "Some text that is no S-record file\r\n", 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"a header and an end alone", SRecord('0', 0, {'h'}) + "S9030000FC\r\n", 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
      {"bytes that are no text", std::string("\x00\x01\xFF\x53\x31\x00", 6), 0, {}, kUntouched, kUntouched,
       {kBadFormat}},
  };
  RunTable(cases, ReadSRecordStream);
}

// Records whose text crosses the readers' 64 KiB refill of the file window.
TEST_F(ReaderTest, RecordsAcrossTheWindowRefill) {
  // The step of 7 is odd, so no value repeats within the 250 bytes. A byte lost, doubled or
  // swapped at the refill therefore changes the comparison.
  const std::vector<uint8_t> bytes = Sequence(250, 3, 7);  // an S2 record holds 251 at most
  // Moves the 64 KiB boundary through the first record in steps of 13 characters. It lies 300
  // characters into the record at shift 0 and 1 character into it at shift 23, so both the header
  // and the data get split.
  for (int shift = 0; shift < 24; ++shift) {
    SCOPED_TRACE(shift);
    // The padding is blank lines, which both readers pass over without a message. Its length runs
    // from 65236 to 65535 characters, always short of 65536, so the first record begins before the
    // boundary.
    std::string hex(static_cast<size_t>(64 * 1024 - 300 + shift * 13), '\n');
    std::string srec = hex;
    for (int i = 0; i < 4; ++i) {
      hex += IntelRecord(0, static_cast<unsigned>(0x100 * i), bytes);
      srec += SRecord('2', static_cast<unsigned>(0x100 * i), bytes);
    }
    // Both formats carry the same bytes to the same addresses, so one set of expectations serves
    // the two readers.
    for (StreamReader reader : {ReadIntelHexStream, ReadSRecordStream}) {
      // Wipes what the previous reader or shift stored; otherwise its identical bytes would hide a
      // reader that stored nothing. The four records end at 0x3F9, well inside the cleared 0x1000
      // bytes.
      std::memset(codeBuffer, 0xA5, 0x1000);
      std::FILE* stream = StreamOf(reader == ReadIntelHexStream ? hex : srec);
      // The last record starts at 0x300 and holds 250 bytes, so its last index is 0x300 + 0xF9.
      // The null argument shows that a caller may leave out the stored flag.
      EXPECT_EQ(reader(*MainForm, stream, nullptr), 0x3F9);
      std::fclose(stream);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::vector<uint8_t>(codeBuffer + 0x100 * i, codeBuffer + 0x100 * i + 250), bytes) << i;
      }
    }
  }
  // Messages are not cleared between the rounds, so this one check covers every shift and both
  // readers.
  EXPECT_TRUE(MessageTexts().empty());
}

// Loads three refused files in a row and checks their messages together at the end, in the order
// of the loads. With this language flag the too-big text changes, while the bad-format text stays
// the same.
TEST_F(ReaderTest, BadFormatIsTheSameInBothLanguages) {
  languageFlag = 1;
  std::FILE* stream = StreamOf(":0300000001\r\n");
  ReadIntelHexStream(*MainForm, stream);
  std::fclose(stream);
  stream = StreamOf("S10300ZZ\r\n");
  ReadSRecordStream(*MainForm, stream);
  std::fclose(stream);
  // The base 0x0200 puts the record at 0x2000000, above the address limit, which triggers the
  // message that has two languages.
  stream = StreamOf(IntelRecord(4, 0, {0x02, 0x00}) + IntelRecord(0, 0, {1}));
  ReadIntelHexStream(*MainForm, stream);
  std::fclose(stream);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"bad format!", "bad format!", "文件太大!"}));
}

// A byte at file index i is kept when (i & mask) == match, where only the low two bits of mask and
// match count. Mask 3 with match 2 keeps the indexes 2, 6 and 10.
struct SplitCase {
  const char* name;
  int32_t mask;
  int32_t match;
  // The kept bytes lie next to each other in the buffer, without gaps for the skipped ones.
  std::vector<uint8_t> stored;
};

// Tries each split on one 12-byte file. A split that selects no byte is reported as a bad format,
// like an empty file, and leaves buffer and last index alone.
TEST_F(ReaderTest, BinaryByteSplit) {
  // Contains no zero byte, which matters because a string built from a plain literal stops at the
  // first one.
  const std::string file = "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B";
  // Each byte is 0x10 plus its file index, so the expected values name the indexes kept. Mask 5
  // and match 4 reduce to 1 and 0, the same as "1st of 2". With mask 0 the masked index is always
  // 0, so match 2 is never met.
  const SplitCase cases[] = {
      {"every byte", 0, 0, Sequence(12, 0x10)},
      {"1st of 2", 1, 0, Sequence(6, 0x10, 2)},
      {"2nd of 2", 1, 1, Sequence(6, 0x11, 2)},
      {"1st of 4", 3, 0, {0x10, 0x14, 0x18}},
      {"2nd of 4", 3, 1, {0x11, 0x15, 0x19}},
      {"3rd of 4", 3, 2, {0x12, 0x16, 0x1A}},
      {"4th of 4", 3, 3, {0x13, 0x17, 0x1B}},
      {"mask and match are taken modulo 4", 5, 4, Sequence(6, 0x10, 2)},
      {"a match that the mask cannot give stores nothing", 0, 2, {}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(codeBuffer, 0xA5, kCodeBufferSize);
    MainForm->loadOffset = 0x20;
    MainForm->lastLoadedIndex = kUntouched;
    ui.ClearMessages();
    std::vector<uint8_t> expected = Snapshot();
    Apply(expected, {{0x20, c.stored}});
    // Follows from the packing: six kept bytes at 0x20 end at 0x25. When nothing is kept, both the
    // result and lastLoadedIndex stay at the old value.
    const int32_t last = c.stored.empty() ? kUntouched : 0x20 + static_cast<int32_t>(c.stored.size()) - 1;
    std::FILE* stream = StreamOf(file);
    EXPECT_EQ(ReadBinaryStream(*MainForm, stream, c.mask, c.match), last);
    std::fclose(stream);
    EXPECT_EQ(MainForm->lastLoadedIndex, last);
    EXPECT_TRUE(BufferEquals(expected));
    EXPECT_EQ(MessageTexts(), c.stored.empty() ? std::vector<std::string>{kBadFormat} : std::vector<std::string>{});
  }
}

// A load close to the end of the buffer. What counts is the number of bytes the split keeps, not
// the size of the file.
struct BinaryEndCase {
  const char* name;
  int32_t offset;
  int32_t mask;
  int32_t match;
  std::string file;
  std::vector<uint8_t> stored;  // from the offset on; none when the file is refused
};

// A file whose bytes fit is loaded; one with a byte the split would store past
// the end of the buffer is refused with "Too big file!" and stores nothing,
// whether its size is known before it is read or only once read (a pipe).
TEST_F(ReaderTest, BinaryFileLongerThanTheBuffer) {
  // At offset 0xFFFFFF there is room for one byte. The split 1/1 keeps the indexes 1 and 3 of a
  // four-byte file, one too many, but only index 1 of a three-byte file, which fits. The split 3/3
  // of twelve bytes keeps three, which fit from 0xFFFFFD on but not from 0xFFFFFF.
  const BinaryEndCase cases[] = {
      {"two of four bytes fit", 0xFFFFFE, 0, 0, std::string("\x01\x02\x03\x04", 4), {}},
      {"a file that just fits", 0xFFFFFC, 0, 0, std::string("\x01\x02\x03\x04", 4), {1, 2, 3, 4}},
      {"a split whose later bytes do not fit", 0xFFFFFF, 1, 1, std::string("\x05\x06\x07\x08", 4), {}},
      {"a split whose left-over bytes it would not store", 0xFFFFFF, 1, 1, std::string("\x05\x06\x07", 3), {6}},
      {"4th of 4 at the last index", 0xFFFFFF, 3, 3, std::string(12, '\x09'), {}},
      {"4th of 4 whose last byte just fits", 0xFFFFFD, 3, 3, std::string(12, '\x09'), {9, 9, 9}},
  };
  for (const bool piped : {false, true}) {
    for (const BinaryEndCase& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(piped ? "from a pipe" : "from a file");
      // Resetting the last 256 bytes is enough, since each offset used here is 0xFFFFFC or higher,
      // and it avoids refilling the whole buffer for each case.
      std::memset(codeBuffer + 0xFFFF00, 0xA5, 0x100);
      ui.ClearMessages();
      MainForm->loadOffset = c.offset;
      MainForm->lastLoadedIndex = kUntouched;
      const bool refused = c.stored.empty();
      std::FILE* stream = piped ? PipeOf(c.file) : StreamOf(c.file);
      // Ends the test at once if the stream could not be made, because the reader and fclose below
      // would use it.
      ASSERT_NE(stream, nullptr);
      // Starts as the opposite of the expected value, so the reader has to write the flag both
      // when it loads and when it refuses.
      bool loaded = refused;
      // Each file that fits in this table ends exactly at the last index, so one constant serves
      // for all of them.
      EXPECT_EQ(ReadBinaryStream(*MainForm, stream, c.mask, c.match, &loaded), refused ? 0 : 0xFFFFFF);
      std::fclose(stream);
      EXPECT_EQ(loaded, !refused);
      EXPECT_EQ(MainForm->lastLoadedIndex, refused ? kUntouched : 0xFFFFFF);
      // Background bytes from the offset to the end of the buffer; a refused file must leave this
      // stretch as it was, without even the bytes that would have fitted.
      const std::vector<uint8_t> kept(static_cast<size_t>(kCodeBufferSize - c.offset), 0xA5);
      EXPECT_EQ(std::vector<uint8_t>(codeBuffer + c.offset, codeBuffer + kCodeBufferSize), refused ? kept : c.stored);
      // The byte just below the offset must stay as well, so a store that starts one too early is
      // caught.
      EXPECT_EQ(codeBuffer[c.offset - 1], 0xA5);
      EXPECT_EQ(MessageTexts(), refused ? std::vector<std::string>{kTooBigEnglishOnly} : std::vector<std::string>{});
    }
  }
}

// Checks the size limit at its edge: a file of exactly kCodeBufferSize bytes loads, and one byte
// more is refused. The second half depends on the first, whose contents must survive the refusal.
TEST_F(ReaderTest, WholeBufferBinaryAndOneByteMore) {
  std::string file(kCodeBufferSize, '\0');
  // The term i * 7 alone repeats every 256 bytes, so all 64 KiB blocks would look alike. Adding
  // the block number i >> 16 makes each block differ, and a block stored twice or in the wrong
  // place is found.
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 7 + (i >> 16));
  MainForm->loadOffset = 0;
  std::FILE* stream = StreamOf(file);
  EXPECT_EQ(ReadBinaryStream(*MainForm, stream, 0, 0), 0xFFFFFF);
  std::fclose(stream);
  EXPECT_EQ(std::memcmp(codeBuffer, file.data(), file.size()), 0);
  EXPECT_TRUE(MessageTexts().empty());
  // One byte more is refused: the buffer keeps the first file whole, whatever
  // the pre-fill chosen.
  FileFormat->RadioGroup3->SetItemIndex(PreFillZero);
  // Stretches the pre-fill range over the whole buffer, so a reader that filled before checking
  // the size would wipe the first file with zeros.
  codeLastAddress = 0xFFFFFF;
  std::string longer(kCodeBufferSize + 1, '\x42');
  stream = StreamOf(longer);
  EXPECT_EQ(ReadBinaryStream(*MainForm, stream, 0, 0), 0);
  std::fclose(stream);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kTooBigEnglishOnly});
  // Still the value of the first load: the refusal returns 0 but does not write that into
  // lastLoadedIndex.
  EXPECT_EQ(MainForm->lastLoadedIndex, 0xFFFFFF);
  EXPECT_EQ(std::memcmp(codeBuffer, file.data(), file.size()), 0);
}

// Holds no expected values, because each row has the same outcome: one bad-format message and no
// change.
struct NothingCase {
  const char* name;
  StreamReader reader;
  std::string text;
};

// With a pre-fill chosen, a file that stores nothing still blanks nothing.
TEST_F(ReaderTest, ALoadThatStoresNothingChangesNothing) {
  // Fixes mask and match so that the binary reader fits the common signature. The lambda must stay
  // without captures, or it could not convert to a plain function pointer.
  auto binary = [](TMainForm& form, std::FILE* stream, bool* stored) {
    return ReadBinaryStream(form, stream, 0, 0, stored);
  };
  // Keeps only odd file indexes. A one-byte file has just index 0, so it is not empty and yet
  // nothing of it is stored.
  auto split = [](TMainForm& form, std::FILE* stream, bool* stored) {
    return ReadBinaryStream(form, stream, 1, 1, stored);
  };
  const NothingCase cases[] = {
      {"empty Intel HEX", ReadIntelHexStream, ""},
      {"Intel HEX text without records", ReadIntelHexStream, "no records\r\n"},
      {"Intel HEX of a damaged first record", ReadIntelHexStream, ":0100000041FF\r\n"},
      {"empty S-records", ReadSRecordStream, ""},
      {"garbage read as S-records", ReadSRecordStream, "Some words\r\nSS\x80\x81"},
      {"empty binary", binary, ""},
      {"a one-byte binary file split 2nd of 2", split, "\x01"},
  };
  for (const int fill : {PreFillZero, PreFillOnes}) {
    for (const NothingCase& c : cases) {
      SCOPED_TRACE(c.name);
      FileFormat->RadioGroup3->SetItemIndex(fill);
      // Makes the pre-fill range 0 to 0xFFFF, inside the 0x20000 bytes checked below. With an
      // empty range the test would pass even if the fill ran too early.
      codeLastAddress = 0xFFFF;
      MainForm->loadOffset = 0;
      MainForm->lastLoadedIndex = kUntouched;
      std::memset(codeBuffer, 0xA5, 0x20000);
      ui.ClearMessages();
      std::FILE* stream = StreamOf(c.text);
      bool stored = true;
      c.reader(*MainForm, stream, &stored);
      std::fclose(stream);
      EXPECT_FALSE(stored);
      EXPECT_EQ(MainForm->lastLoadedIndex, kUntouched);
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{kBadFormat});
      // Counting the background over twice the fill range shows that neither the fill nor a store
      // took place.
      EXPECT_EQ(std::count(codeBuffer, codeBuffer + 0x20000, 0xA5), 0x20000);
    }
  }
}

// Describes the pre-fill by its inputs, which are the choice, the chip's code and data areas and
// the load offset, and by the range it must cover.
struct FillCase {
  const char* name;
  int choice;
  int32_t codeLast;
  uint32_t dataStart;
  uint32_t dataLength;
  int32_t offset;
  int64_t from;  // -1: nothing filled
  // Inclusive, so the length of the fill is to - from + 1.
  int64_t to;
  uint8_t value;
};

// The pre-fill belongs to each of the three readers, so every range is tried with all of them. It
// must run before the file's bytes are stored, or it would erase them.
TEST_F(ReaderTest, PreFillRange) {
  // The fill starts at the load offset and ends at the higher of the code end and the data end,
  // but at most at 0xFFFFFF. Data at 0x10000 of length 0x100 ends at 0x100FF, above the code end
  // 0xFFFF. Data at 0xFFFF00 of length 0x1000 would end at 0x1000EFF and is cut to 0xFFFFFF. A
  // data area inside the code area, 0x2100 to 0x217F, changes nothing.
  const FillCase cases[] = {
      {"no clear", PreFillKeep, 0xFFFF, 0, 0, 0, -1, -1, 0},
      {"00 over a chip without data area", PreFillZero, 0xFFFF, 0, 0, 0, 0, 0xFFFF, 0x00},
      {"FF from the load offset", PreFillOnes, 0xFFFF, 0, 0, 0x100, 0x100, 0xFFFF, 0xFF},
      {"FF up to the end of a data area above the code", PreFillOnes, 0xFFFF, 0x10000, 0x100, 0, 0, 0x100FF, 0xFF},
      {"FF over a code area that holds the data area", PreFillOnes, 0x1FFFF, 0x2100, 0x80, 0, 0, 0x1FFFF, 0xFF},
      {"a code end past the buffer is clamped", PreFillOnes, 0x7FFFFFFF, 0, 0, 0x10, 0x10, 0xFFFFFF, 0xFF},
      {"a data area past the buffer is clamped", PreFillZero, 0xFFFF, 0xFFFF00, 0x1000, 0, 0, 0xFFFFFF, 0x00},
      {"a load offset above the range fills nothing", PreFillOnes, 0xFFFF, 0, 0, 0x20000, -1, -1, 0},
  };
  // Each reader stores one byte 0x5A at the load offset.
  const std::pair<StreamReader, std::string> readers[] = {
      {ReadIntelHexStream, IntelRecord(0, 0, {0x5A})},
      {ReadSRecordStream, SRecord('1', 0, {0x5A})},
      {[](TMainForm& form, std::FILE* stream, bool* stored) { return ReadBinaryStream(form, stream, 0, 0, stored); },
       "\x5A"},
  };
  for (const auto& [reader, text] : readers) {
    for (const FillCase& c : cases) {
      SCOPED_TRACE(c.name);
      std::memset(codeBuffer, 0xA5, kCodeBufferSize);
      FileFormat->RadioGroup3->SetItemIndex(c.choice);
      codeLastAddress = c.codeLast;
      // Start and length are both set for every case, so a data area from an earlier row cannot
      // widen the range of a later one.
      deviceOut[DeviceOutDataStart] = c.dataStart;
      deviceOut[DeviceOutDataLength] = c.dataLength;
      MainForm->loadOffset = c.offset;
      std::vector<uint8_t> expected = Snapshot();
      if (c.from >= 0) std::memset(expected.data() + c.from, c.value, static_cast<size_t>(c.to - c.from + 1));
      // Applied after the fill, in the order the readers must follow. The byte is expected even
      // where nothing is filled, as with the offset 0x20000 above the range.
      expected[static_cast<size_t>(c.offset)] = 0x5A;
      std::FILE* stream = StreamOf(text);
      reader(*MainForm, stream, nullptr);
      std::fclose(stream);
      EXPECT_TRUE(BufferEquals(expected));
    }
  }
}

// Loads a long file and then a shorter one over it, and expects the fill to replace the rest of
// the first. The test sets no chip range itself, so the range in force after the set-up has to
// reach index 0x1FF.
TEST_F(ReaderTest, FillByFFLeavesNothingOfAnEarlierFile) {
  FileFormat->RadioGroup3->SetItemIndex(PreFillKeep);
  std::FILE* stream = StreamOf(std::string(0x200, '\x33'));
  ReadBinaryStream(*MainForm, stream, 0, 0);
  std::fclose(stream);
  FileFormat->RadioGroup3->SetItemIndex(PreFillOnes);
  stream = StreamOf(IntelRecord(0, 0, Sequence(16)));
  ReadIntelHexStream(*MainForm, stream);
  std::fclose(stream);
  // The short file holds the values 1 to 16, so its last byte is 16 at index 0x0F and the filled
  // bytes begin at 0x10.
  EXPECT_EQ(codeBuffer[0x0F], 16);
  // ASSERT stops at the first wrong index, which avoids hundreds of equal failures.
  for (int i = 0x10; i < 0x200; ++i) ASSERT_EQ(codeBuffer[i], 0xFF) << "index " << i;
}

// DropCdsHeader runs after a binary load and moves the loaded bytes down by two, starting at the
// load offset. It relies on the state that load left behind, so the two calls belong together in
// this order. lastLoadedIndex is not lowered, and a load of two bytes or fewer stays as it is.
TEST_F(ReaderTest, CdsHeaderIsDroppedFromTheLoadedBytesOnly) {
  struct CdsCase {
    const char* name;
    int32_t offset;
    int fill;
    int fileSize;
    std::vector<Write> writes;
    int32_t lastLoaded;
  };
  const std::vector<uint8_t> file = Sequence(32, 0xC0);
  // Eight bytes C0 to C7 loaded at 0x100 become C2 to C7 at 0x100 to 0x105. With no pre-fill,
  // 0x106 and 0x107 still hold C6 and C7, and the last index stays 0x107. The case at 0xFFFFF8
  // makes sure that the move does not read or write past the buffer end.
  const CdsCase cases[] = {
      // Fill choice Keep: the two bytes freed at the top keep the file's last two bytes.
      {"at offset 0", 0, PreFillKeep, 8, {{0, {0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC6, 0xC7}}}, 7},
      {"at an offset, bytes below it stay", 0x100, PreFillKeep, 8,
       {{0x100, {0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC6, 0xC7}}}, 0x107},
      {"at the end of the buffer", 0xFFFFF8, PreFillKeep, 8,
       {{0xFFFFF8, {0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC6, 0xC7}}}, 0xFFFFFF},
      {"a header alone", 0x10, PreFillKeep, 2, {{0x10, {0xC0, 0xC1}}}, 0x11},
      {"one byte", 0x10, PreFillKeep, 1, {{0x10, {0xC0}}}, 0x10},
  };
  for (const CdsCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::memset(codeBuffer, 0xA5, kCodeBufferSize);
    FileFormat->RadioGroup3->SetItemIndex(c.fill);
    MainForm->loadOffset = c.offset;
    std::vector<uint8_t> expected = Snapshot();
    Apply(expected, c.writes);
    std::FILE* stream = StreamOf(std::string(file.begin(), file.begin() + c.fileSize));
    ReadBinaryStream(*MainForm, stream, 0, 0);
    std::fclose(stream);
    DropCdsHeader(*MainForm);
    EXPECT_EQ(MainForm->lastLoadedIndex, c.lastLoaded);
    EXPECT_TRUE(BufferEquals(expected));
  }
}

// With a pre-fill chosen, the two places freed by the move get the fill value instead of keeping
// the file's old last bytes.
TEST_F(ReaderTest, CdsFreedBytesTakeThePreFill) {
  std::memset(codeBuffer, 0xA5, kCodeBufferSize);
  FileFormat->RadioGroup3->SetItemIndex(PreFillOnes);
  std::FILE* stream = StreamOf(std::string("\x01\x02\x03\x04\x05\x06", 6));
  ReadBinaryStream(*MainForm, stream, 0, 0);
  std::fclose(stream);
  DropCdsHeader(*MainForm);
  // Six bytes lose their first two: 3 to 6 move to the indexes 0 to 3, and 4 and 5 are the freed
  // places. Index 6 was never part of the file and is 0xFF from the pre-fill of the load itself.
  const uint8_t image[] = {3, 4, 5, 6, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::memcmp(codeBuffer, image, sizeof image), 0);
}

// Two characters and the byte they give, the first one being the upper half.
struct PairCase {
  char high;
  char low;
  uint8_t value;
};

// The result is sixteen times the first value plus the second, cut to eight bits. 'G' as 16 gives
// 256, which leaves 0x00, and a blank as -16 gives -256, which also leaves 0, so the pair ' ' and
// '1' yields 0x01. Callers have to check the digits themselves.
TEST(ParseHexPairTest, TwoCharactersToOneByte) {
  const PairCase cases[] = {
      {'a', 'F', 0xAF}, {'0', '0', 0x00}, {'F', 'F', 0xFF}, {'9', 'a', 0x9A}, {'7', 'c', 0x7C},
      // Nothing is checked: other characters give meaningless bytes.
      {'G', '0', 0x00},  // 'G' counts as 16
      {'0', 'Z', 0x23},  // 'Z' counts as 35
      {' ', '1', 0x01},  // ' ' counts as -16
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(ParseHexPair(c.high, c.low), c.value) << c.high << c.low;
  }
}

// The extension includes its dot and is turned to upper case, so ".Qel" gives ".QEL".
TEST(UpperFileExtensionTest, FromTheLastDotOfTheName) {
  // Both kinds of slash end the directory part, and a dot before the last one does not count:
  // "/tmp/a.b/name" and "d:\a.b\c" have no extension. Of several dots in the name the last one
  // decides, and a name ending in a dot gives just ".".
  const std::pair<const char*, const char*> cases[] = {
      {"a.hex", ".HEX"},         {"C:\\dir\\x.S19", ".S19"},  {"/tmp/a.b/name", ""}, {"name", ""},
      {"/tmp/a.tar.bin", ".BIN"}, {"d:\\a.b\\c", ""},          {"x.", "."},           {"/p/.Qel", ".QEL"},
  };
  for (const auto& [path, extension] : cases) EXPECT_EQ(UpperFileExtension(path), extension) << path;
}

}  // namespace
