// The DJ software the operator trusts: kept privately in the config folder, read back only when
// it is a record this program wrote, under the environment's override, and the SHA-256 of a
// chosen file taken only as the reader would read it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoSourceReader.h"
#include "serato/SeratoTrustSetup.h"
#include "serato/SeratoTrustStore.h"
#include "support/Waiting.h"

namespace glowmark {
namespace {

// These tests run the trust store, the digest of a program file, the setup steps and the source
// settings against real files in a temporary folder. The fixture clears the two environment
// variables that would override a stored choice and puts them back afterwards. A test arranges
// files or variables, calls the code, then compares the loaded record, the refusal text or the
// settings. SeratoTrustSetup checks on a worker, so its test waits for checking() to end or for a
// digest to appear before looking at the result. Modes are read with lstat, which judges a link
// itself, and come out as 0 when nothing is there.
mode_t modeOf(const QString& path) {
  struct stat status {};
  return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Gives 64 lower-case hex characters, the form a stored record must have. It hashes the bytes in
// memory, so it is a separate check on the code that reads the file.
QString digestText(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class TrustStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    // The temporary folder may itself be reached through a link. With its canonical path, the
    // links refused later are the ones the tests make, and the path named in a refusal can be
    // compared letter for letter.
    root_ = QDir(scratch_.path()).canonicalPath();
    // Neither folder exists yet, so the first test also covers load() and forget() with no folder,
    // and store() having to make it.
    store_ = SeratoTrustStore(root_ + QStringLiteral("/config/Glowmark"));
    saved_[0] = qgetenv("GLOWMARK_SERATO_EXECUTABLE");
    saved_[1] = qgetenv("GLOWMARK_SERATO_EXECUTABLE_SHA256");
    // qgetenv gives an empty array both for an unset variable and for one set to nothing, so
    // whether it was set is kept separately. This must be read before the variables are cleared
    // below.
    set[0] = qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE");
    set[1] = qEnvironmentVariableIsSet("GLOWMARK_SERATO_EXECUTABLE_SHA256");
    qunsetenv("GLOWMARK_SERATO_EXECUTABLE");
    qunsetenv("GLOWMARK_SERATO_EXECUTABLE_SHA256");
  }
  void TearDown() override {
    // Same order as saved_ and set: the path at 0, the digest at 1.
    const char* names[] = {"GLOWMARK_SERATO_EXECUTABLE", "GLOWMARK_SERATO_EXECUTABLE_SHA256"};
    for (int i = 0; i < 2; ++i) set[i] ? qputenv(names[i], saved_[i]) : qunsetenv(names[i]);
  }

  // Takes a name relative to root_, makes missing parent folders and returns the absolute path.
  // The file is closed when the function returns, so the bytes are written out before a caller
  // reads them back.
  QString write(const QString& name, const QByteArray& bytes) const {
    const QString path = root_ + QLatin1Char('/') + name;
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    return path;
  }

  QTemporaryDir scratch_;
  QString root_;
  // SetUp assigns the real store once root_ is known, because the temporary folder's path is not
  // settled while the members are built.
  SeratoTrustStore store_{QString()};
  QByteArray saved_[2];
  bool set[2] = {false, false};
};

TEST_F(TrustStoreTest, KeepsTheChoicePrivatelyUntilItIsForgotten) {
  EXPECT_EQ(store_.load(), std::nullopt);
  EXPECT_NO_THROW(store_.forget()) << "nothing to forget";
  const SeratoTrustedExecutable trusted{.path = QStringLiteral("/opt/dj/bin/dj"),
                                        .sha256 = QString(64, u'a')};
  store_.store(trusted);
  EXPECT_EQ(store_.load(), trusted);
  EXPECT_EQ(store_.file(), store_.folder() + QStringLiteral("/serato-trust.json"));
  // Exact equality matters: modeOf keeps the setuid, setgid and sticky bits as well, so any extra
  // bit fails the test, not just access for group or others.
  EXPECT_EQ(modeOf(store_.file()), 0600u);
  EXPECT_EQ(modeOf(store_.folder()), 0700u);

  // The second store() replaces the first record, and loading through a fresh object shows that
  // the value comes from the file and not from memory.
  const SeratoTrustedExecutable other{.path = QStringLiteral("/usr/lib/dj/dj"), .sha256 = QString(64, u'0')};
  store_.store(other);
  EXPECT_EQ(SeratoTrustStore(store_.folder()).load(), other) << "a new store reads what was written";
  store_.forget();
  EXPECT_EQ(store_.load(), std::nullopt);
  EXPECT_FALSE(QFile::exists(store_.file()));
}

// Only a record this program would have written is believed.
TEST_F(TrustStoreTest, ReadsBackOnlyItsOwnWellFormedRecord) {
  const SeratoTrustedExecutable trusted{.path = QStringLiteral("/opt/dj/dj"), .sha256 = QString(64, u'b')};
  // Builds the record as plain text, so that a case can spoil one value and leave the rest well
  // formed. Nothing is escaped, so a path with a quote or a backslash would break the JSON.
  const auto record = [](const QString& path, const QString& digest) {
    return QStringLiteral(R"({"executable":"%1","sha256":"%2"})").arg(path, digest).toUtf8();
  };
  const struct {
    const char* name;
    std::function<void(const QString& file)> arrange;
  } cases[] = {
      {"a link to a good record",
       [&](const QString& file) {
         // The target holds a good record, so the link is the one reason left to refuse it.
         const QString real = write("elsewhere.json", record(trusted.path, trusted.sha256));
         ASSERT_TRUE(QFile::link(real, file));
       }},
      {"a folder", [](const QString& file) { ASSERT_TRUE(QDir().mkpath(file)); }},
      {"writable by others",
       [&](const QString& file) {
         // Stores a valid record first, which leaves the mode as the sole difference. chmod is not
         // subject to the umask, so the file really ends up as 0666.
         store_.store(trusted);
         ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
       }},
      {"not JSON",
       [&](const QString& file) { write(QDir(root_).relativeFilePath(file), "executable=/opt"); }},
      {"a digest in capitals",
       [&](const QString& file) {
         // The length is right and the characters are hex digits; the record differs from a good
         // one in letter case alone.
         write(QDir(root_).relativeFilePath(file), record(trusted.path, QString(64, u'B')));
       }},
      {"a relative path",
       [&](const QString& file) { write(QDir(root_).relativeFilePath(file), record("dj", trusted.sha256)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before may have left a link, a folder or a file with a loose mode at the record's
    // path. Removing the whole folder clears any of them, and it is made again because QFile::link
    // needs it to exist.
    QDir(store_.folder()).removeRecursively();
    QDir().mkpath(store_.folder());
    c.arrange(store_.file());
    EXPECT_EQ(store_.load(), std::nullopt);
  }
}

// Each variable that is set goes before the stored value it names; what neither names keeps its
// default, and no digest means no producer is trusted.
TEST_F(TrustStoreTest, TheEnvironmentGoesBeforeTheStoredChoice) {
  const QString stored = QStringLiteral("/opt/dj/dj"), storedDigest = QString(64, u'c');
  const QString named = QStringLiteral("/srv/dj"), namedDigest = QString(64, u'd');
  // A null pointer stands for an unset variable. The path and the digest are settled one by one:
  // with a stored choice and just the path set, the result is /srv/dj together with the stored
  // digest of 64 c's.
  const struct {
    bool storedChoice;
    const char* executable;
    const char* digest;
    QString expectedPath, expectedDigest;
  } cases[] = {
      {false, nullptr, nullptr, QStringLiteral(GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE), QString()},
      {true, nullptr, nullptr, stored, storedDigest},
      {true, "/srv/dj", nullptr, named, storedDigest},
      {true, nullptr, "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", stored,
       namedDigest},
      {true, "/srv/dj", "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd", named,
       namedDigest},
      {false, "/srv/dj", nullptr, named, QString()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(
        QStringLiteral("%1 %2 %3").arg(c.storedChoice).arg(c.executable).arg(c.digest).toStdString());
    // The store and both variables are set or cleared anew for each row, so that nothing carries
    // over from the row before.
    c.storedChoice ? store_.store({.path = stored, .sha256 = storedDigest}) : store_.forget();
    c.executable ? qputenv("GLOWMARK_SERATO_EXECUTABLE", c.executable)
                 : qunsetenv("GLOWMARK_SERATO_EXECUTABLE");
    c.digest ? qputenv("GLOWMARK_SERATO_EXECUTABLE_SHA256", c.digest)
             : qunsetenv("GLOWMARK_SERATO_EXECUTABLE_SHA256");
    const SeratoSourceSettings settings = SeratoSourceSettings::configured(store_);
    EXPECT_EQ(settings.producerExecutablePath, c.expectedPath);
    EXPECT_EQ(settings.expectedExecutableDigest, c.expectedDigest);
    EXPECT_EQ(SeratoSourceSettings::environmentOverrides(), c.executable || c.digest);
  }
}

// Read as the reader reads an executable: the file itself, reached without a link.
TEST_F(TrustStoreTest, TakesTheDigestOnlyOfAProgramFileReachedWithoutALink) {
  const QByteArray program(200'000, '\x7f');
  const QString file = write("bin/dj", program);
  EXPECT_EQ(seratoExecutableDigest(file), digestText(program));

  const QString link = root_ + QStringLiteral("/bin/dj-link");
  ASSERT_TRUE(QFile::link(file, link));
  const QString linkedFolder = root_ + QStringLiteral("/linked-bin");
  // Here the last name is a real file and the link sits in the folder part, which a check of the
  // last name alone would miss.
  ASSERT_TRUE(QFile::link(root_ + QStringLiteral("/bin"), linkedFolder));
  const QString fifo = root_ + QStringLiteral("/bin/pipe");
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test. Reaching
  // the next case shows that no such open took place.
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString empty = write("bin/empty", QByteArray());
  const struct {
    const char* name;
    QString path;
    QString refusal;
  } cases[] = {
      {"a link", link, QStringLiteral("This is a link. Choose the program file it leads to: ") + file},
      {"through a linked folder", linkedFolder + QStringLiteral("/dj"),
       QStringLiteral("This is a link. Choose the program file it leads to: ") + file},
      {"a folder", root_ + QStringLiteral("/bin"),
       QStringLiteral("Choose the program file itself, not a folder or device.")},
      {"a pipe, which is never opened", fifo,
       QStringLiteral("Choose the program file itself, not a folder or device.")},
      {"an empty file", empty,
       QStringLiteral("This file cannot be the Serato executable: it is empty or larger than 256 MiB.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The return value is dropped because the call must throw; an exception of an unrelated type
      // is not caught here and fails the test.
      seratoExecutableDigest(c.path);
      ADD_FAILURE() << "digest taken";
    } catch (const RizirazavError& error) {
      EXPECT_EQ(error.errorDescription(), c.refusal);
    }
  }
  // A path with nothing at it is not a refused choice, so it is expected as the file layer's own
  // error type.
  EXPECT_THROW(seratoExecutableDigest(root_ + QStringLiteral("/bin/missing")), platform::FileError);
}

// The Setup control's steps: check on a worker, show, store only on confirmation, forget.
TEST_F(TrustStoreTest, TheSetupStoresAChosenFileOnlyOnceConfirmed) {
  const QByteArray program(4096, 'x');
  const QString file = write("bin/dj", program);
  SeratoTrustSetup setup(store_);
  int changes = 0;
  QObject::connect(&setup, &SeratoTrustSetup::changed, [&] { ++changes; });

  setup.check(file);
  // checking() has to be true as soon as check() returns. Were it still false, the wait below
  // would end at once and the test would look at a result that had not arrived.
  EXPECT_TRUE(setup.checking());
  ASSERT_TRUE(test::waitUntil([&] { return !setup.checking(); }));
  EXPECT_EQ(setup.candidateDigest(), digestText(program));
  EXPECT_EQ(store_.load(), std::nullopt) << "nothing stored before the operator confirms";
  setup.cancel();
  EXPECT_EQ(setup.candidatePath(), std::nullopt);
  EXPECT_EQ(store_.load(), std::nullopt);

  setup.check(file);
  // Waits for the digest itself, since the path and digest of the candidate are what confirm()
  // stores.
  ASSERT_TRUE(test::waitUntil([&] { return setup.candidateDigest().has_value(); }));
  setup.confirm();
  const SeratoTrustedExecutable trusted{.path = file, .sha256 = digestText(program)};
  EXPECT_EQ(store_.load(), trusted);
  EXPECT_EQ(setup.stored(), trusted);
  // The file is in force because SetUp cleared the variables, which would otherwise go before the
  // stored choice.
  EXPECT_EQ(setup.inForce().producerExecutablePath, file);
  EXPECT_EQ(setup.candidatePath(), std::nullopt);

  // A refused file leaves the stored choice as it was.
  const QString link = root_ + QStringLiteral("/dj-link");
  ASSERT_TRUE(QFile::link(file, link));
  setup.check(link);
  ASSERT_TRUE(test::waitUntil([&] { return !setup.checking(); }));
  EXPECT_EQ(setup.message(), QStringLiteral("This is a link. Choose the program file it leads to: ") + file);
  EXPECT_EQ(store_.load(), trusted);

  // A newer check supersedes one under way.
  const QString second = write("bin/dj2", QByteArray(1000, 'y'));
  setup.check(file);
  setup.check(second);
  ASSERT_TRUE(test::waitUntil([&] { return !setup.checking(); }));
  // Handles events still queued after checking() turned false, so that a late result of the first
  // check would show up below as the wrong candidate.
  QCoreApplication::processEvents();
  EXPECT_EQ(setup.candidatePath(), second);
  EXPECT_EQ(setup.candidateDigest(), digestText(QByteArray(1000, 'y')));
  setup.cancel();

  setup.forget();
  EXPECT_EQ(store_.load(), std::nullopt);
  EXPECT_EQ(setup.stored(), std::nullopt);
  // How many times the signal fires is left open; the test asks just that listeners were told.
  EXPECT_GT(changes, 0);
}

// Without a digest nothing is read, and the text says what to do instead of naming a program that
// could not help. The superuser is refused first, as ever.
TEST_F(TrustStoreTest, WithoutADigestTheReaderSaysNoExecutableIsTrusted) {
  EXPECT_EQ(
      seratoUntrustedText(),
      QStringLiteral("No trusted Serato executable · choose it in Setup with “Trust Serato executable…”"));
  // The settings carry no digest, so an ordinary user gets the untrusted text. Root gets its own
  // text, which shows that the user is checked before the digest.
  const QString expected =
      ::geteuid() == 0 ? QStringLiteral("Root/setuid access is unavailable") : seratoUntrustedText();
  try {
    openSeratoSharedStateReader(SeratoSourceSettings{});
    ADD_FAILURE() << "opened without a digest";
  } catch (const RizirazavError& error) {
    EXPECT_EQ(error.errorDescription(), expected);
  }
}

}  // namespace
}  // namespace glowmark
