/*
 * Builds the pairing panel once, in the constructor; afterwards only the widgets' text, visibility
 * and enabled state change. Clicks and typed text go straight to the companion port, and the
 * port's change signals come back to refresh(), which reads the state again and applies it as a
 * whole. Being paired or not decides which controls show: the check and unpair buttons, or the
 * server and code fields. The port is held by reference, so it has to outlive the view.
 */
#include "operator/CloudPairingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "operator/OperatorBlocks.h"
#include "operator/OperatorLook.h"
#include "workspace/ports/CloudCompanionPort.h"

namespace glowmark {

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
  QLabel* label = makePlainLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(operator_look::caption());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, operator_look::secondary());
  label->setPalette(palette);
  return label;
}

// Passing `owner` installs the layout on it, so widgets added later become its children. The zero
// margins keep a row's edges in line with the fields stacked above and below it.
QHBoxLayout* row(QWidget* owner) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setAlignment(Qt::AlignVCenter);
  return layout;
}

// Typing writes through at once; the text is replaced only when the
// companion's differs, so the caret stays where the operator put it.
void showText(QLineEdit* field, const QString& text) {
  // QLineEdit::setText() moves the caret to the end even for equal text. With "AB" typed and "AB"
  // stored, a refresh leaves the field and its caret alone.
  if (field->text() != text) field->setText(text);
}

}  // namespace

CloudPairingView::CloudPairingView(CloudCompanionPort& cloud, QWidget* parent)
    : QWidget(parent), cloud_(cloud) {
  auto* items = new QVBoxLayout(this);
  items->setContentsMargins(18, 18, 18, 18);
  items->setSpacing(10);
  items->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  QLabel* heading = makePlainLabel(QStringLiteral("WORKSPACE CONNECTION"), this);
  QFont headingFont;
  headingFont.setPointSize(11);
  headingFont.setBold(true);
  headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  heading->setFont(headingFont);
  items->addWidget(heading);

  // A container of its own lets refresh() hide or show both buttons with one call.
  pairedRow_ = new QWidget(this);
  QHBoxLayout* pairedButtons = row(pairedRow_);
  check_ = new QPushButton(QStringLiteral("Check for scenes"), pairedRow_);
  unpair_ = new QPushButton(QStringLiteral("Unpair and clear private cache"), pairedRow_);
  pairedButtons->addWidget(check_);
  pairedButtons->addWidget(unpair_);
  pairedButtons->addStretch(1);
  items->addWidget(pairedRow_);

  retry_ = new QPushButton(QStringLiteral("Retry private cache cleanup"), this);
  items->addWidget(retry_, 0, Qt::AlignLeft);

  server_ = new QLineEdit(this);
  server_->setPlaceholderText(QStringLiteral("SaaS server origin"));
  items->addWidget(server_);

  codeRow_ = new QWidget(this);
  QHBoxLayout* codeItems = row(codeRow_);
  code_ = new QLineEdit(codeRow_);
  code_->setPlaceholderText(QStringLiteral("One-use pairing code from web dashboard"));
  pair_ = new QPushButton(QStringLiteral("Pair computer"), codeRow_);
  codeItems->addWidget(code_, 1);
  codeItems->addWidget(pair_);
  items->addWidget(codeRow_);

  status_ = caption(QString(), this);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  items->addWidget(status_);
  items->addWidget(
      caption(QStringLiteral(
                  "Cloud commands prepare the draft only. They never open a screen, enable audio or change "
                  "Serato / Syphon. Foreground cutouts run locally and can be saved as separate private PNGs "
                  "for cloud photos assigned to this computer."),
              this));

  // Every button only starts the companion's own task; the Return key in a
  // field starts nothing.
  connect(check_, &QPushButton::clicked, this, [this] { cloud_.poll(); });
  connect(unpair_, &QPushButton::clicked, this, [this] { cloud_.unpair(); });
  // Retrying is the same call as unpairing. This button stands outside the paired row because it
  // is needed when paired() is already false and a cleanup is still pending.
  connect(retry_, &QPushButton::clicked, this, [this] { cloud_.unpair(); });
  connect(pair_, &QPushButton::clicked, this, [this] { cloud_.pair(); });
  // textEdited is emitted for the operator's edits and not for setText(), so refresh() can fill
  // the fields without writing back to the port.
  connect(server_, &QLineEdit::textEdited, this, [this](const QString& text) { cloud_.setServer(text); });
  connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) { cloud_.setPairingCode(text); });

  // All five signals have the same signature and lead to the same full refresh, because some
  // controls depend on several values at once. The connections come after every widget has been
  // made, as refresh() uses them all.
  for (void (CloudCompanionPort::*signal)() :
       {&CloudCompanionPort::pairedChanged, &CloudCompanionPort::statusChanged,
        &CloudCompanionPort::serverChanged, &CloudCompanionPort::pairingCodeChanged,
        &CloudCompanionPort::workingChanged})
    connect(&cloud_, signal, this, &CloudPairingView::refresh);
  refresh();
}

void CloudPairingView::refresh() {
  const bool paired = cloud_.paired();
  const bool working = cloud_.working();
  const bool cleanupPending = cloud_.hasCleanupPending();
  pairedRow_->setVisible(paired);
  check_->setEnabled(!working);
  retry_->setVisible(!paired && cleanupPending);
  server_->setVisible(!paired);
  codeRow_->setVisible(!paired);
  showText(server_, cloud_.server());
  showText(code_, cloud_.pairingCode());
  // All three conditions must hold. With a code typed but a cleanup still pending, the button
  // stays disabled while the retry button shows.
  pair_->setEnabled(!working && !cleanupPending && !cloud_.pairingCode().isEmpty());
  status_->setText(cloud_.status());
}

void CloudPairingView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The alpha is qRound(8.925) = 9 of 255, a faint white veil over whatever lies behind the panel.
  painter.setBrush(QColor(255, 255, 255, qRound(0.035 * 255)));
  painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

}  // namespace glowmark
