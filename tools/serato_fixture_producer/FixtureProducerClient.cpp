/*
 * Drives a child process over two pipes: the constructor spawns it and waits for a line starting
 * with "ready ", after which a command is one line written and one line read back. Closing the
 * input pipe asks the child to leave, so stop() does that first, then reaps it, and removes the
 * shared segment and file last. A pid_ of -1 means no child is left to wait for.
 */
#include "FixtureProducerClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace glowmark::fixture {

std::string sharingPath() {
  return "/tmp/sslv_sharing" + std::to_string(static_cast<unsigned long long>(getuid()));
}

void removeSharedState() {
  const std::string path = sharingPath();
  // ftok derives the key from the existing file, so unlinking it first would leave the segment
  // unfindable. The 82 must match the number the producer passes.
  const key_t key = ftok(path.c_str(), 82);
  if (key != key_t(-1)) {
    const int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  unlink(path.c_str());
}

FixtureProducer::FixtureProducer(const std::string& executable, const std::vector<std::string>& arguments) {
  int input[2], output[2];
  if (pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copies, so the child keeps descriptors 0 and 1 but not
  // input[1]; holding that one would keep it from ever seeing end of input.
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  std::vector<std::string> words{executable};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  toChild_ = input[1];
  fromChild_ = output[0];
  if (spawned != 0) {
    pid_ = -1;
    close(toChild_);
    close(fromChild_);
    throw std::runtime_error("cannot start " + executable + ": " + std::strerror(spawned));
  }
  const std::string ready = readLine();
  if (ready.rfind("ready ", 0) != 0) {
    // The destructor does not run when the constructor throws, so the child and the pipes are
    // released here.
    stop();
    throw std::runtime_error("fixture producer did not start: " + ready);
  }
}

FixtureProducer::~FixtureProducer() {
  stop();
}

void FixtureProducer::stop() {
  if (toChild_ >= 0) close(toChild_);  // end of input makes it clean up and leave
  toChild_ = -1;
  if (pid_ > 0) {
    int status = 0;
    // At most 200 checks 10 ms apart, about two seconds. Once the child is reaped here, the next
    // waitpid returns -1 rather than 0 and the kill is skipped.
    for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(10000);
    if (waitpid(pid_, &status, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  if (fromChild_ >= 0) close(fromChild_);
  fromChild_ = -1;
  if (ownsSharedState_) removeSharedState();
}

std::string FixtureProducer::readLine() {
  for (;;) {
    const std::size_t newline = pending_.find('\n');
    if (newline != std::string::npos) {
      std::string line = pending_.substr(0, newline);
      pending_.erase(0, newline + 1);
      return line;
    }
    pollfd ready{.fd = fromChild_, .events = POLLIN, .revents = 0};
    const int polled = poll(&ready, 1, 10000);
    if (polled < 0 && errno == EINTR) continue;
    // Neither this text nor "(ended)" matches "ready " or "ok", so callers turn silence or a
    // closed pipe into an exception.
    if (polled <= 0) return "(no answer)";
    char buffer[512];
    const ssize_t n = read(fromChild_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "(ended)";
    pending_.append(buffer, std::size_t(n));
  }
}

void FixtureProducer::command(const std::string& line) {
  const std::string text = line + "\n";
  if (write(toChild_, text.data(), text.size()) != ssize_t(text.size()))
    throw std::runtime_error("fixture producer is gone");
  const std::string reply = readLine();
  if (reply != "ok") throw std::runtime_error("fixture producer refused \"" + line + "\": " + reply);
}

void FixtureProducer::finish(const std::string& how) {
  command(how);
  int status = 0;
  // Waits without a time limit, so the command must be one that ends the child.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace glowmark::fixture
