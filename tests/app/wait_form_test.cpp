#include "app/wait_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/forms.h"
#include "app/wait_splash_jpeg.h"
#include "platform/platform_test_support.h"
#include "support/fixture.h"
#include "support/text_contrast.h"
#include "tools/splash_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// Mean difference per channel of two pictures of the same size.
double MeanDifference(const ui::Bitmap& a, const ui::Bitmap& b) {
  double sum = 0;
  for (int y = 0; y < a.Height(); ++y) {
    for (int x = 0; x < a.Width(); ++x) {
      for (int shift : {0, 8, 16}) sum += std::abs(Channel(a.Pixel(x, y), shift) - Channel(b.Pixel(x, y), shift));
    }
  }
  return sum / (3.0 * a.Width() * a.Height());
}

// The committed header is what the generator makes today. When this fails,
// rebuild and run make_splash (see the header's banner) and commit the result.
TEST(WaitSplashTest, CommittedPictureIsWhatTheGeneratorMakes) {
  const std::string committed =
      platform_test::ReadFile(std::string(QEL_SOURCE_DIR) + "/" + splash::kHeaderPath);
  const std::vector<uint8_t> jpeg = splash::MakeJpeg();
  EXPECT_EQ(committed, splash::HeaderText(jpeg)) << "run make_splash and commit " << splash::kHeaderPath;
  EXPECT_EQ(Bytes(kWaitSplashJpeg, kWaitSplashJpeg + sizeof kWaitSplashJpeg), jpeg);
}

TEST(WaitSplashTest, PictureDecodesToWhatWasDrawn) {
  ui::Bitmap decoded;
  ASSERT_TRUE(DecodeJpeg(kWaitSplashJpeg, sizeof kWaitSplashJpeg, decoded));
  const ui::Bitmap drawn = splash::DrawPicture();
  ASSERT_EQ(decoded.Width(), drawn.Width());
  ASSERT_EQ(decoded.Height(), drawn.Height());
  EXPECT_LT(MeanDifference(decoded, drawn), 8.0);
  // Red and blue in their places: the background is blue, not orange.
  const uint32_t background = decoded.Pixel(150, 10);
  EXPECT_GT(Channel(background, 16), Channel(background, 0) + 50);
}

class WaitFormTest : public qeltest::ProgramFixture {};

TEST_F(WaitFormTest, ShowsTheSplashFromItsCreation) {
  CreateForm(WaitForm);
  EXPECT_EQ(WaitForm->Name(), "WaitForm");
  EXPECT_EQ(WaitForm->Caption(), "Wait a while...");
  EXPECT_TRUE(WaitForm->Visible());
  EXPECT_TRUE(WaitForm->toolWindow);
  EXPECT_TRUE(WaitForm->stayOnTop);
  EXPECT_TRUE(WaitForm->centred);
  EXPECT_TRUE(WaitForm->splash);  // no frame or title bar of its own
  EXPECT_EQ(WaitForm->Label1->Caption(), "Qelmar");
  // The label lies in the picture, clear of the chip drawn at its left.
  const ui::Rect label = WaitForm->Label1->Bounds();
  EXPECT_GE(label.left, 0);
  EXPECT_GE(label.top, 0);
  EXPECT_LE(label.left + label.width, splash::kWidth);
  EXPECT_LE(label.top + label.height, splash::kHeight);
  EXPECT_TRUE(label.left > splash::kChipRight || label.left + label.width <= splash::kChipLeft ||
              label.top > splash::kChipBottom || label.top + label.height <= splash::kChipTop);
  const ui::Bitmap& picture = WaitForm->Image1->Picture();
  EXPECT_EQ(picture.Width(), splash::kWidth);
  EXPECT_EQ(picture.Height(), splash::kHeight);
  EXPECT_EQ(WaitForm->Width(), picture.Width());
  EXPECT_EQ(WaitForm->Height(), picture.Height());
  EXPECT_EQ(WaitForm->Image1->GetAlign(), ui::Align::Client);
  // The splash as a person sees it.
  platform_test::TempDir folder;
  EXPECT_TRUE(picture.SavePng(folder / "splash.png"));
}

