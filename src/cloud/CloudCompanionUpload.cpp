// The cut-out upload: a foreground cut-out made here of a photo that the
// service sent goes back as a new private PNG asset, linked to that photo.

#include <QUrlQuery>

#include "cloud/CloudCompanion.h"
#include "requests/CloudFailure.h"
#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

// Exactly 26,214,400 bytes still passes the check in uploadTask; 26,214,401 is refused before any
// request is built.
constexpr qint64 kMaxCutoutBytes = 26'214'400;  // 25 MiB
constexpr qint64 kUploadAnswerLimit = 65'536;

}  // namespace

// An absent path gives false. The credential is not tested here but is in uploadCutout, so true
// does not promise that an upload starts.
bool CloudCompanion::canUploadCutout(const std::optional<QString>& path) const {
  return path && paired_ && sourceImages_.contains(*path) && !working_;
}

// Returns silently when a condition fails. Generation, credential and source id are copied first,
// so the task keeps the values it began with even if the members change while it waits. Working is
// set before the task is tracked, which turns away a second call made meanwhile.
void CloudCompanion::uploadCutout(const QByteArray& png, const QString& originalPath) {
  if (!paired_ || !sourceImages_.contains(originalPath) || working_ || !credential_) return;
  const QString source = sourceImages_.value(originalPath);
  const qint64 generation = generation_;
  const CloudCredential captured = *credential_;
  setWorking(true);
  track(uploadTask(generation, captured, png, source));
}

cloud_task::MainTask CloudCompanion::uploadTask(qint64 generation, CloudCredential captured, QByteArray png,
                                                QString sourceAssetId) {
  const TaskHandle task = co_await cloud_task::ThisTask{};
  // Stays null on success; a caught exception is kept here so that both outcomes leave through the
  // one endTask call.
  std::exception_ptr failure;
  try {
    if (png.size() > kMaxCutoutBytes)
      throw CloudFailure::invalid(QStringLiteral("Generated cutout exceeds 25 MB"));
    CloudHTTPRequest upload = request(QStringLiteral("api/device/assets"), "POST", std::nullopt, captured);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), QStringLiteral("foreground-cutout.png"));
    query.addQueryItem(QStringLiteral("sourceAssetId"), sourceAssetId);
    upload.url.setQuery(query);
    upload.headers.emplace_back("Content-Type", "image/png");
    upload.body = png;

    Async<CloudHTTPResponse> exchange = send(upload, kUploadAnswerLimit);
    const CloudHTTPResponse answer = co_await exchange;
    // The companion's state may have changed during the wait, so this comes before the answer is
    // used.
    assertCurrent(generation, captured, task);
    const CloudAsset asset =
        CloudAsset::fromJson(json::requiredObject(json::parseObject(answer.body), "asset"));
    asset.validate();
    // The returned record is held against the bytes just sent, and then against the source photo
    // and type, before success is announced.
    asset.verify(png);
    if (asset.sourceAssetId != sourceAssetId || asset.mime != QLatin1String("image/png"))
      throw CloudFailure::invalid(QStringLiteral("Generated asset provenance mismatch"));
    setStatus(QStringLiteral(
        "Cutout saved as a separate private PNG in this workspace. Refresh media in the web dashboard and "
        "select it; the original is unchanged."));
  } catch (...) {
    failure = std::current_exception();
  }
  endTask(generation, failure, QStringLiteral("Cutout upload failed: "),
          QStringLiteral(". Local cutout remains available."));
}

}  // namespace glowmark
