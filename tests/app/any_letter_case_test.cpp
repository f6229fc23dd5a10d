// The names the program compares in any letter case, in every locale. The Qt
// renderer sets the C library's locale from the environment, and the library's
// case functions follow it: in a Turkish session 'I' and 'i' are no pair there
// (under tr_TR.UTF-8 neither changes case, under tr_TR.ISO-8859-9 'I' lowers to
// 'ı' and 'i' uppers to 'İ'). Every comparison below runs under the "C" locale
// and under both Turkish ones: their character classes and letter case (the
// category LC_CTYPE, which those functions read), built from the system's
// Turkish locale into a folder of the test's own (LOCPATH). And no unit of the
// program calls a case or class function of the C library or a letter-case
// function of Qt: the sanitizers put an ASCII comparison of their own in place
// of the library's strcasecmp, so only the optimised build would see that one
// follow the locale.
#include <gtest/gtest.h>
#include <locale.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/data_file_loading.h"
#include "app/file_format.h"
#include "app/forms.h"
#include "app/sel_type.h"
#include "app/sel_type_tree.h"
#include "app/shell_globals.h"
#include "link/fpga/pin_map_scripts.h"
#include "link/protocol/programmer_state.h"
#include "link/usb/usb_ids.h"
#include "platform/file_types.h"
#include "platform/language.h"
#include "platform/letter_case.h"
#include "platform/paths.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "ui/controls.h"

namespace {

using Items = std::vector<std::string>;

std::string Join(const Items& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

// The character classes and letter case of a locale while the object lives;
// those before it afterwards.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : saved_(setlocale(LC_CTYPE, nullptr)) {
    set_ = setlocale(LC_CTYPE, name) != nullptr;
  }
  ~ScopedLocale() { setlocale(LC_CTYPE, saved_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool Set() const { return set_; }

 private:
  std::string saved_;
  bool set_ = false;
};

struct Comparison {
  const char* what;
  std::string expected;
  std::function<std::string()> result;
};

class AnyLetterCaseTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    modelCode = ModelQel7730;
    std::memcpy(firmwareText, "5.10", 5);
    CreateForm(TypeDlg);
    CreateForm(SelTypeTree1);
    workDir = folder.path() + "\\";
    Write("device7720.lst",
          "$#ALL All devices\n"
          "$#MPU MPU\n"
          "#MPU-Intel\n"
          "MPU Intel I87C51,P89C51 1\n"
          "#MPU-ISSI\n"
          "MPU ISSI IS89C51,P89C51 1\n"
          "#MPU-icmic\n"
          "MPU icmic IC89C51,P89C51 1\n");
    std::filesystem::create_directories(folder / "BLib2");
    Write("BLib2/LP76XPISP.BIT", "");
  }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream file(folder / name, std::ios::binary);
    file << text;
  }

  // The design a design file selects at firmware 5: its pin map's design number.
  static std::string PinMapOf(const char* design) {
    fpgaPinMap.f = 0xFFFF;
    return LoadFpgaString(design) ? "f=" + std::to_string(fpgaPinMap.f) : "not found";
  }

  std::vector<Comparison> Comparisons() {
    return {
        // The two in-circuit designs whose files are named in mixed case.
        {"the pin map of lp76xpIsp.bit (P87LPC76x in-circuit)", "f=3", [] { return PinMapOf("lp76xpIsp.bit"); }},
        {"the pin map of lpc910pIsp.bit (P89LPC90x in-circuit)", "f=13", [] { return PinMapOf("lpc910pIsp.bit"); }},
        // A file of the working folder, looked up without regard to case.
        {"a design file of the working folder", folder.path() + "/BLib2/LP76XPISP.BIT",
         [this] { return platform::MapPath(folder.path() + "\\blib2\\lp76xpIsp.bit"); }},
        // A drive letter is an ASCII letter: "ı:" is no drive.
        {"a drive letter", "drive, not a drive",
         [] {
           const auto drive = [](const std::string& path) {
             return platform::MapPath(path).rfind(platform::UserFolder(), 0) == 0;
           };
           return std::string(drive("I:\\isp.bin") ? "drive" : "not a drive") + ", " +
                  (drive("\xFD:\\isp.bin") ? "drive" : "not a drive");
         }},
        {"a language name", "1040 2064",
         [] {
           return std::to_string(platform::LanguageIdFromLocaleName("IT")) + " " +
                  std::to_string(platform::LanguageIdFromLocaleName("IT_ch.UTF-8"));
         }},
        {"the USB identifiers", "FACE:BEEF",
         [] {
           const std::vector<UsbIdPair> pairs = ParseProgrammerUsbIds("FaCe:bEEf\n");
           char text[16] = "";
           if (pairs.size() == 1) std::snprintf(text, sizeof text, "%04X:%04X", pairs[0].vendorId, pairs[0].productId);
           return std::string(text);
         }},
        {"a file extension", ".BIN .QEL",
         [] { return UpperFileExtension("c:\\chips\\lpc.bin") + " " + UpperFileExtension("isp.Qel"); }},
        {"a file type item", ".BIN", [] { return ExtensionOfFileType(".bin   binary"); }},
        {"a file type's MIME type", "application/x-qelmar_isp",
         [] { return platform::FileTypeMimeType({".qel", "Qelmar_ISP", "", "", 0}); }},
        // The device dialog: its search and its sorted vendor list.
        {"the device dialog's search", "ISSI | IS89C51",
         [] {
           TypeDlg->PrepareTypeDialog();
           TypeDlg->Edit2->SetText("issi");
           return Join(TypeDlg->ListBox1->Items()) + " | " + Join(TypeDlg->ListBox2->Items());
         }},
        {"the device dialog's vendors", "icmic Intel ISSI",
         [] {
           TypeDlg->PrepareTypeDialog();
           TypeDlg->Edit2->SetText("");
           return Join(TypeDlg->ListBox1->Items());
         }},
        // The device tree: its search key and its sorted nodes.
        {"the device tree's search key", "ISP",
         [] {
           SelTypeTree1->Edit4->SetText("isp");
           SelTypeTree1->Edit4->Exit();
           return SelTypeTree1->Edit4->Text();
         }},
        {"the device tree's order", "Ia ib IC",
         [] {
           ui::TreeNode root(nullptr, "");
           for (const char* text : {"IC", "ib", "Ia"}) root.AddChild(text);
           root.SortChildren();
           Items texts;
           for (const auto& node : root.Children()) texts.push_back(node->Text());
           return Join(texts);
         }},
    };
  }

  platform_test::TempDir folder;
};

