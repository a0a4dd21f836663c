#pragma once

// The companion server origin as the operator types it. The text itself is
// read, not a URL parser's normalised form of it, so that nothing a parser
// would quietly drop or repair (a user part, an empty query, a stray
// character in the host) can slip through: https to any host, plain http only
// to this computer's loopback host.

#include <QString>
#include <QUrl>
#include <optional>

namespace glowmark {

struct ServerOrigin {
  QString scheme;  // "https" or "http"
  QString host;    // as compared: IPv6 without brackets, other hosts in their ASCII form
  std::optional<int> port;
  QString path;  // "" or "/"

  // The location made of the parts.
  QUrl url() const;
  // Scheme, host and port written out, without a path or a closing "/".
  QString text() const;
};

// The origin, or none when the text breaks any rule.
std::optional<ServerOrigin> parseServerOrigin(const QString& text);

}  // namespace glowmark
