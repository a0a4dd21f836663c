#pragma once

// Opening a follow movie that another process named. The deck's path was resolved by media
// access to its canonical form and authorized; between that check and the open any component
// could be swapped for a symbolic link, or the file for another. So the canonical path is
// opened one component at a time without following links, the descriptor must still be the
// object that the path named when the load began (device and inode), and the decoder reads
// only from that descriptor, with local movie containers only.

#include <QString>
#include <memory>
#include <optional>
#include <variant>

#include "follow/FollowMovieLoader.h"
#include "platform/files/FileIdentity.h"
#include "platform/video/MoviePlayer.h"

namespace glowmark {

// The movie behind a verified descriptor, or why it cannot be opened (domain POSIX and the
// errno value).
std::variant<platform::MovieSource, FollowLoadFailure> openFollowMovie(
    const QString& canonicalPath, const std::optional<platform::FileIdentity>& expected);

// Opens, checks and inspects a movie (on any thread): a prepared movie whose player decodes
// from the verified descriptor with `options`, or the failure. A file that is no movie the
// decoder can play fails with "Video cannot be decoded", one without pictures with "Source file
// has no video track", one of no valid length (0.05 s or less, or none) with "Choose a finite
// video with a valid duration." (all of the general error domain, code 0).
FollowLoadResult prepareFollowMovie(const QString& canonicalPath,
                                    const std::optional<platform::FileIdentity>& expected,
                                    const platform::MoviePlayerOptions& options);

// The loader of the deck engines and the fallback loop: the identity of the path is taken when
// the load starts, on the main thread; opening, checking and inspecting run on a media thread.
class DeckMovieLoader final : public FollowMovieLoader {
 public:
  explicit DeckMovieLoader(platform::MoviePlayerOptions options = deckPlayerOptions());
  std::unique_ptr<FollowLoadTask> load(const QUrl& movie,
                                       std::function<void(FollowLoadResult)> done) override;

  // Frames fitted to the 1280×720 programme composition, four decoded ahead, scaled the fast
  // way since the composition scales them again.
  static platform::MoviePlayerOptions deckPlayerOptions();

 private:
  platform::MoviePlayerOptions options_;
};

std::shared_ptr<FollowMovieLoader> defaultFollowMovieLoader();

}  // namespace glowmark
