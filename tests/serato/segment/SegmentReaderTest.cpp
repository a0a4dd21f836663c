// The segment reader and the shared-state reader against a real segment made by
// the fixture producer. Runs as an ordinary user (see run-unprivileged.sh).

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FixtureProducerClient.h"
#include "scene/RizirazavError.h"
#include "serato/GMSeratoSegment.h"
#include "serato/SeratoSourceReader.h"
#include "support/TestSupport.h"

using namespace glowmark;
using glowmark::fixture::FixtureProducer;

namespace {

// These tests run the C reader functions and the C++ source reader against a live producer process
// and its System V shared memory. A test starts one or more producers, changes the shared state
// with text commands, opens a reader and compares result codes, lengths, messages and parsed
// snapshots. The producer's executable is a private copy for each test, but the sharing file and
// segment are common to them all. So producers must end and the shared state must be removed
// before the next test, or the next case of a loop, starts.
constexpr char kUnavailable[] =
    "Supported Serato source unavailable. Open Serato 4.0.9 and load a video; automatic retry is active";
// Reported by a copy through a handle that opened well, whereas the text above is for an open that
// was refused.
constexpr char kIdentityChanged[] = "Serato source identity changed; disconnect required";

// What one GMSeratoCopy call left behind. The result starts at -1 so that a loop can test it
// before the first copy has run.
struct Copy {
  int result = -1;
  std::size_t length = 0;
  std::string message;
  std::vector<std::uint8_t> bytes;
};

// Makes one copy into a buffer of `capacity` bytes, or of the reader's own byte count when it is
// 0. The bytes are not trimmed to the length reported, so a caller must look at result and length
// before parsing them.
Copy copyOf(GMSeratoReader* reader, std::size_t capacity = 0) {
  Copy copy;
  copy.bytes.assign(capacity ? capacity : GMSeratoByteCount(reader), 0);
  // A value that no test expects, so a length of 0 after a failure shows that the reader wrote it.
  copy.length = 77;
  char message[256] = {};
  std::uint64_t start = 0, end = 0;
  copy.result = GMSeratoCopy(reader, copy.bytes.data(), copy.bytes.size(), &copy.length, &start, &end,
                             message, sizeof message);
  copy.message = message;
  // The two times are compared after a finished copy and ignored for any other result.
  if (copy.result == GMSeratoCopyDone) {
    EXPECT_LE(start, end);
  }
  return copy;
}

class SegmentReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() == 0) GTEST_SKIP() << "the reader refuses root; run through run-unprivileged.sh";
    const QString source = qEnvironmentVariable("GLOWMARK_SERATO_PRODUCER");
    ASSERT_FALSE(source.isEmpty()) << "GLOWMARK_SERATO_PRODUCER names the fixture producer";
    // A private copy per test, so that tests may replace it.
    static int serial = 0;
    // The serial number grows from test to test within the process, which keeps their folders
    // apart.
    folder_ = QDir::tempPath() + QStringLiteral("/producer-%1").arg(++serial);
    ASSERT_TRUE(QDir().mkpath(folder_));
    // The system reports a running program's path with links resolved, so the accepted path is
    // resolved too. Otherwise a temporary folder behind a link could make a good producer look
    // like another program.
    folder_ = QDir(folder_).canonicalPath();
    executable_ = folder_ + QStringLiteral("/serato-producer");
    install(source, executable_);
    // Taken from the installed copy, so it belongs to the very file that the producers run.
    digest_ = test::fileDigest(executable_);
    ASSERT_EQ(digest_.size(), 64u);
    // Clears what an interrupted run may have left, so that a test begins with no sharing file and
    // no segment.
    fixture::removeSharedState();
  }

  void TearDown() override {
    // Destroying the producers comes first: the shared state is removed after its users are gone,
    // and the folder that holds their executable goes last.
    producers_.clear();
    fixture::removeSharedState();
    QDir(folder_).removeRecursively();
  }

  // Puts a copy of `source` at `target` through a rename, as an update would.
  static void install(const QString& source, const QString& target) {
    // The rename swaps the directory entry and not the bytes. A producer already running keeps its
    // old file, while the path now leads to a new one; the replacement cases depend on that.
    const QString temporary = target + QStringLiteral(".new");
    // QFile::copy does not overwrite, so a leftover temporary file would make it fail.
    QFile::remove(temporary);
    ASSERT_TRUE(QFile::copy(source, temporary));
    ASSERT_TRUE(QFile::setPermissions(temporary, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_EQ(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()),
              0);
  }

  // Starts the private copy unless another executable is given. The reference stays good when
  // further producers start, because the vector holds pointers, and ends with producers_.clear().
  FixtureProducer& start(const std::vector<std::string>& arguments = {}, const QString& executable = {}) {
    producers_.push_back(std::make_unique<FixtureProducer>(
        QFile::encodeName(executable.isEmpty() ? executable_ : executable).toStdString(), arguments));
    return *producers_.back();
  }

  std::string executable() const { return QFile::encodeName(executable_).toStdString(); }

  // Opens with the given settings; the message is kept in `message_`.
  GMSeratoReader* open(const std::string& accepted, const std::string& digest) {
    // The settings just point into the two strings, which therefore have to outlive the call
    // below.
    const GMSeratoSettings settings{accepted.c_str(), digest.c_str()};
    char message[256] = {};
    // On null the reason is in the message. A handle that is not null belongs to the caller, who
    // puts it in a Reader so that GMSeratoClose runs.
    GMSeratoReader* reader = GMSeratoOpen(&settings, message, sizeof message);
    message_ = message;
    return reader;
  }
  GMSeratoReader* open() { return open(executable(), digest_); }

  SeratoSourceSettings sourceSettings() const {
    return SeratoSourceSettings{.producerExecutablePath = executable_,
                                .expectedExecutableDigest = QString::fromStdString(digest_)};
  }

  QString folder_;
  QString executable_;
  std::string digest_;
  std::string message_;
  std::vector<std::unique_ptr<FixtureProducer>> producers_;
};

