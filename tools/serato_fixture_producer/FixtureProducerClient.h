#pragma once

// Runs the fixture producer as a child process and talks to it over pipes.
// The destructor ends it and removes whatever segment and sharing file it
// leaves, also when a test fails half-way.

#include <sys/types.h>

#include <string>
#include <vector>

namespace glowmark::fixture {

// "/tmp/sslv_sharing" followed by the real user id.
std::string sharingPath();

// Removes the segment found through the sharing file and the file itself.
void removeSharedState();

class FixtureProducer {
 public:
  // Starts `executable` with `arguments` and waits for it to report ready.
  // Throws std::runtime_error when it does not.
  FixtureProducer(const std::string& executable, const std::vector<std::string>& arguments = {});
  ~FixtureProducer();
  FixtureProducer(const FixtureProducer&) = delete;
  FixtureProducer& operator=(const FixtureProducer&) = delete;

  // Sends one command line and returns the reply; throws unless it is "ok".
  void command(const std::string& line);
  // "leave" or "quit", then waits for the process to end.
  void finish(const std::string& how);

  pid_t pid() const { return pid_; }
  // Whether the destructor removes the shared state (adopting producers share it).
  void setOwnsSharedState(bool owns) { ownsSharedState_ = owns; }

 private:
  std::string readLine();
  void stop();

  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string pending_;
  bool ownsSharedState_ = true;
};

}  // namespace glowmark::fixture
