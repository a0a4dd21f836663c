/*
 * Builds a service address by appending encoded segments to the origin's path, giving nothing when
 * a check fails.
 */
#include "requests/ServiceAddress.h"

namespace glowmark {

std::optional<QUrl> serviceAddress(const QUrl& origin, const QStringList& segments) {
  if (!origin.isValid() || origin.hasQuery() || origin.hasFragment()) return std::nullopt;
  // An origin path of "/base/" becomes "/base", so "api" gives "/base/api" without a double slash.
  QString path = origin.path(QUrl::FullyEncoded);
  while (path.endsWith(QLatin1Char('/'))) path.chop(1);
  for (const QString& segment : segments) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
      return std::nullopt;
    path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  QUrl address = origin;
  address.setPath(path, QUrl::StrictMode);
  if (!address.isValid() || address.path(QUrl::FullyEncoded) != path) return std::nullopt;
  return address;
}

std::optional<QUrl> serviceAddress(const QUrl& origin, const QString& path) {
  // split() keeps empty parts, so a leading or doubled "/" is refused.
  return serviceAddress(origin, path.split(QLatin1Char('/')));
}

}  // namespace glowmark
