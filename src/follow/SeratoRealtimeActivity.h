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
// The default activity carries out its option bits as far as Linux has a counterpart: with
// every latency-critical bit set it tightens the calling thread's timer slack to the smallest
// the kernel allows (PR_SET_TIMERSLACK), so that its timer wake-ups are not deferred or merged
// with others, and gives the previous slack back when it ends. Linux does not throttle a
// process in the background, so the user-initiated bits ask nothing more of it; keeping the
// system or the display awake would take a sleep inhibitor, which the activity never takes.
class SeratoRealtimeActivity {
 public:
  // The token of a running activity: what `end` needs to undo `begin`.
  using Token = std::shared_ptr<void>;
  using Begin = std::function<Token()>;
  using End = std::function<void(Token)>;

  // The option bits of the activity: user-initiated work that allows idle system sleep, and
  // latency-critical.
  static constexpr std::uint64_t options = 0xFF00EFFFFFull;
  // The bits that ask for timing precision, and the two that would keep the system or the
  // display awake.
  static constexpr std::uint64_t latencyCritical = 0xFF00000000ull;
  static constexpr std::uint64_t idleSystemSleepDisabled = 1ull << 20;
  static constexpr std::uint64_t idleDisplaySleepDisabled = 1ull << 40;
  static constexpr const char* reason = "Glowmark live video follows the DJ while Serato is in front";

  explicit SeratoRealtimeActivity(Begin begin = defaultBegin(options), End end = defaultEnd());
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

  // The activity of this system for `bits`; the follow engine's is the one for `options`.
  static Begin defaultBegin(std::uint64_t bits = options);
  static End defaultEnd();
  // The calling thread's timer slack in nanoseconds, as the default activity sets it.
  static long timerSlackNanoseconds();

 private:
  Begin begin_;
  End end_;
  Token token_;
};

}  // namespace glowmark
