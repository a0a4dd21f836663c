/*
 * Turns a JSON how-to guide into chapters and filters those chapters by a search text. load picks
 * the paths, loadFrom chooses between the bundled and the fallback file, read fetches the bytes,
 * and decode checks and converts them. The small readers throw Unusable at the first value of the
 * wrong type and decode turns that into an empty result, so a caller gets a whole guide or none.
 */
#include "operator/GuideContent.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "platform/files/Resources.h"

namespace glowmark {

namespace {

// A guide is a few dozen kilobytes; a file far larger is no guide.
constexpr qint64 kLargestGuide = 8 * 1024 * 1024;

struct Unusable {};

// A missing key reads as an undefined value, so it fails the same type test as a value of the
// wrong type. An empty string passes.
QString text(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isString()) throw Unusable{};
  return value.toString();
}

QJsonArray array(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isArray()) throw Unusable{};
  return value.toArray();
}

QJsonObject object(const QJsonValue& value) {
  if (!value.isObject()) throw Unusable{};
  return value.toObject();
}

// Numbers are read as doubles: 1 and 1.0 both give 1, while 1.5 is refused. The limit lies just
// below 2^53, so within it every integer is exact and the cast cannot overflow.
qint64 integer(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (!value.isDouble()) throw Unusable{};
  const double number = value.toDouble();
  if (!std::isfinite(number) || number != std::trunc(number) || std::fabs(number) > 9.0e15) throw Unusable{};
  return qint64(number);
}

// The parameter must not be named object, or it would hide the helper that object(entry) calls.
GuideChapter chapterOf(const QJsonObject& o) {
  GuideChapter chapter{.id = text(o, "id"), .title = text(o, "title"), .intro = text(o, "intro")};
  for (const QJsonValue& step : array(o, "steps")) {
    if (!step.isString()) throw Unusable{};
    chapter.steps.append(step.toString());
  }
  for (const QJsonValue& entry : array(o, "controls")) {
    const QJsonObject control = object(entry);
    chapter.controls.append({text(control, "label"), text(control, "description")});
  }
  return chapter;
}

std::optional<GuideContent> read(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestGuide) return std::nullopt;
  return GuideContent::decode(file.read(kLargestGuide + 1));
}

}  // namespace

// Joining the parts lets a query span two of them: title "Logo" and intro "Choose a file" match
// "logo choose".
bool GuideChapter::matches(const QString& query) const {
  if (query.isEmpty()) return true;
  QStringList parts{title, intro};
  parts += steps;
  for (const GuideControl& control : controls) parts << control.label << control.description;
  return parts.join(QLatin1Char(' ')).contains(query, Qt::CaseInsensitive);
}

std::optional<GuideContent> GuideContent::decode(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  try {
    const QJsonObject root = document.object();
    GuideContent guide{.schema = integer(root, "schema"), .title = text(root, "title")};
    for (const QJsonValue& entry : array(root, "chapters")) guide.chapters.append(chapterOf(object(entry)));
    if (guide.schema != 1) return std::nullopt;
    return guide;
  } catch (const Unusable&) {
    return std::nullopt;
  }
}

std::optional<GuideContent> GuideContent::loadFrom(const std::optional<QString>& bundled,
                                                   const QString& fallback) {
  return read(bundled ? *bundled : fallback);
}

std::optional<GuideContent> GuideContent::load() {
  return loadFrom(platform::resourcePath(QStringLiteral("guide/Glowmark-HowTo"), QStringLiteral("json")),
                  QStringLiteral("guide/user-guide.json"));
}

QList<GuideChapter> GuideContent::matching(const QString& search) const {
  // A search of blanks alone trims to the empty query, which keeps every chapter.
  const QString query = search.trimmed();
  QList<GuideChapter> found;
  for (const GuideChapter& chapter : chapters)
    if (chapter.matches(query)) found.append(chapter);
  return found;
}

}  // namespace glowmark
