/*
 * Caches what a selector returns for the follow engine, starting with a selection at construction.
 */
#include "operator/FollowProjection.h"

namespace glowmark {

// value_ calls select_, so select_ must stay declared before it in the class.
FollowProjection::FollowProjection(FollowEnginePort& source, Select select, QObject* parent)
    : QObject(parent), source_(&source), select_(std::move(select)), value_(select_(source)) {
  connect(&source, &FollowEnginePort::operatorRefresh, this, &FollowProjection::reselect);
}

void FollowProjection::reselect() {
  if (!source_) return;
  QVariant next = select_(*source_);
  if (next == value_) return;
  // Stored before the signal, so that listeners calling value() read the new value.
  value_ = std::move(next);
  Q_EMIT valueChanged();
}

}  // namespace glowmark
