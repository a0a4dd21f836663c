/*
 * Shows a push button whose caption and tint follow the number of new song requests. The
 * constructor puts the button in a layout without margins, passes clicks to the given action and
 * connects the port's change signal to refresh, which also draws the first state. The label
 * function alone decides the wording.
 */
#include "operator/TunecallRequestsToolButton.h"

#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "operator/OperatorLook.h"

namespace glowmark {

namespace {
constexpr int kCountCap = 99;
}

QString TunecallRequestsToolButton::label(int newRequests) {
  if (newRequests <= 0) return QStringLiteral("Requests");
  return QStringLiteral("Requests ") + QString::number(std::min(newRequests, kCountCap));
}

TunecallRequestsToolButton::TunecallRequestsToolButton(SongRequestsPort& requests,
                                                       std::function<void()> action, QWidget* parent)
    : QWidget(parent), requests_(&requests), button_(new QPushButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(button_);
  button_->setFont(operator_look::body(10, QFont::Medium));
  button_->setProperty("small", true);
  button_->setToolTip(QStringLiteral("Open guest requests and shoutouts"));
  // The strip shares its width out equally, whatever the labels' lengths.
  button_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  connect(button_, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  connect(&requests, &SongRequestsPort::newRequestsChanged, this, &TunecallRequestsToolButton::refresh);
  refresh();
}

void TunecallRequestsToolButton::refresh() {
  // The pointer turns null when the port is destroyed; the button then reads as having no
  // requests.
  const int count = requests_ ? requests_->newRequestCount() : 0;
  const QString text = label(count);
  if (button_->text() != text) {
    button_->setText(text);
    button_->setAccessibleName(text);
  }
  const bool hasNew = count > 0;
  // hadNew_ starts false, so polished_ forces the first tint. After that only crossing zero
  // restyles: going from 3 to 4 changes the text alone.
  if (!polished_ || hasNew != hadNew_) {
    polished_ = true;
    hadNew_ = hasNew;
    button_->setProperty("tint", hasNew ? QStringLiteral("accent") : QStringLiteral("gray"));
    // A style sheet does not look at a changed dynamic property again by itself; unpolish and
    // polish make the new tint show.
    button_->style()->unpolish(button_);
    button_->style()->polish(button_);
  }
  // The strip shares its width out equally, but never cuts the label or its count.
  setMinimumWidth(button_->sizeHint().width());
}

}  // namespace glowmark
