#pragma once

#include <memory>

#include "requests/TunecallRequestsController.h"
#include "workspace/ports/SongRequestsPort.h"

namespace glowmark {

// The workspace's side of the song-request client: the client answers the
// port, and the callbacks the workspace installs on the port reach the client.
class SongRequestsAdapter final : public SongRequestsPort {
 public:
  explicit SongRequestsAdapter(std::unique_ptr<TunecallRequestsController> client);
  ~SongRequestsAdapter() override;

  RequestDisplaySettings settings() const override { return client_->settings(); }
  void setSettings(const RequestDisplaySettings& settings) override;
  void setContext(const QString& scopeLabel) override { client_->setContext(scopeLabel); }
  void restore() override { client_->restore(); }
  RequestVisualRef liveVisual() const override { return client_->liveVisual(); }
  void hide() override { client_->hide(); }
  void disconnect() override { client_->disconnect(); }
  QString status() const override { return client_->status(); }
  int newRequestCount() const override { return client_->newCount(); }
  void registerProgramme(OutputView& canvas) override { client_->registerProgramme(&canvas); }
  TunecallRequestsController* client() const override { return client_.get(); }

 private:
  std::unique_ptr<TunecallRequestsController> client_;
};

}  // namespace glowmark
