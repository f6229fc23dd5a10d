// The seeds of the module fuzz targets (fuzz/corpus/module_replies_fuzz and
// fuzz/corpus/device_params_fuzz), read as the targets read them (the chip's
// text up to '\n', then the identification it is expected to give, 4 bytes):
//  - each seed selects the chip its file name names: the name is the chip's
//    keyword, its name and any tag, joined by '.', every character other than a
//    letter, a digit, '_' or '-' written '_' ("AT89S52ISP.AT89S51.fw3");
//  - each seed expects the identification its chip's line gives (zeros for a
//    line without '#' bytes), but for the seeds tagged "another-id", which
//    expect one the line does not give, to reach the chip's identification
//    check;
//  - each target's seeds together bind every built entry of the dispatcher, so
//    that a run from the seeds reaches every module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "modules/common/module_runner.h"
#include "support/master_devices.h"

namespace {

namespace fs = std::filesystem;
using qeltest::MasterDevice;

std::string FileForm(const std::string& text) {
  std::string form;
  for (char c : text) {
    const bool kept = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
    form += kept ? c : '_';
  }
  return form;
}

std::string KeywordOf(const MasterDevice& device) { return device.line.substr(0, device.line.find(' ')); }

ModuleEntry EntryOf(const std::string& keyword) {
  for (const DispatchRow& row : DispatchTable()) {
    if (keyword == row.keyword || (row.otherKeyword && keyword == row.otherKeyword)) return row.entry;
  }
  return nullptr;
}

struct Seed {
  std::string file;
  std::string head;  // the text before the chip text's end
  std::string id;    // the 4 bytes after it (fewer when the seed ends before)
};

std::vector<Seed> SeedsOf(const std::string& target) {
  std::vector<Seed> seeds;
  for (const auto& entry : fs::directory_iterator(std::string(QEL_SOURCE_DIR) + "/fuzz/corpus/" + target)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t end = std::min(data.find(qeltest::kChipTextEnd), data.size());
    const size_t id = std::min(end + 1, data.size());
    seeds.push_back({entry.path().filename().string(), data.substr(0, end), data.substr(id, 4)});
  }
  return seeds;
}

std::string Hex(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (!text.empty()) text += ' ';
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

class ModuleSeeds : public testing::TestWithParam<const char*> {
 protected:
  const std::vector<MasterDevice> devices =
      qeltest::MasterDevices(std::string(QEL_SOURCE_DIR) + "/data/devices.master");
  const qeltest::ChipTexts texts{devices};
};

TEST_P(ModuleSeeds, EachSeedSelectsTheChipItIsNamedFor) {
  const std::vector<Seed> seeds = SeedsOf(GetParam());
  ASSERT_FALSE(seeds.empty());
  std::ostringstream wrong;
  int count = 0;
  for (const Seed& seed : seeds) {
    const MasterDevice& chip = devices[texts.Find(seed.head)];
    const std::string named = FileForm(KeywordOf(chip)) + "." + FileForm(chip.name);
    if (seed.file == named || seed.file.rfind(named + ".", 0) == 0) continue;
    wrong << "  " << seed.file << " selects " << named << " (" << qeltest::ChipText(chip) << ")\n";
    ++count;
  }
  EXPECT_EQ(count, 0) << count << " of " << seeds.size() << " seeds select another chip:\n" << wrong.str();
}

TEST_P(ModuleSeeds, EachSeedExpectsItsLinesIdentification) {
  const std::vector<Seed> seeds = SeedsOf(GetParam());
  std::ostringstream wrong;
  int count = 0;
  for (const Seed& seed : seeds) {
    const MasterDevice& chip = devices[texts.Find(seed.head)];
    uint8_t lineId[4];
    DeviceLineId(chip.line, lineId);
    const std::string own(reinterpret_cast<const char*>(lineId), sizeof lineId);
    const bool another = seed.file.size() > 11 && seed.file.substr(seed.file.size() - 11) == ".another-id";
    const bool good = seed.id.size() == 4 && (another ? seed.id != own && seed.id[0] != 0 : seed.id == own);
    if (good) continue;
    wrong << "  " << seed.file << " expects " << Hex(seed.id) << ", its line (" << chip.line << ") "
          << Hex(own) << "\n";
    ++count;
  }
  EXPECT_EQ(count, 0) << count << " of " << seeds.size() << " seeds expect another identification:\n"
                      << wrong.str();
}

TEST_P(ModuleSeeds, TheSeedsBindEveryBuiltEntry) {
  std::set<ModuleEntry> bound;
  for (const Seed& seed : SeedsOf(GetParam())) bound.insert(EntryOf(KeywordOf(devices[texts.Find(seed.head)])));
  std::set<ModuleEntry> built;
  std::ostringstream missing;
  for (const DispatchRow& row : DispatchTable()) {
    if (row.entry == nullptr || FindRegisteredModule(row.entry) == nullptr || !built.insert(row.entry).second) continue;
    if (!bound.count(row.entry)) missing << "  " << row.entryName << " (\"" << row.keyword << "\")\n";
  }
  std::set<ModuleEntry> unbound;
  for (ModuleEntry entry : built) {
    if (!bound.count(entry)) unbound.insert(entry);
  }
  EXPECT_FALSE(built.empty());
  EXPECT_TRUE(unbound.empty()) << unbound.size() << " of " << built.size() << " built entries no seed binds:\n"
                               << missing.str();
}

INSTANTIATE_TEST_SUITE_P(Targets, ModuleSeeds, testing::Values("module_replies_fuzz", "device_params_fuzz"));

// The chip a text names: its own text exactly, a text cut short or changed the
// chip beside it, never none.
TEST(ChipTexts, ATextNamesItsChipOrTheNextOne) {
  const std::vector<MasterDevice> devices = {
      {1, {}, "AT89C52", "P89C51 2 #1E 52"},
      {2, {}, "AT89C51", "P89C51 1 #1E 51"},
      {3, {}, "AT89S51", "AT89S5X 1"},
      {4, {}, "AT89S51", "AT89S52ISP 1 len=4096"},
  };
  const qeltest::ChipTexts texts(devices);
  EXPECT_EQ(texts.Find("AT89C51,P89C51 1 #1E 51"), 1u);
  EXPECT_EQ(texts.Find("AT89S51,AT89S52ISP 1 len=4096"), 3u);
  EXPECT_EQ(texts.Find("AT89S51,AT89S52ISP 1"), 3u);  // written before a key was added
  EXPECT_EQ(texts.Find("AT89S51"), 3u);  // the name alone: its first line in text order
  EXPECT_EQ(texts.Find("AT89S51,AT89S5X"), 2u);
  EXPECT_EQ(texts.Find("AT89C51,P89C51 1 #1F 51"), 0u);  // changed: the next chip
  EXPECT_EQ(texts.Find(""), 1u);
  EXPECT_EQ(texts.Find("\xFF"), 2u);  // past them all: the last
}

}  // namespace
