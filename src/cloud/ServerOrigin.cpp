/*
 * Takes an origin apart step by step, scheme, path, host, then port, and answers none at the first
 * broken rule. A bracketed host is checked against the IPv6 characters, and any other host goes
 * through plainHost(), which may change it to its ASCII form. The loopback rule for plain http
 * needs the finished host, so it comes near the end. Last, url() joins the parts and QUrl judges
 * the whole.
 */
#include "cloud/ServerOrigin.h"

namespace glowmark {

namespace {

bool isHostCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.' ||
         u == '_';
}

bool isIPv6Character(QChar c) {
  const char16_t u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.';
}

// A host name or IPv4 address: labels of the allowed characters, no empty one.
std::optional<QString> plainHost(const QString& raw) {
  if (raw.isEmpty()) return std::nullopt;
  QString host = raw;
  bool ascii = true;
  for (const QChar c : raw) ascii = ascii && c.unicode() < 0x80;
  if (!ascii) {
    // An internationalised name takes its ASCII form; what cannot have one is refused.
    host = QString::fromLatin1(QUrl::toAce(raw, QUrl::AceTransitionalProcessing));
    if (host.isEmpty()) return std::nullopt;
  }
  for (const QChar c : host) {
    if (!isHostCharacter(c)) return std::nullopt;
  }
  // split() keeps empty parts, so "a..b", ".a" and a closing dot as in "a." are all refused.
  for (const QString& label : host.split(QLatin1Char('.'))) {
    if (label.isEmpty()) return std::nullopt;
  }
  return host;
}

std::optional<int> portNumber(const QString& digits) {
  // Five digits at most keep the value within 99999, so the int cannot overflow. Leading zeros
  // count as digits: "00443" gives 443, but "000443" is refused.
  if (digits.isEmpty() || digits.size() > 5) return std::nullopt;
  int value = 0;
  for (const QChar c : digits) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  if (value < 1 || value > 65535) return std::nullopt;
  return value;
}

bool isLoopback(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") ||
         host == QLatin1String("::1");
}

}  // namespace

QUrl ServerOrigin::url() const {
  QUrl location;
  location.setScheme(scheme);
  location.setHost(host);
  if (port) location.setPort(*port);
  location.setPath(path);
  return location;
}

QString ServerOrigin::text() const {
  // The host is stored without brackets, so they return here to keep its colons apart from the
  // port's: "::1" with port 8080 is written "[::1]:8080".
  const QString shownHost =
      host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
  QString written = scheme + QStringLiteral("://") + shownHost;
  if (port) written += QLatin1Char(':') + QString::number(*port);
  return written;
}

std::optional<ServerOrigin> parseServerOrigin(const QString& text) {
  const QString trimmed = text.trimmed();
  // A user or password, a query and a fragment are refused wherever they would start.
  if (trimmed.contains(QLatin1Char('@')) || trimmed.contains(QLatin1Char('?')) ||
      trimmed.contains(QLatin1Char('#')))
    return std::nullopt;
  const qsizetype schemeEnd = trimmed.indexOf(QStringLiteral("://"));
  if (schemeEnd <= 0) return std::nullopt;
  ServerOrigin origin;
  origin.scheme = trimmed.left(schemeEnd);
  // The comparison is case-sensitive, so "HTTPS" is refused.
  if (origin.scheme != QLatin1String("https") && origin.scheme != QLatin1String("http")) return std::nullopt;

  const QString rest = trimmed.mid(schemeEnd + 3);
  const qsizetype slash = rest.indexOf(QLatin1Char('/'));
  const QString authority = slash < 0 ? rest : rest.left(slash);
  origin.path = slash < 0 ? QString() : rest.mid(slash);
  if (!origin.path.isEmpty() && origin.path != QLatin1String("/")) return std::nullopt;

  QString portText;
  bool hasPort = false;
  if (authority.startsWith(QLatin1Char('['))) {
    const qsizetype close = authority.indexOf(QLatin1Char(']'));
    if (close < 0) return std::nullopt;
    // For "[::1]:8080" the bracket closes at index 4, the host is the 3 characters "::1", and
    // ":8080" remains for the port.
    origin.host = authority.mid(1, close - 1);
    if (origin.host.isEmpty() || !origin.host.contains(QLatin1Char(':'))) return std::nullopt;
    for (const QChar c : origin.host) {
      if (!isIPv6Character(c)) return std::nullopt;
    }
    const QString after = authority.mid(close + 1);
    if (!after.isEmpty()) {
      if (!after.startsWith(QLatin1Char(':'))) return std::nullopt;
      hasPort = true;
      portText = after.mid(1);
    }
  } else {
    // The first colon ends the host. An IPv6 address without brackets fails either way: "::1"
    // leaves an empty host, and "fe80::1" leaves ":1" as the port.
    const qsizetype colon = authority.indexOf(QLatin1Char(':'));
    const auto host = plainHost(colon < 0 ? authority : authority.left(colon));
    if (!host) return std::nullopt;
    origin.host = *host;
    if (colon >= 0) {
      hasPort = true;
      portText = authority.mid(colon + 1);
    }
  }
  if (hasPort) {
    origin.port = portNumber(portText);
    if (!origin.port) return std::nullopt;
  }

  if (origin.scheme == QLatin1String("http") && !isLoopback(origin.host)) return std::nullopt;
  // The character checks accept shapes such as ":::", which is no address; QUrl refuses those.
  if (!origin.url().isValid()) return std::nullopt;
  return origin;
}

}  // namespace glowmark
