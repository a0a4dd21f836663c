#pragma once

#include <QList>
#include <QPointer>
#include <optional>
#include <vector>

#include "output/OutputView.h"

namespace glowmark {

// The canvases the follow controller feeds, each with what it is for. Views are held weakly: one
// that goes away leaves the registry by itself. Main thread only.
//
// A feed entry is −1 for an audience view or a programme feed, −2 for a view registered without
// a feed, 0 or 1 for a deck feed. From it follow the three kinds of view: a deck view (entry ≥ 0,
// not an audience view) shows one deck and never the overlay; a private-preview view (entry −2,
// not an audience view) shows the privately previewed deck; every other view shows the programme.
class SeratoViewRegistry {
 public:
  static constexpr int kAudienceFeed = -1;
  static constexpr int kNoFeed = -2;

  // Adds the view, or changes what it is for; it is no longer suspended.
  void add(OutputView* view, int feed, bool audience);
  void remove(OutputView* view);
  // Every audience view receives nothing until it is added again.
  void suspendAudienceViews();

  bool contains(const OutputView* view) const { return find(view) != nullptr; }
  // The view's feed entry; none when it is not registered.
  std::optional<int> feed(const OutputView* view) const;
  bool isAudience(const OutputView* view) const;
  bool isSuspended(const OutputView* view) const;
  // Some audience view that still exists waits to be added again.
  bool anyAudienceSuspended() const;
  // Shows one deck: an entry ≥ 0 and not an audience view.
  bool isDeckView(const OutputView* view) const;

  // The registered views that still exist, in the order they were first registered.
  QList<OutputView*> views() const;
  // Those of them that are audience views, in the same order.
  QList<OutputView*> audienceViews() const;

 private:
  struct Entry {
    QPointer<OutputView> view;
    int feed = kNoFeed;
    bool audience = false;
    bool suspended = false;
  };
  const Entry* find(const OutputView* view) const;
  void prune();

  std::vector<Entry> entries_;
};

}  // namespace glowmark
