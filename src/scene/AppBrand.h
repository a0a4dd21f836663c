#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <optional>

namespace glowmark {

// The look of the operator's own interface: three brand colours, the heading
// and body fonts, and the wordmark. Scene drawing keeps its own colours and
// fonts, but the fonts registered here are registered for the whole process,
// so any drawing code may open them by family name afterwards.
//
// Every member is worked out once, on first use, and kept for the life of the
// process; a font or wordmark that could not be had stays absent and is never
// retried. Needs a QGuiApplication.
class AppBrand {
 public:
  AppBrand() = delete;

  static constexpr QColor charcoal{15, 16, 26};  // #0F101A, the panels' background
  static constexpr QColor gold{147, 119, 255};   // #9377FF, the accent (a violet, despite the name)
  static constexpr QColor ivory{243, 243, 250};  // #F3F3FA, light text

  // Space Grotesk at `size` points, or the system's UI font when it cannot be
  // had. The first call registers the heading font files.
  static QFont heading(qreal size, QFont::Weight weight = QFont::DemiBold);

  // Inter at `size` points, or the system's UI font when it cannot be had. The
  // first call registers the body font files.
  static QFont body(qreal size = 13, QFont::Weight weight = QFont::Normal);

  // The 1290×290 wordmark cut from the resource "glint-wordmark-source.png",
  // which must be exactly 1942×809 pixels; absent otherwise. The cut itself ships
  // as "glint-wordmark.png" and is read instead of the whole source.
  static const std::optional<QImage>& wordmark();
};

}  // namespace glowmark
