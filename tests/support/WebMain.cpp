// The suites' entry under node: the face file the build names stands for the installed faces
// that the native suites find through fontconfig.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/FontFace.h"

int main(int argc, char** argv) {
  // Emscripten starts with a umask of 0777; the suites expect the usual one, as the module's
  // entry points set it.
  ::umask(022);
  leafloom::SetInstalledFaceFile(LEAFLOOM_WEB_FACE_FILE);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
