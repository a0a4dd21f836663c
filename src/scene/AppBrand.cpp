#include "scene/AppBrand.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QRawFont>

#include <png.h>

#include "platform/files/Resources.h"

namespace glowmark {

namespace {

Q_LOGGING_CATEGORY(brandLog, "glowmark.brand")

const QString kFontExtension = QStringLiteral("ttf");

bool sameFamily(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The family of a font file's first face, read without registering the file,
// so that a file of another family never enters the process's font database.
std::optional<QString> firstFaceFamily(const QString& path) {
  const QRawFont raw(path, 13);
  if (!raw.isValid() || raw.familyName().isEmpty()) return std::nullopt;
  return raw.familyName();
}

// The other weights of a family ship beside its regular face as "<name>-<Style>.ttf".
// Registering them lets weight matching pick a real face instead of emboldening
// the regular one. A stray file of another family is left out.
void registerSiblingWeights(const QString& name) {
  const QDir folder(platform::resourcesFolder());
  const QStringList siblings =
      folder.entryList({name + QStringLiteral("-*.") + kFontExtension}, QDir::Files, QDir::Name);
  for (const QString& file : siblings) {
    const QString path = folder.filePath(file);
    const std::optional<QString> family = firstFaceFamily(path);
    if (!family || !sameFamily(*family, name)) {
      qCWarning(brandLog) << "Font file" << file << "is not of the family" << name << "and was left out.";
      continue;
    }
    if (QFontDatabase::addApplicationFont(path) == -1)
      qCWarning(brandLog) << "Font file" << file << "could not be registered.";
  }
}

// Registers the resource font `name` and answers the family by which it can be
// used, or nothing, in which case the caller falls back to the system font.
std::optional<QString> loadFont(const QString& name) {
  const std::optional<QString> path = platform::resourcePath(name, kFontExtension);
  if (!path) {
    qCWarning(brandLog) << "Font resource" << name << "is missing; the system font is used instead.";
    return std::nullopt;
  }
  const std::optional<QString> family = firstFaceFamily(*path);
  if (!family) {
    qCWarning(brandLog) << "Font resource" << name
                        << "holds no readable font; the system font is used instead.";
    return std::nullopt;
  }
  if (!sameFamily(*family, name)) {
    qCWarning(brandLog) << "Font resource" << name << "is of the family" << *family
                        << "and was not registered; the system font is used instead.";
    return std::nullopt;
  }
  // Qt accepts a file that the process registered before and answers its
  // families again, so an earlier registration needs no special case here.
  if (QFontDatabase::addApplicationFont(*path) == -1) {
    qCWarning(brandLog) << "Font resource" << name
                        << "could not be registered; the system font is used instead.";
    return std::nullopt;
  }
  registerSiblingWeights(name);
  QFont probe(*family);
  probe.setPointSize(13);
  if (!sameFamily(QFontInfo(probe).family(), *family)) {
    qCWarning(brandLog) << "Font" << *family
                        << "was registered but does not open; the system font is used instead.";
    return std::nullopt;
  }
  return family;
}

// Linux has no rounded system design, so headings and body text share the
// desktop's general UI font as their fall-back.
QFont brandFont(const std::optional<QString>& family, qreal size, QFont::Weight weight) {
  QFont font = family ? QFont(*family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSizeF(size);
  font.setWeight(weight);
  return font;
}

const std::optional<QString>& headingName() {
  static const std::optional<QString> name = loadFont(QStringLiteral("Space Grotesk"));
  return name;
}

const std::optional<QString>& bodyName() {
  static const std::optional<QString> name = loadFont(QStringLiteral("Inter"));
  return name;
}

constexpr QSize kWordmarkSourceSize{1942, 809};
constexpr QRect kWordmarkRect{340, 260, 1290, 290};

// A PNG file's pixel size, from its header alone.
std::optional<QSize> pngSize(const QString& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, QFile::encodeName(path).constData())) return std::nullopt;
  const QSize size(int(image.width), int(image.height));
  png_image_free(&image);
  return size;
}

// A PNG file of `expected` pixels, premultiplied; none for any other size or a damaged file.
// Read with libpng itself: Qt's reader would first look through every image format plugin.
std::optional<QImage> readPng(const QString& path, QSize expected) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, QFile::encodeName(path).constData())) return std::nullopt;
  if (QSize(int(image.width), int(image.height)) != expected) {
    png_image_free(&image);
    return std::nullopt;
  }
  // BGRA in memory is Qt's ARGB32 on this little-endian machine.
  image.format = PNG_FORMAT_BGRA;
  QImage picture(expected, QImage::Format_ARGB32);
  if (picture.isNull() ||
      !png_image_finish_read(&image, nullptr, picture.bits(), png_int_32(picture.bytesPerLine()), nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

// The cut ships beside its source, made from it once, so that the start decodes 1290×290
// pixels instead of 1942×809. The source still decides: without it, or at another size,
// there is no wordmark; a missing or damaged cut is made from the source again.
std::optional<QImage> cutWordmark() {
  const std::optional<QString> path =
      platform::resourcePath(QStringLiteral("glint-wordmark-source"), QStringLiteral("png"));
  if (!path) {
    qCWarning(brandLog) << "Wordmark source is missing.";
    return std::nullopt;
  }
  // Only the one source size is laid out for the cut; any other (a larger
  // render included) is refused before it is decoded.
  const std::optional<QSize> size = pngSize(*path);
  if (size && *size != kWordmarkSourceSize) {
    qCWarning(brandLog) << "Wordmark source is" << *size << "pixels, not" << kWordmarkSourceSize
                        << "; no wordmark is shown.";
    return std::nullopt;
  }
  std::optional<QImage> cut;
  if (const std::optional<QString> cutPath =
          platform::resourcePath(QStringLiteral("glint-wordmark"), QStringLiteral("png"));
      cutPath && size)
    cut = readPng(*cutPath, kWordmarkRect.size());
  if (!cut) {
    QImageReader reader(*path);
    const QImage source = reader.read();
    if (source.isNull() || source.size() != kWordmarkSourceSize) {
      qCWarning(brandLog) << "Wordmark source could not be read:" << reader.errorString();
      return std::nullopt;
    }
    cut = source.copy(kWordmarkRect);
  }
  QImage premultiplied = cut->convertToFormat(QImage::Format_ARGB32_Premultiplied);
  premultiplied.setDevicePixelRatio(1.0);
  return premultiplied;
}

}  // namespace

QFont AppBrand::heading(qreal size, QFont::Weight weight) {
  return brandFont(headingName(), size, weight);
}

QFont AppBrand::body(qreal size, QFont::Weight weight) {
  return brandFont(bodyName(), size, weight);
}

const std::optional<QImage>& AppBrand::wordmark() {
  static const std::optional<QImage> image = cutWordmark();
  return image;
}

}  // namespace glowmark
