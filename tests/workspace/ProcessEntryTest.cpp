#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "scene/SavedWorkspace.h"
#include "workspace/ProcessEntry.h"

namespace glowmark {
namespace {

using M = ProcessMode;
using P = ActivationPolicy;

// Compared word for word: as the decision's refusal in the mode table, and with one newline added
// as the whole standard error of the binary.
const QString kR2 =
    "Private preview requires exact two-file research arguments, --research-unit-interval-mixer and "
    "--authorize-one-private-primary-window. No window opened.";
const QString kR3 =
    "Explicit mixed research requires: --serato-mixed-offscreen-research "
    "--authorize-live-read-and-two-exact-muted-files /absolute/deck0 /absolute/deck1 "
    "--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints";
const QString kR4 =
    "Explicit research flags required: --serato-live-offscreen-research "
    "--authorize-live-read-and-exact-muted-file "
    "/absolute/video --qualified-seconds-origin-and-rates-zero-one --deck 0|1";
const QString kR5 =
    "Unknown, orphaned or ambiguous research arguments refused. No application window opened.";

// Splits on single spaces with no quoting, so an operand in these tables cannot contain a space,
// and a doubled space would become an empty argument.
QStringList argv(const QString& line) {
  QStringList arguments{"/usr/bin/glowmark"};
  // Splitting an empty string gives a list with one empty string, not an empty list. Without this
  // test the "" row would pass an empty argument instead of the bare program name.
  if (!line.isEmpty()) arguments += line.split(' ');
  return arguments;
}

// Rows with two flags pin down precedence: "--render-preview --self-test" gives selfTest although
// it comes second on the line. A flag that lacks operands is passed over, so "--cloud-self-test s
// f --cloud-real-test s f" falls to the self-test, because the real test is given two operands
// where the row before gives three. The stray research flag in "--self-test
// --qualified-seconds-origin" is refused in spite of the valid mode beside it, while the misspelt
// "--selftest" just opens the windowed application.
TEST(ProcessEntry, TheModeTableDecidesInOrder) {
  struct Case {
    QString line;
    ProcessMode mode;
    ActivationPolicy policy;
    QStringList operands;
    // Empty means the line is accepted. In rows with a refusal, the policy and operands are
    // fillers that the loop does not compare.
    std::optional<QString> refusal;
  } cases[] = {
      {"", M::windowedApplication, P::regular, {}, {}},
      {"--tunecall-integration-test /f.json --self-test",
       M::tunecallIntegrationTest,
       P::accessory,
       {"/f.json"},
       {}},
      {"--tunecall-integration-test", M::windowedApplication, P::regular, {}, {}},
      {"--serato-private-preview-research", M::seratoPrivatePreview, P::regular, {}, kR2},
      {"--serato-mixed-offscreen-research --serato-live-offscreen-research",
       M::seratoMixed,
       P::regular,
       {},
       kR3},
      {"--serato-live-offscreen-research --self-test", M::seratoLive, P::regular, {}, kR4},
      {"x y --serato-mixed-offscreen-research", M::seratoMixed, P::regular, {}, kR3},
      {"--serato-anything", M::researchRefused, P::regular, {}, kR5},
      {"--self-test --qualified-seconds-origin", M::researchRefused, P::regular, {}, kR5},
      {"--cloud-real-test s f c --cloud-self-test s f", M::cloudRealTest, P::prohibited, {"s", "f", "c"}, {}},
      {"--cloud-self-test s f --cloud-real-test s f", M::cloudSelfTest, P::prohibited, {"s", "f"}, {}},
      {"--cloud-self-test s", M::windowedApplication, P::regular, {}, {}},
      {"--render-preview --self-test", M::selfTest, P::notSet, {}, {}},
      {"--composition-playback-test", M::compositionPlaybackTest, P::prohibited, {}, {}},
      {"--follow-async-test", M::followAsyncTest, P::prohibited, {}, {}},
      {"--playback-measurement-test", M::playbackMeasurementTest, P::prohibited, {}, {}},
      {"--follow-offline-test", M::followOfflineTest, P::prohibited, {}, {}},
      {"--follow-owned1080-test", M::followOwned1080Test, P::prohibited, {}, {}},
      {"--render-preview --cutout-test a.png", M::renderPreview, P::notSet, {}, {}},
      {"--cutout-test a.png --cutout-test b.png", M::cutoutTest, P::notSet, {"a.png"}, {}},
      {"--cutout-test", M::windowedApplication, P::regular, {}, {}},
      {"--selftest", M::windowedApplication, P::regular, {}, {}},
  };
  for (const Case& c : cases) {
    const ModeDecision decision = decideMode(argv(c.line));
    EXPECT_EQ(decision.mode, c.mode) << c.line.toStdString();
    EXPECT_EQ(decision.refusal, c.refusal) << c.line.toStdString();
    if (!c.refusal) {
      EXPECT_EQ(decision.policy, c.policy) << c.line.toStdString();
      EXPECT_EQ(decision.operands, c.operands) << c.line.toStdString();
    }
  }
}

// The mode table covers refused research lines; here complete ones must yield a request with the
// parsed values. The optional requests are asserted before they are dereferenced, so a refused
// line fails the test instead of reading an empty one.
TEST(ProcessEntry, AcceptedResearchArgumentsCarryTheirRequest) {
  const ModeDecision live =
      decideMode(argv("--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file /v.mp4 "
                      "--qualified-seconds-origin-and-rates-zero-one --deck +1"));
  EXPECT_EQ(live.mode, M::seratoLive);
  EXPECT_EQ(live.policy, P::prohibited);
  ASSERT_TRUE(live.live);
  // The line says "+1", so a signed deck number is accepted and read as 1.
  EXPECT_EQ(live.live->deck, 1);

  const ModeDecision preview = decideMode(
      argv("--serato-private-preview-research --authorize-live-read-and-two-exact-muted-files /a.mp4 /b.mp4 "
           "--research-unit-interval-mixer --authorize-one-private-primary-window"));
  EXPECT_EQ(preview.policy, P::accessory);
  ASSERT_TRUE(preview.privatePreview);
  // Order matters as well as content: the first path given must stay first, and both must arrive
  // as local file URLs.
  EXPECT_EQ(preview.privatePreview->mixed.files,
            (QList<QUrl>{QUrl::fromLocalFile("/a.mp4"), QUrl::fromLocalFile("/b.mp4")}));
}

// Every run replaced by one that records what it was given.
struct Recording {
  QStringList calls;
  // The lambdas capture this and append to calls, so the Recording must stay in place for as long
  // as the returned modes are used. Modes not assigned here keep what ProcessModes gives them;
  // record a mode here before adding a row for it to the run table.
  ProcessModes modes() {
    ProcessModes m;
    // Builds a recorder for runs that take nothing but the finish callback. The inner lambda
    // copies name and status because it is called after check has returned.
    const auto check = [this](const char* name, int status) {
      return [this, name, status](FinishRun finish) {
        calls.append(name);
        finish(status);
      };
    };
    m.tunecallIntegrationTest = [this](const QString& path, FinishRun finish) {
      calls.append("tunecall " + path);
      finish(0);
    };
    m.seratoLive = [this](const SeratoLiveResearch::Request& request, FinishRun finish) {
      calls.append("live " + request.file.toLocalFile());
      finish(7);  // the run's own status
    };
    m.cloudSelfTest = [this](const QString& server, const QString& folder, FinishRun finish) {
      calls.append("cloud " + server + " " + folder);
      finish(0);
    };
    m.followOfflineTest = check("follow offline", 1);
    // The self-test, the cutout and the windowed application return their status directly, where
    // the runs above report it through finish. The table below covers both ways.
    m.selfTest = [this] {
      calls.append("self-test");
      return 0;
    };
    m.cutoutTest = [this](const QString& path) {
      calls.append("cutout " + path);
      return 2;
    };
    m.windowedApplication = [this] {
      calls.append("windowed");
      return 0;
    };
    return m;
  }
};

// The statuses 7, 1 and 2 differ between modes so that a fixed return value could not pass. Here
// finish is called before the run itself returns, so run must also cope with a status that arrives
// at once.
TEST(ProcessEntry, RunsTheDecidedModeAndEndsWithItsStatus) {
  struct Case {
    QString line;
    int status;
    QString call;
  } cases[] = {
      {"--tunecall-integration-test /f.json", 0, "tunecall /f.json"},
      {"--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file /v.mp4 "
       "--qualified-seconds-origin-and-rates-zero-one --deck 0",
       7, "live /v.mp4"},
      {"--cloud-self-test http://127.0.0.1:1 /tmp/x", 0, "cloud http://127.0.0.1:1 /tmp/x"},
      {"--follow-offline-test", 1, "follow offline"},
      {"--self-test", 0, "self-test"},
      {"--cutout-test /p.png", 2, "cutout /p.png"},
      {"", 0, "windowed"},
  };
  for (const Case& c : cases) {
    // A fresh recording for each row, so that the list compared below holds the calls of this row
    // alone.
    Recording recording;
    EXPECT_EQ(ParlovaneMain::run(decideMode(argv(c.line)), recording.modes()), c.status)
        << c.line.toStdString();
    // Comparing the whole list also proves that no second recorded mode ran and that the mode ran
    // once.
    EXPECT_EQ(recording.calls, QStringList{c.call}) << c.line.toStdString();
  }
}

// --- the application itself ---------------------------------------------------

struct Process {
  // Declared before process so that it is destroyed after it: QProcess kills a child that is still
  // running before its home folder is removed.
  QTemporaryDir home;
  QProcess process;

