#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace glowmark {

// Holds a latency-critical activity of the process while live video follows the DJ, so that
// the follow engine's timers keep their pace while the DJ software has the foreground. Idle
// system sleep and display sleep are not prevented. Main thread only.
//
// The default activity tightens the calling thread's timer slack to the smallest the kernel
// allows (PR_SET_TIMERSLACK), so that its timer wake-ups are not deferred or merged with
// others, and gives the previous slack back when it ends.
class SeratoRealtimeActivity {
 public:
  // The token of a running activity: what `end` needs to undo `begin`.
  using Token = std::shared_ptr<void>;
  using Begin = std::function<Token()>;
  using End = std::function<void(Token)>;

  // The option bits of the activity: user-initiated work that allows idle system sleep, and
  // latency-critical.
  static constexpr std::uint64_t options = 0xFF00EFFFFFull;
  static constexpr const char* reason = "Glowmark live video follows the DJ while Serato is in front";

  explicit SeratoRealtimeActivity(Begin begin = defaultBegin(), End end = defaultEnd());
  ~SeratoRealtimeActivity();
  SeratoRealtimeActivity(const SeratoRealtimeActivity&) = delete;
  SeratoRealtimeActivity& operator=(const SeratoRealtimeActivity&) = delete;

  bool isActive() const { return token_ != nullptr; }
  // On: begins an activity unless one is held. Off: ends the held one, if any.
  void setActive(bool active);

  // Whether live video needs the activity now.
  static bool shouldRun(bool connected, bool fixture, bool calibrated, bool videoMoving) {
    return connected && !fixture && calibrated && videoMoving;
  }

  static Begin defaultBegin();
  static End defaultEnd();

 private:
  Begin begin_;
  End end_;
  Token token_;
};

}  // namespace glowmark
