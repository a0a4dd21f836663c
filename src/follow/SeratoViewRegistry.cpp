/*
 * Keeps a flat list of weakly held views and answers each query by walking it. Entries whose view
 * has been destroyed are erased by add and remove; until then the queries pass over them. An
 * unregistered view gets no feed and false from the yes-or-no queries.
 */
#include "follow/SeratoViewRegistry.h"

#include <algorithm>

namespace glowmark {

void SeratoViewRegistry::prune() {
  std::erase_if(entries_, [](const Entry& entry) { return entry.view.isNull(); });
}

const SeratoViewRegistry::Entry* SeratoViewRegistry::find(const OutputView* view) const {
  // A null argument would otherwise match an entry whose view has been destroyed, as that pointer
  // is null too.
  if (!view) return nullptr;
  for (const Entry& entry : entries_)
    if (entry.view == view) return &entry;
  return nullptr;
}

void SeratoViewRegistry::add(OutputView* view, int feed, bool audience) {
  if (!view) return;
  prune();
  for (Entry& entry : entries_) {
    if (entry.view != view) continue;
    // Overwriting in place keeps the view's position in views() and lifts a suspension.
    entry = Entry{view, feed, audience, false};
    return;
  }
  entries_.push_back(Entry{view, feed, audience, false});
}

void SeratoViewRegistry::remove(OutputView* view) {
  std::erase_if(entries_, [view](const Entry& entry) { return entry.view.isNull() || entry.view == view; });
}

void SeratoViewRegistry::suspendAudienceViews() {
  // Marks only the views registered now; one added later starts unsuspended.
  for (Entry& entry : entries_)
    if (entry.audience) entry.suspended = true;
}

std::optional<int> SeratoViewRegistry::feed(const OutputView* view) const {
  const Entry* entry = find(view);
  return entry ? std::optional<int>(entry->feed) : std::nullopt;
}

bool SeratoViewRegistry::isAudience(const OutputView* view) const {
  const Entry* entry = find(view);
  return entry && entry->audience;
}

bool SeratoViewRegistry::isSuspended(const OutputView* view) const {
  const Entry* entry = find(view);
  return entry && entry->suspended;
}

bool SeratoViewRegistry::anyAudienceSuspended() const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [](const Entry& e) { return e.view && e.audience && e.suspended; });
}

bool SeratoViewRegistry::isDeckView(const OutputView* view) const {
  const Entry* entry = find(view);
  // An audience view with feed 0 is no deck view, and neither is any view with entry −1 or −2.
  return entry && entry->feed >= 0 && !entry->audience;
}

QList<OutputView*> SeratoViewRegistry::views() const {
  QList<OutputView*> list;
  for (const Entry& entry : entries_)
    if (entry.view) list.append(entry.view.data());
  return list;
}

QList<OutputView*> SeratoViewRegistry::audienceViews() const {
  QList<OutputView*> list;
  for (const Entry& entry : entries_)
    if (entry.view && entry.audience) list.append(entry.view.data());
  return list;
}

}  // namespace glowmark
