// A stand-in for the DJ software's state publisher, for tests and benchmarks:
// creates (or adopts) the System V segment found through the sharing file and
// ftok, writes the record format with chosen deck and mixer values, and
// changes them on command. Commands come one per line on standard input; each
// is answered "ok" or "error: ..." on standard output.
//
//   serato_fixture_producer [--size BYTES] [--mode OCTAL] [--fill] [--adopt]
//   serato_fixture_producer --remove-stale
//
// Commands: deck N position|velocity|index VALUE, deck N audio|video PATH|-,
// mixer crossfader|left|right VALUE|-, mixer on|off, build N, root WORD|default,
// churn on|off (rewrite deck 1's position without pause), touch (rewrite the
// sharing file), quit (remove segment and sharing file), leave (exit, keeping
// both for another producer to adopt).
//
// The segment and the sharing file are removed on quit, on end of input and on
// SIGTERM, SIGINT and SIGHUP; the process asks for SIGTERM when its parent dies.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "SeratoImageWriter.h"

namespace {

using glowmark::fixture::Bytes;
using glowmark::fixture::ImageValues;

volatile sig_atomic_t gSegment = -1;
char gSharingPath[128];

void removeEverything() {
  if (gSegment >= 0) shmctl(gSegment, IPC_RMID, nullptr);
  unlink(gSharingPath);
}

void onSignal(int) {
  removeEverything();
  _exit(1);
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "serato_fixture_producer: %s: %s\n", what.c_str(), std::strerror(errno));
  removeEverything();
  std::exit(2);
}

bool writeSharingFile(bool create) {
  const int flags =
      create ? O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC : O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW;
  const int fd = open(gSharingPath, flags, 0600);
  if (fd < 0) return false;
  static const char text[] = "glowmark fixture producer\n";
  const bool ok = write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
  close(fd);
  return ok;
}

struct Producer {
  ImageValues values;
  std::optional<std::uint32_t> rootWord;
  unsigned char* segment = nullptr;
  std::size_t size = 0;

  void publish() {
    Bytes bytes = glowmark::fixture::image(values);
    if (rootWord)
      for (int i = 0; i < 4; ++i) bytes[std::size_t(i)] = std::uint8_t(*rootWord >> (8 * i));
    const std::size_t n = bytes.size() < size ? bytes.size() : size;
    std::memcpy(segment, bytes.data(), n);
    std::memset(segment + n, 0, size - n);
  }
};

std::optional<double> optionalNumber(const std::string& text) {
  if (text == "-") return std::nullopt;
  return std::stod(text);
}

std::string restOfLine(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest == "-" ? std::string() : rest;
}

// Applies one command; returns false for "quit" and "leave".
bool apply(Producer& producer, const std::string& line, bool& churn, std::string& reply) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  reply = "ok";
  if (verb == "deck") {
    int deck = -1;
    std::string field;
    in >> deck >> field;
    if (deck < 0 || deck > 1) throw std::runtime_error("deck must be 0 or 1");
    auto& values = producer.values.decks[deck];
    if (field == "position") {
      in >> values.position;
    } else if (field == "velocity") {
      in >> values.velocity;
    } else if (field == "index") {
      in >> values.index;
    } else if (field == "audio") {
      values.audioPath = restOfLine(in);
    } else if (field == "video") {
      values.videoPath = restOfLine(in);
    } else {
      throw std::runtime_error("unknown deck field");
    }
  } else if (verb == "mixer") {
    std::string field, value;
    in >> field >> value;
    auto& mixer = producer.values.mixer;
    if (field == "on" || field == "off")
      mixer.present = field == "on";
    else if (field == "crossfader")
      mixer.crossfader = optionalNumber(value);
    else if (field == "left")
      mixer.leftLevel = optionalNumber(value);
    else if (field == "right")
      mixer.rightLevel = optionalNumber(value);
    else
      throw std::runtime_error("unknown mixer field");
  } else if (verb == "build") {
    in >> producer.values.build;
  } else if (verb == "root") {
    std::string value;
    in >> value;
    if (value == "default")
      producer.rootWord.reset();
    else
      producer.rootWord = std::uint32_t(std::stoul(value, nullptr, 0));
  } else if (verb == "churn") {
    std::string value;
    in >> value;
    churn = value == "on";
  } else if (verb == "touch") {
    if (!writeSharingFile(false)) throw std::runtime_error(std::strerror(errno));
  } else if (verb == "quit" || verb == "leave") {
    return false;
  } else {
    throw std::runtime_error("unknown command");
  }
  if (!in && !in.eof()) throw std::runtime_error("malformed command");
  producer.publish();
  return true;
}

