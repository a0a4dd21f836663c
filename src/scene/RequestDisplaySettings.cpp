/*
 * Stores the look of the request display as JSON, compares two such settings and offers bounded
 * forms of size and duration. The raw fields are what is saved and compared; safeSize() and
 * safeDuration() compute their results on each call and change nothing.
 */
#include "scene/RequestDisplaySettings.h"

#include "scene/JsonCodec.h"
#include "scene/Scene.h"

namespace glowmark {

double RequestDisplaySettings::safeSize() const { return OverlayGeometry::bounded(size, 28, 100, 64); }
double RequestDisplaySettings::safeDuration() const { return OverlayGeometry::bounded(duration, 5, 60, 20); }

// Size and duration are written as held, not bounded; an infinity or NaN in either throws
// EncodeError, so no object is returned.
QJsonObject RequestDisplaySettings::toJson() const {
  return QJsonObject{{QStringLiteral("position"), position},
                     {QStringLiteral("motion"), motion},
                     {QStringLiteral("font"), font},
                     {QStringLiteral("accent"), accent},
                     {QStringLiteral("textColor"), textColor},
                     {QStringLiteral("size"), json::number(size, "size")},
                     {QStringLiteral("duration"), json::number(duration, "duration")}};
}

// All seven keys are required. The five texts are checked only for being strings, so an unknown
// position or motion name is read without an error here.
RequestDisplaySettings RequestDisplaySettings::fromJson(const QJsonObject& o) {
  return RequestDisplaySettings{.position = json::requiredString(o, "position"),
                                .motion = json::requiredString(o, "motion"),
                                .font = json::requiredString(o, "font"),
                                .accent = json::requiredString(o, "accent"),
                                .textColor = json::requiredString(o, "textColor"),
                                .size = json::requiredNumber(o, "size"),
                                .duration = json::requiredNumber(o, "duration")};
}

// Texts match by Unicode equivalence, but the two numbers must be exactly equal, so a NaN makes a
// record unequal even to itself.
bool operator==(const RequestDisplaySettings& a, const RequestDisplaySettings& b) {
  using json::textEqual;
  return textEqual(a.position, b.position) && textEqual(a.motion, b.motion) && textEqual(a.font, b.font) &&
         textEqual(a.accent, b.accent) && textEqual(a.textColor, b.textColor) && a.size == b.size &&
         a.duration == b.duration;
}

}  // namespace glowmark
