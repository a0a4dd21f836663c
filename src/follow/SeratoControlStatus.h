#pragma once

// What the operator windows read of the follow engine. The engine changes up to thirty times a
// second and announces its changes at most every 0.25 s; a view over a projection redraws only
// when the slice it shows really changed, never merely because the engine announced.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <utility>

#include "follow/SeratoFollowController.h"

namespace glowmark {

// The signal half of every projection (a class template cannot declare signals).
class SeratoControlProjectionBase : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 Q_SIGNALS:
  // The slice republished a different value.
  void valueChanged();
};

// One comparable slice of a source's state, selected again at each of the source's change
// announcements and republished only when it differs. Holds the source weakly: once it is gone
// the last published slice stays. The source is the follow controller, or anything with the same
// readers and a change signal (the workspace's view of the engine).
template <class Slice>
class SeratoControlProjection : public SeratoControlProjectionBase {
 public:
  template <class Source, class Changed>
  SeratoControlProjection(Source& source, Changed changed, std::function<Slice(const Source&)> select,
                          QObject* parent = nullptr)
      : SeratoControlProjectionBase(parent), source_(&source), value_(select(source)) {
    QPointer<Source> weak(&source);
    select_ = [weak, select = std::move(select)]() -> std::optional<Slice> {
      if (!weak) return std::nullopt;
      return select(*weak);
    };
    QObject::connect(&source, changed, this, [this] { reselect(); });
  }

  // Over the follow controller and its throttled announcement.
  SeratoControlProjection(SeratoFollowController& source,
                          std::function<Slice(const SeratoFollowController&)> select,
                          QObject* parent = nullptr)
      : SeratoControlProjection(source, &SeratoFollowController::objectWillChange, std::move(select),
                                parent) {}

  // The last republished slice.
  const Slice& value() const { return value_; }
  // The source's present slice while it exists, else the last republished one.
  Slice currentValue() const { return select_().value_or(value_); }

 private:
  void reselect() {
    std::optional<Slice> next = select_();
    if (!next || *next == value_) return;
    value_ = std::move(*next);
    Q_EMIT valueChanged();
  }

  QPointer<QObject> source_;
  std::function<std::optional<Slice>()> select_;
  Slice value_;
};

// A view that owns a projection for its whole life and draws its content from the source's present
// slice each time the projection republishes (and once at the start). Nothing else redraws it for
// the source.
template <class Slice>
class SeratoControlStatus : public QWidget {
 public:
  using Draw = std::function<void(const Slice&)>;

  // `content` becomes this view's only child; `draw` brings it up to date with a slice.
  template <class Source, class Changed>
  SeratoControlStatus(Source& source, Changed changed, std::function<Slice(const Source&)> select,
                      QWidget* content, Draw draw, QWidget* parent = nullptr)
      : QWidget(parent),
        projection_(new SeratoControlProjection<Slice>(source, changed, std::move(select), this)),
        draw_(std::move(draw)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    QObject::connect(projection_, &SeratoControlProjectionBase::valueChanged, this, [this] { redraw(); });
    redraw();
  }

  const SeratoControlProjection<Slice>& projection() const { return *projection_; }
  // How often the content was drawn.
  int draws() const { return draws_; }
  // Draws again from the present slice, for changes that come from elsewhere.
  void redraw() {
    ++draws_;
    draw_(projection_->currentValue());
  }

 private:
  SeratoControlProjection<Slice>* projection_;
  Draw draw_;
  int draws_ = 0;
};

// The engine's health, as the console's status line shows it.
struct SeratoControlHealth {
  bool connected = false;
  bool frameReady = false;
  QString status;
  bool audienceHeld = false;

  SeratoControlHealth() = default;
  template <class Source>
  explicit SeratoControlHealth(const Source& source)
      : connected(source.connected()),
        frameReady(source.frameReady()),
        status(source.status()),
        audienceHeld(source.audienceHeld()) {}
  bool operator==(const SeratoControlHealth&) const = default;
};

// What the Setup panel shows of the engine.
struct SeratoControlSetup {
  QString status;
  int authorizedSelections = 0;
  QString accessStatus;
  bool automaticFollowing = false;
  QStringList deckLabels;
  QString sourcePermissions;
  bool audienceHeld = false;

  SeratoControlSetup() = default;
  template <class Source>
  explicit SeratoControlSetup(const Source& source)
      : status(source.status()),
        authorizedSelections(source.authorizedSelections()),
        accessStatus(source.accessStatus()),
        automaticFollowing(source.automaticFollowing()),
        deckLabels(source.deckLabels()),
        sourcePermissions(source.sourcePermissions()),
        audienceHeld(source.audienceHeld()) {}
  bool operator==(const SeratoControlSetup&) const = default;
};

}  // namespace glowmark
