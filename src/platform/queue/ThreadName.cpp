#include "platform/queue/ThreadName.h"

#include <pthread.h>

#include <QStringList>

namespace glowmark::platform {

namespace {

constexpr qsizetype kMaxBytes = 15;

QByteArray cutOnCharacter(QByteArray utf8) {
  if (utf8.size() <= kMaxBytes) return utf8;
  qsizetype cut = kMaxBytes;
  // Continuation bytes look like 10xxxxxx; step back to the start of a character.
  while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80) --cut;
  utf8.truncate(cut);
  return utf8;
}

}  // namespace

QByteArray linuxThreadName(const QString& name) {
  // Queue names are reverse-DNS ("digital.….recorder"); the last part is the one
  // that tells threads apart in a process list.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString last = dot >= 0 && dot + 1 < name.size() ? name.mid(dot + 1) : name;
  if (last.toUtf8().size() <= kMaxBytes) return last.toUtf8();
  // Too long a part keeps its last whole words: "video-composition" becomes
  // "composition" rather than a cut "video-compositi", which reads like any
  // other "video-…" thread in a narrow column.
  const QStringList words = last.split(QLatin1Char('-'));
  QString kept;
  for (qsizetype i = words.size() - 1; i >= 0; --i) {
    const QString longer = kept.isEmpty() ? words[i] : words[i] + QLatin1Char('-') + kept;
    if (longer.toUtf8().size() > kMaxBytes) break;
    kept = longer;
  }
  return cutOnCharacter((kept.isEmpty() ? last : kept).toUtf8());
}

void nameCurrentThread(const QString& name) {
  pthread_setname_np(pthread_self(), linuxThreadName(name).constData());
}

ScopedThreadName::ScopedThreadName(const QString& name) {
  restore_ = pthread_getname_np(pthread_self(), own_, sizeof own_) == 0;
  nameCurrentThread(name);
}

ScopedThreadName::~ScopedThreadName() {
  if (restore_) pthread_setname_np(pthread_self(), own_);
}

}  // namespace glowmark::platform
