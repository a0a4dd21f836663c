// Arbitrary bytes as the "mixTransitions" entry of a workspace file. The
// tolerant reader must answer for every JSON value without failing, and what
// it answers must be normalised and survive its own writing and reading.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "scene/DeckTransitionSettings.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

void read(const QJsonValue& value) {
  const glowmark::DeckTransitionSettings settings = glowmark::DeckTransitionSettings::fromJson(value);
  check(settings == settings.normalized());
  check(settings.favorites.size() <= 3);
  check(!settings.rotate || settings.favorites.size() >= 2);
  check(glowmark::DeckTransitionSettings::fromJson(settings.toJson()) == settings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The text on its own (an object or an array at the top), and as the value
  // of a key, where it may be any JSON value.
  const QJsonDocument whole = QJsonDocument::fromJson(text);
  if (whole.isObject()) read(whole.object());
  if (whole.isArray()) read(whole.array());
  const QJsonDocument entry = QJsonDocument::fromJson("{\"mixTransitions\":" + text + "}");
  if (entry.isObject()) read(entry.object().value(QLatin1String("mixTransitions")));
  return 0;
}