using Reader = std::unique_ptr<GMSeratoReader, decltype(&GMSeratoClose)>;

}  // namespace

TEST_F(SegmentReaderTest, AttachesAndCopiesTheProducersState) {
  FixtureProducer& producer = start();
  producer.command("deck 0 position 12.5");
  producer.command("deck 0 velocity 1");
  producer.command("deck 0 video /Videos/opening.mp4");
  producer.command("deck 1 audio /Music/closing.mp3");
  producer.command("mixer crossfader 0.25");

  Reader reader(open(), GMSeratoClose);
  ASSERT_TRUE(reader) << message_;
  EXPECT_EQ(GMSeratoByteCount(reader.get()), 65536u);
  EXPECT_EQ(GMSeratoPermissions(reader.get()), 0600u);

  Copy copy = copyOf(reader.get());
  ASSERT_EQ(copy.result, GMSeratoCopyDone) << copy.message;
  ASSERT_EQ(copy.length, 65536u);
  SeratoSnapshot snapshot = SeratoSnapshot::parse(std::span<const std::uint8_t>(copy.bytes));
  EXPECT_EQ(snapshot.decks[0],
            (SeratoDeckState{0, std::nullopt, QStringLiteral("/Videos/opening.mp4"), 12.5, 1}));
  EXPECT_EQ(snapshot.decks[1].audioPath, QStringLiteral("/Music/closing.mp3"));
  // Only the crossfader was commanded; the two values of 1.0 are what the producer starts with.
  EXPECT_EQ(snapshot.mix, (SeratoMixState{0.25, 1.0, 1.0}));

  // The handle is not reopened, so finding 42 shows that a copy reads the live segment and not
  // what was there at open.
  producer.command("deck 1 position 42");
  copy = copyOf(reader.get());
  ASSERT_EQ(copy.result, GMSeratoCopyDone) << copy.message;
  EXPECT_EQ(SeratoSnapshot::parse(std::span<const std::uint8_t>(copy.bytes)).decks[1].position, 42);
}

