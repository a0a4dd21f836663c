/*
 * Runs path normalisation, file identities, opening without following links, and bookmarks against
 * a real temporary tree. The fixture lays out a clip, a link to that clip and a link to its
 * folder, and the tests reach the same object by its real path and through those links. An
 * identity read from the clip is then handed to opening, to bookmark making and to the access
 * check, each of which has to agree with it. Failures come back as an empty optional, often with a
 * reason, while making an unusable bookmark throws.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>

#include "platform/files/FileError.h"
#include "platform/files/FileIdentity.h"
#include "platform/files/FileIdentityBookmark.h"
#include "platform/files/FileIdentityOpen.h"

using namespace glowmark::platform;

namespace {

// Each test gets its own tree, which QTemporaryDir deletes with the fixture, so renaming or
// replacing files in one test cannot disturb another.
class FileIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    // The base must hold no links itself: tests compare it with canonical results, and
    // openCanonicalNoFollow refuses a link anywhere in the path, so a temporary folder behind a
    // link would fail the valid cases too.
    base_ = QDir(scratch_.path()).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(path("videos/sub")));
    write("videos/clip.mov", "movie bytes");
    ASSERT_EQ(symlink("clip.mov", native("videos/link.mov")), 0);
    ASSERT_EQ(symlink(native("videos"), native("videos-link")), 0);
  }

  QString path(const QString& relative) const { return base_ + QLatin1Char('/') + relative; }
  const char* native(const QString& relative) {
    held_ = QFile::encodeName(path(relative));
    return held_.constData();
  }
  void write(const QString& relative, const QByteArray& bytes) {
    QFile file(path(relative));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QTemporaryDir scratch_;
  QString base_;
  QByteArray held_;
};

}  // namespace

TEST(FilePaths, StandardizeCanonicalizeAndCompareComponents) {
  // Empty and "." components go, ".." takes "c" with it, and the trailing slash is dropped; what
  // remains is a, b, d.
  EXPECT_EQ(standardizedPath("/a//b/./c/../d/"), "/a/b/d");
  EXPECT_EQ(standardizedPath("/../.."), "/");
  EXPECT_EQ(pathComponents("/"), QStringList{});
  EXPECT_TRUE(hasComponentPrefix(pathComponents("/a/b/c"), pathComponents("/a/b")));
  // The root has no components, so it is a prefix of every absolute path.
  EXPECT_TRUE(hasComponentPrefix(pathComponents("/a/b"), pathComponents("/")));
  // Components are compared whole: "bc" is not "b", although the string "/a/bc" does start with
  // "/a/b".
  EXPECT_FALSE(hasComponentPrefix(pathComponents("/a/bc"), pathComponents("/a/b")));
  EXPECT_FALSE(hasComponentPrefix(pathComponents("/a"), pathComponents("/a/b")));
}

TEST_F(FileIdentityTest, IdentityCanonicalFormAndFacts) {
  // The folder link becomes videos, "sub/.." cancels out, and the final link.mov leads to
  // clip.mov.
  EXPECT_EQ(canonicalPath(path("videos-link/sub/../link.mov")), path("videos/clip.mov"));
  // Missing components stay as named below the deepest existing, resolved folder.
  EXPECT_EQ(canonicalPath(path("videos-link/new/file.mov")), path("videos/new/file.mov"));

  const auto file = fileIdentity(path("videos/clip.mov"));
  const auto link = fileIdentity(path("videos/link.mov"));
  ASSERT_TRUE(file && link);
  EXPECT_FALSE(sameFileObject(*file, *link));  // a final link is not followed
  EXPECT_TRUE(file->volume.has_value());
  EXPECT_EQ(fileIdentity(path("missing")), std::nullopt);

  const auto facts = fileFacts(path("videos"));
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->isDirectory && facts->volumeIsLocal && !facts->isRegularFile);
  int error = 0;
  EXPECT_EQ(fileFacts(path("missing"), &error), std::nullopt);
  EXPECT_EQ(error, ENOENT);
}

TEST_F(FileIdentityTest, OpensOnlyTheVerifiedObjectWithoutFollowingLinks) {
  const auto identity = fileIdentity(path("videos/clip.mov"));
  auto opened = openCanonicalNoFollow(path("videos/clip.mov"), identity);
  ASSERT_TRUE(opened);
  char bytes[32] = {};
  // "movie bytes" is 11 bytes long, so the descriptor reads from the start of the file.
  EXPECT_EQ(read(opened->descriptor.get(), bytes, sizeof bytes), 11);
  EXPECT_TRUE(sameFileObject(opened->identity, *identity));

  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
  // refusal below must not wait.
  ASSERT_EQ(mkfifo(native("videos/pipe.mov"), 0600), 0);
  const struct {
    QString path;
    const char* reason;
  } refused[] = {
      {path("videos/link.mov"), "Path holds a symbolic link"},
      {path("videos-link/clip.mov"), "Path holds a symbolic link"},
      {path("videos/pipe.mov"), "Not a regular file"},
      {path("videos/sub"), "Not a regular file"},
      {path("videos/missing.mov"), "No such file or directory"},
      {QStringLiteral("videos/clip.mov"), "Path is not absolute"},
  };
  // No expected identity is passed, so each refusal comes from the path or the kind of file and
  // not from a mismatch.
  for (const auto& c : refused) {
    QString error;
    EXPECT_EQ(openCanonicalNoFollow(c.path, std::nullopt, &error), std::nullopt) << c.path.toStdString();
    EXPECT_EQ(error, c.reason) << c.path.toStdString();
  }

  // The file was swapped after it was authorized.
  ASSERT_EQ(rename(native("videos/clip.mov"), native("videos/clip.old")), 0);
  write("videos/clip.mov", "other");
  QString error;
  EXPECT_EQ(openCanonicalNoFollow(path("videos/clip.mov"), identity, &error), std::nullopt);
  EXPECT_EQ(error, "File changed since it was authorized");
}

TEST_F(FileIdentityTest, BookmarksKeepThePathAndIdentityAndAccessRechecksIdentity) {
  const auto identity = fileIdentity(path("videos/clip.mov"));
  ASSERT_TRUE(identity);
  const QByteArray bookmark = makeFileBookmark(path("videos/clip.mov"), *identity);
  const auto resolved = resolveFileBookmark(bookmark);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->path, path("videos/clip.mov"));
  EXPECT_FALSE(resolved->stale);
  ASSERT_TRUE(resolved->identity);
  EXPECT_TRUE(sameFileObject(*resolved->identity, *identity));
  EXPECT_EQ(resolved->identity->volume, identity->volume);
  EXPECT_TRUE(startFileAccess(resolved->path, *identity));

  const auto throughLink = resolveFileBookmark(makeFileBookmark(path("videos-link/clip.mov"), *identity));
  ASSERT_TRUE(throughLink);
  EXPECT_EQ(throughLink->path, path("videos/clip.mov"));
  // Stale tells that the stored path and the resolved one differ, here because the bookmark was
  // made through the folder link.
  EXPECT_TRUE(throughLink->stale);

  // The first version held the path alone and still resolves.
  const auto first = resolveFileBookmark("glowmark-file-bookmark 1\n" + path("videos/clip.mov").toUtf8());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->identity, std::nullopt);

  // The foreign bytes need an explicit length because they begin with a NUL. In version 2 the line
  // under the header has three fields, so "1 2" is one short, and "x" is no number. The last row
  // exceeds the size limit by its path alone.
  const QByteArray unusable[] = {
      QByteArray("\x00\x01 foreign", 10),
      makeFileBookmark(path("videos/missing.mov"), *identity),
      "glowmark-file-bookmark 2\n1 2\n" + path("videos/clip.mov").toUtf8(),  // an identity field missing
      "glowmark-file-bookmark 2\nx 2 -\n" + path("videos/clip.mov").toUtf8(),
      "glowmark-file-bookmark 2\n1 2 -\nrelative/clip.mov",
      "glowmark-file-bookmark 2\n1 2 -\n/" + QByteArray(kMaximumFileBookmarkBytes, 'a'),
  };
  for (const QByteArray& bytes : unusable)
    EXPECT_EQ(resolveFileBookmark(bytes), std::nullopt) << bytes.left(60).toStdString();
  // Making reports a path it cannot take by throwing, whereas resolving answers with nullopt.
  EXPECT_THROW(makeFileBookmark("/" + QString(5000, 'a'), *identity), FileError);

  ASSERT_EQ(rename(native("videos/clip.mov"), native("videos/clip.old")), 0);
  write("videos/clip.mov", "other");
  EXPECT_FALSE(startFileAccess(path("videos/clip.mov"), *identity));
}
