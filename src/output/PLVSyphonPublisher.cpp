/*
 * Shares overlay pictures with other programs by copying each one into an OpenGL texture and
 * handing that to a server object from a library loaded at run time. start() resolves the
 * library's functions, then makes the EGL context and, with that context current, the server and
 * texture. publishImage() needs that state, and stop() takes it down in reverse. The library
 * handle, function table and EGL display are shared by the whole process, while context, surface,
 * texture and server belong to one publisher. GL work runs inside a ContextScope, which holds the
 * publisher's lock and puts the thread's earlier context back.
 */
#include "output/PLVSyphonPublisher.h"

#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QThread>
#include <cstring>

#include "output/TrustedLibraryPath.h"
#include "platform/sharing/SyphonServer.h"

namespace glowmark {

const QString PLVSyphonPublisher::kServerName = QStringLiteral("Glowmark — Celebration Overlay");

namespace {

// Loaded by the first successful start and kept for the life of the process:
// the library's PipeWire thread and code must outlive every server it made.
void* PLVFrameworkHandle = nullptr;

struct ServerFunctions {
  SyphonServerInitFunction init = nullptr;
  SyphonServerPublishFunction publish = nullptr;
  SyphonServerHasClientsFunction hasClients = nullptr;
  SyphonServerStopFunction stop = nullptr;
  SyphonServerReleaseFunction release = nullptr;

  bool complete() const { return init && publish && hasClients && stop && release; }
};
// Null pointers until a start() has resolved the complete set, so it may be called through only
// once a server exists.
ServerFunctions PLVServer;

// What the operator can do about a library that the trust rule refused.
QString untrustedAdvice() {
  return QStringLiteral(
             "Overlay sharing loads its library only from a file and folders that no other user can change, "
             "so a build under /tmp cannot share the overlay. Build Glowmark in a folder of your own (for "
             "example in your home folder), or name a copy kept in such a folder in %1.")
      .arg(QLatin1String(PLVSyphonPublisher::kFrameworkPathVariable));
}

// Also false when no QCoreApplication exists, so start() and publishImage() refuse to work before
// the application object is made.
bool onMainThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Looks for a whole word in a space-separated list, because one extension name can be the
// beginning of another. Searching "EGL_KHR_image_base EGL_KHR_image" for "EGL_KHR_image" rejects
// the first hit, which is followed by '_', and accepts the second. A null list, which
// eglQueryString returns on failure, counts as empty.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t length = std::strlen(name);
  for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
    // The comparison with list comes first so that at[-1] is not read in front of the string.
    const bool starts = at == list || at[-1] == ' ';
    const bool ends = at[length] == ' ' || at[length] == '\0';
    if (starts && ends) return true;
  }
  return false;
}

// One EGL display for the process, never terminated: terminating it would pull
// the contexts from under anyone else in the process who uses it. Mesa's
// surfaceless platform needs neither a window system nor a GPU.
EGLDisplay sharedDisplay() {
  // The static initialiser runs once, even with several threads arriving together. A failure is
  // remembered too: after EGL_NO_DISPLAY, later calls return the same without another try.
  static const EGLDisplay display = [] {
    EGLDisplay candidate = EGL_NO_DISPLAY;
    // Asking with EGL_NO_DISPLAY gives the client extensions, which can be read before any display
    // exists.
    if (hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
      if (auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
              eglGetProcAddress("eglGetPlatformDisplayEXT")))
        candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    // Reached when the surfaceless platform is not offered and also when it gave no display.
    if (candidate == EGL_NO_DISPLAY) candidate = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (candidate != EGL_NO_DISPLAY && eglInitialize(candidate, nullptr, nullptr) != EGL_TRUE)
      candidate = EGL_NO_DISPLAY;
    return candidate;
  }();
  return display;
}

// Binds desktop OpenGL for this thread while it lives.
class BoundApi {
 public:
  // The former API is read in the initialiser, before the body replaces it.
  BoundApi() : previous_(eglQueryAPI()) { eglBindAPI(EGL_OPENGL_API); }
  ~BoundApi() { eglBindAPI(previous_); }
  BoundApi(const BoundApi&) = delete;
  BoundApi& operator=(const BoundApi&) = delete;

 private:
  EGLenum previous_;
};

