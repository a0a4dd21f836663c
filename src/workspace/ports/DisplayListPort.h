#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <optional>

namespace glowmark {

// One screen as the system lists it.
struct ScreenEntry {
  // The physical display's stable number (the display layer's id), when known;
  // without one the workspace identifies the screen by its name.
  std::optional<quint32> displayNumber;
  QString localizedName;  // the display's name for people (its model, else its connector)
  QPointer<QScreen> screen;
};

// The system's current screens, and word when their arrangement changes.
class DisplayListPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  virtual QList<ScreenEntry> screens() const = 0;

 Q_SIGNALS:
  // A screen was added or removed, or its geometry changed.
  void screenParametersChanged();
};

}  // namespace glowmark
