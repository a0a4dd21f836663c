/*
 * Checks how the publisher finds, vets and loads its library, and what it reports when a step
 * fails. Most cases prepare a path through the environment variable or a pretended executable
 * folder, call start(), and expect false, a particular message and a publisher that is still
 * stopped. One table-driven case exercises trustLibraryPath directly, with files and folders of
 * differing modes, owners and links. Environment variables and loaded libraries belong to the
 * whole process, so what one case leaves behind can change what a later one meets.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Has to be defined before egl.h is included. It keeps the X11 headers out, whose macros for
// common words such as None and Bool clash with names in Qt and GoogleTest.
#define EGL_NO_X11 1
#include <EGL/egl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <climits>
#include <cstdlib>
#include <functional>
#include <thread>

#include "TrustedFolder.h"
#include "output/PLVSyphonPublisher.h"
#include "output/TrustedLibraryPath.h"
#include "support/PrivatePipeWire.h"

namespace glowmark {
namespace {

// Compared as a whole, while kCouldNotLoad below is a prefix that is followed by the reason for
// the particular failure.
const QString kNotFound = QStringLiteral(
    "The local MixEmergency Syphon framework was not found. Direct display and PNG export remain available.");
const QString kCouldNotLoad = QStringLiteral("Could not load the local Syphon framework: ");

// Valid in size and format, so when publishing it fails the cause is the publisher's state or the
// calling thread and not the picture.
QImage smallPicture() {
  QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::red);
  return image;
}

// The library the build made, under its own file name.
QString libraryName() {
  // Copies made under this name can be found by the lookup beside the executable, which expects
  // the library's own file name.
  return QFileInfo(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE)).fileName();
}

// Sets the library path for the life of the object. The destructor clears it on every way out of
// the scope, including the early return of a failed ASSERT. It removes the variable and does not
// bring back an earlier value, so two of these should not be nested.
class FrameworkPathSetting {
 public:
  explicit FrameworkPathSetting(const QString& path) {
    qputenv(PLVSyphonPublisher::kFrameworkPathVariable, QFile::encodeName(path));
  }
  ~FrameworkPathSetting() { qunsetenv(PLVSyphonPublisher::kFrameworkPathVariable); }
};

TEST(PLVSyphonPublisher, StartsStoppedAndRefusesToPublishBeforeStart) {
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.isRunning());
  EXPECT_FALSE(publisher.hasClients());
  EXPECT_EQ(publisher.lastError(), QString());
  // Stopping a publisher that was never started is allowed and leaves it ready for the checks that
  // follow.
  publisher.stop();
  EXPECT_FALSE(publisher.publishImage(smallPicture()));
  EXPECT_EQ(publisher.lastError(), QStringLiteral("Start the Syphon publisher before showing an overlay."));
  EXPECT_FALSE(publisher.isRunning());
}

TEST(PLVSyphonPublisher, WithNoLibraryAnywhereTheOtherSystemsPathIsNotFound) {
  qunsetenv(PLVSyphonPublisher::kFrameworkPathVariable);
  // A folder that does not exist, so the lookup beside the executable finds nothing and the fixed
  // default path is what remains.
  const QString bundleless = QDir::rootPath() + QStringLiteral("nonexistent-glowmark/bin");
  EXPECT_EQ(PLVSyphonPublisher::defaultFrameworkPath(),
            QStringLiteral(
                "/Applications/MixEmergency.app/Contents/Frameworks/Syphon.framework/Versions/A/Syphon"));
  // The case means something only where the default path is absent, so that is asserted before
  // relying on it. frameworkPath() still returns this path when no file is there;
  // frameworkAvailable() is what tells whether one exists.
  ASSERT_FALSE(QFileInfo::exists(PLVSyphonPublisher::defaultFrameworkPath()));
  EXPECT_EQ(PLVSyphonPublisher::frameworkPath(bundleless), PLVSyphonPublisher::defaultFrameworkPath());
  {
    // A variable that is set but empty counts the same as one that is not set.
    FrameworkPathSetting empty{QString()};
    EXPECT_EQ(PLVSyphonPublisher::frameworkPath(bundleless), PLVSyphonPublisher::defaultFrameworkPath());
  }
  ASSERT_FALSE(PLVSyphonPublisher::frameworkAvailable(bundleless));
  PLVSyphonPublisher publisher(nullptr, bundleless);
  EXPECT_FALSE(publisher.start());
  EXPECT_EQ(publisher.lastError(), kNotFound);
  EXPECT_FALSE(publisher.isRunning());
}

TEST(PLVSyphonPublisher, ABuildUnderTheTemporaryFolderIsRefusedWithAdvice) {
  struct stat temporary {};
  // The refusal expected below comes from the temporary folder being writable by others, so
  // without that permission bit there is nothing to test.
  if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &temporary) != 0 ||
      !(temporary.st_mode & S_IWOTH))
    GTEST_SKIP() << "the system's temporary folder is not writable by other users here";
  qunsetenv(PLVSyphonPublisher::kFrameworkPathVariable);
  // QTemporaryDir makes a folder that only its owner can enter, so the fault lies in the folder
  // above it. This shows that the check climbs past the library's immediate folder.
  QTemporaryDir build;
  ASSERT_TRUE(build.isValid());
  // Stands for the folder of the executable. The lookup goes from it to ../lib/glowmark, hence the
  // sibling folder created below to hold the copy.
  const QString bin = build.filePath(QStringLiteral("src"));
  QDir().mkpath(bin);
  QDir().mkpath(build.filePath(QStringLiteral("lib/glowmark")));
  QFile::copy(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE),
              build.filePath(QStringLiteral("lib/glowmark/") + libraryName()));

  PLVSyphonPublisher publisher(nullptr, bin);
  EXPECT_FALSE(publisher.start());
  const QString error = publisher.lastError();
  // The message is checked in three pieces because the name of the refused folder, which stands
  // between the prefix and the reason, depends on the machine.
  EXPECT_TRUE(error.startsWith(kCouldNotLoad)) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral(": refused: folder writable by other users. ")))
      << error.toStdString();
  EXPECT_TRUE(error.endsWith(QStringLiteral(
      "Overlay sharing loads its library only from a file and folders that no other user can change, so a "
      "build under /tmp cannot share the overlay. Build Glowmark in a folder of your own (for example in "
      "your home folder), or name a copy kept in such a folder in GLOWMARK_FRAMESHARING_LIBRARY.")))
      << error.toStdString();
  EXPECT_FALSE(publisher.isRunning());
}

TEST(PLVSyphonPublisher, MissingFrameworkAtTheConfiguredPathIsNotFound) {
  QTemporaryDir folder;
  // The folder exists but the file is not created, so a missing configured file gives the plain
  // "not found" message and not one from the loader.
  FrameworkPathSetting setting(folder.filePath(QStringLiteral("libglowmark_framesharing.so")));
  EXPECT_FALSE(PLVSyphonPublisher::frameworkAvailable());
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.start());
  EXPECT_EQ(publisher.lastError(), kNotFound);
  EXPECT_FALSE(publisher.isRunning());
}

TEST(TrustedLibraryPath, TrustsOnlyFilesNoOtherUserCouldHavePlaced) {
  test::TrustedFolder scratch;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(scratch);
  // Giving a file to another user needs root, so the two ownership cases are added to the table
  // only then.
  const bool root = geteuid() == 0;
  // One row of the table. make prepares the files and returns the path to test; it runs when the
  // loop reaches the row, not when the table is built, so a row's folders appear just before its
  // check.
  struct Case {
    const char* name;
    std::function<QString()> make;
    QString refusal;  // a part of the refusal; empty: trusted
  };
  // Made ahead of the table because two rows use it: as the target of the symbolic link and as the
  // plain trusted file.
  const QString good = scratch.file(QStringLiteral("good.so"));
  std::vector<Case> cases = {
      {"missing file", [&] { return scratch.path(QStringLiteral("missing.so")); },
       QStringLiteral("Could not read \u201cmissing.so\u201d: No such file or directory")},
      {"group-writable file", [&] { return scratch.file(QStringLiteral("group.so"), 0664); },
       QStringLiteral(": refused: writable by other users")},
      {"world-writable file", [&] { return scratch.file(QStringLiteral("world.so"), 0646); },
       QStringLiteral(": refused: writable by other users")},
      {"symbolic link to a good file",
       [&] {
         QFile::link(good, scratch.path(QStringLiteral("link.so")));
         return scratch.path(QStringLiteral("link.so"));
       },
       QStringLiteral(": refused: it is a symbolic link")},
      {"folder in place of a file", [&] { return scratch.folder(QStringLiteral("folder.so")); },
       QStringLiteral(": refused: not a regular file")},
      {"file in a world-writable folder",
       [&] {
         scratch.folder(QStringLiteral("open"), 0777);
         return scratch.file(QStringLiteral("open/lib.so"));
       },
       QStringLiteral("\u201copen\u201d: refused: folder writable by other users")},
      {"file in a sticky world-writable folder",
       [&] {
         // The sticky bit stops other users from removing or renaming files they do not own, but
         // they can still add new ones, so the folder is refused like the one without it.
         scratch.folder(QStringLiteral("sticky"), 01777);
         return scratch.file(QStringLiteral("sticky/lib.so"));
       },
       QStringLiteral("\u201csticky\u201d: refused: folder writable by other users")},
      {"file in a group-writable folder",
       [&] {
         scratch.folder(QStringLiteral("team"), 0775);
         return scratch.file(QStringLiteral("team/lib.so"));
       },
       QStringLiteral("\u201cteam\u201d: refused: folder writable by other users")},
      {"good file", [&] { return good; }, QString()},
      {"good file through a linked folder",
       [&] {
         // A link is refused when it is the library file itself but followed when it is a folder
         // on the way: alias/lib.so is trusted and comes back as real/lib.so.
         scratch.folder(QStringLiteral("real"));
         QFile::link(scratch.path(QStringLiteral("real")), scratch.path(QStringLiteral("alias")));
         scratch.file(QStringLiteral("real/lib.so"));
         return scratch.path(QStringLiteral("alias/lib.so"));
       },
       QString()},
  };
  QTemporaryDir systemTemporary;
  struct stat temporary {};
  if (::stat(QFile::encodeName(QDir::tempPath()).constData(), &temporary) == 0 &&
      (temporary.st_mode & S_IWOTH))
    cases.push_back({"file under the system's temporary folder",
                     [&] {
                       // Opening for writing creates the file, which stays empty. Its content does
                       // not matter, as the refusal rests on the folders above it.
                       QFile out(systemTemporary.filePath(QStringLiteral("lib.so")));
                       (void)out.open(QIODevice::WriteOnly);
                       return out.fileName();
                     },
                     QStringLiteral(": refused: folder writable by other users")});
  if (root) {
    cases.push_back({"file owned by another user",
                     [&] {
                       const QString at = scratch.file(QStringLiteral("theirs.so"));
                       EXPECT_EQ(::chown(QFile::encodeName(at).constData(), 65534, 65534), 0);
                       return at;
                     },
                     QStringLiteral(": refused: owned by another user")});
    cases.push_back({"file in a folder owned by another user",
                     [&] {
                       // The folder changes owner before the file is created, so the file still
                       // belongs to the user running the test and the folder alone causes the
                       // refusal. Root can write there regardless.
                       const QString folder = scratch.folder(QStringLiteral("lent"));
                       EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
                       return scratch.file(QStringLiteral("lent/lib.so"));
                     },
                     QStringLiteral("\u201clent\u201d: refused: folder owned by another user")});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TrustedLibraryPath result = trustLibraryPath(QFile::encodeName(c.make()).toStdString());
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(result.trusted()) << result.refusal;
      // Found at position 0, meaning the returned path begins with the real location of the
      // scratch folder. The next check asks that the path equal its own canonical form, so no link
      // is left in it.
      EXPECT_EQ(result.path.find(QFile::encodeName(scratch.canonical(QString())).toStdString()), 0u)
          << result.path;
      EXPECT_EQ(QFileInfo(QString::fromStdString(result.path)).canonicalFilePath(),
                QString::fromStdString(result.path));
    } else {
      EXPECT_FALSE(result.trusted());
      // A refused result carries no path, so a caller cannot go on to load the file by mistake.
      // The refusal names the file or folder alone, which the search for a slash below confirms.
      EXPECT_TRUE(result.path.empty());
      EXPECT_NE(result.refusal.find(c.refusal.toStdString()), std::string::npos) << result.refusal;
      EXPECT_EQ(result.refusal.find('/'), std::string::npos) << "no path: " << result.refusal;
    }
  }
}

TEST(PLVSyphonPublisher, RefusesToLoadALibraryOthersCouldHaveChanged) {
  test::TrustedFolder scratch;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(scratch);
  scratch.folder(QStringLiteral("open"), 0777);
  const QString library =
      scratch.copyOf(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE), QStringLiteral("open/lib.so"));
  FrameworkPathSetting setting(library);
  // Availability speaks of existence and not of trust: the file is reported as available here and
  // start() still refuses it.
  ASSERT_TRUE(PLVSyphonPublisher::frameworkAvailable());
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.start());
  EXPECT_TRUE(publisher.lastError().startsWith(kCouldNotLoad)) << publisher.lastError().toStdString();
  EXPECT_TRUE(publisher.lastError().contains(
      QStringLiteral("\u201copen\u201d: refused: folder writable by other users. ")))
      << publisher.lastError().toStdString();
  EXPECT_FALSE(publisher.isRunning());
  // The refused file never reached the loader.
  EXPECT_EQ(dlopen(QFile::encodeName(library).constData(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(PLVSyphonPublisher, ReportsTheLoadersReasonForAFileThatIsNoLibrary) {
  test::TrustedFolder scratch;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(scratch);
  // The file lies in a folder that passes the path check but is not a shared library, so the
  // failure comes from the loader itself.
  FrameworkPathSetting setting(scratch.file(QStringLiteral("text.so")));
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.start());
  const QString error = publisher.lastError();
  EXPECT_TRUE(error.startsWith(kCouldNotLoad)) << error.toStdString();
  // Asks for more than ten characters after the prefix, so that a real reason is present without
  // tying the test to the loader's wording.
  EXPECT_GT(error.size(), kCouldNotLoad.size() + 10) << error.toStdString();
  EXPECT_FALSE(error.endsWith(QStringLiteral("unknown error")));
}

TEST(PLVSyphonPublisher, RefusesALibraryWithoutTheServerFunctions) {
  // A system library that is surely present and trusted: the EGL loader itself.
  Dl_info info{};
  // dladdr tells which file the function was loaded from, which avoids guessing where the system
  // keeps its EGL library.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&eglGetError), &info), 0);
  char resolved[PATH_MAX];
  // The loader's name for the library is often a symbolic link to a versioned file, and a link
  // would be refused before loading. Resolving it lets the case reach the check for the server
  // functions.
  ASSERT_NE(realpath(info.dli_fname, resolved), nullptr);
  FrameworkPathSetting setting(QFile::decodeName(resolved));
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.start());
  EXPECT_EQ(
      publisher.lastError(),
      QStringLiteral("The installed framework does not expose the expected public legacy SyphonServer API."));
  EXPECT_FALSE(publisher.isRunning());
}

TEST(PLVSyphonPublisher, WithoutPipeWireTheServerCannotBeMade) {
  test::TrustedFolder scratch;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(scratch);
  QTemporaryDir emptyRuntime;
  ASSERT_TRUE(emptyRuntime.isValid());
  // With an empty runtime folder there is no daemon socket to connect to, so the library loads but
  // cannot create a server.
  test::PrivatePipeWire::useRuntimeFolder(emptyRuntime.path());
  FrameworkPathSetting setting(
      scratch.copyOf(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE), libraryName()));
  PLVSyphonPublisher publisher;
  // The second attempt shows that a failed start leaves nothing behind that changes the next one:
  // the message and the stopped state are the same.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    EXPECT_FALSE(publisher.start());
    EXPECT_EQ(publisher.lastError(),
              QStringLiteral("Syphon could not create a publisher. No reference-app settings were changed."));
    EXPECT_FALSE(publisher.isRunning());
    EXPECT_FALSE(publisher.hasClients());
  }
}

TEST(PLVSyphonPublisher, WithoutAnOpenGLDriverThereIsNoPixelFormat) {
  // The EGL dispatcher finds no driver, as on a machine without Mesa's EGL.
  test::TrustedFolder scratch;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(scratch);
  QTemporaryDir folder;
  // The dispatcher takes its list of drivers from this variable in place of the system folders.
  // The file named does not exist, so no driver is found. It has to be set before start() leads to
  // the first use of EGL.
  qputenv("__EGL_VENDOR_LIBRARY_FILENAMES", QFile::encodeName(folder.filePath(QStringLiteral("none.json"))));
  FrameworkPathSetting setting(
      scratch.copyOf(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE), libraryName()));
  PLVSyphonPublisher publisher;
  EXPECT_FALSE(publisher.start());
  EXPECT_EQ(publisher.lastError(),
            QStringLiteral("No compatible local OpenGL pixel format is available for Syphon."));
  EXPECT_FALSE(publisher.isRunning());
}

TEST(PLVSyphonPublisher, RefusesToWorkOffTheMainThread) {
  PLVSyphonPublisher publisher;
  // Both flags begin as true, so the checks below pass only if the calls on the worker thread
  // really returned false.
  bool started = true, published = true;
  QString startError, publishError;
  std::thread worker([&] {
    started = publisher.start();
    // Copied before the next call, which replaces the message.
    startError = publisher.lastError();
    published = publisher.publishImage(smallPicture());
    publishError = publisher.lastError();
  });
  // The variables are shared with the worker without a lock, so they may be read only after the
  // join.
  worker.join();
  EXPECT_FALSE(started);
  EXPECT_EQ(startError, QStringLiteral("Start Syphon on the main thread."));
  EXPECT_FALSE(published);
  // The publisher was never started either, yet the message is about the thread: that check comes
  // before the one for a running server.
  EXPECT_EQ(publishError, QStringLiteral("Publish Syphon frames on the main thread."));
  EXPECT_FALSE(publisher.isRunning());
}

// Last: a library once loaded stays loaded for the life of the process, and the
// cases above must each meet the loader afresh (ctest runs every case alone).
TEST(PLVSyphonPublisher, LooksBesideTheExecutableWhenTheOtherSystemsPathIsMissing) {
  test::TrustedFolder install;
  GLOWMARK_REQUIRE_TRUSTED_FOLDER(install);
  qunsetenv(PLVSyphonPublisher::kFrameworkPathVariable);
  const QString bin = install.folder(QStringLiteral("bin"));
  // Placed as in an installation, with lib beside bin, so that ../lib/glowmark seen from bin leads
  // to this copy.
  const QString library = install.copyOf(QStringLiteral(GLOWMARK_FRAMESHARING_LIBRARY_FILE),
                                         QStringLiteral("lib/glowmark/") + libraryName());
  EXPECT_EQ(PLVSyphonPublisher::bundledFrameworkPath(bin),
            bin + QStringLiteral("/../lib/glowmark/") + libraryName());
  // bundledFrameworkPath() keeps the ".." in its result, while frameworkPath() returns the path
  // without it, equal to where the copy lies.
  EXPECT_EQ(PLVSyphonPublisher::frameworkPath(bin), library);
  EXPECT_TRUE(PLVSyphonPublisher::frameworkAvailable(bin));

  // The library loads (no PipeWire answers, so no server can be made): neither
  // "not found" nor a refusal to load.
  QTemporaryDir emptyRuntime;
  ASSERT_TRUE(emptyRuntime.isValid());
  test::PrivatePipeWire::useRuntimeFolder(emptyRuntime.path());
  {
    PLVSyphonPublisher publisher(nullptr, bin);
    EXPECT_FALSE(publisher.start());
    EXPECT_NE(publisher.lastError(), kNotFound);
    EXPECT_FALSE(publisher.lastError().startsWith(kCouldNotLoad)) << publisher.lastError().toStdString();
  }

  // The setting still names another file first.
  FrameworkPathSetting setting(install.file(QStringLiteral("text.so")));
  // The configured file wins although the bundled library exists, and it is chosen by path alone:
  // text.so is no library, which would show only on loading.
  EXPECT_EQ(PLVSyphonPublisher::frameworkPath(bin), install.path(QStringLiteral("text.so")));
}

}  // namespace
}  // namespace glowmark
