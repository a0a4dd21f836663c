/*
 * Draws one guest request as a banner, first as a private picture for the operator and then, once
 * the service permits it, on the registered output views. preview() picks the request, show() asks
 * for the permit and publishes, and hide() takes the banner off. show() and hide() share
 * displayGeneration_: both renew it, so an answer to an older show() is dropped. liveVisual_ keeps
 * what is on programme, so a view registered later gets it too.
 */
#include <QPainter>

#include "output/OutputView.h"
#include "requests/CloudDate.h"
#include "requests/TunecallRequestError.h"
#include "requests/TunecallRequestsController.h"

namespace glowmark {

namespace {

std::shared_ptr<const RequestVisual> banner(const TunecallRequestItem& request,
                                            const RequestDisplaySettings& settings) {
  return RequestVisual::make(request.heading(), request.publicText(), request.publicByline(), settings);
}

}  // namespace

void TunecallRequestsController::preview(const TunecallRequestItem& request) {
  if (!connected_ || !request.canDisplay) return;
  // Only a row of the current list: one drawn from an older list is refused.
  if (!items_.contains(request)) return;
  // The selection comes first because refreshPreview() draws whatever selected_ holds.
  setSelected(request);
  refreshPreview();
  setStatus(QStringLiteral("Private preview · use Show on screen when ready."));
}

void TunecallRequestsController::refreshPreview() {
  if (!selected_) {
    setPreviewImage(std::nullopt);
    return;
  }
  // Never published: the operator's private look at the banner, a quarter of
  // the programme's size, at its own start (a marquee at its first offset).
  const std::shared_ptr<const RequestVisual> visual = banner(*selected_, settings_);
  const QImage programme = visual->image(visual->started());
  // At a quarter of each side, 480 by 270 holds a programme picture of 1920 by 1080. A new QImage
  // has undefined pixels, hence the transparent fill before painting.
  QImage picture(480, 270, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.scale(0.25, 0.25);
  painter.drawImage(0, 0, programme);
  painter.end();
  setPreviewImage(picture.isNull() ? std::nullopt : std::optional<QImage>(picture));
}

void TunecallRequestsController::show(Done done) {
  const auto finished = [done] {
    if (done) done();
  };
  if (!canShow() || !selected_ || !credential_) return finished();
  // Copies, because the selection and the connection may change while the service answers; the
  // callback compares them with the state it finds then.
  const TunecallRequestItem request = *selected_;
  const TunecallCredential held = *credential_;
  setBusy(true);
  const QUuid token = generation_;
  displayGeneration_ = QUuid::createUuid();
  const QUuid display = displayGeneration_;
  const QJsonObject body{{"itemId", request.id}, {"revision", request.revision}};
  serviceCall(QStringLiteral("display/prepare"), "POST", body, held,
              [this, token, held, request, display, finished](const tunecall::Answer& answer) {
                // busy_ is released only for the same generation: after an invalidate() it may
                // belong to a newer operation.
                const auto end = [this, token, finished] {
                  if (generation_ == token) setBusy(false);
                  finished();
                };
                // A refusal also removes a banner that was already live, but only while this is
                // still the latest show().
                const auto refused = [this, token, held, display, end](const QString& description) {
                  if (current(token, held) && displayGeneration_ == display) {
                    hide();
                    setStatus(description);
                  }
                  end();
                };
                tunecall::CallFailure failure;
                const std::optional<TunecallDisplayPermit> permit =
                    tunecall::decode<TunecallDisplayPermit>(answer, failure);
                if (!permit) return refused(failure.description);
                // Everything canShow() relied on may have changed during the call, so it is tested
                // again. A stale answer ends quietly, leaving the status and the live banner as
                // they are.
                if (!current(token, held) || displayGeneration_ != display || !selected_ ||
                    !(*selected_ == request) || !items_.contains(request) || !(canPresent && canPresent()))
                  return end();
                try {
                  permit->validate(held, request, now());
                } catch (const TunecallRequestError& error) {
                  return refused(error.errorDescription());
                }
                const std::shared_ptr<const RequestVisual> visual = banner(request, settings_);
                // Item and deadlines are set before publish(), so that a slot on showingChanged
                // finds them complete. safeDuration() is in seconds: 12.5 becomes 12500 ms.
                liveItem_ = request;
                liveDeadline_ = now().addMSecs(qint64(settings_.safeDuration() * 1000));
                permitDeadline_ = cloudDate(permit->expiresAt);
                publish(visual);
                setStatus(QStringLiteral("Request on programme · Hide removes only this layer."));
                end();
              });
}

void TunecallRequestsController::hide() {
  // The new value makes a show() still waiting for its permit stale, so its answer cannot bring
  // the banner back.
  displayGeneration_ = QUuid::createUuid();
  liveItem_.reset();
  liveDeadline_.reset();
  permitDeadline_.reset();
  publish(nullptr);
}

void TunecallRequestsController::publish(const std::shared_ptr<const RequestVisual>& visual) {
  liveVisual_ = visual;
  showing_ = visual != nullptr;
  Q_EMIT showingChanged();
  // A QPointer turns null when its view is destroyed; such entries are dropped here.
  views_.removeAll(nullptr);
  for (const QPointer<OutputView>& view : std::as_const(views_))
    if (view) view->setRequestVisual(visual);
  if (onVisual) onVisual(visual);
}

void TunecallRequestsController::registerProgramme(OutputView* canvas) {
  if (!canvas) return;
  views_.removeAll(nullptr);
  if (!views_.contains(canvas)) views_.append(canvas);
  // The view catches up at once: it gets the live banner, or null when nothing is showing.
  canvas->setRequestVisual(liveVisual_);
}

}  // namespace glowmark