int removeStale() {
  const key_t key = ftok(gSharingPath, 82);
  if (key != key_t(-1)) {
    const int id = shmget(key, 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  }
  unlink(gSharingPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::snprintf(gSharingPath, sizeof gSharingPath, "/tmp/sslv_sharing%llu",
                static_cast<unsigned long long>(getuid()));
  std::size_t size = 65536;
  unsigned mode = 0600;
  bool adopt = false;
  bool fill = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--remove-stale") return removeStale();
    if (arg == "--size" && i + 1 < argc)
      size = std::strtoull(argv[++i], nullptr, 10);
    else if (arg == "--mode" && i + 1 < argc)
      mode = unsigned(std::strtoul(argv[++i], nullptr, 8));
    else if (arg == "--adopt")
      adopt = true;
    else if (arg == "--fill")
      fill = true;
    else {
      std::fprintf(stderr, "serato_fixture_producer: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  prctl(PR_SET_PDEATHSIG, SIGTERM);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Producer producer;
  producer.size = size;
  if (fill) producer.values.fillTo = size & ~std::size_t(3);
  if (adopt) {
    const key_t key = ftok(gSharingPath, 82);
    if (key == key_t(-1)) die("ftok");
    gSegment = shmget(key, 0, 0);
    if (gSegment < 0) die("shmget");
    shmid_ds status{};
    if (shmctl(gSegment, IPC_STAT, &status) != 0) die("shmctl");
    producer.size = status.shm_segsz;
    if (!writeSharingFile(false)) die("rewrite sharing file");
  } else {
    removeStale();
    if (!writeSharingFile(true)) die("create sharing file");
    const key_t key = ftok(gSharingPath, 82);
    if (key == key_t(-1)) die("ftok");
    // A segment left by a crashed run may hold the new file's key.
    const int stale = shmget(key, 0, 0);
    if (stale >= 0) shmctl(stale, IPC_RMID, nullptr);
    gSegment = shmget(key, size, IPC_CREAT | IPC_EXCL | int(mode));
    if (gSegment < 0) die("shmget");
  }
  void* attachment = shmat(gSegment, nullptr, 0);
  if (attachment == reinterpret_cast<void*>(-1)) die("shmat");
  producer.segment = static_cast<unsigned char*>(attachment);
  producer.publish();
  std::cout << "ready " << getpid() << std::endl;

  bool churn = false;
  double churned = 0;
  std::string pending;
  for (;;) {
    pollfd input{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
    const int ready = poll(&input, 1, churn ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) die("poll");
    if (ready == 0) {
      churned = churned >= 1000 ? 0 : churned + 0.001;
      producer.values.decks[0].position = 100 + churned;
      producer.publish();
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the test went away
    pending.append(buffer, std::size_t(n));
    std::size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      std::string reply;
      bool running = true;
      try {
        running = apply(producer, line, churn, reply);
      } catch (const std::exception& error) {
        reply = std::string("error: ") + error.what();
      }
      if (!running) {
        if (line.rfind("leave", 0) == 0) {
          shmdt(attachment);
          std::cout << "ok" << std::endl;
          return 0;
        }
        removeEverything();
        std::cout << "ok" << std::endl;
        return 0;
      }
      std::cout << reply << std::endl;
    }
  }
  removeEverything();
  return 0;
}
