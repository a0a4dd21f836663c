#include <QApplication>
#include <gtest/gtest.h>

// Leaks of system libraries that the tests cannot free, for LeakSanitizer:
// Qt Multimedia's device list keeps a PulseAudio context until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpulse.so\n";
}

// Every test binary gets one QApplication: fonts, pixmaps and widgets need it,
// and headless runs use the offscreen platform unless the caller chose one.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("GLOWMARK_RESOURCES"))
    qputenv("GLOWMARK_RESOURCES", GLOWMARK_SOURCE_DIR "/resources");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
