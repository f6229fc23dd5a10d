#pragma once
// How well a text colour reads on a background: the contrast ratio of two
// colours from their relative luminance, as the web's accessibility guidelines
// define them (1:1 for equal colours, 21:1 for black on white; body text wants
// at least 4.5:1).
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qeltest {

// The text contrast the guidelines ask for at the least.
constexpr double kLeastTextContrast = 4.5;

// Relative luminance of a colour given by its 8-bit red, green and blue.
inline double RelativeLuminance(int red, int green, int blue) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

// Relative luminance of a colour 0x00BBGGRR, as the program writes colours.
inline double RelativeLuminance(uint32_t color) {
  return RelativeLuminance(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                           static_cast<int>((color >> 16) & 0xFF));
}

// The contrast ratio of two luminances, the lighter over the darker.
inline double ContrastRatio(double luminanceA, double luminanceB) {
  return (std::max(luminanceA, luminanceB) + 0.05) / (std::min(luminanceA, luminanceB) + 0.05);
}

}  // namespace qeltest
