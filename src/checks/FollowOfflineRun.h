#pragma once

// The offline follow check run: one strictly ordered sequence of scenario
// groups over the real follow engine, media access, research grants, audience
// output and guest video loop, with the owned fixture movies and synthetic
// snapshots of the DJ software's state, never its live source. Each group
// starts where the one before stopped; the objects that later groups go on
// using live in the run.

#include <QString>
#include <QUrl>

#include "checks/CheckOutput.h"

namespace glowmark::follow_offline {

struct Run {
  checks::CheckOutput out;
  // The fixture movies and the work folder, below the current folder.
  QUrl deckA;
  QUrl deckB;
  QUrl workFolder;
  QUrl privateCache;

  Run();
  QString deckAPath() const { return deckA.toLocalFile(); }
  QString deckBPath() const { return deckB.toLocalFile(); }
};

// The groups, in run order. Each throws where an operation that should
// succeed does not; the run turns that into its one FAIL line.
void realtimeActivity(Run& run);
void mediaAuthorization(Run& run);

}  // namespace glowmark::follow_offline
