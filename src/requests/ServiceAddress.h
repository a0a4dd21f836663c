#pragma once

#include <QStringList>
#include <QUrl>
#include <optional>

namespace glowmark {

// The address of a service call: the origin's path, exactly one "/", then the
// segments, each percent-encoded so that an identifier can never add a path
// step, a query or a fragment. Nothing for an empty, "." or ".." segment, or
// for an origin with a query or fragment.
std::optional<QUrl> serviceAddress(const QUrl& origin, const QStringList& segments);

// The same for a path written with "/" between fixed segments ("api/glowmark/snapshot").
std::optional<QUrl> serviceAddress(const QUrl& origin, const QString& path);

}  // namespace glowmark
