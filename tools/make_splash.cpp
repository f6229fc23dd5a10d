// Writes the wait window's splash picture as a C++ header:
//   make_splash [output]      (default: app/wait_splash_jpeg.h under the source folder)
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/splash_image.h"

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : std::string(QEL_SOURCE_DIR) + "/" + splash::kHeaderPath;
  const std::string text = splash::HeaderText(splash::MakeJpeg());
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_splash: cannot write %s\n", path.c_str());
    return 1;
  }
  std::printf("make_splash: wrote %s\n", path.c_str());
  return 0;
}
