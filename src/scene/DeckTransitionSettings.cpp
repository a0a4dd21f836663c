/*
 * Reads transition settings from a JSON value and writes them back, with a fallback for bad input
 * instead of an error. Reading goes through one helper per field and then through normalized(), so
 * settings that come from JSON already keep the limits on favourites and rotation. Writing skips
 * that step, so a caller that has edited the fields must call normalized() first if the limits are
 * to hold in the output.
 */
#include "scene/DeckTransitionSettings.h"

#include <QJsonArray>

namespace glowmark {
namespace {

constexpr qsizetype kMaxFavorites = 3;
constexpr qsizetype kMinRotation = 2;

DeckTransitionEffect readEffect(const QJsonObject& object) {
  const QJsonValue value = object.value(QLatin1String("effect"));
  if (!value.isString()) return DeckTransitionEffect::dissolve;
  return deckTransitionEffectFromRawValue(value.toString()).value_or(DeckTransitionEffect::dissolve);
}

// Only a JSON Boolean counts: the number 1 or the text "true" reads as off.
bool readRotate(const QJsonObject& object) {
  const QJsonValue value = object.value(QLatin1String("rotate"));
  return value.isBool() && value.toBool();
}

// The array only counts when every element is a string; a single stray number
// or null makes the whole value unusable, as with any other wrong type.
QList<DeckTransitionEffect> readFavorites(const QJsonObject& object) {
  const QJsonValue value = object.value(QLatin1String("favorites"));
  if (!value.isArray()) return DeckTransitionSettings::defaultFavorites();
  const QJsonArray array = value.toArray();
  for (const QJsonValue& element : array) {
    if (!element.isString()) return DeckTransitionSettings::defaultFavorites();
  }
  QList<DeckTransitionEffect> favorites;
  for (const QJsonValue& element : array) {
    if (const auto effect = deckTransitionEffectFromRawValue(element.toString())) favorites.append(*effect);
  }
  // An empty array, or one with only unknown names, gives an empty list and not the defaults;
  // normalized() then switches rotation off.
  return favorites;
}

}  // namespace

DeckTransitionSettings DeckTransitionSettings::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return {};
  const QJsonObject object = value.toObject();
  const DeckTransitionSettings read{
      .effect = readEffect(object), .rotate = readRotate(object), .favorites = readFavorites(object)};
  return read.normalized();
}

QJsonObject DeckTransitionSettings::toJson() const {
  QJsonArray names;
  for (DeckTransitionEffect favorite : favorites) names.append(rawValue(favorite));
  return QJsonObject{
      {QStringLiteral("effect"), rawValue(effect)},
      {QStringLiteral("rotate"), rotate},
      {QStringLiteral("favorites"), names},
  };
}

DeckTransitionSettings DeckTransitionSettings::normalized() const {
  QList<DeckTransitionEffect> kept;
  for (DeckTransitionEffect favorite : favorites) {
    // The limit counts distinct effects, not input elements: A, A, B, C, D keeps A, B, C.
    if (kept.size() == kMaxFavorites) break;
    if (!kept.contains(favorite)) kept.append(favorite);
  }
  // Counted after repeats are dropped, so A, A leaves one favourite and rotation goes off.
  const bool keepRotating = rotate && kept.size() >= kMinRotation;
  return {.effect = effect, .rotate = keepRotating, .favorites = kept};
}

}  // namespace glowmark
