// Draws the wordmark source picture: a 1942×809 transparent canvas with the
// "Glowmark" mark inside the 1290×290 rectangle at (340, 260) that the
// application cuts out. The rest stays transparent, so the picture can be
// re-framed later without changing the application.
//
//   glowmark_make_wordmark <resources folder> <output.png>
//
// The brand fonts are read from the resources folder, so the mark is set in the
// same Space Grotesk that the interface uses.

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

#include "scene/AppBrand.h"

using glowmark::AppBrand;

namespace {

constexpr QSize kCanvas{1942, 809};
constexpr QRectF kMark{340, 260, 1290, 290};

// The emblem: a violet rounded square holding a four-pointed glint, with a
// soft violet glow that fades out before the rectangle's edge.
void drawEmblem(QPainter& painter, const QRectF& box) {
  const QPointF centre = box.center();
  QRadialGradient glow(centre, box.width() * 0.5);
  QColor halo = AppBrand::gold;
  halo.setAlphaF(0.45);
  glow.setColorAt(0.55, halo);
  halo.setAlphaF(0.0);
  glow.setColorAt(1.0, halo);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(centre, box.width() * 0.5, box.height() * 0.5);

  const QRectF tile = QRectF(0, 0, box.width() * 0.7, box.height() * 0.7)
                          .translated(centre - QPointF(box.width() * 0.35, box.height() * 0.35));
  painter.setBrush(AppBrand::gold);
  painter.drawRoundedRect(tile, tile.width() * 0.24, tile.height() * 0.24);

  // The glint: a four-pointed star with concave sides, centred on the tile.
  const qreal r = tile.width() * 0.34;
  const qreal waist = r * 0.16;
  QPainterPath glint;
  glint.moveTo(centre + QPointF(0, -r));
  glint.quadTo(centre + QPointF(waist, -waist), centre + QPointF(r, 0));
  glint.quadTo(centre + QPointF(waist, waist), centre + QPointF(0, r));
  glint.quadTo(centre + QPointF(-waist, waist), centre + QPointF(-r, 0));
  glint.quadTo(centre + QPointF(-waist, -waist), centre + QPointF(0, -r));
  painter.setBrush(AppBrand::ivory);
  painter.drawPath(glint);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <resources folder> <output.png>\n", argv[0]);
    return 2;
  }
  qputenv("GLOWMARK_RESOURCES", argv[1]);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);

  QFont font = AppBrand::heading(12, QFont::Bold);
  if (font.family() != QLatin1String("Space Grotesk")) {
    std::fprintf(stderr, "Space Grotesk was not found in %s\n", argv[1]);
    return 1;
  }

  QImage canvas(kCanvas, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);

  const QRectF emblem(kMark.left(), kMark.top(), kMark.height(), kMark.height());
  drawEmblem(painter, emblem);

  // The word fills the rest of the rectangle's width, its cap height centred
  // on the emblem.
  const QString word = QStringLiteral("Glowmark");
  const qreal gap = kMark.height() * 0.12;
  const QRectF textBox(emblem.right() + gap, kMark.top(), kMark.right() - emblem.right() - gap,
                       kMark.height());
  font.setLetterSpacing(QFont::PercentageSpacing, 98);
  qreal pixelSize = 200;
  for (;;) {
    font.setPixelSize(int(pixelSize));
    const QFontMetricsF metrics(font);
    if (metrics.horizontalAdvance(word) <= textBox.width() * 0.98 && metrics.height() <= textBox.height())
      break;
    pixelSize -= 1;
  }
  painter.setFont(font);
  const QFontMetricsF metrics(font);
  const qreal baseline = textBox.center().y() + metrics.capHeight() / 2;
  painter.setPen(AppBrand::ivory);
  painter.drawText(QPointF(textBox.left(), baseline), QStringLiteral("Glow"));
  painter.setPen(AppBrand::gold);
  painter.drawText(QPointF(textBox.left() + metrics.horizontalAdvance(QStringLiteral("Glow")), baseline),
                   QStringLiteral("mark"));
  painter.end();

  if (!canvas.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "could not write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
