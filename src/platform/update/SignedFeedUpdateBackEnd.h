#pragma once

#include <QTimer>
#include <memory>

#include "platform/update/HttpsFetcher.h"
#include "platform/update/UpdateBackEnd.h"
#include "platform/update/UpdateSettings.h"
#include "platform/update/UpdateUserDriver.h"

namespace glowmark::platform {

// Updates from a signed feed over HTTPS.
//
// A check reads the feed (UpdateFeedParser.h) and looks for the newest item
// whose version is greater than the installed one. An automatic check only
// reports what it found to the delegate; a check the operator asked for also
// asks, through the user driver, whether to download it. The download must be
// exactly the listed length, and its Ed25519 signature over those exact bytes
// must verify against the configured public key; until then the bytes stay in
// memory and nothing is written, run or handed on.
//
// Installing, on Linux, is handing over: the verified archive is written
// privately into the download folder and the operator is told where it is and
// that Glowmark must be quit to install it. Nothing downloaded is ever run and
// the application is not replaced or restarted by this back-end. The
// delegate's postponement and "will relaunch" come just before that hand-over,
// so a held-back hand-over waits for the show to end and the workspace is
// saved before the operator is asked to quit.
class SignedFeedUpdateBackEnd : public UpdateBackEnd {
  Q_OBJECT

 public:
  SignedFeedUpdateBackEnd(UpdateSettings settings, std::unique_ptr<UpdateUserDriver> driver,
                          QObject* parent = nullptr);
  ~SignedFeedUpdateBackEnd() override;

  void start() override;
  void checkForUpdates() override;
  bool canCheckForUpdates() const override;
  bool automaticallyChecksForUpdates() const override;
  void setAutomaticallyChecksForUpdates(bool on) override;

 private:
  enum class Phase { Idle, Checking, AwaitingConsent, Downloading };

  void beginCheck(bool userInitiated);
  void feedArrived(quint64 session, bool userInitiated, const HttpsFetcher::Result& result);
  void download(quint64 session, const UpdateItem& item);
  void downloadArrived(quint64 session, const UpdateItem& item, const HttpsFetcher::Result& result);
  void install(const UpdateItem& item, const QString& path);
  void fail(const QString& message, bool userInitiated);
  void setPhase(Phase phase);
  void scheduleAutomaticChecks();

  UpdateSettings settings_;
  std::unique_ptr<UpdateUserDriver> driver_;
  HttpsFetcher fetcher_;
  QTimer automaticTimer_;
  bool started_ = false;
  bool automaticallyChecks_ = false;
  Phase phase_ = Phase::Idle;
  quint64 session_ = 0;       // a reply of an older check is dropped
  quint64 installToken_ = 0;  // only the newest held installation may proceed, and once
};

}  // namespace glowmark::platform
