/*
 * Supplies the service origin set at build time, and only when it is a bare https origin.
 */
#include "requests/TunecallRequestsController.h"

#ifndef GLOWMARK_TUNECALL_ORIGIN
#define GLOWMARK_TUNECALL_ORIGIN ""
#endif

namespace glowmark {

std::optional<QUrl> TunecallRequestsController::configuredOrigin() {
  const QUrl origin(QStringLiteral(GLOWMARK_TUNECALL_ORIGIN), QUrl::StrictMode);
  const QString path = origin.path();
  if (!origin.isValid() || origin.scheme() != QLatin1String("https") || origin.host().isEmpty() ||
      !origin.userName().isEmpty() || !origin.password().isEmpty() || origin.hasQuery() ||
      origin.hasFragment() || !(path.isEmpty() || path == QLatin1String("/")))
    return std::nullopt;
  return origin;
}

}  // namespace glowmark
