/*
 * Checks the drawings that show how a chip sits in the programmer's socket, the package pictures
 * and the in-system connection chart. The tests set the globals modelCode, languageFlag, workDir
 * and deviceName, call a placement function, and then read pixels, captions and the active tab
 * back from the main form. ExpectChipRows and ExpectNotch turn the socket's geometry into pixel
 * checks that several tests share. Drawings stay on the form between calls, so a test that expects
 * no change first draws something known, hides the group box or selects another tab. The last test
 * saves pictures for the eye and compares nothing.
 */
#include "app/placement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/main_form.h"
#include "app/shell_globals.h"
#include "link/protocol/programmer_state.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "support/picture_text.h"

namespace {

constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

const std::string kDataFolder = std::string(QEL_SOURCE_DIR) + "/data/";

// Top of the pad in socket row k, counted from 1: row 1 is at 50 and row 20 at 202. Rows 0 to -3
// give 42, 34, 26 and 18, the four extra rows of the 48-pin extension.
int RowTop(int k) { return 42 + 8 * k; }

using qeltest::TextAt;

// Where test pictures go for a person to look at.
std::string OutputFolder() {
  // An unset and an empty variable are treated alike: both lead to a folder under the current
  // directory.
  const char* root = std::getenv("TEST_OUTPUT_DIR");
  std::filesystem::path folder = root != nullptr && *root != '\0'
                                     ? std::filesystem::path(root) / "tmp" / "placement"
                                     : std::filesystem::current_path() / "test-output" / "placement";
  std::filesystem::create_directories(folder);
  return folder.string();
}

class PlacementTest : public qeltest::ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    // The starting point is a model that does not turn its drawings and has no extension rows;
    // tests for other models set their own code before they draw.
    modelCode = ModelQel6680;
    languageFlag = 0;
    workDir = kDataFolder;
  }

  // Returns a reference to the picture on the form, so a test that needs the earlier drawing for
  // comparison has to copy it into a Bitmap first.
  const ui::Bitmap& Picture() const { return MainForm->Image3->Picture(); }
  uint32_t At(int x, int y) const { return Picture().Pixel(x, y); }
  int Cx() const { return MainForm->Image3->Width() / 2; }
  bool TabInFront() const { return MainForm->PageControl1->ActivePage() == MainForm->TabSheet3; }

  // Rows first..last hold the chip's pins on both sides; the other rows show
  // bare green pads.
  void ExpectChipRows(int first, int last) const {
    // Both sides are probed at equal distances from the centre. At 12 pixels a chip's pin covers
    // the pad, at 25 pixels the pad stays bare.
    const int cx = Cx();
    // A first row above the last, as in (0, -1), matches no row, so the same loop also proves that
    // a socket is empty.
    for (int k = 1; k <= 20; ++k) {
      const bool chip = k >= first && k <= last;
      const uint32_t inner = chip ? kBlack : kGreen;
      EXPECT_EQ(At(cx - 12, RowTop(k) + 2), inner) << "row " << k;
      EXPECT_EQ(At(cx + 12, RowTop(k) + 2), inner) << "row " << k;
      // One pixel above the pad is black only where a chip sits, because the pin is drawn taller
      // than the pad.
      EXPECT_EQ(At(cx - 12, RowTop(k) - 1), chip ? kBlack : kWhite) << "row " << k;
      // The outer part of every pad stays green.
      EXPECT_EQ(At(cx - 25, RowTop(k) + 1), kGreen) << "row " << k;
      EXPECT_EQ(At(cx + 25, RowTop(k) + 1), kGreen) << "row " << k;
      EXPECT_EQ(At(cx - 25, RowTop(k) + 5), kWhite) << "row " << k;
    }
  }

  // The body from y1 to y2 with its notch cut into the upper or the lower edge.
  void ExpectNotch(int y1, int y2, bool atTop) const {
    const int cx = Cx();
    // Eight pixels left of the centre lies beside the notch, so both edges are black there
    // whichever end it is cut into. y2 is the first line past the body, hence y2 - 1.
    EXPECT_EQ(At(cx - 8, y1), kBlack);
    EXPECT_EQ(At(cx - 8, y2 - 1), kBlack);
    if (atTop) {
      EXPECT_EQ(At(cx, y1), kWhite) << "upper edge opened by the notch";
      EXPECT_EQ(At(cx, y1 + 4), kBlack) << "notch arc";
      EXPECT_EQ(At(cx, y2 - 1), kBlack) << "lower edge whole";
      EXPECT_EQ(At(cx, y2 - 4), kWhite);
    } else {
      EXPECT_EQ(At(cx, y2 - 4), kBlack) << "notch arc";
      EXPECT_EQ(At(cx, y1), kBlack) << "upper edge whole";
      EXPECT_EQ(At(cx, y1 + 4), kWhite);
    }
  }
};