TEST_F(SegmentReaderTest, RefusesSourcesItCannotVerify) {
  const std::string zeros(64, '0');
  std::string upper = digest_;
  // Digits stay as they are and the letters a to f become capitals: the same digest in a spelling
  // the reader must not accept.
  for (char& c : upper) c = char(std::toupper(c));
  const std::string sharing = fixture::sharingPath();
  const std::string other = QFile::encodeName(folder_ + QStringLiteral("/other-producer")).toStdString();

  // The paths and digests are fixed when the table is built, before any arrange() swaps files. All
  // the cases expect the same text, so a caller cannot tell from it which check refused the
  // source.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string accepted;
    std::string digest;
  } cases[] = {
      {"no producer", [] {}, executable(), digest_},
      {"sharing file is a link",
       [&] {
         start();
         // The link leads to the producer's real sharing file, which leaves the link itself as the
         // one thing wrong.
         ASSERT_EQ(std::rename(sharing.c_str(), (sharing + ".real").c_str()), 0);
         ASSERT_EQ(symlink((sharing + ".real").c_str(), sharing.c_str()), 0);
       },
       executable(), digest_},
      {"sharing file is a folder", [&] { ASSERT_TRUE(QDir().mkdir(QString::fromStdString(sharing))); },
       executable(), digest_},
      {"segment of 15 bytes",
       [&] {
         start({"--size", "15"});
       },
       executable(), digest_},
      {"segment of 1,048,577 bytes",
       [&] {
         // One byte more than 1 MiB, which is 1,048,576 bytes.
         start({"--size", "1048577"});
       },
       executable(), digest_},
      {"digest differs", [&] { start(); }, executable(), zeros},
      {"digest setting in capitals", [&] { start(); }, executable(), upper},
      {"another program accepted", [&] { start(); }, "/usr/bin/true", digest_},
      {"default producer path", [&] { start(); }, GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE, digest_},
      // Same bytes, so the same digest, but not the file the process runs.
      {"producer runs another copy",
       [&] {
         install(executable_, QString::fromStdString(other));
         start({}, QString::fromStdString(other));
       },
       executable(), digest_},
      // The process runs an older file that was replaced at the accepted path.
      {"producer's file replaced",
       [&] {
         start();
         // The file goes out to `other` and back again, so the accepted path ends up with the same
         // bytes and digest in a new file. Just the identity of the file tells it from the one the
         // process still runs.
         install(executable_, QString::fromStdString(other));
         install(QString::fromStdString(other), executable_);
       },
       executable(), digest_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    Reader reader(open(c.accepted, c.digest), GMSeratoClose);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(message_, kUnavailable);
    // The steps cover what any case may leave: a renamed sharing file, a link or a folder at its
    // path. Calls that do not fit the case fail, and their results are ignored.
    producers_.clear();
    unlink((sharing + ".real").c_str());
    unlink(sharing.c_str());
    rmdir(sharing.c_str());
    fixture::removeSharedState();
  }
}

