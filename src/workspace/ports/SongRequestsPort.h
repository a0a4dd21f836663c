#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "scene/RequestDisplaySettings.h"
#include "workspace/ports/PortTypes.h"

namespace glowmark {

class OutputView;
class TunecallRequestsController;

// The song-request client, owned by the workspace for its whole life. Main
// thread only.
class SongRequestsPort : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // Asked before a request may go on the programme and while one is shown.
  std::function<bool()> canPresent;
  // The live request layer was set (a banner) or removed (none).
  std::function<void(const RequestVisualRef&)> onVisual;
  // The request display settings changed.
  std::function<void()> onSettingsChanged;

  virtual RequestDisplaySettings settings() const = 0;
  // Stores the settings. Announces nothing: onSettingsChanged comes only from
  // the request panel, for a change the operator made.
  virtual void setSettings(const RequestDisplaySettings& settings) = 0;
  // The workspace scope label; a change drops the current event connection.
  virtual void setContext(const QString& scopeLabel) = 0;
  // Reads the stored event credential and, with a valid one, starts the client.
  virtual void restore() = 0;
  virtual RequestVisualRef liveVisual() const = 0;
  // Takes the request banner off the programme at once.
  virtual void hide() = 0;
  // Forgets the stored event credential and removes the request layer.
  virtual void disconnect() = 0;
  virtual QString status() const = 0;
  // Requests that arrived since the operator last looked; none without a connection.
  virtual int newRequestCount() const { return 0; }
  // A programme canvas of the operator window that shows the request layer
  // from now on; held weakly, and registering one again changes nothing.
  virtual void registerProgramme(OutputView&) {}
  // The client itself, for the request panel; none where this build has no client.
  virtual TunecallRequestsController* client() const { return nullptr; }

 Q_SIGNALS:
  void statusChanged();
  void newRequestsChanged();
};

}  // namespace glowmark
