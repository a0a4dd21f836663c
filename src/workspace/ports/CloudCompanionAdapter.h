/*
 * Passes the workspace's calls straight to a CloudCompanion that it owns. It caches nothing, so
 * each answer is the companion's state at the moment of the call. Calls go down through these
 * inline overrides, while callbacks and change signals come back up by the wiring made in the
 * constructor.
 */
#pragma once

#include <memory>

#include "cloud/CloudCompanion.h"
#include "workspace/ports/CloudCompanionPort.h"

namespace glowmark {

// The workspace's cloud companion: the real client of the companion service,
// with the workspace's callbacks passed through to it.
class CloudCompanionAdapter final : public CloudCompanionPort {
  Q_OBJECT

 public:
  // Takes sole ownership of the companion, which must not be null: the overrides dereference it
  // without a test.
  explicit CloudCompanionAdapter(std::unique_ptr<CloudCompanion> companion, QObject* parent = nullptr);
  ~CloudCompanionAdapter() override;

  // The reference is borrowed and ends with the adapter.
  CloudCompanion& companion() { return *companion_; }

  bool paired() const override { return companion_->paired(); }
  std::optional<QString> scopeDirectory() const override { return companion_->scopeDirectory(); }
  bool allowsLocalPersistence() const override { return companion_->allowsLocalPersistence(); }
  bool canShowPrepared() const override { return companion_->canShowPrepared(); }
  bool restoring() const override { return companion_->restoring(); }
  QString status() const override { return companion_->status(); }
  // The port has default bodies for this and several other calls, such as a plain false here.
  // Dropping an override would still compile, and the default would then answer in place of the
  // companion.
  bool canUploadCutout(const QString& photoPath) const override {
    return companion_->canUploadCutout(photoPath);
  }
  void uploadCutout(const QByteArray& png, const QString& originalPath) override {
    companion_->uploadCutout(png, originalPath);
  }
  QString server() const override { return companion_->server(); }
  void setServer(const QString& text) override { companion_->setServer(text); }
  QString pairingCode() const override { return companion_->pairingCode(); }
  void setPairingCode(const QString& text) override { companion_->setPairingCode(text); }
  bool working() const override { return companion_->working(); }
  bool hasCleanupPending() const override { return companion_->hasCleanupPending(); }
  void pair() override { companion_->pair(); }
  void unpair() override { companion_->unpair(); }
  void poll() override { companion_->poll(); }

 private:
  std::unique_ptr<CloudCompanion> companion_;
};

}  // namespace glowmark