TEST_F(SegmentReaderTest, EveryCopyRechecksTheIdentity) {
  const struct {
    const char* name;
    std::function<void(FixtureProducer&)> change;
  } cases[] = {
      {"sharing file rewritten", [](FixtureProducer& p) { p.command("touch"); }},
      {"executable replaced",
       [this](FixtureProducer&) {
         // The same round trip as in the refusal test: equal bytes, but a new file at the path of
         // the running producer.
         const QString copy = folder_ + QStringLiteral("/copy");
         install(executable_, copy);
         install(copy, executable_);
       }},
      {"producer quit", [](FixtureProducer& p) { p.finish("quit"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureProducer& producer = start();
    Reader reader(open(), GMSeratoClose);
    ASSERT_TRUE(reader) << message_;
    // A good copy before the change shows that the failure afterwards comes from the change and
    // not from the start.
    ASSERT_EQ(copyOf(reader.get()).result, GMSeratoCopyDone);
    c.change(producer);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a handle never recovers
      const Copy copy = copyOf(reader.get());
      EXPECT_EQ(copy.result, GMSeratoCopyFailed);
      EXPECT_EQ(copy.message, kIdentityChanged);
      EXPECT_EQ(copy.length, 0u);
    }
    // A System V segment lives on until its last user detaches, so the handle is closed before the
    // shared state is removed.
    reader.reset();
    producers_.clear();
    fixture::removeSharedState();
  }
}

TEST_F(SegmentReaderTest, AcceptsOneProducerThatAdoptedTheSegment) {
  FixtureProducer& creator = start();
  // The segment has to outlive its creator. Once the creator has left, the process recorded as
  // having made the segment is gone, and the reader must find the producer by other means.
  creator.setOwnsSharedState(false);
  creator.finish("leave");

  FixtureProducer& first = start({"--adopt"});
  first.setOwnsSharedState(false);
  first.command("deck 0 position 7");
  {
    // The inner scope closes this reader before a second producer joins.
    Reader reader(open(), GMSeratoClose);
    ASSERT_TRUE(reader) << message_;
    const Copy copy = copyOf(reader.get());
    ASSERT_EQ(copy.result, GMSeratoCopyDone);
    EXPECT_EQ(SeratoSnapshot::parse(std::span<const std::uint8_t>(copy.bytes)).decks[0].position, 7);
  }

  FixtureProducer& second = start({"--adopt"});
  second.setOwnsSharedState(false);
  // Another process touches the segment last, so only a search of the user's
  // processes can find the producer, and it finds two.
  const int id = shmget(ftok(fixture::sharingPath().c_str(), 82), 0, 0);
  ASSERT_GE(id, 0);
  // Attaching and detaching both record the calling process as the last to use the segment, which
  // hides the producers behind the test itself. A failed shmat returns -1 as a pointer, not null,
  // hence the comparison below.
  const void* attachment = shmat(id, nullptr, SHM_RDONLY);
  ASSERT_NE(attachment, reinterpret_cast<void*>(-1));
  shmdt(attachment);
  // With two candidates the reader must refuse rather than pick one.
  EXPECT_EQ(Reader(open(), GMSeratoClose), nullptr);
  EXPECT_EQ(message_, kUnavailable);

  // One producer is left, so the search has a single answer and the open succeeds again.
  second.finish("leave");
  Reader reader(open(), GMSeratoClose);
  EXPECT_TRUE(reader) << message_;
}

TEST_F(SegmentReaderTest, RefusesBadDestinationsAndUnknownEnvelopes) {
  FixtureProducer& producer = start({"--size", "4096"});
  Reader reader(open(), GMSeratoClose);
  ASSERT_TRUE(reader) << message_;

  // One byte short of the 4,096-byte segment: the copy is refused whole, not cut to fit.
  Copy copy = copyOf(reader.get(), 4095);
  EXPECT_EQ(copy.result, GMSeratoCopyFailed);
  EXPECT_EQ(copy.message, "Invalid bounded reader destination");
  EXPECT_EQ(copy.length, 0u);
  // Starts away from 0, so that the check below proves the reader cleared it.
  std::size_t length = 5;
  std::uint64_t start = 0, end = 0;
  char message[256] = {};
  EXPECT_EQ(GMSeratoCopy(reader.get(), nullptr, 4096, &length, &start, &end, message, sizeof message), 0);
  EXPECT_STREQ(message, "Invalid bounded reader destination");
  EXPECT_EQ(length, 0u);
  // The message buffer serves as the destination too, merely to have a pointer that is not null;
  // the missing reader is what gets refused.
  EXPECT_EQ(GMSeratoCopy(nullptr, message, sizeof message, &length, &start, &end, message, sizeof message),
            0);
  EXPECT_STREQ(message, "Invalid bounded reader destination");

  producer.command("root 256");
  // Trying twice and then restoring the root shows that this failure belongs to the sample. The
  // handle recovers once the envelope is known again, unlike after a change of identity.
  for (int attempt = 0; attempt < 2; ++attempt) {
    copy = copyOf(reader.get());
    EXPECT_EQ(copy.result, GMSeratoCopyFailed);
    EXPECT_EQ(copy.message, "Unknown source envelope; snapshot discarded");
  }
  producer.command("root default");
  EXPECT_EQ(copyOf(reader.get()).result, GMSeratoCopyDone);
}

TEST_F(SegmentReaderTest, ReportsStateThatChangesBetweenTheTwoCopies) {
  FixtureProducer& producer = start();
  Reader reader(open(), GMSeratoClose);
  ASSERT_TRUE(reader) << message_;
  producer.command("churn on");
  Copy changed;
  // Whether a write falls between the two copies is a matter of timing, so a copy during churn may
  // also finish normally. The loop tries until one is caught, and the 20 seconds keep a failure
  // from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (changed.result != GMSeratoCopyChanged && std::chrono::steady_clock::now() < deadline) {
    changed = copyOf(reader.get());
    ASSERT_NE(changed.result, GMSeratoCopyFailed) << changed.message;
  }
  // Churn stops before the checks, so that the last copy below meets state that holds still.
  producer.command("churn off");
  ASSERT_EQ(changed.result, GMSeratoCopyChanged);
  EXPECT_EQ(changed.message, "Source changed between copies; sample skipped");
  EXPECT_EQ(changed.length, 0u);
  EXPECT_EQ(copyOf(reader.get()).result, GMSeratoCopyDone);  // the handle stays usable
}

TEST_F(SegmentReaderTest, MessageBuffersAndNullHandles) {
  const GMSeratoSettings settings{nullptr, nullptr};
  // One byte has room for the terminator alone, so the message comes back empty.
  char one[1] = {'x'};
  EXPECT_EQ(GMSeratoOpen(&settings, one, sizeof one), nullptr);
  EXPECT_EQ(one[0], '\0');
  char ten[10];
  std::memset(ten, 'x', sizeof ten);
  EXPECT_EQ(GMSeratoOpen(&settings, ten, sizeof ten), nullptr);
  // Ten bytes hold nine characters and the terminator, and "Supported" is exactly the first nine
  // characters of the full text.
  EXPECT_STREQ(ten, "Supported");
  char untouched[4] = {'x', 'x', 'x', 'x'};
  // A size of 0 means the buffer must not be touched, not even for a terminator. The next call
  // turns it round: a size without a buffer.
  EXPECT_EQ(GMSeratoOpen(nullptr, untouched, 0), nullptr);
  EXPECT_EQ(GMSeratoOpen(nullptr, nullptr, 256), nullptr);
  EXPECT_EQ(untouched[0], 'x');

  // Closing null does nothing and the getters answer 0, so callers may pass on a failed open
  // without a check.
  GMSeratoClose(nullptr);
  EXPECT_EQ(GMSeratoByteCount(nullptr), 0u);
  EXPECT_EQ(GMSeratoPermissions(nullptr), 0u);
}

TEST_F(SegmentReaderTest, SourceReaderYieldsTimedParsedSamples) {
  // The mode must come back as four octal digits, and --fill makes the snapshot use all 65,536
  // bytes, as checked below.
  FixtureProducer& producer = start({"--mode", "0644", "--fill"});
  // Letters outside ASCII show that the path survives the way through the segment and the parser.
  producer.command("deck 1 video /Videos/ünï.mov");
  producer.command("deck 1 velocity -2");
  const auto reader = openSeratoSharedStateReader(sourceSettings());
  EXPECT_EQ(reader->permissions(), QStringLiteral("0644"));

  // The two readings enclose the call on the clock that the sample uses. So receivedAt must lie
  // between them, and the time spent reading cannot exceed their difference.
  const double before = seratoMonotonicSeconds();
  const auto sample = reader->read();
  const double after = seratoMonotonicSeconds();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->snapshot.decks[1].videoPath, QStringLiteral("/Videos/ünï.mov"));
  EXPECT_EQ(sample->snapshot.decks[1].velocity, -2);
  EXPECT_EQ(sample->snapshot.usedBytes, 65536);
  EXPECT_GE(sample->receivedAt, before);
  EXPECT_LE(sample->receivedAt, after);
  EXPECT_GE(sample->readSeconds, 0);
  EXPECT_LE(sample->readSeconds, after - before);
  EXPECT_GE(sample->parseSeconds, 0);

  // A copy that does not parse throws the parser's error; the reader stays open.
  producer.command("build 4093055");
  try {
    reader->read();
    ADD_FAILURE() << "parsed an unsupported build";
  } catch (const SeratoProtocolError& error) {
    EXPECT_STREQ(error.what(), "Unsupported Serato source build");
  }
  // With the build number back at 4093054 the same reader goes on, so a parse error does not end
  // it.
  producer.command("build 4093054");
  producer.command("deck 0 position 3");
  EXPECT_EQ(reader->read()->snapshot.decks[0].position, 3);

  // While the state keeps changing some reads yield nothing, none fails.
  producer.command("churn on");
  // An empty result means that the state changed between the two copies. Timing decides when that
  // happens, hence the loop with a limit.
  bool skipped = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!skipped && std::chrono::steady_clock::now() < deadline) skipped = !reader->read().has_value();
  producer.command("churn off");
  EXPECT_TRUE(skipped);
  EXPECT_TRUE(reader->read().has_value());

  producer.command("touch");
  try {
    reader->read();
    ADD_FAILURE() << "read after the identity changed";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.errorDescription(), QString::fromLatin1(kIdentityChanged));
  }

  reader->close();
  // A second close must have no effect.
  reader->close();
  try {
    // The handle had already failed on its identity, yet the text is now about the closed source:
    // being closed is checked first.
    reader->read();
    ADD_FAILURE() << "read after close";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.errorDescription(), QStringLiteral("Source closed"));
  }
}

