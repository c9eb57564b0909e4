// make-test-icon OUT.ico IMAGE...: writes an icon for the tests and the
// README's example, drawn by TestIcon.cpp. IMAGE is SIZE[:FORMAT], FORMAT
// one of bmp1, bmp4, bmp8, bmp24, bmp32 and png (default: a 32-bit bitmap,
// PNG at 256), for example: make-test-icon Example.ico 16:bmp8 32 48 256
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/support/TestIcon.h"

int main(int argc, char** argv) {
  std::vector<testicon::ImagePlan> images;
  for (int i = 2; i < argc; ++i) {
    testicon::ImagePlan plan;
    if (!testicon::ParseImagePlan(argv[i], plan)) {
      fprintf(stderr, "make-test-icon: \"%s\" is not SIZE[:bmp1|bmp4|bmp8|bmp24|bmp32|png], SIZE 1 to 256\n", argv[i]);
      return 2;
    }
    images.push_back(plan);
  }
  if (argc < 3) {
    fprintf(stderr, "usage: make-test-icon OUT.ico SIZE[:FORMAT]...\n");
    return 2;
  }
  const testicon::Bytes icon = testicon::IconFile(images);
  FILE* out = fopen(argv[1], "wb");
  if (!out || fwrite(icon.data(), 1, icon.size(), out) != icon.size() || fclose(out) != 0) {
    fprintf(stderr, "make-test-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
