/*
 * Fills the gaps in a run's context and provides the default wait, which keeps events running.
 */
#include "research/ResearchRunContext.h"

#include <QEventLoop>
#include <QTimer>
#include <cmath>

#include "serato/SeratoSourceReader.h"

namespace glowmark {

ResearchRunContext ResearchRunContext::completed() const {
  // Works on a copy; the caller's context keeps its gaps, and a null displays pointer stays null.
  ResearchRunContext context = *this;
  if (!context.makeEngine) context.makeEngine = makeLiveResearchFollowEngine;
  if (!context.clock) context.clock = seratoMonotonicSeconds;
  if (!context.wait) context.wait = waitTurningEvents;
  if (!context.out) context.out = stdout;
  if (!context.err) context.err = stderr;
  return context;
}

void waitTurningEvents(double seconds) {
  QEventLoop loop;
  // Negative waits become 0, and 0.25 s becomes 250 ms.
  QTimer::singleShot(int(std::lround(std::max(0.0, seconds) * 1000)), Qt::PreciseTimer, &loop,
                     &QEventLoop::quit);
  loop.exec();
}

}  // namespace glowmark
