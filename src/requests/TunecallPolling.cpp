/*
 * Keeps the event's request list in step with the service. tick() ends an expired connection,
 * takes down a display whose time is up and starts a poll when five seconds have passed; poll()
 * fetches a snapshot, validates it and hands its items to apply(). update() sends a status change
 * and then polls, so the list itself changes only from a snapshot. Each reply is checked against
 * the generation and credential held when it was asked for, and is dropped when they are no longer
 * current.
 */
#include <QTimer>

#include "requests/CloudDate.h"
#include "requests/StatusText.h"
#include "requests/TunecallRequestError.h"
#include "requests/TunecallRequestsController.h"

namespace glowmark {

namespace {

constexpr qint64 kPollIntervalMs = 5000;

// Answers that end the connection: the service no longer knows it.
bool dropsConnection(int status) {
  return status == 401 || status == 403 || status == 404 || status == 410;
}

}  // namespace

void TunecallRequestsController::tick() {
  const QDateTime moment = now();
  if (credential_) {
    const std::optional<QDateTime> expires = cloudDate(credential_->expiresAt);
    // An expiry that cannot be read counts as passed.
    if (!expires || moment >= *expires) {
      invalidate(QStringLiteral("Event connection expired. Connect again."), true);
      return;
    }
  }
  if (showing_) {
    const bool presentable = canPresent && canPresent();
    // A missing deadline hides the display just as a passed one does.
    if (!presentable || !liveDeadline_ || moment >= *liveDeadline_ || !permitDeadline_ ||
        moment >= *permitDeadline_)
      hide();
  }
  // A clock set back counts as due, so that polling never stalls behind it.
  const qint64 since = lastPoll_ ? lastPoll_->msecsTo(moment) : kPollIntervalMs;
  // 5000 ms since the last poll is due, 4999 is not. The zero timer runs poll() from the event
  // loop, after tick() has returned.
  if (since >= kPollIntervalMs || since < 0) QTimer::singleShot(0, this, [this] { poll(); });
}

void TunecallRequestsController::poll(Done done) {
  const auto finished = [done] {
    if (done) done();
  };
  // Only one poll runs at a time; a call turned away still reports back, since update() waits on
  // it to release busy_.
  if (working_ || !credential_ || credential_->contextHash != contextHash_) return finished();
  working_ = true;
  // Stamped at the start, so a failed poll also waits out the interval.
  lastPoll_ = now();
  const QUuid token = generation_;
  const TunecallCredential held = *credential_;
  serviceCall(QStringLiteral("snapshot"), "GET", std::nullopt, held,
              [this, token, held, finished](const tunecall::Answer& answer) {
                const auto end = [this, token, finished] {
                  // After a generation change the flag may belong to a newer poll, so an old reply
                  // leaves it alone.
                  if (generation_ == token) working_ = false;
                  finished();
                };
                tunecall::CallFailure failure;
                const std::optional<TunecallSnapshot> snapshot =
                    tunecall::decode<TunecallSnapshot>(answer, failure);
                if (!current(token, held)) return end();
                if (snapshot) {
                  try {
                    snapshot->validate(held, now());
                    apply(snapshot->items);
                    setConnected(true);
                    setStatus(QStringLiteral("Connected · ") + snapshot->eventName +
                              QStringLiteral(" · updates every 5 seconds"));
                    return end();
                  } catch (const TunecallRequestError& error) {
                    // Status 0 is not one that drops the connection, so a snapshot refused by
                    // validation only goes offline and is polled for again.
                    failure = {error.errorDescription(), 0};
                  }
                }
                setConnected(false);
                setSelected(std::nullopt);
                setPreviewImage(std::nullopt);
                hide();
                if (dropsConnection(failure.serviceStatus))
                  invalidate(failure.description, true);
                else
                  setStatus(status_text::thenSentence(QStringLiteral("Requests offline · ") + failure.description,
                                                      QStringLiteral(". Video playback continues.")));
                end();
              });
}

void TunecallRequestsController::apply(const QList<TunecallRequestItem>& items) {
  if (!(items_ == items)) setItems(items);
  // contains() compares whole items, so a new revision or status alone clears the selection.
  if (selected_ && !items.contains(*selected_)) {
    setSelected(std::nullopt);
    setPreviewImage(std::nullopt);
  }
  if (liveItem_ && !items.contains(*liveItem_)) hide();
}

void TunecallRequestsController::update(const TunecallRequestItem& request, const QString& newStatus,
                                        Done done) {
  const auto finished = [done] {
    if (done) done();
  };
  if (!connected_ || busy_ || !credential_) return finished();
  // busy_ is held through the follow-up poll, not just the status call.
  setBusy(true);
  const QUuid token = generation_;
  const TunecallCredential held = *credential_;
  const QJsonObject body{{"itemId", request.id},
                         {"revision", request.revision},
                         {"status", newStatus},
                         {"actionId", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()}};
  serviceCall(QStringLiteral("status"), "POST", body, held,
              [this, token, held, request, newStatus, finished](const tunecall::Answer& answer) {
                const auto end = [this, token, finished] {
                  if (generation_ == token) setBusy(false);
                  finished();
                };
                tunecall::CallFailure failure;
                const std::optional<TunecallRequestItem> changed =
                    tunecall::decode<TunecallRequestItem>(answer, failure);
                if (!current(token, held)) return end();
                if (changed) {
                  try {
                    changed->validate();
                    // An answer about another item or status is treated as a failure, even if it
                    // is well formed.
                    if (changed->id != request.id || changed->status != newStatus)
                      throw TunecallRequestError::invalid(tunecall_text::kInvalidUpdate);
                    // The list changes only through the poll, whose status line stands.
                    return poll(end);
                  } catch (const TunecallRequestError& error) {
                    failure = {error.errorDescription(), 0};
                  }
                }
                const QString description = failure.description;
                // The poll writes its own status line, so the failure text is set only after it
                // has finished.
                poll([this, token, held, description, end] {
                  if (current(token, held)) setStatus(description + QStringLiteral(" · requests refreshed"));
                  end();
                });
              });
}

}  // namespace glowmark
