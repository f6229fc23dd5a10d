// libFuzzer target for the logic IC tester's vector libraries: a library file
// read and listed by the tester window, then one of its records tested on a
// programmer whose replies come from the input.
//
// Input: byte 0 picks the library ("TTL74.LIB", "CMOS40.LIB", "CMOS45.LIB"),
// byte 1 the record tested; bytes 2-3 the library's length, then the library;
// the rest answers the programmer's reads. Every record listed lies whole in the
// library, and a test reads only its own record's vectors (the sanitizers watch
// the library's end).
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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::Session::Get();
  modelCode = ModelQel7720;
  CreateForm(ICTestx);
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
  tester.LoadIcLibrary(kLibraryFiles[group]);
  Check(tester.library.size() == library.size());
  Check(tester.ListBox1->ItemCount() == static_cast<int>(tester.records.size()));
  for (const IcRecord& record : tester.records) {
    Check(record.vectorPosition >= 0 && record.vectorCount >= 0);
    Check(static_cast<size_t>(record.vectorPosition) + 7 + 9 * static_cast<size_t>(record.vectorCount) <=
          tester.library.size());
  }
  if (tester.records.empty()) return 0;

  fuzzsupport::ReplyTransport programmer(input);
  SetBulkTransport(&programmer);
  commandLength = 0;
  fuzzsupport::Guarded([&] { tester.TestIcRecord(pick % static_cast<int>(tester.records.size())); });
  SetBulkTransport(nullptr);
  commandLength = 0;
  return 0;
}