// ---------------------------------------------------------------- socket drawing

struct SocketCase {
  const char* what;
  ModelCode model;
  std::function<void()> call;
  // The rows hold two pins each, so 14 pins fill 7 rows, as in 7 to 13.
  int firstRow, lastRow;  // rows holding the chip
  // y1 is RowTop(firstRow) - 2 and y2 is RowTop(lastRow) + 6. For rows 17 to 20 that is 178 - 2 =
  // 176 and 202 + 6 = 208.
  int y1, y2;             // body
  bool notchAtTop;
  // The label follows the notch: at (10, y1 - 4) when it is at the top, at (155, y2 - 10) when it
  // is at the bottom. A body from 48 to 80 with the notch below gives (155, 70).
  int pin1X, pin1Y;
  const char* caption;
  bool tabToFront;
};

TEST_F(PlacementTest, SocketPlacementEdgeCases) {
  // ShowDipPlacement puts the chip at the far end: 8 pins take 4 rows, so it starts at row 21 - 4
  // = 17. A rotated model mirrors row k to 21 - k, which turns 17 to 20 into 1 to 4 and moves the
  // notch to the other end. In ShowSocketPlacement a third argument of 0, or none, brings the tab
  // to the front, and 1 leaves it alone.
  const SocketCase cases[] = {
      {"40-pin DIP fills the socket", ModelQel6680, [] { ShowDipPlacement(40); }, 1, 20, 48, 208, true, 10, 44,
       "40 Pin", false},
      {"8-pin DIP at the far end", ModelQel6680, [] { ShowDipPlacement(8); }, 17, 20, 176, 208, true, 10, 172,
       "8 Pin", false},
      {"rotated, orientation 0: notch at the bottom", ModelQel6640, [] { ShowSocketPlacement(1, 40, 1, 0); }, 1,
       20, 48, 208, false, 155, 198, "40 Pin", false},
      {"rotated, orientation 1: notch at the top", ModelQel6640, [] { ShowSocketPlacement(8, 14, 0, 1); }, 7, 13,
       96, 152, true, 10, 92, "14 Pin", true},
      {"ModelQel417 is rotated", ModelQel417, [] { ShowDipPlacement(8); }, 1, 4, 48, 80, false, 155, 70, "8 Pin",
       false},
      {"ModelQel6650 is rotated", ModelQel6650, [] { ShowDipPlacement(20); }, 1, 10, 48, 128, false, 155, 118,
       "20 Pin", false},
      {"not rotated, orientation 1: notch at the bottom", ModelQel6630, [] { ShowSocketPlacement(12, 8, 0, 1); },
       12, 15, 136, 168, false, 155, 158, "8 Pin", true},
      {"two arguments bring the tab to front", ModelQel7730, [] { ShowSocketPlacement(4, 28); }, 4, 17, 72, 184,
       true, 10, 68, "28 Pin", true},
      {"code 35 draws 28 pins", ModelQel6680, [] { ShowPlacementByCode(35); }, 7, 20, 96, 208, true, 10, 92,
       "30 Pin", false},
      {"code 23 brings the tab to front", ModelQel6680, [] { ShowPlacementByCode(23); }, 18, 20, 184, 208, true, 10,
       180, "6 Pin", true},
      {"code 30: 20 pins from socket pin 11", ModelQel7710, [] { ShowPlacementByCode(30); }, 11, 20, 128, 208, true,
       10, 124, "20 Pin", false},
      {"code 40 on a rotated model", ModelQel6650, [] { ShowPlacementByCode(40); }, 1, 20, 48, 208, false, 155, 198,
       "40 Pin", false},
  };
  for (const SocketCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Another tab and a hidden group box before each call, so the checks below see what this call
    // did and not what the case before left.
    MainForm->PageControl1->SetActivePage(MainForm->TabSheet1);
    MainForm->GroupBoxPar->Hide();
    modelCode = c.model;
    c.call();
    ExpectChipRows(c.firstRow, c.lastRow);
    ExpectNotch(c.y1, c.y2, c.notchAtTop);
    EXPECT_TRUE(TextAt(Picture(), c.pin1X, c.pin1Y, "Pin 1"));
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    EXPECT_TRUE(MainForm->GroupBoxPar->Visible());
    EXPECT_EQ(MainForm->TabSheet3->Caption(), "Placement");
    EXPECT_EQ(TabInFront(), c.tabToFront);
  }
}