// The label's letters read on the picture behind them: against every pixel under
// the label, their contrast is at least 4.5:1. The label has a colour of its own,
// as the desktop's text colour (black on most) could be anything.
TEST_F(WaitFormTest, TheLabelReadsOnThePictureBehindIt) {
  CreateForm(WaitForm);
  const uint32_t color = WaitForm->Label1->FontColor();
  ASSERT_NE(color, ui::kClDefault);
  const double letters = qeltest::RelativeLuminance(color);
  const ui::Bitmap& picture = WaitForm->Image1->Picture();
  const ui::Rect label = WaitForm->Label1->Bounds();
  double least = 21.0;
  for (int y = label.top; y < label.top + label.height; ++y) {
    for (int x = label.left; x < label.left + label.width; ++x) {
      least = std::min(least, qeltest::ContrastRatio(letters, qeltest::RelativeLuminance(picture.Pixel(x, y))));
    }
  }
  EXPECT_GE(least, qeltest::kLeastTextContrast);
}

// ---------------------------------------------------------------- malformed pictures

struct BadJpeg {
  const char* what;
  Bytes data;
};

Bytes Splash() { return Bytes(kWaitSplashJpeg, kWaitSplashJpeg + sizeof kWaitSplashJpeg); }

Bytes Truncated(size_t size) {
  Bytes data = Splash();
  data.resize(size);
  return data;
}

Bytes WithByte(size_t at, uint8_t value) {
  Bytes data = Splash();
  data[at] = value;
  return data;
}

// The frame header (SOF0) with its height and width, for the size cases.
Bytes WithSize(uint16_t width, uint16_t height) {
  Bytes data = Splash();
  for (size_t i = 0; i + 9 < data.size(); ++i) {
    if (data[i] == 0xFF && data[i + 1] == 0xC0) {
      data[i + 5] = static_cast<uint8_t>(height >> 8);
      data[i + 6] = static_cast<uint8_t>(height);
      data[i + 7] = static_cast<uint8_t>(width >> 8);
      data[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return data;
}

class BadJpegTest : public ::testing::TestWithParam<BadJpeg> {};

TEST_P(BadJpegTest, IsRefusedAndLeavesThePicture) {
  const BadJpeg& c = GetParam();
  ui::Bitmap picture(3, 2, 0x123456);
  EXPECT_FALSE(DecodeJpeg(c.data.data(), c.data.size(), picture)) << c.what;
  EXPECT_EQ(picture.Width(), 3);
  EXPECT_EQ(picture.Height(), 2);
  EXPECT_EQ(picture.Pixel(1, 1), 0x123456u);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, BadJpegTest,
    ::testing::Values(BadJpeg{"empty", {}}, BadJpeg{"not a JPEG", {'B', 'M', 0, 1, 2, 3, 4, 5}},
                      BadJpeg{"start marker only", {0xFF, 0xD8}},
                      BadJpeg{"cut inside the headers", Truncated(100)},
                      BadJpeg{"cut inside the picture data", Truncated(sizeof kWaitSplashJpeg / 2)},
                      BadJpeg{"frame marker destroyed", WithSize(0, 0)},
                      BadJpeg{"wider than 4096", WithSize(5000, 120)},
                      BadJpeg{"first marker wrong", WithByte(1, 0xD9)}),
    [](const ::testing::TestParamInfo<BadJpeg>& info) { return "case" + std::to_string(info.index); });

TEST(DecodeJpegTest, NullDataIsRefused) {
  ui::Bitmap picture;
  EXPECT_FALSE(DecodeJpeg(nullptr, 10, picture));
  EXPECT_TRUE(picture.Empty());
}

}  // namespace
