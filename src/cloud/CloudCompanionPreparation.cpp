// Scene preparation and the private media cache: every asset of a command is
// served from the scope's media folder when a verified copy is there, else
// downloaded and verified; files nobody needs any more are removed; a video
// gets its poster; and the cloud scene becomes the local scene.

#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include "cloud/CloudCompanion.h"
#include "cloud/ScopeFiles.h"
#include "requests/CloudFailure.h"
#include "scene/RizirazavError.h"
#include "scene/SceneRenderer.h"

namespace glowmark {

namespace {

const QString kPosterFailed = QStringLiteral("Could not create a video preview.");

// The cache file of an asset, from its checked id, digest and the fixed
// extension of its media type, and nothing the service could choose freely.
QString cacheName(const CloudAsset& asset) {
  asset.validate();
  return asset.id + QLatin1Char('-') + asset.sha256 + QLatin1Char('.') + asset.ext();
}

QString lastComponent(const QString& path) {
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

// Removes every entry of the media folder that is neither kept nor pinned.
void sweep(const QString& media, const QSet<QString>& keep) {
  for (const QString& name : scope_files::entries(media)) {
    if (!keep.contains(name)) scope_files::removeEntry(media + QLatin1Char('/') + name);
  }
}

// The media type of a Content-Type header: its first non-empty piece before a ";".
std::optional<QByteArray> mediaTypeOf(const QByteArray& header) {
  for (const QByteArray& piece : header.split(';')) {
    if (!piece.isEmpty()) return piece;
  }
  return std::nullopt;
}

struct PosterOutcome {
  std::optional<QByteArray> png;
  QString failure;
};

}  // namespace

cloud_task::Async<Scene> CloudCompanion::prepare(CloudManifest manifest, CloudCredential value,
                                                 qint64 generation, TaskHandle task) {
  settleOwnerWrites();
  ensureScope();
  if (!credential_) throw CloudFailure::disconnected();
  const QString media = scopeURL(*credential_) + QStringLiteral("/media");
  scope_files::ensureFolder(media);

  QSet<QString> wanted;
  for (const CloudAsset& asset : manifest.assets) wanted.insert(cacheName(asset));
  QSet<QString> pinned;
  if (pinnedPaths) {
    for (const QString& path : pinnedPaths()) pinned.insert(lastComponent(path));
  }
  sweep(media, wanted + pinned);

  QMap<QString, QString> files;
  for (const CloudAsset& asset : manifest.assets) {
    assertCurrent(generation, value, task);
    const QString name = cacheName(asset);
    const QString path = media + QLatin1Char('/') + name;
    bool cached = false;
    if (const auto bytes = scope_files::readExact(path, asset.size)) {
      try {
        asset.verify(*bytes);
        cached = true;
      } catch (const CloudFailure&) {
        // A damaged copy is simply fetched again.
      }
    }
    if (!cached) {
      const QString path = QStringLiteral("api/device/assets/") + asset.id + QStringLiteral("/content");
      Async<CloudHTTPResponse> download = send(request(path, "GET", std::nullopt, value), asset.size);
      const CloudHTTPResponse answer = co_await download;
      assertCurrent(generation, value, task);
      const auto type = mediaTypeOf(answer.header("Content-Type"));
      if (!type || *type != asset.mime.toLatin1())
        throw CloudFailure::invalid(QStringLiteral("Download content type mismatch"));
      asset.verify(answer.body);
      scope_files::writeAtomically(media, name, answer.body);
    }
    files.insert(asset.id, path);
  }
  assertCurrent(generation, value, task);

  std::optional<QByteArray> videoPoster;
  if (manifest.scene.videoAssetId && files.contains(*manifest.scene.videoAssetId)) {
    Async<QByteArray> still = poster(files.value(*manifest.scene.videoAssetId));
    videoPoster = co_await still;
    assertCurrent(generation, value, task);
  }

  Scene scene = manifest.scene.local(files, videoPoster);
  QSet<QString> prepared;
  for (const QString& path : files) prepared.insert(lastComponent(path));
  sweep(media, prepared + pinned);
  co_return scene;
}

cloud_task::Async<QByteArray> CloudCompanion::poster(QString moviePath) {
  // The movie came from outside: it is decoded off the main thread, and a
  // decode that takes too long fails the preparation instead of holding it.
  const auto limit = seams_.posterTimeLimit;
  cloud_task::CallbackWait<PosterOutcome> decoding(
      [moviePath, limit](cloud_task::CallbackWait<PosterOutcome>::Deliver deliver) {
        QTimer::singleShot(limit, QCoreApplication::instance(), [deliver] {
          deliver(PosterOutcome{std::nullopt, kPosterFailed});
        });
        QThreadPool::globalInstance()->start([moviePath, deliver] {
          PosterOutcome made;
          try {
            made.png = SceneRenderer::poster(QUrl::fromLocalFile(moviePath));
          } catch (const RizirazavError& error) {
            made.failure = error.errorDescription();
          } catch (...) {
            made.failure = kPosterFailed;
          }
          QMetaObject::invokeMethod(
              QCoreApplication::instance(), [deliver, made] { deliver(made); }, Qt::QueuedConnection);
        });
      });
  const PosterOutcome outcome = co_await decoding;
  if (!outcome.png) throw RizirazavError(outcome.failure);
  co_return *outcome.png;
}

}  // namespace glowmark
