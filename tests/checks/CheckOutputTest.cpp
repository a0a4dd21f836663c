/*
 * Pins down the exact text and exit status of the check reporter, and the text forms of errors and
 * numbers. Tests of passing output give CheckOutput two temporary files and read them back through
 * contents(). Tests of failure run in a child process instead, because a failed check ends the
 * process.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "checks/CheckOutput.h"
#include "checks/CheckPictures.h"
#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"

namespace glowmark::checks {
namespace {

// Flushes first so that buffered output reaches the file, then reads from the start in pieces of
// up to 256 bytes. The caller still closes the file.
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
  // The middle dot must come out as its two UTF-8 bytes, c2 b7.
  EXPECT_EQ(
      contents(out),
      QByteArray("PASS: first\nPASS: second \xc2\xb7 with a middle dot\nExample check: 2 checks passed\n"));
  EXPECT_TRUE(contents(err).isEmpty());
  std::fclose(out);
  std::fclose(err);
}

TEST(CheckOutput, CountedSummaryNotesAndExpectedRefusals) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(out && err);
  CheckOutput output(out, err);
  // The throw counts as one pass, hence the 1 in the counted summary; the note adds a line but no
  // count.
  output.refused([] { throw RizirazavError::message(QStringLiteral("no")); }, QStringLiteral("refused"),
                 QStringLiteral("should have been refused"));
  output.note(QStringLiteral("MEASURED: 1.00 ms"));
  output.countedSummary(QStringLiteral(" runs passed."));
  EXPECT_EQ(contents(out), QByteArray("PASS: refused\nMEASURED: 1.00 ms\n1 runs passed.\n"));
  EXPECT_TRUE(contents(err).isEmpty());
  std::fclose(out);
  std::fclose(err);
}

TEST(CheckOutput, ThrownErrorsReadAsTheirCaseOrTheirDescription) {
  // `auto` keeps the concrete error type, so the exception pointer holds the same type that a
  // throw would give.
  const auto describe = [](auto error) { return thrownDescription(std::make_exception_ptr(error)); };
  EXPECT_EQ(describe(RizirazavError::message(QStringLiteral("Both consumers"))),
            QStringLiteral("message(\"Both consumers\")"));
  EXPECT_EQ(describe(platform::FileError(QStringLiteral("Could not read \u201cA.mp4\u201d: gone"), 2)),
            QStringLiteral("Could not read \u201cA.mp4\u201d: gone"));
  EXPECT_EQ(describe(std::runtime_error("plain")), QStringLiteral("plain"));
}

TEST(CheckPictures, ShortestDecimalReadsBackExactly) {
  // Whole values keep a decimal (3.0, not 3), and 1e-7 takes exponent form with two exponent
  // digits.
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.0, "0.0"},
               {12.5, "12.5"},
               {0.1, "0.1"},
               {3.0, "3.0"},
               {1e-7, "1e-07"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"}};
  for (const auto& c : cases) EXPECT_EQ(shortestDecimal(c.value), QString::fromLatin1(c.text)) << c.text;
}

TEST(CheckOutputDeathTest, AnOperationThatIsNotRefusedFailsWithItsOwnText) {
  // Runs the child by starting the test binary again rather than by a bare fork, which is
  // unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty operation throws nothing, so refused() must fail with its third argument, not its
  // second.
  EXPECT_EXIT(
      {
        CheckOutput output;
        output.refused([] {}, QStringLiteral("folder refused"), QStringLiteral("research folder must fail"));
      },
      ::testing::ExitedWithCode(1), "FAIL: research folder must fail");
}

TEST(CheckOutputDeathTest, TheFirstFailureEndsTheProcessWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If check(false) returned, the statement would run to its end and the death test would fail.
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
