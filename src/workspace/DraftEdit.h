#pragma once

#include "scene/Scene.h"

namespace glowmark {

// One write of a workspace's draft: a copy changed by `change` and assigned
// back, so that the draft's reaction runs once for this one change.
template <class Owner, class Change>
void editDraft(Owner& owner, Change change) {
  Scene edited = owner.draft();
  change(edited);
  owner.setDraft(edited);
}

}  // namespace glowmark
