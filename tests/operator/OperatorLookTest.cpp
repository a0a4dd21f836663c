// The look gives every kind of control a disabled form that reads as unavailable: its accent goes,
// and its text is dimmer than while it can be used.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"

namespace glowmark {
namespace {

bool near(QRgb pixel, const QColor& colour, int tolerance = 24) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

struct Probe {
  int tinted = 0;     // pixels of the control's colour (the accent, or green)
  int brightest = 0;  // the lightest pixel's grey level, the text's
};

// The control as its window shows it, over the window's background.
Probe probe(QWidget& control, const QColor& tint) {
  const QImage picture =
      control.window()->grab(control.geometry()).toImage().convertToFormat(QImage::Format_RGB32);
  Probe found;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) {
      const QRgb pixel = picture.pixel(x, y);
      if (near(pixel, tint)) ++found.tinted;
      found.brightest = std::max(found.brightest, qGray(pixel));
    }
  return found;
}

QPushButton* button(const char* text, const char* property = nullptr, const char* value = nullptr) {
  auto* made = new QPushButton(QString::fromUtf8(text));
  if (property) made->setProperty(property, QString::fromUtf8(value));
  return made;
}

TEST(OperatorLook, EveryControlLooksUnavailableWhileDisabled) {
  const QColor accent = operator_look::amber();
  const QColor green = operator_look::green();
  const struct {
    const char* name;
    std::function<QWidget*()> make;
    std::optional<QColor> tint;  // the colour that must go; none where only the text dims
    bool dims = true;            // its lightest ink, the text or a tick, dims too
  } cases[] = {
      {"a standard button", [] { return button("Refresh cameras"); }, std::nullopt},
      {"a prominent button",
       [] {
         auto* b = button("Play loop");
         b->setProperty("prominent", true);
         return b;
       },
       accent, false},  // black on the accent while enabled
      {"an accent-tinted button", [] { return button("Eject", "tint", "accent"); }, accent},
      {"a green-tinted button", [] { return button("Camera", "tint", "green"); }, green},
      {"a gray-tinted switch", [] { return button("Text off", "tint", "gray"); }, std::nullopt},
      {"a selected position", [] { return button("Centre", "selected", "true"); }, std::nullopt},
      {"a text field",
       [] {
         auto* field = new QLineEdit("Happy birthday");
         return field;
       },
       std::nullopt},
      {"a pop-up",
       [] {
         auto* combo = new QComboBox;
         combo->addItem("Follow DJ software");
         return combo;
       },
       std::nullopt},
      {"a slider",
       [] {
         auto* slider = new QSlider(Qt::Horizontal);
         slider->setRange(0, 100);
         slider->setValue(80);
         slider->setFixedWidth(200);
         return slider;
       },
       accent},
      {"a switch that is on",
       [] {
         auto* toggle =
             new ToggleBlock("Full-frame camera", {.get = [] { return true; }, .set = [](const bool&) {}});
         toggle->refresh();
         return toggle;
       },
       accent},
      {"a disclosure header",
       [] { return new DisclosureGroup("Connection diagnostics", operator_look::caption2(), false); },
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    operator_look::apply(&window);
    auto* row = new QHBoxLayout(&window);
    QWidget* control = c.make();
    row->addWidget(control);
    window.resize(260, 60);
    window.show();
    QApplication::processEvents();
    const Probe enabled = probe(*control, c.tint.value_or(accent));
    control->setEnabled(false);
    QApplication::processEvents();
    const Probe disabled = probe(*control, c.tint.value_or(accent));
    if (c.tint) {
      EXPECT_GT(enabled.tinted, 20) << "the colour shows while it can be used";
      EXPECT_EQ(disabled.tinted, 0) << "and goes while it cannot";
    }
    if (c.dims) {
      EXPECT_LT(disabled.brightest + 30, enabled.brightest)
          << enabled.brightest << " → " << disabled.brightest;
    }
  }
}

}  // namespace
}  // namespace glowmark
