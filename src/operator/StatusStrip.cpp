/*
 * Draws the workspace's status line on a rounded, faintly tinted ground: a symbol, the selectable
 * status text and a spinner while the workspace is busy. refreshValue() reads the workspace afresh
 * and sets all three parts. Hiding or showing the spinner is enough to control it, as its own show
 * and hide events stop and start its timer.
 */
#include "operator/StatusStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "operator/OperatorLook.h"
#include "operator/OperatorSymbols.h"
#include "operator/SelectableText.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {
constexpr int kSymbolSize = 16;
constexpr int kSpinnerSteps = 12;
}  // namespace

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent) {
  setFixedSize(size, size);
  timer_.setInterval(80);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 80 ms make one turn in 960 ms.
    step_ = (step_ + 1) % kSpinnerSteps;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  const double radius = std::min(width(), height()) / 2.0;
  for (int i = 0; i < kSpinnerSteps; ++i) {
    QColor tick = operator_look::secondary();
    // The tick at step_ is the faintest and the one before it the brightest: at step 3, tick 3
    // gets 0.15 and tick 2 gets 0.15 + 0.85 × 11 / 11 = 1. As step_ grows, the bright tick moves
    // clockwise.
    tick.setAlphaF(
        float(0.15 + 0.85 * ((i + kSpinnerSteps - step_) % kSpinnerSteps) / (kSpinnerSteps - 1.0)));
    painter.setPen(QPen(tick, std::max(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
    // Each tick is drawn pointing up; turning the painter by 30 degrees puts the next one in its
    // place.
    painter.rotate(360.0 / kSpinnerSteps);
  }
}

void BusySpinner::showEvent(QShowEvent*) {
  timer_.start();
}

// A hidden spinner has no timer running, so an idle strip causes no wake-ups.
void BusySpinner::hideEvent(QHideEvent*) {
  timer_.stop();
}

StatusStrip::StatusStrip(const Workspace& workspace, QWidget* parent)
    : OperatorBlock(parent),
      workspace_(workspace),
      symbol_(makePlainLabel(QString(), this)),
      text_(new SelectableText(this)),
      spinner_(new BusySpinner(14, this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(8);
  symbol_->setFixedSize(kSymbolSize, kSymbolSize);
  text_->setFont(operator_look::caption());
  text_->setColor(AppBrand::ivory);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addWidget(text_, 1, Qt::AlignVCenter);
  row->addWidget(spinner_, 0, Qt::AlignVCenter);
  spinner_->setHidden(true);
}

void StatusStrip::refreshValue() {
  const bool busy = workspace_.busy();
  const QString name = busy ? QStringLiteral("hourglass") : QStringLiteral("info.circle");
  // The symbol is rendered again only when its name changes, not at each refresh.
  if (name != symbolName_) {
    symbolName_ = name;
    symbol_->setPixmap(
        operator_symbols::symbol(name, operator_look::amber(), kSymbolSize, symbol_->devicePixelRatioF()));
  }
  text_->setText(workspace_.status());
  spinner_->setHidden(!busy);
}

void StatusStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = operator_look::amber();
  fill.setAlphaF(0.07f);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(shape, fill);
}

}  // namespace glowmark
