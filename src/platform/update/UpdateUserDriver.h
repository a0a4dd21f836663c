#pragma once

#include <QString>
#include <functional>

#include "platform/update/UpdateItem.h"

namespace glowmark::platform {

// The update back-end's own conversation with the operator.
class UpdateUserDriver {
 public:
  virtual ~UpdateUserDriver() = default;

  // A check the operator asked for found nothing newer than `installedVersion`.
  virtual void showUpToDate(const QString& installedVersion) = 0;

  // A check the operator asked for found `item`; `reply(true)` downloads and
  // verifies it, `reply(false)` leaves it. `reply` may be called later, once.
  virtual void showUpdateFound(const UpdateItem& item, const QString& installedVersion,
                               std::function<void(bool download)> reply) = 0;

  // The verified archive of `item` waits at `path` for the operator to install.
  virtual void showUpdateReady(const UpdateItem& item, const QString& path) = 0;

  // A check, download or verification failed. Automatic checks pass
  // `userInitiated` false: nobody is waiting for an answer then.
  virtual void showUpdateError(const QString& message, bool userInitiated) = 0;
};

}  // namespace glowmark::platform
