#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

#include "workspace/ports/FollowEnginePort.h"

namespace glowmark {

// One small value selected from the follow engine. The engine changes many
// times a second; the projection selects again only when the engine announces
// an operator refresh and reports a change only when the value differs, so a
// view built on it redraws only its own part, and only then.
class FollowProjection : public QObject {
  Q_OBJECT

 public:
  using Select = std::function<QVariant(const FollowEnginePort&)>;

  FollowProjection(FollowEnginePort& source, Select select, QObject* parent = nullptr);

  // The selected value; the last one once the engine is gone.
  const QVariant& value() const { return value_; }

 Q_SIGNALS:
  void valueChanged();

 private:
  void reselect();

  QPointer<FollowEnginePort> source_;
  Select select_;
  QVariant value_;
};

}  // namespace glowmark
