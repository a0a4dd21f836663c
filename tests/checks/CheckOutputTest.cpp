#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>

#include "checks/CheckOutput.h"

namespace glowmark::checks {
namespace {

QByteArray contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  QByteArray bytes;
  char buffer[256];
  size_t read = 0;
  while ((read = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, qsizetype(read));
  return bytes;
}

TEST(CheckOutput, PassesCountAndSummarise) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  CheckOutput output(out, err);
  output.pass(QStringLiteral("first"));
  output.check(true, QStringLiteral("second · with a middle dot"));
  output.summary(QStringLiteral("Example check"));
  EXPECT_EQ(output.passed(), 2);
  EXPECT_EQ(
      contents(out),
      QByteArray("PASS: first\nPASS: second \xc2\xb7 with a middle dot\nExample check: 2 checks passed\n"));
  EXPECT_TRUE(contents(err).isEmpty());
  std::fclose(out);
  std::fclose(err);
}

TEST(CheckOutputDeathTest, TheFirstFailureEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CheckOutput output;
        output.pass(QStringLiteral("before"));
        output.check(false, QStringLiteral("the broken one"));
        output.pass(QStringLiteral("never"));
      },
      ::testing::ExitedWithCode(1), "FAIL: the broken one");
}

}  // namespace
}  // namespace glowmark::checks
