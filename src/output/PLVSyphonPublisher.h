#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <cstdint>
#include <mutex>

struct SyphonServer;

namespace glowmark {

// Publishes the programme overlay to other programs as the frame-sharing server
// "Glowmark — Celebration Overlay". The frame-sharing library is not linked: it
// is loaded at run time from frameworkPath(), and only once per process. The
// publisher owns an OpenGL context of its own (EGL, no window), one rectangle
// texture that carries each frame, and the server. Every operation reports a
// failure by returning false and keeping the message in lastError().
// Main thread only.
class PLVSyphonPublisher : public QObject {
  Q_OBJECT

 public:
  // The server's name, as receivers list it.
  static const QString kServerName;
  // Names another frame-sharing library file than the default.
  static constexpr const char* kFrameworkPathVariable = "GLOWMARK_FRAMESHARING_LIBRARY";

  // `applicationFolder` is where the program runs from, for the library the
  // build puts beside it; empty means the running executable's folder.
  explicit PLVSyphonPublisher(QObject* parent = nullptr, QString applicationFolder = {});
  ~PLVSyphonPublisher() override;

  // The framework's place inside another application's bundle, the first
  // place looked at, though Linux machines do not have it.
  static QString defaultFrameworkPath();
  // The library this project builds, where the build and an installed copy put
  // it: "../lib/glowmark/" from the folder of the executable.
  static QString bundledFrameworkPath(const QString& applicationFolder);
  // GLOWMARK_FRAMESHARING_LIBRARY when set and not empty; else the default
  // path when it exists; else the bundled library when it exists; else the
  // default path, whose absence start() reports.
  static QString frameworkPath(const QString& applicationFolder = {});
  // The file at frameworkPath() exists and is readable.
  static bool frameworkAvailable(const QString& applicationFolder = {});

  bool isRunning() const;
  // Running, and the server has at least one receiver.
  bool hasClients() const;
  // The last failure's message; empty after creation and after a success.
  QString lastError() const { return lastError_; }

  bool start();
  // Publishes one picture (sides of 1 to 4096 pixels) as the server's frame.
  bool publishImage(const QImage& image);
  // Releases server, texture and context; does nothing when stopped.
  void stop();

 private:
  bool fail(const QString& message);

  QString applicationFolder_;
  void* context_ = nullptr;  // EGLContext, present only while running
  void* surface_ = nullptr;  // EGLSurface, only where contexts cannot go without one
  uint32_t texture_ = 0;
  SyphonServer* server_ = nullptr;
  QString lastError_;
  // Held for every span in which the context is current.
  std::mutex contextLock_;
};

}  // namespace glowmark