TEST_F(AnyLetterCaseTest, NamesMatchInEveryLocale) {
  // The Turkish character classes and letter case, as the system has them (the
  // Debian package locales); localedef notes the categories left out.
  platform_test::TempDir locales;
  {
    std::ofstream source(locales / "tr_TR.ctype");
    source << "LC_CTYPE\ncopy \"tr_TR\"\nEND LC_CTYPE\n";
  }
  for (const char* charmap : {"UTF-8", "ISO-8859-9"}) {
    const std::string command = "localedef -c -i " + (locales / "tr_TR.ctype") + " -f " + charmap + " " +
                                (locales / "tr_TR.") + charmap + " >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
  }
  platform_test::ScopedEnv path("LOCPATH", locales.path());
  for (const char* locale : {"C", "tr_TR.UTF-8", "tr_TR.ISO-8859-9"}) {
    SCOPED_TRACE(locale);
    const ScopedLocale inForce(locale);
    ASSERT_TRUE(inForce.Set()) << "no " << locale << " from localedef (package locales)";
    // The C library's own comparison differs there.
    ASSERT_EQ(std::tolower('I') == 'i', std::strcmp(locale, "C") == 0);
    for (const Comparison& c : Comparisons()) EXPECT_EQ(c.result(), c.expected) << c.what;
  }
}

// No unit of the program calls the C library's case or class functions (which
// follow the locale) or Qt's letter-case functions (which fold more than ASCII):
// names fold through platform/letter_case.h.
TEST(AnyLetterCase, NoUnitOfTheProgramFoldsCaseByTheLocale) {
  const std::set<std::string, std::less<>> names = {
      "strcasecmp", "strncasecmp", "tolower", "toupper", "towlower", "towupper", "isalpha", "isalnum", "isdigit",
      "isxdigit", "isspace", "isupper", "islower", "ispunct", "isprint", "isgraph", "iscntrl", "isblank",
      "iswalpha", "iswspace", "toUpper", "toLower", "toCaseFolded", "icase", "CaseInsensitive",
      "localeAwareCompare"};
  const char* const headers[] = {"<cctype>", "<ctype.h>", "<strings.h>", "<cwctype>", "<wctype.h>", "<locale>"};
  bool word[256] = {};
  for (int c = 0; c < 256; ++c) word[c] = platform::IsAsciiLetter(static_cast<char>(c)) || (c >= '0' && c <= '9') || c == '_';
  const std::filesystem::path top = QEL_SOURCE_DIR;
  std::vector<std::string> found;
  size_t units = 0;
  for (const char* layer : {"platform", "ui", "link", "modules", "app"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top / layer)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
      ++units;
      std::string code(entry.file_size(), '\0');
      std::ifstream(entry.path(), std::ios::binary).read(code.data(), static_cast<std::streamsize>(code.size()));
      const std::string where = entry.path().lexically_relative(top).string() + ": ";
      // Every identifier of the unit, comments and strings included.
      const unsigned char* at = reinterpret_cast<const unsigned char*>(code.data());
      const unsigned char* const end = at + code.size();
      while (at < end) {
        if (!word[*at]) {
          ++at;
          continue;
        }
        const unsigned char* const start = at;
        while (at < end && word[*at]) ++at;
        const std::string_view name(reinterpret_cast<const char*>(start), static_cast<size_t>(at - start));
        if (name.size() >= 5 && name.size() <= 18 && names.find(name) != names.end()) {
          found.push_back(where + std::string(name));
        }
      }
      for (const char* header : headers) {
        if (code.find(std::string("#include ") + header) != std::string::npos) found.push_back(where + header);
      }
    }
  }
  EXPECT_GT(units, 100u);  // the program's sources were read
  EXPECT_EQ(found, std::vector<std::string>{});
}

}  // namespace