// Makes the publisher's context current for one span with its lock held, and
// gives the thread its previous context back afterwards.
class ContextScope {
 public:
  // The lock is taken before anything else. A failed eglMakeCurrent is only recorded, so callers
  // that depend on the context have to ask current().
  ContextScope(std::mutex& lock, EGLContext context, EGLSurface surface) : guard_(lock), context_(context) {
    previousApi_ = eglQueryAPI();
    // Bound before the queries below, because EGL reports the current context for the API that is
    // bound.
    eglBindAPI(EGL_OPENGL_API);
    previousDisplay_ = eglGetCurrentDisplay();
    previousContext_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    current_ = eglMakeCurrent(sharedDisplay(), surface, surface, context) == EGL_TRUE;
  }
  ~ContextScope() {
    // If this same context was already current, it is released rather than restored. The
    // publisher's context is therefore not left current after a scope, and stop() can destroy it
    // straight away.
    if (previousContext_ != EGL_NO_CONTEXT && previousContext_ != context_)
      eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
    else
      eglMakeCurrent(sharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Comes last, since releasing a context with eglMakeCurrent applies to the API bound at that
    // moment.
    eglBindAPI(previousApi_);
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
  bool current() const { return current_; }

 private:
  // Declared first, so it is destroyed last: the lock opens only after the destructor body has
  // given the thread its previous context back.
  std::lock_guard<std::mutex> guard_;
  EGLContext context_;
  EGLenum previousApi_ = EGL_OPENGL_API;
  EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
  EGLContext previousContext_ = EGL_NO_CONTEXT;
  EGLSurface previousDraw_ = EGL_NO_SURFACE;
  EGLSurface previousRead_ = EGL_NO_SURFACE;
  bool current_ = false;
};

}  // namespace

PLVSyphonPublisher::PLVSyphonPublisher(QObject* parent, QString applicationFolder)
    : QObject(parent), applicationFolder_(std::move(applicationFolder)), lastError_(QString()) {}

// stop() locks contextLock_, so it has to run here, while the members still exist.
PLVSyphonPublisher::~PLVSyphonPublisher() {
  stop();
}

QString PLVSyphonPublisher::defaultFrameworkPath() {
  return QStringLiteral(
      "/Applications/MixEmergency.app/Contents/Frameworks/Syphon.framework/Versions/A/Syphon");
}

// The result still contains "..": the folder "/opt/app/bin" gives "/opt/app/bin/../lib/glowmark/"
// plus the file name. frameworkPath() tidies it before returning it.
QString PLVSyphonPublisher::bundledFrameworkPath(const QString& applicationFolder) {
  const QString folder =
      applicationFolder.isEmpty() ? QCoreApplication::applicationDirPath() : applicationFolder;
  return folder + QStringLiteral("/../lib/glowmark/") + QStringLiteral(GLOWMARK_FRAMESHARING_FILE_NAME);
}

QString PLVSyphonPublisher::frameworkPath(const QString& applicationFolder) {
  const QString configured = qEnvironmentVariable(kFrameworkPathVariable);
  // Returned without checking that the file exists, so a wrong setting shows up as a failed start
  // instead of silently choosing another library.
  if (!configured.isEmpty()) return configured;
  const QString standard = defaultFrameworkPath();
  if (QFileInfo::exists(standard)) return standard;
  const QString bundled = bundledFrameworkPath(applicationFolder);
  // The folder part is kept as found, so that a refusal names the folder to fix.
  if (QFileInfo::exists(bundled)) return QDir::cleanPath(bundled);
  return standard;
}

bool PLVSyphonPublisher::frameworkAvailable(const QString& applicationFolder) {
  return ::access(QFile::encodeName(frameworkPath(applicationFolder)).constData(), R_OK) == 0;
}

// Both are needed: start() sets context_ well before server_, and a server can be used only with
// its context.
bool PLVSyphonPublisher::isRunning() const {
  return server_ && context_;
}

// The isRunning() test must stay first, as it keeps the call from going through a null function
// pointer or passing a null server.
bool PLVSyphonPublisher::hasClients() const {
  return isRunning() && PLVServer.hasClients(server_);
}

bool PLVSyphonPublisher::fail(const QString& message) {
  lastError_ = message;
  return false;
}

// Each failure leaves the publisher stopped, with whatever this call created released again, so
// start() can simply be called once more. The loaded library is the exception: it stays, and the
// next attempt goes straight to the symbol lookup.
bool PLVSyphonPublisher::start() {
  if (!onMainThread()) return fail(QStringLiteral("Start Syphon on the main thread."));
  if (isRunning()) return true;
  if (!frameworkAvailable(applicationFolder_))
    return fail(
        QStringLiteral("The local MixEmergency Syphon framework was not found. Direct display and PNG export "
                       "remain available."));

  // With the library already loaded, a changed path has no effect on which code is used, although
  // the availability check above still looks at the new path.
  if (!PLVFrameworkHandle) {
    // The library runs with this program's rights: load it only from where no
    // one else could have put or changed it.
    const TrustedLibraryPath vetted =
        trustLibraryPath(QFile::encodeName(frameworkPath(applicationFolder_)).toStdString());
    if (!vetted.trusted())
      return fail(QStringLiteral("Could not load the local Syphon framework: %1. %2")
                      .arg(QString::fromLocal8Bit(vetted.refusal.c_str()), untrustedAdvice()));
    // Clears any older error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call, and
    // RTLD_LOCAL keeps the library's symbols out of the lookup for libraries loaded afterwards.
    // The path opened is the one the check returned, not the one it was given.
    PLVFrameworkHandle = dlopen(vetted.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!PLVFrameworkHandle) {
      const char* reason = dlerror();
      return fail(QStringLiteral("Could not load the local Syphon framework: %1")
                      .arg(reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown error")));
    }
  }

  // Filled locally and copied to PLVServer only when complete, so a failed lookup cannot damage
  // the table that another running publisher uses.
  ServerFunctions functions;
  functions.init =
      reinterpret_cast<SyphonServerInitFunction>(dlsym(PLVFrameworkHandle, SYPHON_SERVER_INIT_SYMBOL));
  functions.publish =
      reinterpret_cast<SyphonServerPublishFunction>(dlsym(PLVFrameworkHandle, SYPHON_SERVER_PUBLISH_SYMBOL));
  functions.hasClients = reinterpret_cast<SyphonServerHasClientsFunction>(
      dlsym(PLVFrameworkHandle, SYPHON_SERVER_HAS_CLIENTS_SYMBOL));
  functions.stop =
      reinterpret_cast<SyphonServerStopFunction>(dlsym(PLVFrameworkHandle, SYPHON_SERVER_STOP_SYMBOL));
  functions.release =
      reinterpret_cast<SyphonServerReleaseFunction>(dlsym(PLVFrameworkHandle, SYPHON_SERVER_RELEASE_SYMBOL));
  if (!functions.complete())
    return fail(QStringLiteral(
        "The installed framework does not expose the expected public legacy SyphonServer API."));
  PLVServer = functions;

  // Colour 24 bits plus 8 of alpha, desktop OpenGL, and no config that the
  // driver marks as slow. The thread's bound API is put back afterwards, for
  // whoever else on this thread uses EGL.
  const BoundApi openGL;
  const EGLDisplay display = sharedDisplay();
  // clang-format off
  const EGLint attributes[] = {
      EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
      EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
      EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
      EGL_ALPHA_SIZE, 8,
      EGL_CONFIG_CAVEAT, EGL_NONE,
      EGL_NONE};
  // clang-format on
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglQueryAPI shows whether BoundApi managed to bind desktop OpenGL. eglChooseConfig can succeed
  // and still find nothing, hence the separate test of the count.
  if (display == EGL_NO_DISPLAY || eglQueryAPI() != EGL_OPENGL_API ||
      eglChooseConfig(display, attributes, &config, 1, &configs) != EGL_TRUE || configs < 1)
    return fail(QStringLiteral("No compatible local OpenGL pixel format is available for Syphon."));

  context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context_ == EGL_NO_CONTEXT) {
    context_ = nullptr;
    return fail(QStringLiteral("Could not create the local Syphon graphics context."));
  }
  // Without surfaceless contexts the context needs a surface to be made current.
  if (!hasExtension(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_surfaceless_context")) {
    // One pixel is enough, because frames travel in the texture and not in this surface.
    const EGLint size[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display, config, size);
    if (surface_ == EGL_NO_SURFACE) {
      surface_ = nullptr;
      // Cleaned up directly rather than through stop(), which would try to make the context
      // current without the surface it needs here.
      eglDestroyContext(display, context_);
      context_ = nullptr;
      return fail(QStringLiteral("Could not create the local Syphon graphics context."));
    }
  }

  {
    ContextScope scope(contextLock_, context_, surface_ ? surface_ : EGL_NO_SURFACE);
    if (scope.current()) {
      const SyphonServerGLContext glContext{display, context_};
      // Kept in a variable because constData() points into it and has to stay valid during the
      // init call.
      const QByteArray name = kServerName.toUtf8();
      const char* const noOptions[] = {nullptr};
      server_ = PLVServer.init(name.constData(), &glContext, noOptions);
      if (server_) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        texture_ = texture;
      }
    }
  }
  // Covers a context that could not be made current, a refused server and a missing texture.
  // stop() releases whichever of them exist.
  if (!server_ || texture_ == 0) {
    stop();
    return fail(
        QStringLiteral("Syphon could not create a publisher. No reference-app settings were changed."));
  }
  lastError_ = QString();
  return true;
}

// Repaints the picture into one fixed pixel layout, uploads it and publishes the texture. A
// failure leaves the server running, so the next picture can be tried without a new start().
bool PLVSyphonPublisher::publishImage(const QImage& image) {
  if (!onMainThread()) return fail(QStringLiteral("Publish Syphon frames on the main thread."));
  if (!isRunning()) return fail(QStringLiteral("Start the Syphon publisher before showing an overlay."));
  if (image.isNull()) return fail(QStringLiteral("The overlay could not be converted into a video frame."));
  const int width = image.width(), height = image.height();
  // Checked before allocating, which limits the buffer to 4096 × 4096 × 4 bytes, or 64 MiB.
  if (width < 1 || width > 4096 || height < 1 || height > 4096)
    return fail(QStringLiteral("The overlay frame must be between 1 and 4096 pixels per side."));

  // Bytes R, G, B, A with premultiplied alpha, W·4 bytes a row, top row first.
  QImage bitmap(width, height, QImage::Format_RGBA8888_Premultiplied);
  if (bitmap.isNull() || bitmap.bytesPerLine() != width * 4)
    return fail(QStringLiteral("Could not allocate the overlay pixel buffer."));
  // A new QImage holds undefined pixels, and the painter blends over what is there, so translucent
  // parts would otherwise mix with leftovers.
  bitmap.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read for the upload.
    QPainter painter(&bitmap);
    painter.drawImage(QRect(0, 0, width, height), image);
  }

  GLenum error = GL_NO_ERROR;
  {
    ContextScope scope(contextLock_, context_, surface_ ? surface_ : EGL_NO_SURFACE);
    if (!scope.current()) return fail(QStringLiteral("Could not create the local Syphon graphics context."));
    // Discards errors left from earlier calls, so that the check below speaks for this upload
    // alone. The limit of 16 keeps a context that reports errors without end from hanging the
    // loop.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, texture_);
    // Rectangle textures have no mipmaps and cannot repeat, which leaves plain filtering and
    // clamped edges.
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Matches the rows of exactly width × 4 bytes checked above.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Defines the texture's storage anew for each frame, so the picture size may change from one
    // call to the next.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 bitmap.constBits());
    error = glGetError();
    if (error == GL_NO_ERROR) {
      // Submits the upload to the driver before the server is told about the texture.
      glFlush();
      PLVServer.publish(server_, texture_, GL_TEXTURE_RECTANGLE,
                        SyphonServerRect{0, 0, double(width), double(height)},
                        SyphonServerSize{double(width), double(height)}, false);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
  }
  if (error != GL_NO_ERROR)
    return fail(QStringLiteral("Syphon texture upload failed (OpenGL %1).").arg(unsigned(error)));
  lastError_ = QString();
  return true;
}

// Server and texture go first, while their context is current. Surface and context follow after
// the scope has released them. The null test makes repeated calls harmless, including the
// destructor's after an explicit stop.
void PLVSyphonPublisher::stop() {
  if (!context_) return;
  {
    ContextScope scope(contextLock_, context_, surface_ ? surface_ : EGL_NO_SURFACE);
    if (server_) {
      PLVServer.stop(server_);
      PLVServer.release(server_);
      server_ = nullptr;
    }
    if (texture_ != 0) {
      const GLuint texture = texture_;
      glDeleteTextures(1, &texture);
    }
    texture_ = 0;
  }
  const EGLDisplay display = sharedDisplay();
  if (surface_) eglDestroySurface(display, surface_);
  surface_ = nullptr;
  eglDestroyContext(display, context_);
  context_ = nullptr;
}

}  // namespace glowmark
