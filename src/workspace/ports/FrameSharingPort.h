#pragma once

#include <QImage>
#include <QObject>
#include <QString>

namespace glowmark {

// Publishes the overlay as frames that other applications can receive.
// Main thread only.
class FrameSharingPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // True when the sharing server runs; false with the reason in lastError().
  virtual bool start() = 0;
  // One frame (sides 1 to 4096 pixels); false with the reason in lastError().
  virtual bool publishImage(const QImage& image) = 0;
  virtual bool hasClients() const = 0;
  virtual QString lastError() const = 0;
  virtual void stop() = 0;
};

}  // namespace glowmark
