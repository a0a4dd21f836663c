#pragma once

#include <QByteArray>
#include <QString>

namespace glowmark::platform {

// Linux keeps at most 15 bytes of a thread's name: the last part of a dotted
// queue name, or of a longer part its last whole hyphenated words, so that no
// two queue threads read alike. A single word that is still too long is cut on
// a character boundary of the UTF-8 form, so tools never show half a letter.
QByteArray linuxThreadName(const QString& name);

// Names the calling thread; the name shows in ps, top and debuggers.
void nameCurrentThread(const QString& name);

// Names the calling thread while it lives, then gives it its name back. Threads a library
// starts inherit the name of the thread that starts them: this lets them carry their job's.
class ScopedThreadName {
 public:
  explicit ScopedThreadName(const QString& name);
  ~ScopedThreadName();
  ScopedThreadName(const ScopedThreadName&) = delete;
  ScopedThreadName& operator=(const ScopedThreadName&) = delete;

 private:
  char own_[16] = {};
  bool restore_ = false;
};

}  // namespace glowmark::platform
