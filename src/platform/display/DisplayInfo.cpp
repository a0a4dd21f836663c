/*
 * Turns what the system says about its screens into displays with hashed ids and readable names.
 * describeDisplays first gives each screen an id, if it names anything, and a plain name, then
 * goes over the finished list to tell equal names apart, by connector, by X screen and at last by
 * number. Ids come from the description and not from the list position, except among screens that
 * describe themselves alike.
 */
#include "platform/display/DisplayInfo.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSet>

namespace glowmark::platform {

namespace {

QString hashedId(const QByteArray& identity) {
  const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256);
  quint32 value = 0;
  // The first digest byte becomes the highest. The cast to quint8 stops a negative char from
  // setting all the upper bits. Digest bytes 0, 0, 1, 2 give 258, which the next step lifts to
  // 1282.
  for (int i = 0; i < 4; ++i) value = (value << 8) | quint8(digest[i]);
  // Kept clear of small numbers, which read like list positions.
  if (value < 1024) value += 1024;
  return QString::number(value);
}

// The line breaks keep neighbouring fields apart, so "AB" and "C" differ from "A" and "BC".
// Changing the fields or their order changes the ids.
QByteArray identityOf(const ScreenDescription& d) {
  return (d.connector + u'\n' + d.manufacturer + u'\n' + d.model + u'\n' + d.serialNumber + u'\n' +
          QString::number(d.xScreen))
      .toUtf8();
}

// xScreen is left out because it holds a number even for a screen that names nothing.
bool namesNothing(const ScreenDescription& d) {
  return d.connector.isEmpty() && d.manufacturer.isEmpty() && d.model.isEmpty() && d.serialNumber.isEmpty();
}

// Makes equal names distinct with what tells their displays apart.
void disambiguate(QList<DisplayInfo>& list, const std::function<QString(const DisplayInfo&)>& extra) {
  QHash<QString, int> counts;
  // Counting ends before the first rename, so every member of a group gets its addition: two "M"
  // on HDMI-1 and DP-1 become "M (HDMI-1)" and "M (DP-1)".
  for (const DisplayInfo& d : list) ++counts[d.name];
  for (DisplayInfo& d : list) {
    if (counts.value(d.name) < 2) continue;
    const QString more = extra(d);
    if (!more.isEmpty()) d.name += QStringLiteral(" (%1)").arg(more);
  }
}

}  // namespace

QString stableDisplayId(const ScreenDescription& description) {
  if (namesNothing(description)) return {};
  return hashedId(identityOf(description));
}

QList<DisplayInfo> describeDisplays(const QList<ScreenDescription>& screens) {
  QList<DisplayInfo> list;
  QSet<QString> taken;
  QHash<QByteArray, int> seen;
  for (qsizetype i = 0; i < screens.size(); ++i) {
    const ScreenDescription& s = screens[i];
    // A screen that names nothing has no identity of its own; its users know it by its name.
    QString id;
    if (!namesNothing(s)) {
      const QByteArray identity = identityOf(s);
      // The first of several equal descriptions hashes its plain identity, as stableDisplayId
      // does; the second adds "#1", the third "#2".
      const int repeat = seen[identity]++;
      id = hashedId(repeat == 0 ? identity : identity + "\n#" + QByteArray::number(repeat));
      // A clash of hashes is settled by walking on from it.
      for (int salt = 1; taken.contains(id); ++salt)
        id = hashedId(id.toUtf8() + "\n" + QByteArray::number(salt));
      taken.insert(id);
    }

    QString name = s.model.trimmed();
    if (name.isEmpty()) name = s.connector.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Display %1").arg(i + 1);
    list.append(DisplayInfo{.id = id,
                            .name = name,
                            .frame = s.frame,
                            .visibleFrame = s.visibleFrame.isValid() ? s.visibleFrame : s.frame,
                            .refreshRate = s.refreshRate > 0 ? s.refreshRate : 60,
                            .devicePixelRatio = s.devicePixelRatio > 0 ? s.devicePixelRatio : 1,
                            .connector = s.connector,
                            .xScreen = s.xScreen,
                            .screen = s.screen});
  }
  disambiguate(list, [](const DisplayInfo& d) { return d.connector != d.name ? d.connector : QString(); });
  disambiguate(list, [&](const DisplayInfo& d) {
    // Several X screens of one server show the same output names.
    int screensOfServer = 0;
    for (const DisplayInfo& other : list) screensOfServer = std::max(screensOfServer, other.xScreen + 1);
    return screensOfServer > 1 ? QStringLiteral("X screen %1").arg(d.xScreen) : QString();
  });
  // Names still equal are numbered in list order: two "M" become "M 1" and "M 2".
  QHash<QString, int> counts;
  for (const DisplayInfo& d : list) ++counts[d.name];
  QHash<QString, int> numbered;
  for (DisplayInfo& d : list)
    if (counts.value(d.name) > 1) {
      const QString base = d.name;
      d.name += QStringLiteral(" %1").arg(++numbered[base]);
    }
  return list;
}

}  // namespace glowmark::platform
