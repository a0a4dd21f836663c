/*
 * Checks how the recording journal and the workspace bring back movies that a crash left under
 * hidden names. One test lays out such a folder with its journal and lets the Workspace
 * constructor recover it; the other follows a new recording and reads the journal after each step.
 * Both go through real files in a scratch folder, with only the recorder and the other ports
 * faked.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FakePorts.h"
#include "workspace/RecordingJournal.h"
#include "workspace/Workspace.h"

namespace glowmark {
namespace {

using testing::_;

// The two names differ in their last hex digit. Only this one is entered in the journal, so the
// other movie must come back under the general name.
const QString kKnown = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000A.mp4");
const QString kUnknown = QStringLiteral(".Glowmark-recording-0A1B2C3D-0000-4000-8000-00000000000B.mp4");

// Creates the parent folders first, so a test can put a movie in place without preparing Movies
// itself.
void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class HiddenFileRecorder : public test::FakeRecorder {
 public:
  // Read anew on each call, so a test can make the name appear in the middle of a recording.
  std::optional<QString> hidden;
  std::optional<QString> recordingFileName() const override { return hidden; }
};

struct Rig {
  test::FakePorts ports;
  QTemporaryDir dir;
  QString workspaceFile() const { return dir.filePath(QStringLiteral("Parlovane/workspace.json")); }
  QString journalFile() const { return dir.filePath(QStringLiteral("Parlovane/recordings.json")); }
  QString movies() const { return dir.filePath(QStringLiteral("Movies")); }
};

// After a crash the next start finds, in the folders recordings went to, the movies
// left hidden, gives them back under the names the operator chose (or a general one),
// never over another file, says so, and forgets what it no longer needs.
TEST(WorkspaceRecordingRecovery, AtStartTheMoviesACrashLeftComeBackUnderTheirChosenNames) {
  Rig rig;
  writeFile(rig.movies() + "/" + kKnown, "known movie");
  writeFile(rig.movies() + "/" + kUnknown, "unknown movie");
  // Occupies the first name the known movie would get, which forces the numbered "(recovered 2)"
  // and shows that an existing file is not overwritten.
  writeFile(rig.movies() + "/Glowmark-set-2026-05-02T21-07-09Z (recovered).mp4", "an earlier one");
  RecordingJournal journal;
  journal.note(
      {.folder = rig.movies(), .chosenName = "Glowmark-set-2026-05-02T21-07-09Z.mp4", .hiddenName = kKnown});
  // Has no hidden name, so there is no movie to look for; the entry must neither appear in the
  // notice nor stay in the journal.
  journal.note({.folder = rig.movies(), .chosenName = "never-started.mp4"});
  QDir().mkpath(QFileInfo(rig.journalFile()).path());
  journal.write(rig.journalFile());
  const QString killedWrite = rig.dir.filePath(QStringLiteral("Parlovane/.recordings.json.Ab3dE6gH.tmp"));
  writeFile(killedWrite, "half a journal");

  Workspace w(true, rig.ports.take(), rig.workspaceFile());
  const QString recovered = QStringLiteral(
      "Recovered 2 unfinished recordings: “Glowmark-set-2026-05-02T21-07-09Z (recovered 2).mp4”, "
      "“Glowmark-set (recovered).mp4”.");
  EXPECT_EQ(w.status(), recovered);
  EXPECT_EQ(w.recoveredRecordingsNotice(), recovered) << "kept for the console until seen";
  EXPECT_FALSE(QFile::exists(killedWrite)) << "what a killed journal write left goes at start";
  QFile known(rig.movies() + "/Glowmark-set-2026-05-02T21-07-09Z (recovered 2).mp4");
  ASSERT_TRUE(known.open(QIODevice::ReadOnly));
  EXPECT_EQ(known.readAll(), "known movie");
  EXPECT_TRUE(QFile::exists(rig.movies() + "/Glowmark-set (recovered).mp4"));
  QFile earlier(rig.movies() + "/Glowmark-set-2026-05-02T21-07-09Z (recovered).mp4");
  ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
  EXPECT_EQ(earlier.readAll(), "an earlier one");

  const RecordingJournal after = RecordingJournal::read(rig.journalFile());
  // The folder is kept although its recordings are settled, so that later starts still look there.
  EXPECT_EQ(after.folders, std::vector<QString>{rig.movies()});
  EXPECT_TRUE(after.recordings.empty());
}

// A recording begun notes its folder and chosen name, then its hidden file once the
// movie is being written; a workspace that may not write notes nothing.
TEST(WorkspaceRecordingRecovery, ARecordingBegunIsNoted) {
  for (const bool persist : {true, false}) {
    Rig rig;
    auto* recorder = new testing::NiceMock<HiddenFileRecorder>;
    // The default double is deleted before its pointer is replaced, since take() will only pass on
    // the new one.
    delete rig.ports.recorder;
    rig.ports.recorder = recorder;
    // Catches the callback the workspace gives to the recorder, so the test decides when the start
    // completes.
    std::function<void()> started;
    ON_CALL(*recorder, start(_, _, _, _))
        .WillByDefault([&started](const QString&, const QString&, std::function<bool()>,
                                  std::function<void()> done) { started = std::move(done); });
    Workspace w(persist, rig.ports.take(), rig.workspaceFile());
    EXPECT_EQ(w.recoveredRecordingsNotice(), std::nullopt) << "nothing was recovered";
    const QString movie = rig.movies() + "/set.mp4";
    w.setSaveChooser([&movie](const SaveRequest&) { return std::optional<QString>(movie); });
    w.setOutputOpen(true);
    w.setRecordingAudioDeviceID(QStringLiteral("mixer"));
    w.startRecording();
    // startRecording leaves the real start to the event loop; without this turn the recorder would
    // not have been called and started would still be empty.
    QCoreApplication::processEvents();
    if (!persist) {
      EXPECT_FALSE(QFile::exists(rig.journalFile()));
      continue;
    }
    RecordingJournal journal = RecordingJournal::read(rig.journalFile());
    ASSERT_EQ(journal.recordings.size(), 1u);
    EXPECT_EQ(journal.folders, std::vector<QString>{rig.movies()});
    EXPECT_EQ(journal.recordings[0].chosenName, QStringLiteral("set.mp4"));
    EXPECT_FALSE(journal.recordings[0].hiddenName);

    ASSERT_TRUE(started);
    // The hidden name and the running state must both be set before started() is called, because
    // the workspace consults the recorder from within that callback.
    recorder->hidden = kKnown;
    recorder->isRunning = true;
    started();
    journal = RecordingJournal::read(rig.journalFile());
    ASSERT_EQ(journal.recordings.size(), 1u);
    EXPECT_EQ(journal.recordings[0].hiddenName, kKnown);
    // Recovery takes the new name from this stem: "set.mp4" was chosen, so the hidden file leads
    // back to "set".
    EXPECT_EQ(journal.stemFor(rig.movies(), kKnown), QStringLiteral("set"));
    w.stopRecording();
  }
}

}  // namespace
}  // namespace glowmark
