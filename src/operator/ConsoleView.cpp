#include "operator/ConsoleView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "operator/OperatorView.h"
#include "operator/OperatorWindowCoordinator.h"
#include "scene/AppBrand.h"
#include "workspace/Workspace.h"

namespace glowmark {

namespace {

constexpr QSize kWordmarkFrame{122, 28};

QWidget* brandMark(QWidget* parent) {
  if (const std::optional<QImage>& wordmark = AppBrand::wordmark()) {
    QLabel* label = makePlainLabel(QString(), parent);
    const qreal ratio = parent->devicePixelRatioF();
    QImage fitted = wordmark->scaled(kWordmarkFrame * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    label->setPixmap(QPixmap::fromImage(fitted));
    label->setFixedSize(kWordmarkFrame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setAccessibleName(QStringLiteral("Glowmark"));
    return label;
  }
  QLabel* word = makePlainLabel(QStringLiteral("Glowmark"), parent);
  word->setFont(operator_look::heading(13));
  return word;
}

}  // namespace

ConsoleView::ConsoleView(OperatorView& view, MonitorSources sources, QWidget* parent)
    : QWidget(parent), view_(view), sources_(std::move(sources)), layout_(new QVBoxLayout(this)) {
  layout_->setContentsMargins(10, 10, 10, 10);
  layout_->setSpacing(8);
  auto* top = new QHBoxLayout;
  top->setSpacing(9);
  top->addWidget(brandMark(this));
  top->addStretch(1);
  layout_->addLayout(top);

  status_ = makePlainLabel(QString(), this);
  status_->setFont(operator_look::body(10));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setFixedHeight(26);
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, operator_look::secondary());
  status_->setPalette(palette);
  layout_->addWidget(status_);
  layout_->addStretch(1);

  connect(&view, &OperatorView::refreshed, this, &ConsoleView::refresh);
  refresh();
}

void ConsoleView::refresh() {
  const bool strip = view_.windows().mini();
  if (strip && monitors_) {
    // In strip mode no monitor and no canvas exists at all.
    delete monitors_;
  } else if (!strip && !monitors_) {
    monitors_ = new ProgrammeMonitors(view_, sources_, this);
    layout_->insertWidget(1, monitors_);
  }
  const QString& status = view_.model().status();
  if (status_->text() != status) {
    status_->setText(status);
    status_->setToolTip(status);
  }
}

}  // namespace glowmark
