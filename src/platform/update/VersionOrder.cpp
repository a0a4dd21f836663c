/*
 * Orders version strings and picks the newest item by that order. Each string is split into its
 * leading dotted numbers and a tail; the numbers decide first, and the tails only when all numbers
 * are equal. Digits are compared as text, never converted, so long numbers cannot overflow.
 */
#include "platform/update/VersionOrder.h"

#include <QRegularExpression>

namespace glowmark::platform {

namespace {

bool isDigit(QChar c) {
  return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Digit runs as numbers of any length: without leading zeros, the longer run
// is the greater number; of equal length, text order is number order.
int compareDigitRuns(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == QLatin1Char('0')) a = a.mid(1);
  while (b.size() > 1 && b.front() == QLatin1Char('0')) b = b.mid(1);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Both members are views into the parsed string, which must outlive them.
struct Parsed {
  QList<QStringView> release;  // the leading dotted numbers
  QStringView tail;            // everything after them
};

Parsed parse(QStringView text) {
  Parsed parsed;
  qsizetype at = 0;
  while (at < text.size() && isDigit(text[at])) {
    const qsizetype start = at;
    while (at < text.size() && isDigit(text[at])) ++at;
    parsed.release.append(text.mid(start, at - start));
    // A dot is consumed only when a digit follows, so "1.2.b3" gives 1 and 2 with the tail ".b3".
    if (at + 1 < text.size() && text[at] == QLatin1Char('.') && isDigit(text[at + 1])) {
      ++at;
    } else {
      break;
    }
  }
  parsed.tail = text.mid(at);
  return parsed;
}

// Walks both tails in step, one run of digits or of other characters at a time. For "b10" and "b9"
// the "b" runs are equal, then 10 beats 9 because it has more digits.
int compareTails(QStringView a, QStringView b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitsA = isDigit(a[i]), digitsB = isDigit(b[j]);
    if (digitsA != digitsB) return digitsA ? 1 : -1;
    const qsizetype startA = i, startB = j;
    while (i < a.size() && isDigit(a[i]) == digitsA) ++i;
    while (j < b.size() && isDigit(b[j]) == digitsB) ++j;
    const QStringView runA = a.mid(startA, i - startA), runB = b.mid(startB, j - startB);
    const int order = digitsA ? compareDigitRuns(runA, runB) : runA.compare(runB);
    if (order != 0) return order < 0 ? -1 : 1;
  }
  // All shared runs were equal, so the tail with something left is greater: "b2" comes after "b".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

int compareVersions(const QString& a, const QString& b) {
  const Parsed pa = parse(a), pb = parse(b);
  static const QStringView kZero = u"0";
  const qsizetype places = qMax(pa.release.size(), pb.release.size());
  for (qsizetype i = 0; i < places; ++i) {
    // The shorter list is padded with zeros. "preview" has no numbers at all, so against "1.0" it
    // compares 0 with 1 and comes first.
    const int order = compareDigitRuns(i < pa.release.size() ? pa.release[i] : kZero,
                                       i < pb.release.size() ? pb.release[i] : kZero);
    if (order != 0) return order;
  }
  if (pa.tail.isEmpty() != pb.tail.isEmpty()) return pa.tail.isEmpty() ? 1 : -1;
  return compareTails(pa.tail, pb.tail);
}

bool isWellFormedVersion(const QString& version) {
  // \z matches only at the very end, whereas $ would also let a trailing line break through.
  static const QRegularExpression form(
      QStringLiteral(R"(\A[0-9]+(\.[0-9]+)*([A-Za-z+~-][0-9A-Za-z.+~-]*)?\z)"));
  return version.size() <= 64 && form.match(version).hasMatch();
}

// The result points into the caller's list and is valid only while that list is alive and
// unchanged.
const UpdateItem* newestItem(const QList<UpdateItem>& items) {
  const UpdateItem* newest = nullptr;
  for (const UpdateItem& item : items) {
    // Strictly greater, so the first of equal versions stays.
    if (!newest || compareVersions(item.versionString, newest->versionString) > 0) newest = &item;
  }
  return newest;
}

}  // namespace glowmark::platform
