// Files written by srec_cat and objcopy load to the same bytes as those tools'
// own binary output of the same files. Skipped where a tool is not installed.
#include <cstring>
#include <fstream>
#include <iterator>

#include "loader_test_support.h"
#include "platform/process.h"

namespace {

using loadertest::LoaderFixture;

// One tool run in two steps: write makes a data file from a.bin (and b.bin), and toBinary lets the
// same tool turn that file back into plain bytes, which the loader's result is compared with.
struct ToolCase {
  const char* name;
  const char* tool;                  // "srec_cat" or "objcopy"
  std::vector<std::string> write;    // writes "out" from "a.bin" (and "b.bin")
  const char* outName;               // the file the loader reads
  std::vector<std::string> toBinary; // converts "out" into "ref.bin"
  int type;                          // type chosen in the file-format dialog
  // srec_cat's binary output starts at address 0 and pads with zeros up to the data, so the base
  // is 0 unless a negative -offset moved the data down; objcopy's starts at the lowest data
  // address. A file written at 0x1F000 therefore has base 0 with the first tool and 0x1F000 with
  // the second.
  int64_t referenceBase;             // buffer index of ref.bin's first byte
  // Empty means that the load must bring up no message.
  std::vector<std::string> messages = {};
};

class ToolFilesTest : public LoaderFixture {
 protected:
  // False means only that the program could not be started, which the caller takes as not
  // installed. A tool that starts but fails or does not finish records a test failure and still
  // gives true, so a broken conversion is not mistaken for a missing tool.
  bool Run(const std::string& tool, const std::vector<std::string>& args) {
    const platform::ProcessResult result = platform::RunProcess(tool, args, folder, 60000);
    if (!result.started) return false;
    EXPECT_TRUE(result.finished && result.exitCode == 0) << tool << " failed";
    return true;
  }

  // A file that cannot be opened gives an empty vector, which the caller's check for an empty
  // reference turns into a failure.
  std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Repeatable noise from a linear congruential generator that wraps at 32 bits; each byte is bits
  // 16 to 23 of the new state. Seed 7 becomes 3429651764 (0xCC6C5534), so the first byte is 0x6C.
  static std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<char>(seed >> 16);
    }
    return bytes;
  }
};

