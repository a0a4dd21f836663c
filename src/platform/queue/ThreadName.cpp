#include "platform/queue/ThreadName.h"

#include <pthread.h>

namespace glowmark::platform {

QByteArray linuxThreadName(const QString& name) {
  constexpr qsizetype kMaxBytes = 15;
  // Queue names are reverse-DNS ("digital.….recorder"); the last part is the one
  // that tells threads apart in a process list.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  QByteArray utf8 = (dot >= 0 && dot + 1 < name.size() ? name.mid(dot + 1) : name).toUtf8();
  if (utf8.size() <= kMaxBytes) return utf8;
  qsizetype cut = kMaxBytes;
  // Continuation bytes look like 10xxxxxx; step back to the start of a character.
  while (cut > 0 && (uchar(utf8.at(cut)) & 0xC0) == 0x80) --cut;
  utf8.truncate(cut);
  return utf8;
}

void nameCurrentThread(const QString& name) {
  pthread_setname_np(pthread_self(), linuxThreadName(name).constData());
}

}  // namespace glowmark::platform
