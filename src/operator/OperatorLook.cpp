/*
 * Defines the colours, fonts, palette and style sheet of the operator windows and installs them on
 * the application. A few base colours feed the rest: blends and fixed alphas give the hover, soft
 * and disabled tones, and both the palette and the sheet draw on them, so a changed base colour
 * moves in both. apply() is the way in; it styles a QApplication instance once and afterwards only
 * prepares the window it is given.
 */
#include "operator/OperatorLook.h"

#include <QApplication>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include "scene/AppBrand.h"

namespace glowmark::operator_look {

namespace {

// Blends channel by channel, amount being the share of over, from 0 to 1. White over kButton at
// 0.08 gives red 255 × 0.08 + 34 × 0.92, about 52. The alpha of both inputs is ignored, so the
// result is opaque.
QColor mix(const QColor& over, const QColor& under, double amount) {
  return QColor::fromRgbF(float(over.redF() * amount + under.redF() * (1 - amount)),
                          float(over.greenF() * amount + under.greenF() * (1 - amount)),
                          float(over.blueF() * amount + under.blueF() * (1 - amount)));
}

QColor withAlpha(QColor color, int alpha) {
  color.setAlpha(alpha);
  return color;
}

// Takes the point size as a pixel count: 12 points become 12 pixels, not the 16 they would fill at
// 96 DPI. The font must come in sized in points, as pointSizeF() gives −1 for one sized in pixels.
QFont inPixels(QFont font) {
  font.setPixelSize(qRound(font.pointSizeF()));
  return font;
}

// What a control that cannot be used now draws its text with: ivory well into
// the background, so that it reads as unavailable beside the dimmed captions.
QColor disabledInk() {
  // With 38% ivory, against the 60% of secondary(), it stays darker than the captions.
  return mix(AppBrand::ivory, AppBrand::charcoal, 0.38);
}

// Fields and buttons sit a little above the background.
constexpr int kPanelBodySize = 12;
const QColor kField{27, 29, 44};
const QColor kButton{34, 36, 56};

// The bracketed selectors read dynamic properties. Qt matches them when it polishes a widget, so a
// property changed later needs an unpolish and polish before its new look shows.
QString styleSheet() {
  const QString accent = css(amber());
  const QString accentSoft = css(QColor(amber().red(), amber().green(), amber().blue(), 46));
  const QString hairline = css(QColor(255, 255, 255, 36));
  const QString field = css(kField);
  const QString button = css(kButton);
  const QString buttonHover = css(mix(Qt::white, kButton, 0.08));
  const QString ivory = css(AppBrand::ivory);
  const QString dim = css(secondary());
  // Two arg() calls fill the placeholders: eleven values for %1 to %11, then eight for %12 to %19.
  // Each call pairs its values with the lowest numbers still in the text, so dropping a number
  // from the sheet would shift the values after it. Between rules of equal specificity the later
  // one wins: the disabled rules name the tints again to outrank them, and the disabled symbol
  // rule follows to take the frame away again.
  return QStringLiteral(R"(
QLineEdit { background: %1; border: 1px solid %2; border-radius: 6px; padding: 4px 7px;
  selection-background-color: %3; }
QLineEdit:focus { border-color: %3; }
QLineEdit[small="true"] { padding: 2px 6px; border-radius: 5px; }
QPushButton { background: %4; color: %6; border: 1px solid %2; border-radius: 6px; padding: 4px 10px; }
QPushButton:hover { background: %5; }
QPushButton:pressed { border-color: %3; }
QPushButton:disabled { color: %7; }
QPushButton[selected="true"] { background: %8; border-color: %3; }
QPushButton[position="true"] { color: %9; }
QPushButton[prominent="true"] { background: %3; color: black; border: none; font-weight: 600; }
QPushButton[prominent="true"]:hover { background: %10; }
QPushButton[prominent="true"]:disabled { background: %2; color: %7; }
QPushButton[position="true"][selected="true"] { color: %3; }
QPushButton[tint="accent"] { color: %3; border-color: %11; background: %8; }
QPushButton[tint="green"] { color: %12; border-color: %13; background: %14; }
QPushButton[tint="gray"] { color: %9; }
QPushButton[small="true"] { padding: 2px 8px; border-radius: 5px; }
QPushButton[symbol="true"] { background: transparent; border: none; padding: 2px; border-radius: 5px; }
QPushButton[symbol="true"]:hover { background: %15; }
QPushButton[symbol="true"]::menu-indicator { image: none; width: 0; }
QComboBox { background: %4; color: %6; border: 1px solid %2; border-radius: 6px; padding: 3px 8px; }
QComboBox:hover { background: %5; }
QComboBox::drop-down { border: none; background: transparent; width: 20px; }
QComboBox QAbstractItemView { background: %1; color: %6; selection-background-color: %3; border: 1px solid %2; }
QToolButton#disclosure { border: none; color: %6; padding: 2px 0; text-align: left; }
QSlider::groove:horizontal { height: 4px; background: %2; border-radius: 2px; }
QSlider::sub-page:horizontal { background: %3; border-radius: 2px; }
QSlider::handle:horizontal { background: %6; width: 14px; height: 14px; margin: -5px 0; border-radius: 7px; }
QScrollArea, QScrollArea > QWidget > QWidget#scrollContent { background: transparent; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
QScrollBar::handle:vertical { background: %2; border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
QToolTip { background: %1; color: %6; border: 1px solid %2; }
QWidget#divider { background: %2; max-height: 1px; min-height: 1px; border: none; }
QPushButton:disabled, QPushButton[tint="accent"]:disabled, QPushButton[tint="green"]:disabled,
QPushButton[tint="gray"]:disabled, QPushButton[selected="true"]:disabled {
  color: %16; background: %17; border-color: %18; }
QPushButton[symbol="true"]:disabled { background: transparent; border: none; }
QLineEdit:disabled { color: %16; background: %17; border-color: %18; }
QComboBox:disabled { color: %16; background: %17; border-color: %18; }
QToolButton#disclosure:disabled { color: %16; }
QSlider::groove:horizontal:disabled { background: %18; }
QSlider::sub-page:horizontal:disabled { background: %19; }
QSlider::handle:horizontal:disabled { background: %19; }
)")
      .arg(field, hairline, accent, button, buttonHover, ivory, dim, accentSoft, css(gray().lighter(125)),
           css(amber().lighter(112)), css(withAlpha(amber(), 150)))
      .arg(css(green()), css(withAlpha(green(), 150)), css(withAlpha(green(), 40)),
           css(QColor(255, 255, 255, 22)), css(disabledInk()), css(mix(kButton, AppBrand::charcoal, 0.5)),
           css(QColor(255, 255, 255, 18)), css(mix(gray(), AppBrand::charcoal, 0.45)));
}

}  // namespace

QColor amber() {
  return AppBrand::gold;
}

// An opaque blend rather than a translucent ivory, so it looks the same over a field as over the
// window.
QColor secondary() {
  return mix(AppBrand::ivory, AppBrand::charcoal, 0.6);
}

QColor orange() {
  return QColor(255, 159, 10);
}

QColor green() {
  return QColor(48, 209, 88);
}

QColor gray() {
  return QColor(142, 142, 147);
}

QFont body(int size, QFont::Weight weight) {
  return inPixels(AppBrand::body(size, weight));
}

QFont heading(int size, QFont::Weight weight) {
  return inPixels(AppBrand::heading(size, weight));
}

QFont eyebrow() {
  QFont font = heading(9, QFont::Bold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  return font;
}

QFont caption(QFont::Weight weight) {
  return body(11, weight);
}

QFont caption2(QFont::Weight weight) {
  return body(10, weight);
}

// Active and inactive get the same colours. Disabled differs in four roles: the three text roles
// take disabledInk() and the highlight turns gray.
QPalette darkPalette() {
  QPalette palette;
  const QColor ivory = AppBrand::ivory;
  const QColor dim = secondary();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    const QColor text = disabled ? disabledInk() : ivory;
    palette.setColor(group, QPalette::Window, AppBrand::charcoal);
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Base, kField);
    palette.setColor(group, QPalette::AlternateBase, kButton);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::PlaceholderText, dim);
    palette.setColor(group, QPalette::Button, kButton);
    palette.setColor(group, QPalette::ButtonText, text);
    palette.setColor(group, QPalette::BrightText, Qt::white);
    palette.setColor(group, QPalette::Highlight, disabled ? gray() : amber());
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
    palette.setColor(group, QPalette::ToolTipBase, kField);
    palette.setColor(group, QPalette::ToolTipText, ivory);
    palette.setColor(group, QPalette::Link, amber());
    // The bevel roles descend from here: red is about 78 for Light, 56 for Midlight and 34 for
    // Mid, with Dark and Shadow below the background.
    palette.setColor(group, QPalette::Light, mix(Qt::white, kButton, 0.2));
    palette.setColor(group, QPalette::Midlight, mix(Qt::white, kButton, 0.1));
    palette.setColor(group, QPalette::Mid, kButton);
    palette.setColor(group, QPalette::Dark, AppBrand::charcoal.darker(140));
    palette.setColor(group, QPalette::Shadow, Qt::black);
  }
  return palette;
}

// Needs a non-null window. The QPointer clears itself when its application is destroyed, so a
// later instance is styled afresh even if it lands at the same address.
void apply(QWidget* window) {
  // Palette, font and style sheet belong to the application: with a style sheet
  // in force, neither a window's palette nor its font reaches its children. The
  // operator windows are the application's only interface, its dialogs included.
  static QPointer<QApplication> styled;
  // The cast gives null when there is no application or only a non-widget one; the application
  // styling is then skipped.
  auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (application && styled != application) {
    styled = application;
    QApplication::setPalette(darkPalette());
    QApplication::setFont(body(kPanelBodySize));
    application->setStyleSheet(styleSheet());
  }
  window->setAutoFillBackground(true);
}

// Alpha is written as an integer from 0 to 255, which Qt style sheets accept, unlike the 0 to 1 of
// web CSS. An alpha of 46 is thus about 18% opacity.
QString css(const QColor& color) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(color.red())
      .arg(color.green())
      .arg(color.blue())
      .arg(color.alpha());
}

}  // namespace glowmark::operator_look