TEST_F(PlacementTest, LeverAndExtensionRowsByModel) {
  const int cx = 120;
  struct Case {
    ModelCode model;
    bool extension;
    int leverX, leverY;
  };
  // Rotated models have the lever at the lower right, the others at the upper left. With the
  // extension it sits at y 3, where its 10 pixels end above the first extra row at 18.
  const Case cases[] = {
      {ModelQel6680, false, cx - 40, 30}, {ModelQel6630, false, cx - 40, 30}, {ModelQel6640, false, cx + 30, 210},
      {ModelQel417, false, cx + 30, 210}, {ModelQel6685, true, cx - 40, 3},   {ModelQel6690, true, cx - 40, 3},
      {ModelQel7710, true, cx - 40, 3},   {ModelQel7730, true, cx - 40, 3},
  };
  // The table is written for a centre at 120, so a control of another width has to stop the test
  // here.
  ASSERT_EQ(Cx(), cx);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    modelCode = c.model;
    ShowDipPlacement(8);
    // The tops of rows -3 to 0. One pixel lower is inside the pad if the model has these rows and
    // on white paper if not.
    for (int y : {18, 26, 34, 42}) {
      EXPECT_EQ(At(cx - 28, y + 1), c.extension ? kGreen : kWhite) << "y " << y;
      EXPECT_EQ(At(cx + 25, y + 1), c.extension ? kGreen : kWhite) << "y " << y;
    }
    // The lever: a green circle 10 x 10 with "(Handle)" beside it.
    EXPECT_EQ(At(c.leverX, c.leverY + 5), kGreen);
    EXPECT_EQ(At(c.leverX + 4, c.leverY), kGreen);
    // The centre is white, so the circle is an outline and not a filled disc.
    EXPECT_EQ(At(c.leverX + 4, c.leverY + 5), kWhite);
    EXPECT_TRUE(TextAt(Picture(), c.leverX + 15, c.leverY - 4, "(Handle)"));
  }
}

TEST_F(PlacementTest, ChipInThe48PinExtensionMarksOnlyPin1) {
  modelCode = ModelQel6690;
  struct Case {
    int code;
    int pin1Y;
    const char* caption;
  };
  // Each step in the code adds two pins and moves pin 1 up one row of 8 pixels: code 41 has it at
  // 38, code 44 at 38 - 3 * 8 = 14. The caption is twice the code less 40, so 44 gives 48.
  const Case cases[] = {{41, 38, "42 Pin"}, {42, 30, "44 Pin"}, {43, 22, "46 Pin"}, {44, 14, "48 Pin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    MainForm->GroupBoxPar->Hide();
    ShowPlacementByCode(c.code);
    ExpectChipRows(0, -1);  // no chip pins on any row
    // No body: the centre line stays white below the lever.
    for (int y = 16; y < Picture().Height(); ++y) ASSERT_EQ(At(Cx(), y), kWhite) << "y " << y;
    EXPECT_TRUE(TextAt(Picture(), 16, c.pin1Y, "Pin 1"));
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
    EXPECT_TRUE(MainForm->GroupBoxPar->Visible());
    EXPECT_FALSE(TabInFront());
  }
}

// A pin count or first pin past anything the 48-pin socket holds (a "pkg=" at
// the edges of the 32-bit range) draws nothing: the placement stays as it was.
TEST_F(PlacementTest, ChipTheSocketCannotHoldIsNotDrawn) {
  struct Case {
    const char* what;
    ModelCode model;
    std::function<void()> call;
  };
  // The extreme values also catch arithmetic done before the range check: at 8 pixels a row, first
  // pin 2^28 gives 2^31, one more than a 32-bit int can hold.
  const Case cases[] = {
      {"2^31 - 1 pins", ModelQel6680, [] { ShowDipPlacement(INT32_MAX); }},
      {"-2^31 pins", ModelQel6680, [] { ShowDipPlacement(INT32_MIN); }},
      {"-2 pins", ModelQel6680, [] { ShowDipPlacement(-2); }},
      {"50 pins", ModelQel6680, [] { ShowDipPlacement(50); }},
      {"2^31 - 1 pins on a rotated model", ModelQel6650, [] { ShowDipPlacement(INT32_MAX); }},
      {"-2^31 pins on a rotated model", ModelQel6650, [] { ShowDipPlacement(INT32_MIN); }},
      {"first pin 2^28", ModelQel6680, [] { ShowSocketPlacement(1 << 28, 8); }},
      {"first pin -2^28", ModelQel6640, [] { ShowSocketPlacement(-(1 << 28), 8, 0, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modelCode = c.model;
    // A valid chip drawn on the same model is the state that the refused call has to leave alone,
    // down to its "8 Pin" caption.
    ShowDipPlacement(8);
    const ui::Bitmap before = Picture();
    MainForm->GroupBoxPar->Hide();
    MainForm->PageControl1->SetActivePage(MainForm->TabSheet1);
    c.call();
    EXPECT_EQ(Picture().Pixels(), before.Pixels());
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");
    EXPECT_FALSE(MainForm->GroupBoxPar->Visible());
    // ShowSocketPlacement without a third argument would normally take the tab, so this also shows
    // that the refusal comes before the tab is switched.
    EXPECT_FALSE(TabInFront());
  }
}

TEST_F(PlacementTest, CodeTheTableLacksOnlySetsTheCaption) {
  // In English the chip drawing and the picture share the tab caption "Placement". In Chinese they
  // differ, so only there can the test see that the caption was left as it was.
  languageFlag = 1;
  ShowPlacementPicture("QFP44.bmp");
  const ui::Bitmap before = Picture();
  MainForm->PageControl1->SetActivePage(MainForm->TabSheet1);
  for (int code : {25, 0, 31, 45}) {
    ShowPlacementByCode(code);
    // The formula is used without a range check: code 25 gives "10 Pin" and code 0 gives "-40
    // Pin".
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), std::to_string(2 * code - 40) + " Pin");
    EXPECT_EQ(Picture().Pixels(), before.Pixels()) << "code " << code;
    EXPECT_EQ(MainForm->TabSheet3->Caption(), "位置和方向");
    EXPECT_FALSE(TabInFront());
  }
}

TEST_F(PlacementTest, CaptionsFollowTheLanguage) {
  languageFlag = 1;
  ShowDipPlacement(40);
  // In Chinese the chip drawing, the picture and the connection chart have three different tab
  // captions; in English the first two are the same.
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "位置");
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "40 Pin");
  ShowPlacementPicture("P44.bmp");
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "位置和方向");
  ShowIspConnection({"1----to SCK", "end"});
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "下载连接图");
  languageFlag = 0;
  ShowPlacementPicture("P44.bmp");
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "Placement");
  ShowIspConnection({"1----to SCK", "end"});
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
}

