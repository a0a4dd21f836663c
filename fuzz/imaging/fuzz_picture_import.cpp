// Every picture the operator imports (photo, backdrop, logo, cut-out) and every
// picture kept in the workspace file goes through the picture reader: any bytes
// are either refused with a reason or read into a picture within the pixel limit,
// and the logo's small copy fits its bounds.
#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <cstdlib>

#include "platform/imaging/PictureReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glowmark::platform;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const PictureRead photo = readPictureData(bytes);
  if (photo.picture.isNull() != photo.failure.has_value()) std::abort();
  if (photo && qint64(photo.picture.width()) * photo.picture.height() > picturePixelLimit()) std::abort();
  if (photo && !pictureDataComplete(bytes)) std::abort();

  const QSize bounds(512, 512);
  const PictureRead logo = readPictureData(bytes, {.fitWithin = bounds});
  if (logo.picture.isNull() != logo.failure.has_value()) std::abort();
  if (logo && (logo.picture.width() > bounds.width() || logo.picture.height() > bounds.height()))
    std::abort();
  return 0;
}
