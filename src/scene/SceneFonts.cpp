/*
 * Chooses fonts and makes bitmaps for the canvas. Candidate families are looked up in order in a
 * case-folded set of installed names, which is listed again only when a generation counter shows
 * that the font database changed. The set is shared between threads under its mutex; the counter
 * is atomic because the change signal raises it without that lock. The interface and monospaced
 * fonts try preferred faces first, then take the platform's own.
 */
#include "scene/SceneFonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMutex>
#include <QSet>
#include <atomic>

namespace glowmark::scenefonts {
namespace {

// 72 dpi expressed the way QImage stores it.
constexpr int kDotsPerMeter = 2835;

// Listing the font database costs about 0.1 ms, and drawing asks for families
// many times per frame, so the list is kept until fonts are added or removed.
struct FamilyIndex {
  QMutex mutex;
  QSet<QString> folded;
  // Differs from fontGeneration's initial 0, so the first lookup fills the set.
  int generation = -1;
  bool watching = false;
};

std::atomic<int> fontGeneration{0};

FamilyIndex& familyIndex() {
  static auto* index = new FamilyIndex;  // never destroyed: used until the very end of the process
  return *index;
}

const QStringList& interfaceFamilies() {
  static const QStringList families{QStringLiteral("Inter")};
  return families;
}

const QStringList& monospacedFamilies() {
  static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono")};
  return families;
}

}  // namespace

bool isInstalled(const QString& family) {
  FamilyIndex& index = familyIndex();
  QMutexLocker lock(&index.mutex);
  // Connecting needs the application object, so this is tried on each lookup until one exists,
  // then done once.
  if (!index.watching && qGuiApp) {
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { ++fontGeneration; });
    index.watching = true;
  }
  if (index.generation != fontGeneration.load()) {
    // Noted before the families are listed: a change that arrives during the listing leaves the
    // numbers unequal, and the next lookup lists again.
    index.generation = fontGeneration.load();
    index.folded.clear();
    for (QString name : QFontDatabase::families()) {
      // A family offered by more than one foundry is listed as "Family [foundry]".
      const qsizetype bracket = name.indexOf(QLatin1String(" ["));
      // For example, "Courier [misc]" is stored as "courier", so several foundries share one
      // entry.
      if (bracket > 0 && name.endsWith(QLatin1Char(']'))) name.truncate(bracket);
      index.folded.insert(name.toCaseFolded());
    }
  }
  return index.folded.contains(family.toCaseFolded());
}

std::optional<QString> installedFamily(const QStringList& families) {
  for (const QString& family : families)
    if (isInstalled(family)) return family;
  return std::nullopt;
}

QStringList withStandIns(const QString& family) {
  // This comparison is case-sensitive, unlike isInstalled().
  if (family == QStringLiteral("Helvetica Neue"))
    return {family, QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans")};
  return {family};
}

QFont canvasFont(const QString& family, double size, QFont::Weight weight) {
  QFont font(family);
  // Qt requires a positive point size; zero, negative and NaN all become 1.
  font.setPointSizeF(size > 0 ? size : 1);
  font.setWeight(weight);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setKerning(true);
  return font;
}

QFont systemFont(double size, QFont::Weight weight) {
  const QString family = installedFamily(interfaceFamilies())
                             .value_or(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return canvasFont(family, size, weight);
}

QFont monospacedSystemFont(double size, QFont::Weight weight) {
  const QString family = installedFamily(monospacedFamilies())
                             .value_or(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  QFont font = canvasFont(family, size, weight);
  font.setStyleHint(QFont::Monospace);
  return font;
}

QImage newBitmap(int width, int height) {
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32_Premultiplied);
  // The image is null when its pixels cannot be allocated, so callers must check before painting.
  if (image.isNull()) return image;
  image.setDotsPerMeterX(kDotsPerMeter);
  image.setDotsPerMeterY(kDotsPerMeter);
  // QImage leaves new pixels uninitialised.
  image.fill(Qt::transparent);
  return image;
}

const QImage& metricsDevice() {
  static const QImage device = newBitmap(1, 1);
  return device;
}

}  // namespace glowmark::scenefonts