TEST_F(ToolFilesTest, LoadsAsTheToolsConvertToBinary) {
  // Several offsets aim at address limits. a.bin is 0x1800 bytes, so from 0x1F000 it runs to
  // 0x207FF and crosses a 64 KiB boundary, and from 0xFFE800 it ends at 0xFFFFFF.
  const std::vector<ToolCase> cases = {
      {"srec_cat Intel HEX with linear addresses", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x1F000", "-o", "out.hex", "-Intel"}, "out.hex",
       {"out.hex", "-Intel", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0},
      {"srec_cat Intel HEX with segment addresses", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x1F000", "-o", "out.hex", "-Intel", "-address-length=3"}, "out.hex",
       {"out.hex", "-Intel", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0},
      {"srec_cat Intel HEX of 16-byte records with a hole", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x2000", "b.bin", "-Binary", "-offset", "0x30010", "-o", "out.hex", "-Intel",
        "-Output_Block_Size=16"},
       "out.hex", {"out.hex", "-Intel", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0},
      {"srec_cat Intel HEX of 255-byte records", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x10", "-o", "out.hex", "-Intel", "-Output_Block_Size=255"}, "out.hex",
       {"out.hex", "-Intel", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0},
      {"srec_cat Intel HEX up to the last buffer byte", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0xFFE800", "-o", "out.hex", "-Intel"}, "out.hex",
       {"out.hex", "-Intel", "-offset", "-0xFF0000", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0xFF0000},
      {"srec_cat S19", "srec_cat", {"a.bin", "-Binary", "-offset", "0x3F00", "-o", "out.s19", "-Motorola"},
       "out.s19", {"out.s19", "-Motorola", "-o", "ref.bin", "-Binary"}, FileTypeMotorola, 0},
      {"srec_cat S28", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x1F000", "-o", "out.s28", "-Motorola", "-address-length=3"}, "out.s28",
       {"out.s28", "-Motorola", "-o", "ref.bin", "-Binary"}, FileTypeMotorola, 0},
      {"srec_cat S37", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0xABC000", "-o", "out.s37", "-Motorola", "-address-length=4"}, "out.s37",
       {"out.s37", "-Motorola", "-offset", "-0xAB0000", "-o", "ref.bin", "-Binary"}, FileTypeMotorola, 0xAB0000},
      {"objcopy Intel HEX below 1 MiB", "objcopy",
       {"-I", "binary", "-O", "ihex", "--change-addresses", "0x1F000", "a.bin", "out.hex"}, "out.hex",
       {"-I", "ihex", "-O", "binary", "out.hex", "ref.bin"}, FileTypeHex, 0x1F000},
      {"objcopy Intel HEX near the top", "objcopy",
       {"-I", "binary", "-O", "ihex", "--change-addresses", "0xFFE000", "a.bin", "out.hex"}, "out.hex",
       {"-I", "ihex", "-O", "binary", "out.hex", "ref.bin"}, FileTypeHex, 0xFFE000},
      // Start addresses: type 05 or 03 records, S5 counts and S7 ends.
      {"srec_cat Intel HEX with a start linear address", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x1F000", "-execution-start-address", "0x12345678", "-o", "out.hex",
        "-Intel"},
       "out.hex", {"out.hex", "-Intel", "-o", "ref.bin", "-Binary"}, FileTypeHex, 0},
      {"objcopy Intel HEX with a start segment address", "objcopy",
       {"-I", "binary", "-O", "ihex", "--change-addresses", "0x100", "--set-start", "0x1234", "a.bin", "out.hex"},
       "out.hex", {"-I", "ihex", "-O", "binary", "out.hex", "ref.bin"}, FileTypeHex, 0x100},
      {"srec_cat S-records with a start address and a count", "srec_cat",
       {"a.bin", "-Binary", "-offset", "0x1F000", "-execution-start-address", "0x12345678", "-o", "out.s37",
        "-Motorola", "-address-length=4"},
       "out.s37", {"out.s37", "-Motorola", "-o", "ref.bin", "-Binary"}, FileTypeMotorola, 0},
      {"objcopy S-records", "objcopy",
       {"-I", "binary", "-O", "srec", "--change-addresses", "0x1F000", "a.bin", "out.srec"}, "out.srec",
       {"-I", "srec", "-O", "binary", "out.srec", "ref.bin"}, FileTypeMotorola, 0x1F000},
      {"objcopy S3 records", "objcopy",
       {"-I", "binary", "-O", "srec", "--srec-forceS3", "--change-addresses", "0x400", "a.bin", "out.srec"},
       "out.srec", {"-I", "srec", "-O", "binary", "out.srec", "ref.bin"}, FileTypeMotorola, 0x400},
  };
  WriteFile("a.bin", Noise(0x1800, 7));
  // 291 bytes are no multiple of 16, so the case with 16-byte records ends in a short record of 3
  // bytes.
  WriteFile("b.bin", Noise(0x123, 99));
  int ran = 0;
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases share an output name; without the removal a file left by an earlier case could
    // pass for this one's.
    std::filesystem::remove(folder + "/" + c.outName);
    std::filesystem::remove(folder + "/ref.bin");
    if (!Run(c.tool, c.write)) continue;  // tool not installed
    ASSERT_TRUE(Run(c.tool, c.toBinary));
    const std::vector<uint8_t> reference = ReadAll(folder + "/ref.bin");
    ASSERT_FALSE(reference.empty());
    ASSERT_LE(c.referenceBase + static_cast<int64_t>(reference.size()), kCodeBufferSize);

    // The load is told to keep what the buffer holds, so it is zeroed first: bytes the file does
    // not cover must come out as zero, as in the expected copy, including the hole between a.bin
    // and b.bin.
    std::memset(codeBuffer, 0, kCodeBufferSize);
    std::vector<uint8_t> expected = Snapshot();
    std::memcpy(expected.data() + c.referenceBase, reference.data(), reference.size());
    ui.ClearMessages();
    AnswerFormatDialog([&c](TFileFormat& dialog) {
      dialog.suiComboBox1->Choose(c.type);
      dialog.RadioGroup3->Choose(PreFillKeep);
    });
    LoadFileByExtension(*MainForm, folder + "/" + c.outName, 0);
    EXPECT_EQ(MessageTexts(), c.messages);
    EXPECT_TRUE(BufferEquals(expected));
    // This is the index of the last byte, not a count: for the objcopy file at 0xFFE000 it is
    // 0xFFE000 + 0x1800 - 1 = 0xFFF7FF.
    EXPECT_EQ(MainForm->lastLoadedIndex, c.referenceBase + static_cast<int64_t>(reference.size()) - 1);
    ++ran;
  }
  // One installed tool is enough for a real result; the skip is left for a run in which no case
  // got past its first step.
  if (ran == 0) GTEST_SKIP() << "neither srec_cat nor objcopy is installed";
}

}  // namespace
