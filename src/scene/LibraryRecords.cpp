/*
 * Converts karaoke entries and saved celebrations to and from JSON, and performance modes to and
 * from their labels. Reading uses the strict json readers, so one bad field throws and no partly
 * filled record comes back. The key names in each toJson and fromJson pair must stay the same, or
 * written records can no longer be read.
 */
#include "scene/LibraryRecords.h"

#include "scene/JsonCodec.h"

namespace glowmark {

QJsonObject KaraokeEntry::toJson() const {
  return QJsonObject{{QStringLiteral("id"), json::formatUuid(id)},
                     {QStringLiteral("singer"), singer},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("path"), path}};
}

KaraokeEntry KaraokeEntry::fromJson(const QJsonObject& o) {
  return KaraokeEntry{.id = json::requiredUuid(o, "id"),
                      .singer = json::requiredString(o, "singer"),
                      .title = json::requiredString(o, "title"),
                      .path = json::requiredString(o, "path")};
}

// The path is compared as Unicode text too, so composed and decomposed spellings of a file name
// count as equal.
bool operator==(const KaraokeEntry& a, const KaraokeEntry& b) {
  return a.id == b.id && json::textEqual(a.singer, b.singer) && json::textEqual(a.title, b.title) &&
         json::textEqual(a.path, b.path);
}

QJsonObject SavedCelebration::toJson() const {
  return QJsonObject{{QStringLiteral("id"), json::formatUuid(id)},
                     {QStringLiteral("title"), title},
                     {QStringLiteral("scene"), scene.toJson()}};
}

SavedCelebration SavedCelebration::fromJson(const QJsonObject& o) {
  // The fields are read in the order written, so with several bad ones the error names the first.
  return SavedCelebration{.id = json::requiredUuid(o, "id"),
                          .title = json::requiredString(o, "title"),
                          .scene = Scene::fromJson(json::requiredObject(o, "scene"))};
}

bool operator==(const SavedCelebration& a, const SavedCelebration& b) {
  return a.id == b.id && json::textEqual(a.title, b.title) && a.scene == b.scene;
}

namespace performance_mode {

QString rawValue(PerformanceMode mode) {
  switch (mode) {
    case PerformanceMode::standalone: return QStringLiteral("Standalone");
    case PerformanceMode::follow: return QStringLiteral("Follow DJ software");
    case PerformanceMode::karaoke: return QStringLiteral("Karaoke");
  }
  // Reached only by a value outside the three enumerators, such as one made by a cast.
  return {};
}

// Searches the labels rawValue gives, so both directions share one set of texts. A new mode must
// also join allCases, or its label will not be found.
std::optional<PerformanceMode> fromRawValue(const QString& label) {
  for (const PerformanceMode mode : allCases)
    if (rawValue(mode) == label) return mode;
  return std::nullopt;
}

}  // namespace performance_mode
}  // namespace glowmark