  Process() {
    // The runtime folder is made before the start and then limited to its owner, as
    // XDG_RUNTIME_DIR requires. Qt can warn on standard error about looser permissions, which
    // would spoil the exact comparison of refusal texts.
    QDir(home.path()).mkpath("runtime");
    ::chmod(QFile::encodeName(home.filePath("runtime")).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Home and the XDG folders all point into the temporary folder, so a run neither reads nor
    // changes the files of the person running the tests.
    env.insert("HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    process.setProcessEnvironment(env);
    // Relative paths land in the temporary home too, such as the "work" folder given to the cloud
    // self-test.
    process.setWorkingDirectory(home.path());
    process.setProgram(GLOWMARK_APP);
  }
  // Follows from XDG_DATA_HOME above; the two must change together.
  QString workspaceFile() const { return home.filePath("data/Parlovane/workspace.json"); }

  void start(const QString& line) {
    process.setArguments(line.isEmpty() ? QStringList{} : line.split(' '));
    process.start();
    // A fatal assertion leaves this helper but not the test that called it, and it needs a
    // function that returns void.
    ASSERT_TRUE(process.waitForStarted(10000));
  }
  // For runs that end by themselves. The windowed application does not, so its test uses quit().
  int finish() {
    EXPECT_TRUE(process.waitForFinished(20000));
    return process.exitCode();
  }
  void quit() {
    ::kill(pid_t(process.processId()), SIGTERM);
    EXPECT_TRUE(process.waitForFinished(20000));
    // A process killed by an unhandled SIGTERM is reported as a crash exit, so this shows that the
    // application caught the signal and left in order.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
  }
  // Reading empties the buffer, so a second call after the end returns nothing; keep the result if
  // it is needed twice.
  QString standardError() { return QString::fromUtf8(process.readAllStandardError()); }
};

TEST(ProcessEntryBinary, RefusalsWriteOneLineAndTheirStatus) {
  struct Case {
    QString line;
    int status;
    QString line2;
  } cases[] = {
      {"--serato-private-preview-research", 2, kR2},
      {"--serato-mixed-offscreen-research /a /b", 2, kR3},
      {"--serato-live-offscreen-research --self-test", 2, kR4},
      {"--serato-xyz", 2, kR5},
  };
  for (const Case& c : cases) {
    Process run;
    run.start(c.line);
    EXPECT_EQ(run.finish(), c.status) << c.line.toStdString();
    // Equality, not a search: one extra warning from the application or Qt fails the row.
    EXPECT_EQ(run.standardError(), c.line2 + "\n") << c.line.toStdString();
    EXPECT_TRUE(run.process.readAllStandardOutput().isEmpty());
    // A refusal must come before the application saves a workspace.
    EXPECT_FALSE(QFile::exists(run.workspaceFile()));
  }
}

TEST(ProcessEntryBinary, TheSelfTestPassesWithoutTouchingTheOperatorsFiles) {
  Process run;
  run.start("--self-test");
  EXPECT_EQ(run.finish(), 0);
  // Empty parts are skipped because the final newline would otherwise leave an empty last entry,
  // and both the last line and the count below would be wrong.
  const QStringList lines =
      QString::fromUtf8(run.process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  // The summary is itself one of the lines, hence the minus one: 40 check lines and the summary
  // make 41, and the summary must say 40.
  EXPECT_EQ(lines.last(), QStringLiteral("self-test: %1 checks passed").arg(lines.size() - 1));
  EXPECT_FALSE(run.standardError().contains("FAIL: "));
  EXPECT_FALSE(QFileInfo::exists(run.home.filePath("data")));
  EXPECT_FALSE(QFileInfo::exists(run.home.filePath(".build")));
}

// Status 2 marks a run refused before it tries to connect, and status 1 one that was granted and
// then found no source. The last two rows have the same arguments and differ in the screen set-up
// alone.
TEST(ProcessEntryBinary, ResearchRunsEndTheProcessWithTheirOwnStatus) {
  struct Case {
    QString arguments;  // "A" and "B" stand for two movies in the run's home
    int status;
    // A prefix is compared because the text after a failed connection is not fixed here.
    QString errorStart;
    bool namedScreens = false;
  } cases[] = {
      {"--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file /nonexistent/clip.mp4 "
       "--qualified-seconds-origin-and-rates-zero-one --deck 0",
       2, "Research refused: exact regular local movie file authorization failed.\n"},
      {"--serato-mixed-offscreen-research --authorize-live-read-and-two-exact-muted-files A A "
       "--qualified-seconds-origin-rates-zero-one-and-mixer-endpoints",
       2,
       "Mixed research refused: two distinct exact regular local movies are required before any "
       "connection.\n"},
      // Granted, but no source to follow: refused once connecting fails.
      {"--serato-live-offscreen-research --authorize-live-read-and-exact-muted-file A "
       "--qualified-seconds-origin-and-rates-zero-one --deck 1",
       1, "Research refused: "},
      {"--serato-mixed-offscreen-research --authorize-live-read-and-two-exact-muted-files A B "
       "--research-unit-interval-mixer",
       1, "Mixed research stopped: connection unavailable: "},
      // The private window opens on the named primary display of the screen set-up…
      {"--serato-private-preview-research --authorize-live-read-and-two-exact-muted-files A B "
       "--research-unit-interval-mixer --authorize-one-private-primary-window",
       1, "Mixed research stopped: connection unavailable: ", true},
      // … and not on a display that does not say which one it is.
      {"--serato-private-preview-research --authorize-live-read-and-two-exact-muted-files A B "
       "--research-unit-interval-mixer --authorize-one-private-primary-window",
       2, "Private research refused: primary operator desktop unavailable.\n"},
  };
  for (const Case& c : cases) {
    Process run;
    if (c.namedScreens) {
      // Starts from the environment the fixture prepared, so the redirected folders stay in force,
      // and replaces the platform before the process starts.
      QProcessEnvironment env = run.process.processEnvironment();
      env.insert("QT_QPA_PLATFORM", "offscreen:configfile=" GLOWMARK_SOURCE_DIR "/tests/output/screens.json");
      run.process.setProcessEnvironment(env);
    }
    const QString a = run.home.filePath("deck-a.mp4"), b = run.home.filePath("deck-b.mp4");
    for (const QString& movie : {a, b}) {
      QFile file(movie);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("not decoded before the source connects");
    }
    // The names are replaced after splitting, so a temporary path with a space in it remains one
    // argument. That is also why this test does not use start(), which splits a whole line.
    QStringList arguments = c.arguments.split(' ');
    for (QString& argument : arguments) {
      if (argument == "A") argument = a;
      if (argument == "B") argument = b;
    }
    run.process.setArguments(arguments);
    run.process.start();
    ASSERT_TRUE(run.process.waitForStarted(10000));
    EXPECT_EQ(run.finish(), c.status) << c.arguments.toStdString();
    // Kept in a variable because the read drains the buffer and two checks need the text.
    const QString error = run.standardError();
    EXPECT_TRUE(error.startsWith(c.errorStart)) << error.toStdString();
    EXPECT_FALSE(error.contains(run.home.path())) << "no file paths in what the run prints";
    EXPECT_FALSE(QFile::exists(run.workspaceFile()));
  }
}

TEST(ProcessEntryBinary, TheCloudSelfTestStopsAtItsFirstFailedCheck) {
  Process run;
  run.start("--cloud-self-test http://127.0.0.1:9 work");  // nothing listens there
  EXPECT_EQ(run.finish(), 1);
  EXPECT_TRUE(run.standardError().contains("FAIL: paired: Pairing failed: "));
  // At least one check passed before pairing failed, so the run got as far as the network step.
  EXPECT_TRUE(run.process.readAllStandardOutput().startsWith("PASS: "));
  EXPECT_FALSE(QFile::exists(run.workspaceFile()));
}

TEST(ProcessEntryBinary, TheWindowedApplicationKeepsItsWorkspacePrivatelyAcrossStarts) {
  Process first;
  first.start("--cutout-test");  // no operand: the windowed application
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.workspaceFile()), 10000);
  // The first process must be gone before the file is rewritten below, or a late save of its own
  // could replace the test's record.
  first.quit();
  struct stat folder {
  }, file{};
  ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(first.workspaceFile()).path()).constData(), &folder), 0);
  ASSERT_EQ(::stat(QFile::encodeName(first.workspaceFile()).constData(), &file), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions to
  // compare.
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  // Work done in a session (written here as that session would have saved it)
  // is there on the next start, and the next save keeps it.
  SavedWorkspace record;
  record.draft.headline = "SEE YOU NEXT TIME";
  record.library = std::vector<SavedCelebration>{{.title = "Kept design"}};
  record.textEnabled = false;
  {
    // The inner block closes the file, and so flushes it, before its inode is read and the second
    // process starts.
    QFile out(first.workspaceFile());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(record.encode());
  }

  struct stat written {};
  ASSERT_EQ(::stat(QFile::encodeName(first.workspaceFile()).constData(), &written), 0);

  Process second;
  // The second run gets the first one's folders, or it would look for its workspace in its own
  // empty home.
  second.process.setProcessEnvironment(first.process.processEnvironment());
  second.start("");
  // The debounced save after construction replaces the file (a new inode), from what was read.
  const auto inode = [&] {
    struct stat now {};
    // Zero stands for a file that cannot be found at this moment, so the wait below does not
    // mistake its absence for a new inode.
    return ::stat(QFile::encodeName(first.workspaceFile()).constData(), &now) == 0 ? now.st_ino : 0;
  };
  // Without this wait the test could read back the record it wrote itself and pass although the
  // application had saved nothing.
  QTRY_VERIFY_WITH_TIMEOUT(inode() != 0 && inode() != written.st_ino, 10000);
  second.quit();
  QFile in(first.workspaceFile());
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  const SavedWorkspace restored = SavedWorkspace::decode(in.readAll());
  EXPECT_EQ(restored.draft.headline, "SEE YOU NEXT TIME");
  // Fatal, because at(0) on an empty library would throw.
  ASSERT_EQ(restored.library->size(), 1u);
  EXPECT_EQ(restored.library->at(0).title, "Kept design");
  EXPECT_EQ(restored.textEnabled, false);
}

}  // namespace
}  // namespace glowmark
