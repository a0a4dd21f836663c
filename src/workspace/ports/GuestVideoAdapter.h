/*
 * Gives the workspace playback control over one owned guest loop and gives canvases a separate
 * feed onto the same loop. Control calls and state queries go directly to the loop, while pictures
 * are reached through the feed.
 */
#pragma once

#include <memory>

#include "media/GuestVideoLoop.h"
#include "output/MediaSourceViews.h"
#include "workspace/ports/GuestVideoPort.h"

namespace glowmark {

// The workspace's guest video: the guest loop of the media sources, with the
// feed through which canvases register for its pictures.
class GuestVideoAdapter final : public GuestVideoPort {
  Q_OBJECT

 public:
  explicit GuestVideoAdapter(std::unique_ptr<GuestVideoLoop> loop, QObject* parent = nullptr);
  ~GuestVideoAdapter() override;

  // Const does not extend to the loop, which the caller can change.
  GuestVideoLoop& loop() const { return *loop_; }

  void prepare(const QString& moviePath, const QStringList& deniedRoots) override {
    loop_->prepare(moviePath, deniedRoots);
  }
  bool start() override { return loop_->start(); }
  void stopPlayback() override { loop_->stopPlayback(); }
  void clear() override { loop_->clear(); }
  bool active() const override { return loop_->active(); }
  bool ready() const override { return loop_->ready(); }
  QString status() const override { return loop_->status(); }
  int loops() const override { return loop_->loops(); }
  QString name() const override { return loop_->name(); }
  bool preparing() const override { return loop_->preparing(); }
  // Borrowed: the feed ends with the adapter, so its users must let go of the pointer before then.
  AudienceGuestSource* feed() override { return feed_.get(); }

 private:
  // Keep this above feed_: the feed is constructed from the loop.
  std::unique_ptr<GuestVideoLoop> loop_;
  std::unique_ptr<GuestLoopFeed> feed_;
};

}  // namespace glowmark