TEST_F(SegmentReaderTest, SourceReaderOpenFailureCarriesTheText) {
  start();
  SeratoSourceSettings settings = sourceSettings();
  settings.expectedExecutableDigest = QString(64, QLatin1Char('0'));
  try {
    openSeratoSharedStateReader(settings);
    ADD_FAILURE() << "opened with a wrong digest";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.errorDescription(), QString::fromLatin1(kUnavailable));
  }
  // The same producer opens with the right digest, so the digest was the sole reason for the
  // refusal above.
  EXPECT_NO_THROW(openSeratoSharedStateReader(sourceSettings()));
}

TEST_F(SegmentReaderTest, TheProcessSettingsNameTheTrustedProducer) {
  start();
  const std::string path = executable();
  const std::string zeros(64, '0');
  // The process settings need both halves to match. A digest alone goes with the default path,
  // where the test's producer does not run, and a path alone leaves no digest to trust.
  const struct {
    const char* executable;
    const char* digest;
    bool opens;
  } cases[] = {
      {nullptr, nullptr, false},          // nothing configured: no producer is trusted
      {nullptr, digest_.c_str(), false},  // the digest of a program at another place
      {path.c_str(), nullptr, false},
      {path.c_str(), zeros.c_str(), false},
      {path.c_str(), digest_.c_str(), true},
  };
  for (const auto& c : cases) {
    c.executable ? qputenv("GLOWMARK_SERATO_EXECUTABLE", c.executable)
                 : qunsetenv("GLOWMARK_SERATO_EXECUTABLE");
    c.digest ? qputenv("GLOWMARK_SERATO_EXECUTABLE_SHA256", c.digest)
             : qunsetenv("GLOWMARK_SERATO_EXECUTABLE_SHA256");
    bool opened = false;
    try {
      // Called without settings, the function takes them from the process, so the variables just
      // set decide the outcome.
      opened = openSeratoSharedStateReader() != nullptr;
    } catch (const RizirazavError& error) {
      // Without a digest the text points at the Setup control instead of at the DJ software.
      EXPECT_EQ(error.errorDescription(),
                c.digest ? QString::fromLatin1(kUnavailable) : seratoUntrustedText());
    }
    EXPECT_EQ(opened, c.opens) << (c.executable ? c.executable : "-") << " " << (c.digest ? "digest" : "-");
  }
  // The environment belongs to the whole process, so the variables are cleared for later tests and
  // for the check of the defaults that follows.
  qunsetenv("GLOWMARK_SERATO_EXECUTABLE");
  qunsetenv("GLOWMARK_SERATO_EXECUTABLE_SHA256");
  EXPECT_EQ(SeratoSourceSettings::configured().producerExecutablePath, GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE);
  EXPECT_TRUE(SeratoSourceSettings::configured().expectedExecutableDigest.isEmpty());
}
