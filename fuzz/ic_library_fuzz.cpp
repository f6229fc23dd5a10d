// libFuzzer target for the logic IC tester's vector libraries: a library file
// read and listed by the tester window, then one of its records tested on a
// programmer whose replies come from the input.
//
// Input: byte 0 picks the library ("TTL74.LIB", "CMOS40.LIB", "CMOS45.LIB"),
// byte 1 the record tested; bytes 2-3 the library's length, then the library;
// the rest answers the programmer's reads (repeat counts are cut to 0-15 before
// the test). Every record listed lies whole in the library, and a test reads
// only its own record's vectors (the sanitizers watch the library's end). A
// library within the size bound is always read; one past it (tried once, at
// the start) is refused and the library in use kept.
#include <cstdint>
#include <string>

#include "app/forms.h"
#include "app/ic_test.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "fuzz/fuzz_support.h"
#include "link/protocol/command_stream.h"
#include "link/protocol/programmer_state.h"

using fuzzsupport::Check;

namespace {

const char* const kLibraryFiles[3] = {"TTL74.LIB", "CMOS40.LIB", "CMOS45.LIB"};
constexpr size_t kRecordHeaderBytes = 7;
constexpr size_t kVectorBytes = 9;
constexpr uint8_t kRepeatVector = 0x40;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  modelCode = ModelQel7720;
  CreateForm(ICTestx);
  // A library past the bound is not read, once: "Library file too big!" and the
  // library in use stays.
  session.Write(kLibraryFiles[0], "E");
  ICTestx->LoadIcLibrary(kLibraryFiles[0]);
  session.Write(kLibraryFiles[1], std::string(kLargestIcLibrary + 1, '\x01'));
  ICTestx->LoadIcLibrary(kLibraryFiles[1]);
  Check(ICTestx->Message->Text() == "Library file too big! " && ICTestx->library.size() == 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::Session& session = fuzzsupport::Session::Get();
  fuzzsupport::Input input(data, size);
  const int group = input.Byte() % 3;
  const int pick = input.Byte();
  const std::string library = input.Text(input.Bytes(2));
  session.Write(kLibraryFiles[group], library);
  session.NextInput();

  TICTestx& tester = *ICTestx;
  tester.RadioGroup1->SetItemIndex(group);
  tester.Message->SetText("");
  tester.LoadIcLibrary(kLibraryFiles[group]);
  Check(tester.library.size() == library.size());
  Check(tester.Message->Text() != "Library file too big! ");
  Check(tester.ListBox1->ItemCount() == static_cast<int>(tester.records.size()));
  for (const IcRecord& record : tester.records) {
    Check(record.vectorPosition >= 0 && record.vectorCount >= 0);
    Check(static_cast<size_t>(record.vectorPosition) + kRecordHeaderBytes +
              kVectorBytes * static_cast<size_t>(record.vectorCount) <=
          tester.library.size());
  }
  if (tester.records.empty()) return 0;

  // A repeat vector replays the two vectors before it up to 65535 times, each
  // replay the same commands: counts are cut to 0-15 here, so that one input
  // takes milliseconds, not seconds, and the loop is still walked through.
  for (const IcRecord& record : tester.records) {
    for (int32_t i = 0; i < record.vectorCount; ++i) {
      uint8_t* vector = tester.library.data() + record.vectorPosition + kRecordHeaderBytes + kVectorBytes * static_cast<size_t>(i);
      if ((vector[0] & kRepeatVector) == 0) continue;
      vector[4] = 0;
      vector[5] &= 0x0F;
    }
  }

  fuzzsupport::ReplyTransport programmer(input);
  SetBulkTransport(&programmer);
  commandLength = 0;
  fuzzsupport::Guarded([&] { tester.TestIcRecord(pick % static_cast<int>(tester.records.size())); });
  SetBulkTransport(nullptr);
  commandLength = 0;
  return 0;
}
