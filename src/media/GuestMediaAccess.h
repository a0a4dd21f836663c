#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace glowmark {

// The local-media rules that decide which movie the guest loop may open: the
// same grants, denied folders and identity checks that decide what a deck may
// open. The guest loop keeps one grant set of its own for the file it prepared.
class GuestMediaAccess {
 public:
  virtual ~GuestMediaAccess() = default;
  // Admits the chosen file. Throws RizirazavError with the operator's reason.
  virtual void allow(const QString& path) = 0;
  // The canonical path of an admitted local movie for `path`, or none.
  virtual std::optional<QString> resolve(const QString& path) const = 0;
  // Forgets every grant; the denied folders stay.
  virtual void clear() = 0;
};

// A new, empty grant set that never admits anything inside `deniedRoots`.
using GuestMediaAccessFactory =
    std::function<std::unique_ptr<GuestMediaAccess>(const QStringList& deniedRoots)>;

}  // namespace glowmark
