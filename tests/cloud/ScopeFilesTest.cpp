/*
 * Exercises the file helpers for a scope folder against a real temporary directory, with symbolic
 * links as the main difficulty. Each link points at something outside that must come through
 * unchanged, so the tests check the target as well as the result of the call. Writing, reading and
 * removing are covered in turn, along with folder permissions, size mismatches and paths that do
 * not exist.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cloud/ScopeFiles.h"
#include "platform/files/FileError.h"

namespace glowmark {
namespace {

mode_t modeOf(const QString& path) {
  // lstat describes a link itself, where stat would report its target. The mask drops the file
  // type and keeps the permission bits together with set-id and sticky.
  struct stat info {};
  EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
  return info.st_mode & 07777;
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed
  // when it goes out of scope.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

TEST(ScopeFiles, FoldersArePrivateAndNeverLinks) {
  QTemporaryDir root;
  const QString scope = root.filePath(QStringLiteral("base/scope"));
  scope_files::ensureFolder(scope);
  EXPECT_EQ(modeOf(scope), mode_t(0700));
  EXPECT_EQ(modeOf(root.filePath(QStringLiteral("base"))), mode_t(0700));
  ::chmod(QFile::encodeName(scope).constData(), 0755);
  // The folder was just widened to 0755, so this call must tighten an existing folder and not
  // merely create missing ones.
  scope_files::ensureFolder(scope);
  EXPECT_EQ(modeOf(scope), mode_t(0700));  // also when it existed

  const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
  QDir().mkpath(elsewhere);
  ::chmod(QFile::encodeName(elsewhere).constData(), 0755);
  const QString linked = root.filePath(QStringLiteral("base/linked"));
  ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(linked).constData()), 0);
  // The link leads to a real directory, so a check that followed it would be satisfied. The mode
  // of 0755 and the absence of "x" below prove that nothing reached the target.
  EXPECT_THROW(scope_files::ensureFolder(linked), platform::FileError);
  EXPECT_THROW(scope_files::writeAtomically(linked, QStringLiteral("x"), "x"), platform::FileError);
  EXPECT_EQ(modeOf(elsewhere), mode_t(0755));
  EXPECT_FALSE(QFile::exists(elsewhere + QStringLiteral("/x")));
}

TEST(ScopeFiles, WritesReplaceALinkInsteadOfFollowingIt) {
  QTemporaryDir root;
  const QString outside = root.filePath(QStringLiteral("outside.txt"));
  writeFile(outside, "keep");
  const QString target = root.filePath(QStringLiteral("workspace.json"));
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(target).constData()), 0);
  // The name "workspace.json" is taken by a link. Writing through it would overwrite "keep";
  // instead the link gives way to a regular file.
  scope_files::writeAtomically(root.path(), QStringLiteral("workspace.json"), "new");
  QFile kept(outside);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), QByteArray("keep"));
  EXPECT_FALSE(QFileInfo(target).isSymLink());
  EXPECT_EQ(scope_files::readExact(target, 3), QByteArray("new"));
}

TEST(ScopeFiles, ReadsOnlyRegularFilesOfTheRecordedSize) {
  QTemporaryDir root;
  const QString file = root.filePath(QStringLiteral("a.png"));
  writeFile(file, "12345");
  EXPECT_EQ(scope_files::readExact(file, 5), QByteArray("12345"));
  // The file holds 5 bytes, and both a smaller and a larger expected size give no result, so
  // neither truncated nor grown content is returned.
  EXPECT_FALSE(scope_files::readExact(file, 4));
  EXPECT_FALSE(scope_files::readExact(file, 6));
  EXPECT_FALSE(scope_files::readExact(root.filePath(QStringLiteral("missing")), 1));
  const QString link = root.filePath(QStringLiteral("b.png"));
  ASSERT_EQ(::symlink(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()), 0);
  EXPECT_FALSE(scope_files::readExact(link, 5));
  // A directory is refused for its type, whatever size is asked for.
  EXPECT_FALSE(scope_files::readExact(root.path(), 0));
  // readRegular throws in situations where readExact returns an empty optional, so callers have to
  // handle the two differently.
  EXPECT_THROW(scope_files::readRegular(link, 100), platform::FileError);
  EXPECT_THROW(scope_files::readRegular(file, 4), platform::FileError);
}

TEST(ScopeFiles, RemovalNeverFollowsLinksAndCountsMissingAsDone) {
  QTemporaryDir root;
  const QString outside = root.filePath(QStringLiteral("outside"));
  QDir().mkpath(outside);
  writeFile(outside + QStringLiteral("/precious"), "p");
  const QString scope = root.filePath(QStringLiteral("scope"));
  QDir().mkpath(scope + QStringLiteral("/media/.hidden/deeper"));
  writeFile(scope + QStringLiteral("/media/.hidden/deeper/f"), "f");
  ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                      QFile::encodeName(scope + QStringLiteral("/media/link")).constData()),
            0);
  // The two entries are ".hidden" and "link": hidden names must be listed, or a removal based on
  // this list would leave them behind.
  EXPECT_EQ(scope_files::entries(scope + QStringLiteral("/media")).size(), 2);
  // Removes the link itself; the file "precious" behind it is checked at the end.
  scope_files::removeEntry(scope + QStringLiteral("/media/link"));
  scope_files::removeTree(scope);
  EXPECT_FALSE(QFileInfo::exists(scope));
  EXPECT_TRUE(QFile::exists(outside + QStringLiteral("/precious")));
  // A second removal must not throw, so cleanup can be repeated.
  scope_files::removeTree(scope);  // already gone
}

}  // namespace
}  // namespace glowmark
