/*
 * Checks the parser of vendor:product pairs on strings in memory, the reader that applies it to a
 * file, and the shell script that turns the same kind of file into udev rules. The file cases add
 * what a string can't show: a missing path and a size limit. The script case runs sh and compares
 * its whole output. Files written here carry the process id in their names, so test processes
 * running side by side don't overwrite each other's.
 */
#include "link/usb/usb_ids.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(UsbIdsTest, ParsesPairsAndSkipsWhatIsNotAPair) {
  const struct {
    const char* text;
    std::vector<UsbIdPair> expected;
  } cases[] = {
      {"", {}},
      {"# only a comment\n\n   \n", {}},
      {"1234:5678\n", {{0x1234, 0x5678}}},
      {"  abCD:00eF   # the first pair\r\n", {{0xABCD, 0x00EF}}},
      {"1:2\n", {{0x0001, 0x0002}}},
      {"1234:5678\n2345:6789\n1234:789a\n", {{0x1234, 0x5678}, {0x2345, 0x6789}, {0x1234, 0x789A}}},
      {"1:1\n2:2\n3:3\n4:4\n", {{1, 1}, {2, 2}, {3, 3}}},
      {"12345:6789\n", {}},        // five digits
      {"1234:\n", {}},             // no product id
      {":5678\n", {}},             // no vendor id
      {"1234 5678\n", {}},         // wrong separator
      {"0x1234:0x5678\n", {}},     // prefixed
      {"0000:5678\n", {}},         // would match any vendor
      {"1234:0\n", {}},            // would match any product
      {"1234:5678 junk\n", {}},
      {"12g4:5678\n", {}},
      {"-1:5\nbad\n4321:8765", {{0x4321, 0x8765}}},  // last line without a line feed
  };
  // A bad line costs only itself: in the last row "-1:5" and "bad" are passed over and 4321:8765
  // is still found. Four good lines give the first three pairs, so 4:4 is dropped.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseProgrammerUsbIds(c.text), c.expected) << c.text;
  }
}

TEST(UsbIdsTest, MissingFileGivesNoPairs) {
  EXPECT_THAT(ReadProgrammerUsbIds(::testing::TempDir() + "no_such_usb_ids.txt"), IsEmpty());
}

TEST(UsbIdsTest, AFileLargerThanTheBoundGivesNoPairs) {
  const std::string path = ::testing::TempDir() + "large_usb_ids_" + std::to_string(getpid()) + ".txt";
  std::string text = "1234:5678\n";
  // Pads with empty lines to exactly the bound, which must still be read; the single byte appended
  // below takes the file over it.
  text.resize(kLargestUsbIdsFile, '\n');
  std::ofstream(path, std::ios::binary) << text;
  EXPECT_EQ(ReadProgrammerUsbIds(path), (std::vector<UsbIdPair>{{0x1234, 0x5678}}));
  std::ofstream(path, std::ios::binary | std::ios::app) << "\n";
  EXPECT_THAT(ReadProgrammerUsbIds(path), IsEmpty());
  std::remove(path.c_str());
}

TEST(UsbIdsTest, ShippedFileHoldsNoPair) {
  EXPECT_THAT(ReadProgrammerUsbIds(std::string(QEL_SOURCE_DIR) + "/data/usb_ids.txt"), IsEmpty());
}

// The udev rule script reads the same file: one rule per pair, nothing for the rest.
TEST(UsbIdsTest, UdevRuleScriptWritesOneRulePerPair) {
  const std::string ids = ::testing::TempDir() + "udev_usb_ids_" + std::to_string(::getpid()) + ".txt";
  {
    // The inner block closes the file, so its text is on disk before the script starts.
    std::ofstream file(ids);
    // The limit of three counts good pairs only: the bad line and 0000:1111 use no place, 1:2
    // becomes the third, and 9:9 is left out.
    file << "# ids\n1234:5678\n  abcd:ef01  # second\nbad line\n0000:1111\n1:2\n9:9\n";
  }
  const std::string command = "sh " + std::string(QEL_SOURCE_DIR) + "/scripts/usb-udev-rule.sh " + ids;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  // The pipe is read to its end first; a status of 0 then means that the shell exited normally
  // with code 0.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(output,
            "# Lets users at the seat open the programmer (written by scripts/usb-udev-rule.sh).\n"
            "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"1234\", ATTR{idProduct}==\"5678\", MODE=\"0660\", TAG+=\"uaccess\"\n"
            "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"abcd\", ATTR{idProduct}==\"ef01\", MODE=\"0660\", TAG+=\"uaccess\"\n"
            "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0001\", ATTR{idProduct}==\"0002\", MODE=\"0660\", TAG+=\"uaccess\"\n");
  std::remove(ids.c_str());
}

}  // namespace
