/*
 * Runs SeratoLocalMediaAccess against real files, links and folders in a temporary tree, checking
 * what allow() grants or refuses and what resolve() then answers. The fixture points XDG_DATA_HOME
 * into that tree before a test constructs its access object, so the private folders can be reached
 * by the test's own paths. Refusals are compared by message through refusal(), and grants by the
 * canonical URLs in roots() and files(). The last test needs no files and pins down how two
 * SeratoMediaIdentity values compare.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/files/FileError.h"
#include "scene/RizirazavError.h"
#include "serato/SeratoLocalMediaAccess.h"
#include "support/FixtureMedia.h"

using namespace glowmark;

namespace {

// A scratch tree with its own application data folder, so that the always
// denied folders lie inside it.
class LocalMediaAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    // Grants come back under canonical locations, so the base has to be canonical too. If the
    // temporary folder lay behind a symbolic link, the URLs built by url() would otherwise never
    // equal the ones returned.
    base_ = QDir(scratch_.path()).canonicalPath();
    previousData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(path("data")));
    makeFolder("data/Parlovane");
    makeFolder("data/Tessaloom Companion/scopes");
    makeFolder("media/sub");
    makeFolder("media/bc");
    makeFile("media/a.mov");
    makeFile("media/sub/b.mp4");
    makeFile("media/bc/c.mov");
    makeFile("media/notes.txt");
    makeFile("data/Parlovane/cached.mov");
  }
  // For a variable that was not set, qgetenv gave an empty array, so an empty value is put back;
  // the XDG base directory rules treat empty like unset.
  void TearDown() override { qputenv("XDG_DATA_HOME", previousData_); }

  QString path(const QString& relative) const { return base_ + QLatin1Char('/') + relative; }
  QUrl url(const QString& relative) const { return QUrl::fromLocalFile(path(relative)); }
  // The ASSERT macros return from the enclosing function, which is why these helpers return void.
  // A failure here ends the helper and marks the test as failed, but does not by itself stop the
  // test body.
  void makeFolder(const QString& relative) { ASSERT_TRUE(QDir().mkpath(path(relative))); }
  void makeFile(const QString& relative) {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte is enough: these tests grant .mov and .mp4 files with this content, so for those
    // names no real video data is needed.
    file.write("x");
  }
  // The target is stored as given, so callers pass an absolute path made with path(), while the
  // link's own place is relative to the base.
  void link(const QString& target, const QString& relative) {
    ASSERT_EQ(symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(relative)).constData()),
              0);
  }
  // Replaces an item by a new one at the same path; the old one is kept
  // elsewhere so that its inode cannot be handed out again.
  void replace(const QString& relative, bool folder) {
    // A renamed folder takes its contents along, so the new one starts out empty and a test must
    // create the files it wants inside it again.
    ASSERT_EQ(rename(QFile::encodeName(path(relative)).constData(),
                     QFile::encodeName(path(relative + ".old")).constData()),
              0);
    if (folder)
      makeFolder(relative);
    else
      makeFile(relative);
  }

  // Turns the outcome of allow() into text, so one table can hold both kinds of failure. The "file
  // error: " prefix tells a file system error from a refusal by rule, and "(granted)" can match
  // neither. An exception of another type passes through and fails the test.
  static QString refusal(SeratoLocalMediaAccess& access, const QUrl& url) {
    try {
      access.allow(url);
      return QStringLiteral("(granted)");
    } catch (const RizirazavError& error) {
      return error.errorDescription();
    } catch (const platform::FileError& error) {
      return QStringLiteral("file error: ") + error.localizedDescription();
    }
  }

  QTemporaryDir scratch_;
  QString base_;
  QByteArray previousData_;
};

}  // namespace

TEST_F(LocalMediaAccessTest, RefusesWhatMayNotBeGranted) {
  // A FIFO with a movie name passes a check by name and fails only one by file type. Opening a
  // FIFO for reading normally blocks until a writer appears, so the type has to be known before
  // the content is read.
  ASSERT_EQ(mkfifo(QFile::encodeName(path("media/pipe.mov")).constData(), 0600), 0);
  // Used for rows inside a private folder and for rows above one, since both directions get the
  // same message.
  const QString broad =
      QStringLiteral("Private app caches and broad folders containing them cannot be authorized as DJ media");
  const struct {
    QUrl url;
    QString message;
  } cases[] = {
      {QUrl(QStringLiteral("https://example.com/a.mov")),
       QStringLiteral("Select a local video or video folder")},
      {QUrl(QStringLiteral("file://server/share/a.mov")),
       QStringLiteral("Select a local video or video folder")},
      // The file system's own error, naming the file without its folders.
      {url("media/gone.mov"),
       QStringLiteral("file error: Could not read \u201cgone.mov\u201d: No such file or directory")},
      {url("data"), broad},  // contains both private folders
      {url("data/Parlovane"), broad},
      {url("data/Parlovane/cached.mov"), broad},
      {url("data/Tessaloom Companion/scopes"), broad},
      {QUrl::fromLocalFile(QStringLiteral("/")), broad},
      {url("media/notes.txt"), QStringLiteral("Select a regular local video file")},
      {url("media/pipe.mov"), QStringLiteral("Select a regular local video file")},
  };
  // One object serves all rows, so the emptiness check after each row also proves that a refused
  // item leaves no root, file or identity behind.
  SeratoLocalMediaAccess access;
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(access, c.url), c.message) << c.url.toString().toStdString();
    EXPECT_TRUE(access.roots().isEmpty() && access.files().isEmpty() && access.identities().isEmpty());
  }
}

TEST_F(LocalMediaAccessTest, GrantsAndResolvesCanonicalMovies) {
  link(path("media"), "media-link");
  link(path("data/Parlovane/cached.mov"), "media/private.mov");
  SeratoLocalMediaAccess access;
  access.allow(url("media-link/a.mov"));  // stored under its canonical location
  access.allow(url("media/a.mov"));
  // The two calls to allow() name the same file, once through the link and once directly, and
  // yield a single entry with a single identity.
  EXPECT_EQ(access.files(), QList<QUrl>{url("media/a.mov")});
  EXPECT_EQ(access.identities().size(), 1);

  // A symbolic link to a granted movie resolves to its target.
  EXPECT_EQ(access.resolve(path("media-link/./sub/../a.mov")), url("media/a.mov"));
  // A file grant covers that file alone; its neighbours in the same tree stay unresolved until a
  // folder above them is granted.
  EXPECT_EQ(access.resolve(path("media/sub/b.mp4")), std::nullopt);

  access.allow(url("media/sub"));
  EXPECT_EQ(access.roots(), QList<QUrl>{url("media/sub")});
  EXPECT_EQ(access.resolve(path("media/sub/b.mp4")), url("media/sub/b.mp4"));
  // Containment is by components: "media/bc" is not inside a grant of "media/b".
  access.allow(url("media"));
  // A second object is needed because the first now holds all of "media", which would cover
  // "media/bc" as well.
  SeratoLocalMediaAccess narrow;
  makeFolder("media/b");
  narrow.allow(url("media/b"));
  EXPECT_EQ(narrow.resolve(path("media/bc/c.mov")), std::nullopt);

  makeFolder("media/folder.mov");
  // 4101 characters in all: the slash, 4096 letters and the four of ".mov", which is beyond
  // Linux's PATH_MAX of 4096.
  const QString tooLong = QLatin1Char('/') + QString(4096, QLatin1Char('a')) + QStringLiteral(".mov");
  // By now the whole of "media" is granted, so the rows naming items below it are refused for what
  // they are and not for want of a grant. The embedded NUL matters because a C call would read
  // that path only as far as "media/a".
  const std::optional<QString> nothing[] = {
      std::nullopt,
      QStringLiteral("media/a.mov"),
      tooLong,
      path("media/a") + QChar(0) + QStringLiteral(".mov"),
      path("media/notes.txt"),
      path("media/folder.mov"),
      path("media/private.mov"),  // through a link into a denied folder
  };
  for (const auto& p : nothing)
    EXPECT_EQ(access.resolve(p), std::nullopt) << (p ? p->toStdString() : "(none)");

  // Copied before clear() to show that clearing drops the grants but leaves the denied folders in
  // force.
  const QList<QUrl> denied = access.deniedRoots();
  access.clear();
  EXPECT_EQ(access.resolve(path("media/a.mov")), std::nullopt);
  EXPECT_EQ(access.deniedRoots(), denied);
  EXPECT_TRUE(access.roots().isEmpty() && access.files().isEmpty() && access.identities().isEmpty());
}

TEST_F(LocalMediaAccessTest, ReplacedItemsLoseTheirGrant) {
  SeratoLocalMediaAccess access;
  access.allow(url("media/sub"));
  access.allow(url("media/a.mov"));
  // The new folder has the same path as the granted root but another inode, so a match by path
  // alone would wrongly keep the grant alive.
  replace("media/sub", true);
  makeFile("media/sub/b.mp4");
  EXPECT_EQ(access.resolve(path("media/sub/b.mp4")), std::nullopt);

  replace("media/a.mov", false);
  EXPECT_EQ(access.resolve(path("media/a.mov")), std::nullopt);
  access.allow(url("media"));  // a folder whose identity is unchanged still covers it
  EXPECT_EQ(access.resolve(path("media/a.mov")), url("media/a.mov"));
}

// ".ts" names a transport stream and a translation file: granting and resolving ask the content,
// and the decks' paths count it as a movie name, unlike a name that may be sound.
TEST_F(LocalMediaAccessTest, ATransportStreamIsAMovieByItsContent) {
  test::makeWithFfmpeg(path("media/set.ts"), {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-t", "1",
                                              "-c:v", "mpeg2video", "-f", "mpegts"});
  // Has the same extension as the stream above but holds translation markup, so only the content
  // can tell the two apart.
  test::writeFixtureFile(
      path("media/strings.ts"),
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n<TS version=\"2.1\"></TS>\n");
  SeratoLocalMediaAccess access;
  EXPECT_EQ(refusal(access, url("media/strings.ts")), QStringLiteral("Select a regular local video file"));
  EXPECT_EQ(refusal(access, url("media/set.ts")), QStringLiteral("(granted)"));
  // Starting over with a folder grant moves the content check to resolve(): granting "media" says
  // nothing about the single files in it.
  access.clear();
  access.allow(url("media"));
  EXPECT_EQ(access.resolve(path("media/set.ts")), url("media/set.ts"));
  EXPECT_EQ(access.resolve(path("media/strings.ts")), std::nullopt);

  // isMovie() is static and needs no grant. "song.ogg" is never created, so its answer has to come
  // from the name.
  EXPECT_TRUE(SeratoLocalMediaAccess::isMovie(url("media/set.ts")));
  EXPECT_TRUE(SeratoLocalMediaAccess::isMovie(url("media/a.mov")));
  EXPECT_FALSE(SeratoLocalMediaAccess::isMovie(url("media/song.ogg"))) << "a deck's sound stays sound";
  EXPECT_FALSE(SeratoLocalMediaAccess::isMovie(url("media/notes.txt")));
}

TEST_F(LocalMediaAccessTest, DeniedRootsDropRepeats) {
  link(path("data/Parlovane"), "private-link");
  // Extra denied folders are added to the two built-in ones. The link resolves to a folder that is
  // already denied, and the two spellings of "media/sub" count as one, which leaves 2 + 1 = 3 with
  // the added folder last.
  SeratoLocalMediaAccess access({url("private-link"), url("media/sub"), url("media/sub/")});
  ASSERT_EQ(access.deniedRoots().size(), 3);
  EXPECT_EQ(access.deniedRoots()[2], url("media/sub"));
  // "media" itself is not denied, but it contains the denied "media/sub", so it is refused as too
  // broad.
  EXPECT_EQ(refusal(access, url("media")),
            QStringLiteral(
                "Private app caches and broad folders containing them cannot be authorized as DJ media"));
}

TEST(SeratoMediaIdentity, ComparesByInodeThenVolumeOrDevice) {
  const auto id = [](std::uint64_t device, std::uint64_t inode, std::optional<QString> volume) {
    return SeratoMediaIdentity{.device = device, .inode = inode, .volume = std::move(volume)};
  };
  const QString v = QStringLiteral("0123456789abcdef");
  // With a volume on both sides the device number is ignored, so 1 and 2 still compare equal.
  EXPECT_EQ(id(1, 7, v), id(2, 7, v));
  // When one side has no volume, the device decides instead.
  EXPECT_EQ(id(1, 7, v), id(1, 7, std::nullopt));
  // Two known volumes that differ outweigh an equal device number.
  EXPECT_NE(id(1, 7, v), id(1, 7, QStringLiteral("fedcba9876543210")));
  EXPECT_NE(id(1, 7, std::nullopt), id(2, 7, std::nullopt));
  EXPECT_NE(id(1, 7, v), id(1, 8, v));
}
