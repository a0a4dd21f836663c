/*
 * Feeds CDGProgram byte arrays and real files and checks what it accepts and the exact text of
 * each refusal. Every refusal goes through one helper that turns the thrown error into a string,
 * so a case is just an input and its expected message. The size limit is met from both sides:
 * 810000 packets of 24 bytes pass, one packet or one byte more does not. File cases live in a
 * temporary directory that is removed when its test ends.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CDGPackets.h"
#include "media/CDGProgram.h"
#include "scene/RizirazavError.h"

using namespace glowmark;

namespace {

const std::string kIncomplete = "CDG must contain complete 24-byte packets and be at most 45 minutes.";
const std::string kNoGraphics = "No CD+G graphics packets found.";
const std::string kTooLong = "CDG file exceeds 45-minute limit.";

// Only RizirazavError is turned into text; any other exception escapes and fails the test. A load
// that throws nothing yields "accepted", which matches none of the expected messages.
template <typename Load>
std::string refusal(Load load) {
  try {
    load();
  } catch (const RizirazavError& error) {
    return error.errorDescription().toStdString();
  }
  return "accepted";
}

QByteArray graphicsPacket() {
  QByteArray packet(24, '\0');
  packet[0] = 9;
  return packet;
}

// A failed ASSERT leaves only this helper, so the calling test goes on and fails at its own
// expectation. The file is closed on return, which puts the data in place before it is read.
void writeFile(const QString& path, const QByteArray& data) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(data), data.size());
}

}  // namespace

TEST(CDGProgram, RefusesMalformedStreamsWithTheirTexts) {
  QByteArray instructionNine(24, '\0');
  instructionNine[1] = 9;  // only the command byte marks graphics
  const struct {
    const char* name;
    QByteArray data;
    std::string message;
  } cases[] = {
      {"no bytes", {}, kIncomplete},
      {"one byte", QByteArray(1, 9), kIncomplete},
      {"23 bytes", QByteArray(23, 9), kIncomplete},
      {"25 bytes", graphicsPacket() + QByteArray(1, 9), kIncomplete},
      {"one packet over 45 minutes", graphicsPacket().repeated(810001), kIncomplete},
      {"24 zero bytes", QByteArray(24, '\0'), kNoGraphics},
      {"9 in the instruction byte", instructionNine, kNoGraphics},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { CDGProgram::fromData(c.data); }), c.message) << c.name;
}

TEST(CDGProgram, AcceptsFortyFiveMinutesWithOneMaskedGraphicsPacket) {
  QByteArray data(CDGProgram::kMaxBytes, '\0');
  // 0xC9 & 0x3F is 9. The packet is the last one, so the search for graphics must reach the end of
  // the stream.
  data[data.size() - 24] = char(0xC9);  // the top two bits are not part of the command
  const CDGProgram program = CDGProgram::fromData(data);
  EXPECT_EQ(program.packetCount(), 810000);

  // The program keeps its own copy even of memory it was only lent.
  char lent[24] = {9};
  // fromRawData points at lent without copying, so clearing lent[0] would show through if the
  // program had kept that pointer.
  const CDGProgram copied = CDGProgram::fromData(QByteArray::fromRawData(lent, sizeof lent));
  lent[0] = 0;
  EXPECT_EQ(copied.bytes()[0], 9);
}

TEST(CDGProgram, ReadsRegularFilesUpToTheLimit) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The empty packet must survive loading too: all 48 bytes are compared.
  const QByteArray song = test::CDGPackets().memoryPreset(3).empty().bytes();
  writeFile(dir.filePath("Song.cdg"), song);
  EXPECT_EQ(CDGProgram::fromFile(dir.filePath("Song.cdg")).bytes(), song);

  QByteArray longest(CDGProgram::kMaxBytes, '\0');
  longest[longest.size() - 24] = 9;
  writeFile(dir.filePath("Longest.cdg"), longest);
  EXPECT_EQ(CDGProgram::fromFile(dir.filePath("Longest.cdg")).packetCount(), 810000);

  writeFile(dir.filePath("Empty.cdg"), {});
  EXPECT_EQ(refusal([&] { CDGProgram::fromFile(dir.filePath("Empty.cdg")); }), kIncomplete);
}

TEST(CDGProgram, RefusesOversizedFilesWithoutReadingThem) {
  // Sparse files: reading either whole would take 19 MB or 64 GB of memory.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The first size is no multiple of 24 either, yet the length message is expected, so the limit
  // is checked before packet completeness.
  for (const qint64 size : {CDGProgram::kMaxBytes + 1, qint64{64} << 30}) {
    const QString path = dir.filePath(QString("Huge%1.cdg").arg(size));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(graphicsPacket());
    ASSERT_TRUE(file.resize(size));
    file.close();
    EXPECT_EQ(refusal([&] { CDGProgram::fromFile(path); }), kTooLong) << size;
  }
}

TEST(CDGProgram, RefusesWhatIsNotARegularFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QDir(dir.path()).mkdir("Folder.cdg"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("Pipe.cdg")).constData(), 0600), 0);
  const struct {
    QString path;
    std::string message;
  } cases[] = {
      {dir.filePath("Folder.cdg"),
       "The file “Folder.cdg” couldn’t be opened because it isn’t a regular file."},
      // Opening a pipe nobody writes to must neither block nor read.
      {dir.filePath("Pipe.cdg"), "The file “Pipe.cdg” couldn’t be opened because it isn’t a regular file."},
      {"/dev/zero", "The file “zero” couldn’t be opened because it isn’t a regular file."},
      {dir.filePath("Missing.cdg"), "The file “Missing.cdg” couldn’t be opened: No such file or directory."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(refusal([&] { CDGProgram::fromFile(c.path); }), c.message) << qPrintable(c.path);
}
