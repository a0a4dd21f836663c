/*
 * Checks how switches and their operands are found in an argument list, and how that list is built
 * from argv. A table pairs each argument list with the operands expected for one switch, and the
 * last test feeds raw bytes through the conversion.
 */
#include <gtest/gtest.h>

#include "workspace/CommandLine.h"

namespace command_line = glowmark::command_line;

namespace {

TEST(CommandLineTest, OperandsFollowTheFirstOccurrence) {
  const QString program = QStringLiteral("/usr/bin/glowmark");
  const QString cutout = QStringLiteral("--cutout-test"), cloud = QStringLiteral("--cloud-self-test");
  // The count is how many operands the switch needs. With two needed, one following argument gives
  // nullopt, and with three following only the first two are returned.
  const struct {
    QStringList arguments;
    QString name;
    int count;
    std::optional<QStringList> operands;
  } cases[] = {
      {{program, cutout, "a.png"}, cutout, 1, QStringList{"a.png"}},
      {{program, "--self-test", cutout, "a.png", "b.png"}, cutout, 1, QStringList{"a.png"}},
      {{program, cutout, "a.png", cutout, "b.png"}, cutout, 1, QStringList{"a.png"}},
      {{program, cutout}, cutout, 1, std::nullopt},  // the last argument: ignored, not refused
      // Only the first occurrence counts, even when a later one has its operand.
      {{program, "a.png", cutout}, cutout, 1, std::nullopt},
      {{program, cutout, "a.png", cutout}, cutout, 1, QStringList{"a.png"}},
      {{program, "--cutout-test=a.png"}, cutout, 1, std::nullopt},
      {{program, "--CUTOUT-TEST", "a.png"}, cutout, 1, std::nullopt},
      {{program, cloud, "server"}, cloud, 2, std::nullopt},
      {{program, cloud, "server", "folder", "more"}, cloud, 2, QStringList{"server", "folder"}},
      {{program}, cutout, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the joined arguments to a failure message, since all rows share one expectation.
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    EXPECT_EQ(command_line::operandsOf(c.arguments, c.name, c.count), c.operands);
  }
  EXPECT_TRUE(command_line::isPresent({program, "--self-test"}, "--self-test"));
  EXPECT_FALSE(command_line::isPresent({program, "--self-test-x"}, "--self-test"));
}

TEST(CommandLineTest, ArgumentVectorIsTakenWhole) {
  char program[] = "glowmark";
  char name[] = "--cutout-test";
  // The bytes c3 a9 are the UTF-8 form of é, so the conversion has to decode UTF-8 rather than
  // take each byte as a character.
  char path[] = "/tmp/caf\xc3\xa9.png";
  char* argv[] = {program, name, path, nullptr};
  EXPECT_EQ(command_line::argumentsOf(3, argv),
            (QStringList{"glowmark", "--cutout-test", QString::fromUtf8("/tmp/caf\u00e9.png")}));
}

}  // namespace
