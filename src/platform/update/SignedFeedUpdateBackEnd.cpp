/*
 * Runs update checks as a small state machine: fetch the feed, pick the newest version above the
 * installed one, ask the user, download the archive, verify its signature, save it and announce
 * it. The phase admits one check at a time, and start() must run before a manual check is
 * accepted. Session numbers and guarded pointers let late callbacks fall through harmlessly, while
 * an install token does the same for a postponed last step. Automatic checks use the same path but
 * end once the delegate has been told.
 */
#include "platform/update/SignedFeedUpdateBackEnd.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

#include "platform/files/AtomicPrivateFile.h"
#include "platform/files/FileError.h"
#include "platform/files/PrivateFolder.h"
#include "platform/update/Ed25519.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeedParser.h"
#include "platform/update/UpdatePreferences.h"
#include "platform/update/VersionOrder.h"

namespace glowmark::platform {

namespace {

const QString kCheckFailed = QStringLiteral("Could not check for updates: %1.");
const QString kDownloadFailed = QStringLiteral("Could not download the update: %1.");

// The archive's name as the feed's address gives it, when that is a plain
// file name; anything else (hidden, odd characters) gets a name of our own.
QString archiveName(const UpdateItem& item) {
  // The first character must be a letter or digit and the whole name at most 128 characters, with
  // no slash or space: "Glowmark-2.1.zip" passes, ".profile" and "a b.zip" do not. Unlike $, \z
  // does not accept a trailing newline.
  static const QRegularExpression plain(QStringLiteral(R"(\A[A-Za-z0-9][A-Za-z0-9._+~-]{0,127}\z)"));
  // Decoded before matching, so percent-encoded characters are judged as what they stand for.
  const QString fromUrl = item.url.fileName(QUrl::FullyDecoded);
  if (plain.match(fromUrl).hasMatch()) return fromUrl;
  return QStringLiteral("Glowmark-%1.update").arg(item.versionString);
}

}  // namespace

// The fetcher is built from the settings_ member because the parameter has been moved from by
// then; settings_ must therefore stay declared before fetcher_.
SignedFeedUpdateBackEnd::SignedFeedUpdateBackEnd(UpdateSettings settings,
                                                 std::unique_ptr<UpdateUserDriver> driver, QObject* parent)
    : UpdateBackEnd(parent),
      settings_(std::move(settings)),
      driver_(std::move(driver)),
      fetcher_(settings_.transferTimeout, settings_.trustedCertificates) {
  automaticTimer_.setInterval(settings_.automaticCheckInterval);
  connect(&automaticTimer_, &QTimer::timeout, this, [this] {
    // A tick that falls into a running check is dropped, not queued.
    if (phase_ == Phase::Idle) beginCheck(false);
  });
}

SignedFeedUpdateBackEnd::~SignedFeedUpdateBackEnd() = default;

void SignedFeedUpdateBackEnd::start() {
  if (started_) return;
  try {
    automaticallyChecks_ = readAutomaticChecks(settings_.preferencesFile);
  } catch (const UpdateError& error) {
    // Unreadable preferences turn automatic checks off, but the back end still starts, so manual
    // checks keep working.
    automaticallyChecks_ = false;
    driver_->showUpdateError(
        QStringLiteral("Could not read the update preferences: %1.").arg(error.localizedDescription()),
        false);
  }
  // Set before the signal so that listeners asking canCheckForUpdates() see the new answer.
  started_ = true;
  Q_EMIT canCheckForUpdatesChanged();
  scheduleAutomaticChecks();
}

void SignedFeedUpdateBackEnd::scheduleAutomaticChecks() {
  if (!started_ || !automaticallyChecks_) {
    automaticTimer_.stop();
    return;
  }
  automaticTimer_.start();
  // The first automatic check comes right after start, on the next turn of
  // the event loop.
  QTimer::singleShot(0, this, [this] {
    // Tested again because the setting may have been switched off, or a manual check begun, before
    // this turn of the event loop.
    if (automaticallyChecks_ && phase_ == Phase::Idle) beginCheck(false);
  });
}

bool SignedFeedUpdateBackEnd::canCheckForUpdates() const {
  return started_ && phase_ == Phase::Idle;
}

bool SignedFeedUpdateBackEnd::automaticallyChecksForUpdates() const {
  return automaticallyChecks_;
}

void SignedFeedUpdateBackEnd::setAutomaticallyChecksForUpdates(bool on) {
  // The new value holds for this run even when storing it fails. If start() has yet to run, it
  // will replace the value with what it reads from the file.
  automaticallyChecks_ = on;
  try {
    writeAutomaticChecks(settings_.preferencesFile, on);
  } catch (const FileError& error) {
    driver_->showUpdateError(
        QStringLiteral("Could not store the automatic update setting: %1.").arg(error.localizedDescription()),
        true);
  }
  // Switching on after start also triggers a check right away, not just at the next interval.
  scheduleAutomaticChecks();
}

void SignedFeedUpdateBackEnd::checkForUpdates() {
  if (!canCheckForUpdates()) return;
  beginCheck(true);
}

void SignedFeedUpdateBackEnd::setPhase(Phase phase) {
  if (phase_ == phase) return;
  phase_ = phase;
  // Emitted on every change of phase, also between two busy phases where the answer stays false.
  Q_EMIT canCheckForUpdatesChanged();
}

void SignedFeedUpdateBackEnd::fail(const QString& message, bool userInitiated) {
  // Idle comes first, so the back end is ready for another check by the time the driver shows the
  // error.
  setPhase(Phase::Idle);
  driver_->showUpdateError(message, userInitiated);
}

void SignedFeedUpdateBackEnd::beginCheck(bool userInitiated) {
  if (settings_.publicKey.size() != 32) {
    // Without the key nothing could ever be verified; the feed is not even read.
    fail(kCheckFailed.arg(QStringLiteral("this build has no update signing key")), userInitiated);
    return;
  }
  // Each check gets a fresh number, which its callbacks carry along; a result whose number is no
  // longer current is ignored.
  const quint64 session = ++session_;
  setPhase(Phase::Checking);
  QPointer<SignedFeedUpdateBackEnd> self(this);
  fetcher_.fetch(settings_.feedUrl, settings_.maxFeedBytes,
                 [self, session, userInitiated](const HttpsFetcher::Result& result) {
                   if (self) self->feedArrived(session, userInitiated, result);
                 });
}

void SignedFeedUpdateBackEnd::feedArrived(quint64 session, bool userInitiated,
                                          const HttpsFetcher::Result& result) {
  if (session != session_) return;
  if (!result.error.isEmpty()) {
    fail(kCheckFailed.arg(result.error), userInitiated);
    return;
  }
  UpdateFeed feed;
  try {
    feed = parseUpdateFeed(result.body);
  } catch (const UpdateError& error) {
    fail(QStringLiteral("Could not check for updates: %1").arg(error.localizedDescription()), userInitiated);
    return;
  }
  // The delegate hears of every feed that parses, even one with nothing newer.
  if (delegate()) delegate()->updaterDidFinishLoading(feed);

  QList<UpdateItem> newer;
  for (const UpdateItem& item : feed.items) {
    // Strictly greater, so the installed version itself is not offered again.
    if (compareVersions(item.versionString, settings_.installedVersion) > 0) newer.append(item);
  }
  const UpdateItem* best = newestItem(newer);
  if (!best) {
    setPhase(Phase::Idle);
    if (userInitiated) driver_->showUpToDate(settings_.installedVersion);
    return;
  }
  // Copied because the callbacks below outlive this function and its local list.
  const UpdateItem item = *best;
  if (delegate()) delegate()->updaterDidFindValidUpdate(item);
  if (!userInitiated) {
    // An automatic check only tells; installing is the operator's choice,
    // made with a check of their own, so no dialog ever opens mid-show.
    setPhase(Phase::Idle);
    return;
  }

  // Set before the driver is called, since the reply is accepted only in this phase and a driver
  // might answer at once.
  setPhase(Phase::AwaitingConsent);
  QPointer<SignedFeedUpdateBackEnd> self(this);
  driver_->showUpdateFound(item, settings_.installedVersion, [self, session, item](bool wanted) {
    // Ignores a reply that comes after destruction, for an older session, or a second time: the
    // first reply has already moved the phase on.
    if (!self || session != self->session_ || self->phase_ != Phase::AwaitingConsent) return;
    if (wanted) {
      self->download(session, item);
    } else {
      self->setPhase(Phase::Idle);
    }
  });
}

void SignedFeedUpdateBackEnd::download(quint64 session, const UpdateItem& item) {
  if (item.length > settings_.maxDownloadBytes) {
    fail(kDownloadFailed.arg(QStringLiteral("it is larger than this build accepts")), true);
    return;
  }
  setPhase(Phase::Downloading);
  QPointer<SignedFeedUpdateBackEnd> self(this);
  // The listed length serves as the size limit, so a server sending more is cut off without
  // reaching the larger general maximum.
  fetcher_.fetch(item.url, item.length, [self, session, item](const HttpsFetcher::Result& result) {
    if (self) self->downloadArrived(session, item, result);
  });
}

void SignedFeedUpdateBackEnd::downloadArrived(quint64 session, const UpdateItem& item,
                                              const HttpsFetcher::Result& result) {
  if (session != session_) return;
  if (!result.error.isEmpty()) {
    fail(kDownloadFailed.arg(result.error), true);
    return;
  }
  // Longer bodies are normally stopped by the fetcher; this also catches shorter ones. With 5000
  // bytes listed, 4999 are refused.
  if (result.body.size() != item.length) {
    fail(kDownloadFailed.arg(QStringLiteral("it is not the size the feed lists, so it was discarded")), true);
    return;
  }
  // Checked on the bytes in memory, before anything is written, so an archive that fails never
  // reaches the download folder.
  if (!verifyEd25519(settings_.publicKey, result.body, item.edSignature)) {
    fail(kDownloadFailed.arg(QStringLiteral("its signature does not match the update signing key, so it was "
                                            "discarded")),
         true);
    return;
  }

  const QString path = settings_.downloadFolder + QLatin1Char('/') + archiveName(item);
  try {
    // The folder has to exist before the file can be written into it.
    PrivateFolder::ensure(settings_.downloadFolder);
    writePrivateFileAtomically(path, result.body);
  } catch (const FileError& error) {
    fail(QStringLiteral("Could not keep the verified update: %1.").arg(error.localizedDescription()), true);
    return;
  }
  // The back end is free again before the last step, so a new check can run while the delegate
  // postpones this one.
  setPhase(Phase::Idle);

  // Kept apart from the session number: a new check leaves a postponed step valid, but another
  // finished download replaces it.
  const quint64 token = ++installToken_;
  QPointer<SignedFeedUpdateBackEnd> self(this);
  auto proceed = [self, token, item, path] {
    if (!self || token != self->installToken_) return;
    // Spends the token. If it was 5 it becomes 6, so a second call with 5 does nothing, even when
    // the delegate both calls proceed and returns false.
    ++self->installToken_;  // once only
    self->install(item, path);
  };
  // A delegate that returns true takes over the duty to call proceed later; without a delegate the
  // step runs at once.
  const bool postponed = delegate() && delegate()->updaterShouldPostponeRelaunch(item, proceed);
  if (!postponed) proceed();
}

// Nothing is installed or restarted here: the delegate is notified first, then the driver is given
// the path of the saved archive.
void SignedFeedUpdateBackEnd::install(const UpdateItem& item, const QString& path) {
  if (delegate()) delegate()->updaterWillRelaunchApplication();
  driver_->showUpdateReady(item, path);
}

}  // namespace glowmark::platform
