#include "operator/ColorBinding.h"

#include <algorithm>
#include <cmath>

#include "scene/SceneColor.h"

namespace glowmark {

namespace {

// QColor keeps 16 bits a channel; read in double precision, an 8-bit pick
// comes back as its own byte, and the tolerance keeps rounding noise from
// costing it one step in the truncation.
int byte(quint16 component) {
  const double scaled = double(component) / 65535.0 * 255.0 + 1e-9;
  return std::clamp(int(std::floor(scaled)), 0, 255);
}

}  // namespace

std::optional<QString> hexText(const QColor& color) {
  if (!color.isValid()) return std::nullopt;
  const QColor rgb = color.toRgb();
  if (!rgb.isValid()) return std::nullopt;
  const QRgba64 channels = rgb.rgba64();
  return QString::asprintf("#%02X%02X%02X", byte(channels.red()), byte(channels.green()),
                           byte(channels.blue()));
}

Binding<QColor> colorBinding(Binding<QString> hex) {
  return Binding<QColor>{
      .get = [get = hex.get] { return SceneRenderer::color(get()); },
      .set =
          [set = hex.set](const QColor& color) {
            if (const std::optional<QString> text = hexText(color)) set(*text);
          },
  };
}

}  // namespace glowmark
