#include "follow/SeratoRealtimeActivity.h"

#include <sys/prctl.h>

#include <algorithm>

namespace glowmark {

namespace {

// The slack the thread had before the activity began, when the activity changed it. Timer
// slack belongs to each thread; the activity is begun and ended on the main thread.
struct TimerSlack {
  bool tightened = false;
  long previous = 0;
};

}  // namespace

SeratoRealtimeActivity::SeratoRealtimeActivity(Begin begin, End end)
    : begin_(std::move(begin)), end_(std::move(end)) {}

SeratoRealtimeActivity::~SeratoRealtimeActivity() {
  setActive(false);
}

void SeratoRealtimeActivity::setActive(bool active) {
  if (active) {
    if (token_) return;
    token_ = begin_ ? begin_() : nullptr;
    // A begin that gives no token still counts as holding the activity.
    if (!token_) token_ = std::make_shared<int>(0);
    return;
  }
  if (!token_) return;
  Token old = std::move(token_);
  token_ = nullptr;
  if (end_) end_(std::move(old));
}

SeratoRealtimeActivity::Begin SeratoRealtimeActivity::defaultBegin(std::uint64_t bits) {
  return [bits] {
    auto slack = std::make_shared<TimerSlack>();
    if ((bits & latencyCritical) != latencyCritical) return Token(slack);
    slack->previous = std::max(timerSlackNanoseconds(), 0L);
    // 1 ns: the kernel's smallest slack; 0 would mean "back to the default".
    slack->tightened = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    return Token(slack);
  };
}

SeratoRealtimeActivity::End SeratoRealtimeActivity::defaultEnd() {
  return [](Token token) {
    const auto* slack = static_cast<const TimerSlack*>(token.get());
    if (!slack || !slack->tightened) return;
    prctl(PR_SET_TIMERSLACK, slack->previous > 0 ? static_cast<unsigned long>(slack->previous) : 0UL, 0, 0,
          0);
  };
}

long SeratoRealtimeActivity::timerSlackNanoseconds() {
  return long(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
}

}  // namespace glowmark
