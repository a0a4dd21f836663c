#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "output/AudienceSources.h"

namespace glowmark {

// The muted guest video loop. Main thread only.
class GuestVideoPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Checks and prepares a movie (asynchronously); the outcome is in status().
  virtual void prepare(const QString& moviePath, const QStringList& deniedRoots) = 0;
  // Starts delivering the loop's frames; false (status explains) when it cannot.
  virtual bool start() = 0;
  // Stops the loop on the programme; the prepared movie stays.
  virtual void stopPlayback() = 0;
  // Forgets the prepared movie.
  virtual void clear() = 0;

  virtual bool active() const = 0;  // on the programme now
  virtual bool ready() const = 0;   // a movie is prepared
  virtual QString status() const = 0;
  // Completed loops of the movie on the programme.
  virtual int loops() const { return 0; }
  // The prepared file's name.
  virtual QString name() const { return QStringLiteral("No guest video selected"); }
  // A chosen file is being checked.
  virtual bool preparing() const { return false; }
  // Where canvases register for the loop's pictures; none for a loop that has none.
  virtual AudienceGuestSource* feed() { return nullptr; }

 Q_SIGNALS:
  void activeChanged();
  void statusChanged();
  void loopsChanged();
  void nameChanged();
  void preparingChanged();
  void readyChanged();
};

}  // namespace glowmark