TEST_F(PlacementTest, Place1StartsWithAn8PinDipWithoutTakingTheTab) {
  MainForm->GroupBoxPar->Hide();
  // Creating the form is enough to draw the first chip: no placement function is called here, and
  // the form itself stays hidden.
  CreateForm(Place1);
  CreateForm(PlaceIsp1);
  ASSERT_NE(Place1, nullptr);
  ExpectChipRows(17, 20);
  ExpectNotch(176, 208, true);
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "8 Pin");
  EXPECT_TRUE(MainForm->GroupBoxPar->Visible());
  EXPECT_EQ(MainForm->PageControl1->ActivePage(), MainForm->TabSheet1);
  EXPECT_FALSE(Place1->Visible());
  EXPECT_FALSE(PlaceIsp1->Visible());
}

// ---------------------------------------------------------------- pictures

TEST_F(PlacementTest, PictureIsDrawnAtTheOriginAndTakesTheTab) {
  ui::Bitmap file;
  ASSERT_TRUE(file.LoadFromFile(kDataFolder + "Place/P44.bmp"));
  // Fills the area with a socket first, so any of it left outside the new picture would fail the
  // comparison with white.
  ShowDipPlacement(40);
  MainForm->GroupBoxPar->Hide();
  ShowPlacementPicture("P44.bmp");
  ASSERT_EQ(Picture().Width(), MainForm->Image3->Width());
  ASSERT_EQ(Picture().Height(), MainForm->Image3->Height());
  for (int y = 0; y < Picture().Height(); ++y) {
    for (int x = 0; x < Picture().Width(); ++x) {
      const uint32_t expected = x < file.Width() && y < file.Height() ? file.Pixel(x, y) : kWhite;
      ASSERT_EQ(At(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_TRUE(MainForm->Image3->Visible());
  EXPECT_TRUE(MainForm->GroupBoxPar->Visible());
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "P44");
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "Placement");
  EXPECT_TRUE(TabInFront());
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(PlacementTest, RotatedModelsTurnThePictureByHalfATurn) {
  ui::Bitmap file;
  ASSERT_TRUE(file.LoadFromFile(kDataFolder + "Place/QFP44.bmp"));
  for (ModelCode model : {ModelQel417, ModelQel6640, ModelQel6650}) {
    SCOPED_TRACE(model);
    modelCode = model;
    LoadPlaceFolderPicture("QFP44.bmp");
    const int w = Picture().Width(), h = Picture().Height();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The whole drawing area is turned and not just the file, so the file's first pixel ends
        // at (w - 1, h - 1) and the white margin of a small picture moves to the top and left.
        const int fx = w - 1 - x, fy = h - 1 - y;
        const uint32_t expected = fx < file.Width() && fy < file.Height() ? file.Pixel(fx, fy) : kWhite;
        ASSERT_EQ(At(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST_F(PlacementTest, PictureNamesFindTheirFilesWhateverTheLetterCase) {
  // Modules name some pictures in other letter cases than the files have.
  for (const char* name : {"p44.bmp", "qfp44.bmp", "P44.BMP", "p44b.bmp", "DIP42.bmp", "LQFP48.bmp", "SOP44.bmp",
                           "tsop40.bmp", "tsop48.bmp", "bga48.bmp"}) {
    SCOPED_TRACE(name);
    // Draws the socket again between names, so the picture of the name before cannot stand in for
    // one that was not found.
    ShowDipPlacement(8);
    ShowPlacementPicture(name);
    EXPECT_TRUE(MessageTexts().empty());
    const std::string caption = name;
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), caption.substr(0, caption.find('.')));
    // The adapter board's green fills the middle of every picture.
    EXPECT_NE(At(70, 150), kWhite);
  }
}

TEST_F(PlacementTest, MissingOrBrokenPictureKeepsThePreviousDrawing) {
  platform_test::TempDir work;
  platform_test::WriteFile(work / "Place/empty.bmp", "");
  platform_test::WriteFile(work / "Place/text.bmp", "BM this is no picture at all");
  // Headers that promise a picture of a million by a million pixels.
  std::string huge = platform_test::ReadFile(kDataFolder + "Place/P44.bmp");
  huge.resize(1078);
  for (int field : {18, 22}) {
    // A BMP header keeps width at byte 18 and height at byte 22, lowest byte first. The bytes 0,
    // 0, 0x10, 0 make 0x100000, which is 1048576.
    huge[field] = 0;
    huge[field + 1] = 0;
    huge[field + 2] = 0x10;
    huge[field + 3] = 0;
  }
  platform_test::WriteFile(work / "Place/huge.bmp", huge);
  // A header of 16000 by 16000 pixels, which the image library would decode to
  // 768 MB: refused before any of it is decoded.
  for (int field : {18, 22}) {
    // 16000 is 0x3E80, stored as 0x80 and then 0x3E; the fourth byte is still 0 from the loop
    // above. At 3 bytes a pixel, 16000 * 16000 makes the 768 MB.
    huge[field] = static_cast<char>(16000 & 0xFF);
    huge[field + 1] = static_cast<char>(16000 >> 8);
    huge[field + 2] = 0;
  }
  platform_test::WriteFile(work / "Place/large.bmp", huge);
  // A folder with a picture's name: it exists, so a test for existence alone would let it through.
  std::filesystem::create_directories(work / "Place/folder.bmp");
  // A good picture followed by more bytes than any picture file holds: the file
  // is not read at all.
  std::string padded = platform_test::ReadFile(kDataFolder + "Place/P44.bmp");
  // One byte over the limit. The picture at the front is still whole, so nothing but the size can
  // be the reason to refuse it.
  padded.resize(ui::Bitmap::kLargestPictureFile + 1, '\0');
  platform_test::WriteFile(work / "Place/padded.bmp", padded);
  // An 8-bit header cut short after its bits, data offset 0: no colour table and
  // no pixels, which the image library would draw from whatever its memory held.
  platform_test::WriteFile(work / "Place/nocolours.bmp",
                           std::string("\x42\x4d\x22\x02\x01\x00\x00\x00\x00\xf0\x00\x00\x00\x00\x28\x00\x00"
                                       "\x00\x01\x00\x00\x00\x06\x01\x00\x00\x01\x00\x08",
                                       29));
  // Half of a picture: its rows are not all in the file.
  std::string cut = platform_test::ReadFile(kDataFolder + "Place/P44.bmp");
  cut.resize(cut.size() / 2);
  platform_test::WriteFile(work / "Place/cut.bmp", cut);
  workDir = work.path() + "\\";

  for (const char* name :
       {"nothere.bmp", "empty.bmp", "text.bmp", "huge.bmp", "large.bmp", "folder.bmp", "padded.bmp", "nocolours.bmp",
        "cut.bmp"}) {
    SCOPED_TRACE(name);
    for (ModelCode model : {ModelQel6680, ModelQel6640}) {
      // The known drawing is made on the model that does not rotate, and the model under test is
      // set only afterwards, so both passes start from the same pixels.
      modelCode = ModelQel6680;
      ShowDipPlacement(40);
      const ui::Bitmap before = Picture();
      modelCode = model;
      MainForm->PageControl1->SetActivePage(MainForm->TabSheet1);
      // Cleared so that the exact comparison below proves one message for each failed load.
      ui.ClearMessages();
      LoadPlaceFolderPicture(name);
      ASSERT_EQ(MessageTexts(), std::vector<std::string>{"Can't open this file! "});
      if (model == ModelQel6680) {
        EXPECT_EQ(Picture().Pixels(), before.Pixels());
      } else {
        // On a rotated model the half turn is applied to whatever the area holds, even after a
        // failed load, so the earlier drawing comes out turned.
        EXPECT_EQ(Picture().Pixels(), before.QuarterTurned().QuarterTurned().Pixels());
      }
      const std::string caption = name;
      EXPECT_EQ(MainForm->GroupBoxPar->Caption(), caption.substr(0, caption.find('.')));
      EXPECT_EQ(MainForm->TabSheet3->Caption(), "Placement");
      EXPECT_TRUE(TabInFront());
      EXPECT_TRUE(MainForm->Image3->Visible());
    }
  }
  languageFlag = 1;
  ui.ClearMessages();
  // A name without a dot is used whole as the caption.
  LoadPlaceFolderPicture("nothere");
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"不能打开Place文件"});
  EXPECT_EQ(MainForm->GroupBoxPar->Caption(), "nothere");
}

// ---------------------------------------------------------------- package markers

TEST_F(PlacementTest, PackagePictureByDeviceNameMarkers) {
  struct Case {
    const char* name;
    const char* caption;
  };
  // The order of the tests matters when a name has several markers. A marker with a star wins over
  // a plain one, so "PLCC44*Q44" gives QFP44, and the 20-pin markers win over the 28-pin ones. A
  // name without any marker, even an empty one, falls back to 40 pins.
  const Case cases[] = {
      {"AT89C51*P44", "P44"},
      {"AT89C51*Q44", "QFP44"},
      {"AT89C51 PLCC44", "P44"},
      {"AT89C51 QFP44", "QFP44"},
      {"W79E825 QFP48", "LQFP48"},
      {"AT89C51*P44 QFP48", "P44"},   // "*P44" comes first in the order
      {"AT89C51 PLCC44*Q44", "QFP44"},
      {"AT89C2051 SOP20", "20 Pin"},
      {"AT89C2051 DIP20", "20 Pin"},
      {"P89C51 SOP28", "28 Pin"},
      {"P89C51 DIP28", "28 Pin"},
      {"P89C51 DIP28 SOP20", "20 Pin"},
      {"AT89C51", "40 Pin"},
      {"", "40 Pin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deviceName = c.name;
    ShowPackagePicture();
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
  }
  EXPECT_TRUE(MessageTexts().empty());
  deviceName = "AT89C2051 DIP20";
  ShowPackagePicture();
  // 20 pins take 10 rows at the far end, from row 21 - 10 = 11 to row 20.
  ExpectChipRows(11, 20);
  deviceName = "AT89C51";
  ShowPackagePicture();
  ExpectChipRows(1, 20);
}

TEST_F(PlacementTest, SmdPackagePictureByDeviceNameMarkers) {
  struct Case {
    const char* name;
    const char* caption;
  };
  // The separator is part of the marker: "*48TSOP" finds its picture, while " 48TSOP" after a
  // space falls back to 32 pins. The BGA marker is accepted with a star or an at sign, and
  // "*40TSOP" wins over "*44PS".
  const Case cases[] = {
      {"AM29LV160*48TSOP", "tsop48"}, {"AM29F040*40TSOP", "tsop40"}, {"AM29LV160@48BGA", "bga48"},
      {"AM29LV160*48BGA", "bga48"},   {"AM29F400*44PS", "SOP44"},    {"AM29F040*40TSOP*44PS", "tsop40"},
      {"AM29F040", "32 Pin"},         {"AM29F040 48TSOP", "32 Pin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    deviceName = c.name;
    ShowSmdPackagePicture();
    EXPECT_EQ(MainForm->GroupBoxPar->Caption(), c.caption);
  }
  EXPECT_TRUE(MessageTexts().empty());
  // Still the drawing of the last name in the table: 32 pins take 16 rows, so the chip starts at
  // row 21 - 16 = 5.
  ExpectChipRows(5, 20);
}

// ---------------------------------------------------------------- in-system connection

TEST_F(PlacementTest, IspConnectorAndLegend) {
  MainForm->GroupBoxIsp->Hide();
  ShowIspConnection({"1----to SCK(P1.7)", "9----to MOSI(P1.5)", "3----to MISO(P1.6)", "8----to XTAL1(or on board)",
                     "4----to Vcc(or on board)", "5----to RST", "2----to GND", "end", "6----after the end"});
  const ui::Bitmap& connector = MainForm->Image1->Picture();
  for (int i = 0; i <= 9; ++i) {
    SCOPED_TRACE(i);
    // Two boxes to a column, 30 pixels apart, the even index in the lower row. Index 0 is at (16,
    // 46) with the label 10, index 9 at (136, 16) with the label 1.
    const int x = 16 + 30 * (i / 2), y = i % 2 == 0 ? 46 : 16;
    EXPECT_EQ(connector.Pixel(x, y), kBlack);
    EXPECT_EQ(connector.Pixel(x + 19, y + 19), kBlack);
    EXPECT_EQ(connector.Pixel(x + 10, y - 1), kBlack);  // the pen is 3 wide
    EXPECT_EQ(connector.Pixel(x + 10, y - 2), kWhite);
    EXPECT_TRUE(TextAt(connector, x + 4, y + 4, std::to_string(10 - i)));
  }
  const ui::Bitmap& legend = MainForm->Image2->Picture();
  // The colour goes with the digit that starts the line and not with the row: the second line
  // begins with 9, so it gets 0xFF0000.
  const uint32_t colours[] = {0x008000, 0xFF0000, 0x000080, 0x007FFF, 0x0000FF, 0x00FFFF, 0x000000};
  const char* texts[] = {"1----to SCK(P1.7)",        "9----to MOSI(P1.5)", "3----to MISO(P1.6)",
                         "8----to XTAL1(or on board)", "4----to Vcc(or on board)", "5----to RST", "2----to GND"};
  for (int r = 0; r < 7; ++r) {
    SCOPED_TRACE(r);
    // Lines are 16 pixels apart and a mark covers x 16 to 31 and y 10 to 17 of its line. For r = 2
    // the corners are (16, 42) and (31, 49).
    EXPECT_EQ(legend.Pixel(16, 10 + 16 * r), colours[r]);
    EXPECT_EQ(legend.Pixel(31, 17 + 16 * r), colours[r]);
    EXPECT_EQ(legend.Pixel(15, 10 + 16 * r), kWhite);
    EXPECT_EQ(legend.Pixel(32, 17 + 16 * r), kWhite);
    EXPECT_TRUE(TextAt(legend, 36, 6 + 16 * r, texts[r]));
  }
  // Nothing after the end line.
  for (int y = 6 + 16 * 7; y < legend.Height(); ++y) {
    for (int x = 0; x < legend.Width(); ++x) ASSERT_EQ(legend.Pixel(x, y), kWhite) << x << "," << y;
  }
  EXPECT_TRUE(MainForm->GroupBoxIsp->Visible());
  EXPECT_EQ(MainForm->TabSheet3->Caption(), "ISP/ICP Connection");
  EXPECT_TRUE(TabInFront());
}

TEST_F(PlacementTest, LegendColoursAndLimits) {
  // White on white paper means no visible mark. That covers a note starting with a letter and the
  // zero character that begins an empty line.
  const std::pair<char, uint32_t> colours[] = {
      {'1', 0x8000},   {'2', 0},        {'3', 0x80},     {'4', 0xFF},     {'5', 0xFFFF},  {'6', 0xFFFFFF},
      {'7', 0xFF007F}, {'8', 0x7FFF},   {'9', 0xFF0000}, {'0', 0xFFFFFF}, {'N', 0xFFFFFF}, {'\0', 0xFFFFFF},
  };
  for (const auto& [digit, colour] : colours) EXPECT_EQ(IspLegendColour(digit), colour) << digit;

  // At most ten lines, even without an end line; a note line gets no mark.
  std::vector<const char*> lines;
  // Twelve lines are two more than are drawn. The fourth starts with N, so its text appears
  // without a mark beside it.
  for (int i = 0; i < 12; ++i) lines.push_back(i == 3 ? "Not: EA, RST to GND" : "2----GND");
  ShowIspConnection(lines);
  const ui::Bitmap& legend = MainForm->Image2->Picture();
  for (int r = 0; r < 10; ++r) EXPECT_EQ(legend.Pixel(20, 12 + 16 * r), r == 3 ? kWhite : kBlack) << r;
  EXPECT_TRUE(TextAt(legend, 36, 6 + 16 * 3, "Not: EA, RST to GND"));
  // The ten lines end at 6 + 16 * 10 = 166, and below that nothing may be drawn.
  for (int y = 6 + 16 * 10; y < legend.Height(); ++y) {
    for (int x = 0; x < legend.Width(); ++x) ASSERT_EQ(legend.Pixel(x, y), kWhite) << x << "," << y;
  }

  // Any word beginning with 'e' ends the table; an empty table draws only the connector.
  ShowIspConnection({"1----to SCK", "exit", "2----to GND"});
  EXPECT_EQ(legend.Pixel(20, 12), kGreen);
  // The second line would have its mark here. "exit" ended the table, so the entry for 2 behind it
  // is not drawn either.
  EXPECT_EQ(legend.Pixel(20, 28), kWhite);
  // Chinese in a line is drawn as one '?' a character by the stroke font.
  ShowIspConnection({"5----RESET(可选)", "end"});
  EXPECT_EQ(legend.Pixel(20, 12), 0x00FFFFu);
  // The literal is split because two question marks followed by a closing bracket form a trigraph,
  // which some language modes turn into another character.
  EXPECT_TRUE(TextAt(legend, 36, 6, "5----RESET(?" "?)"));
  ShowIspConnection(std::span<const char* const>());
  // An empty table also wipes the legend of the call before.
  EXPECT_EQ(legend.Pixel(20, 12), kWhite);
  EXPECT_EQ(MainForm->Image1->Picture().Pixel(16, 46), kBlack);
}

// ---------------------------------------------------------------- without windows

class PlacementWithoutWindowsTest : public qeltest::BareProgramFixture {};

// MainForm does not exist in this fixture, so each function has to return before it uses the form.
// The calls cover the chip, extension, caption-only, picture and connection paths, and even the
// picture that does not exist may bring up no message.
TEST_F(PlacementWithoutWindowsTest, ServicesDoNothingBeforeTheMainWindowExists) {
  workDir = kDataFolder;
  ShowDipPlacement(40);
  ShowPlacementByCode(41);
  ShowPlacementByCode(25);
  ShowPlacementPicture("P44.bmp");
  ShowPlacementPicture("nothere.bmp");
  deviceName = "AT89C51*Q44";
  ShowPackagePicture();
  ShowSmdPackagePicture();
  ShowIspConnection({"1----to SCK", "end"});
  EXPECT_TRUE(MessageTexts().empty());
}

// ---------------------------------------------------------------- pictures to look at

TEST_F(PlacementTest, WritesPicturesForAPersonToLookAt) {
  const std::string folder = OutputFolder();
  auto save = [&](const ui::Bitmap& picture, const std::string& name) {
    const std::string path = folder + "/" + name;
    // A failed assertion here leaves only the lambda, so the test goes on and still tries to write
    // the other pictures.
    ASSERT_TRUE(picture.SavePng(path)) << path;
    std::cout << "placement picture: " << path << "\n";
  };
  modelCode = ModelQel6680;
  ShowDipPlacement(40);
  save(Picture(), "socket-dip40.png");
  ShowDipPlacement(20);
  save(Picture(), "socket-dip20.png");
  modelCode = ModelQel6640;
  ShowDipPlacement(20);
  save(Picture(), "socket-dip20-rotated.png");
  modelCode = ModelQel7730;
  ShowPlacementByCode(44);
  save(Picture(), "socket-48pin-code44.png");
  ShowPlacementPicture("P44.bmp");
  save(Picture(), "picture-p44.png");

  ShowIspConnection({"1----to SCK(P1.7)", "9----to MOSI(P1.5)", "3----to MISO(P1.6)", "8----to XTAL1(or on board)",
                     "4----to Vcc(or on board)", "5----to RST", "2----to GND", "end"});
  // Connector above legend, as the group box holds them.
  const ui::Bitmap& connector = MainForm->Image1->Picture();
  const ui::Bitmap& legend = MainForm->Image2->Picture();
  // As wide as the wider picture and as high as both together with a gap of 6. The white fill
  // shows in the gap and beside the narrower one.
  ui::Bitmap both(std::max(connector.Width(), legend.Width()), connector.Height() + 6 + legend.Height(), kWhite);
  // The canvas draws into the bitmap it was given, so what is saved below already holds both
  // parts.
  ui::Canvas canvas(both);
  canvas.Draw(0, 0, connector);
  canvas.Draw(0, connector.Height() + 6, legend);
  save(both, "isp-connection.png");
}

}  // namespace
