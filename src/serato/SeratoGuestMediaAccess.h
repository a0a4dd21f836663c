#pragma once

#include <memory>

#include "media/GuestMediaAccess.h"
#include "serato/SeratoLocalMediaAccess.h"

namespace glowmark {

// The guest loop's grant set: the decks' own media-access rules, with their
// denied folders, their file identities and their refusal texts.
class SeratoGuestMediaAccess final : public GuestMediaAccess {
 public:
  explicit SeratoGuestMediaAccess(const QStringList& deniedRoots);

  void allow(const QString& path) override;
  std::optional<QString> resolve(const QString& path) const override;
  void clear() override { access_.clear(); }

  const SeratoLocalMediaAccess& access() const { return access_; }

  // The factory the guest loop is built with.
  static std::unique_ptr<GuestMediaAccess> make(const QStringList& deniedRoots);

 private:
  SeratoLocalMediaAccess access_;
};

}  // namespace glowmark
