/*
 * Turns a strictly shaped date-time text into a UTC instant: a pattern settles the form, range
 * checks then drop impossible values, and the offset is taken off last. A text that fails at one
 * of these steps gives nullopt.
 */
#include "requests/CloudDate.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

namespace glowmark {

std::optional<QDateTime> cloudDate(const QString& text) {
  // Qt's own ISO reader also takes dates without a time, times without a zone
  // and other shapes, so the form is matched here first.
  static const QRegularExpression form(QRegularExpression::anchoredPattern(
      QStringLiteral("([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2})(?:\\.([0-9]{1,9}))?"
                     "(?:(Z)|([+-])([0-9]{2}):([0-9]{2}))")));
  const QRegularExpressionMatch match = form.match(text);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&](int group) { return match.capturedView(group).toInt(); };

  const QDate date(number(1), number(2), number(3));
  if (!date.isValid()) return std::nullopt;
  const int hour = number(4), minute = number(5), second = number(6);
  // A leap second such as 23:59:60 is refused too.
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  int millisecond = 0;
  // Extra digits are cut, not rounded: ".5" gives 500 and ".1239" gives 123.
  if (match.capturedLength(7) > 0)
    millisecond = match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt();

  int offsetSeconds = 0;
  if (match.capturedLength(8) == 0) {
    const int offsetHours = number(10), offsetMinutes = number(11);
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (match.capturedView(9) == u"-" ? -1 : 1);
  }
  const QDateTime utc(date, QTime(hour, minute, second, millisecond), Qt::UTC);
  if (!utc.isValid()) return std::nullopt;
  // Local time is ahead of UTC for "+", hence the minus: 12:00+02:00 has offset 7200 and becomes
  // 10:00.
  return utc.addSecs(-offsetSeconds);
}

}  // namespace glowmark
