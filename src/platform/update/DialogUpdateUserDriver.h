#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/update/UpdateUserDriver.h"

namespace glowmark::platform {

// The update conversation as small window-modal message boxes that never
// block the event loop. Failures of automatic checks open no window, since
// they may come during a show: they go to standard error as one line.
class DialogUpdateUserDriver : public UpdateUserDriver {
 public:
  // `parent` (may be null) is the window the boxes belong to.
  explicit DialogUpdateUserDriver(QWidget* parent = nullptr);

  void showUpToDate(const QString& installedVersion) override;
  void showUpdateFound(const UpdateItem& item, const QString& installedVersion,
                       std::function<void(bool download)> reply) override;
  void showUpdateReady(const UpdateItem& item, const QString& path) override;
  void showUpdateError(const QString& message, bool userInitiated) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace glowmark::platform
