#pragma once

#include <QString>

namespace glowmark {

// Builds unambiguous keys for the drawing caches: numbers are written exactly
// and texts carry their length, so no two different inputs share a key.
class CacheKey {
 public:
  CacheKey& add(double value) {
    key_ += QString::number(value, 'g', 17);
    key_ += QChar(0x1F);
    return *this;
  }
  CacheKey& add(qint64 value) {
    key_ += QString::number(value);
    key_ += QChar(0x1F);
    return *this;
  }
  CacheKey& add(int value) { return add(static_cast<qint64>(value)); }
  CacheKey& add(bool value) { return add(static_cast<qint64>(value)); }
  CacheKey& add(const QString& text) {
    key_ += QString::number(text.size());
    key_ += QLatin1Char(':');
    key_ += text;
    return *this;
  }
  const QString& text() const { return key_; }

 private:
  QString key_;
};

}  // namespace glowmark
