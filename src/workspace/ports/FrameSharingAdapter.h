#pragma once

#include "output/PLVSyphonPublisher.h"
#include "workspace/ports/FrameSharingPort.h"

namespace glowmark {

// The workspace's overlay publisher: the frame-sharing server of the programme
// output, "Glowmark — Celebration Overlay".
class FrameSharingAdapter final : public FrameSharingPort {
 public:
  bool start() override { return publisher_.start(); }
  bool publishImage(const QImage& image) override { return publisher_.publishImage(image); }
  bool hasClients() const override { return publisher_.hasClients(); }
  QString lastError() const override { return publisher_.lastError(); }
  void stop() override { publisher_.stop(); }

 private:
  PLVSyphonPublisher publisher_;
};

}  // namespace glowmark
