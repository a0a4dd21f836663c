#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <QUuid>
#include <optional>

#include "scene/Scene.h"

namespace glowmark {

// One queued singer.
struct KaraokeEntry {
  QUuid id = QUuid::createUuid();
  QString singer;
  QString title;
  QString path;  // a movie, or a CD+G file

  QJsonObject toJson() const;
  static KaraokeEntry fromJson(const QJsonObject& object);
  friend bool operator==(const KaraokeEntry& a, const KaraokeEntry& b);
};

// One scene of the celebration library.
struct SavedCelebration {
  QUuid id = QUuid::createUuid();
  QString title;
  Scene scene;

  QJsonObject toJson() const;
  static SavedCelebration fromJson(const QJsonObject& object);
  friend bool operator==(const SavedCelebration& a, const SavedCelebration& b);
};

// What the programme output plays. Compared and stored by its label.
enum class PerformanceMode { standalone, follow, karaoke };

namespace performance_mode {
QString rawValue(PerformanceMode mode);
std::optional<PerformanceMode> fromRawValue(const QString& label);  // exact, case-sensitive
inline constexpr PerformanceMode allCases[] = {PerformanceMode::standalone, PerformanceMode::follow,
                                                PerformanceMode::karaoke};
}  // namespace performance_mode

// One selectable output display; the screen is the platform's object for it.
struct DisplayChoice {
  QString id;
  QString name;
  QPointer<QScreen> screen;
};

}  // namespace glowmark
