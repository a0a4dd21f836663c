/*
 * Attaches read-only to a System V shared-memory segment located through a per-user file in /tmp,
 * and hands out copies of it that held still while being read. gm_open_steps goes from that file
 * to its key, the segment, the process that produces it and the digest of its executable, and
 * attaches only when they agree. What it records in the reader becomes the reference that
 * gm_recheck compares with at the end of open and on both sides of each copy. GMSeratoClose
 * releases whatever a full or partial open acquired. The digest cache is shared by all readers
 * under its own lock.
 */
#define _GNU_SOURCE
#include "serato/GMSeratoSegment.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pthread.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

/* Filled with the real user id, so user 1000 gets /tmp/sslv_sharing1000. The same path, together
   with GM_PROJECT_ID, yields the segment key. */
#define GM_SHARING_PATH_FORMAT "/tmp/sslv_sharing%llu"
#define GM_PROJECT_ID 82
/* Also guarantees that gm_header can read its four bytes from a copy. */
#define GM_MINIMUM_SEGMENT 16u
/* One MiB, which also caps the size of the two buffers each reader allocates. */
#define GM_MAXIMUM_SEGMENT 1048576u
#define GM_MAXIMUM_EXECUTABLE 268435456LL
#define GM_HASH_PIECE 65536
#define GM_ROOT_WORD 0x005E7A70u
#define GM_MAXIMUM_PROCESS_LIST 65536u
#define GM_PROCESS_LIST_SLACK 256u
#define GM_PATH_BYTES 4096
#define GM_DIGEST_TEXT 64

static const char* const gm_text_privileged = "Root/setuid access is unavailable";
static const char* const gm_text_allocation = "Reader allocation unavailable";
static const char* const gm_text_unavailable = GM_SERATO_UNAVAILABLE_TEXT;
static const char* const gm_text_destination = "Invalid bounded reader destination";
static const char* const gm_text_identity = "Serato source identity changed; disconnect required";
static const char* const gm_text_clock = "Monotonic receipt clock unavailable";
static const char* const gm_text_while_reading = "Source identity changed while reading; snapshot discarded";
static const char* const gm_text_envelope = "Unknown source envelope; snapshot discarded";
static const char* const gm_text_changed = "Source changed between copies; sample skipped";

/* The process that produces the segment. Its start time is kept as the raw
 * clock-tick count of /proc/<pid>/stat, which identifies one process exactly;
 * the wall-clock seconds derived from it are only compared with file and
 * segment times. The device and inode are those of the image the process is
 * really running, which may differ from the file now at its path. */
typedef struct gm_producer {
  int32_t pid;
  uint64_t startTicks;
  uint64_t startSeconds;
  uint64_t imageDevice;
  uint64_t imageInode;
  char path[GM_PATH_BYTES];
} gm_producer;

struct GMSeratoReader {
  /* Held open for the reader's whole life, so gm_recheck can compare the file first opened with
     whatever the path names by then. */
  int32_t sharingDescriptor;
  int32_t executableDescriptor;
  /* A process descriptor of the producer (-1 when the kernel offers none). It
   * names that one process: once it has ended, the descriptor says so even
   * when its process id has been given to another. */
  int32_t producerDescriptor;
  int32_t segmentId;
  char sharingPath[128];
  /* The four records that follow are filled once during open and not refreshed afterwards;
     gm_recheck measures the present state against them. */
  struct stat sharingStatus;
  struct stat executableStatus;
  struct shmid_ds segmentStatus;
  gm_producer producer;
  /* (const void*)-1, the failure value of shmat, stands for "not attached". Zeroed memory would
     not do, because GMSeratoClose would try to detach a null address. */
  const void* attachment;
  /* Both buffers have the segment size recorded at open. Comparing two private copies shows
     whether the producer wrote in between. */
  unsigned char* copyA;
  unsigned char* copyB;
  /* The settings, copied at open. */
  char acceptedExecutable[GM_PATH_BYTES];
  char expectedDigest[GM_DIGEST_TEXT + 1];
};

/* Hashing up to 256 MiB at every attach attempt would stall the caller's
 * thread while a wrong build keeps running, so the last digest is kept for as
 * long as the file's device, inode, size and change times stay the same. */
static struct {
  /* Guards the fields below. It is not held while a file is being hashed, so two threads may hash
     the same file at once, and the one that finishes last leaves its entry. */
  pthread_mutex_t lock;
  bool valid;
  dev_t device;
  ino_t inode;
  off_t size;
  struct timespec modified;
  struct timespec changed;
  char digest[GM_DIGEST_TEXT + 1];
} gm_digest_cache = {PTHREAD_MUTEX_INITIALIZER, false, 0, 0, 0, {0, 0}, {0, 0}, {0}};

/* Truncates to the buffer and terminates the text: a length of 5 keeps four characters and the
   zero. The result is the constant false. */
static bool gm_error(char* buffer, size_t length, const char* text) {
  if (buffer && length > 0) {
    size_t n = strlen(text);
    if (n > length - 1) n = length - 1;
    memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return false;
}

static bool gm_now(uint64_t* nanoseconds) {
  struct timespec now;
  /* Negative seconds are refused because the cast to an unsigned type would turn them into a huge
     time. On failure the output stays unwritten. */
  if (clock_gettime(CLOCK_MONOTONIC, &now) != 0 || now.tv_sec < 0) return false;
  *nanoseconds = (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
  return true;
}

static bool gm_same_time(struct timespec a, struct timespec b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

/* The change time also catches edits that put the old modification time back, as well as ownership
   and mode changes. The access time is left out because mere reading can move it. */
static bool gm_same_file(const struct stat* stored, const struct stat* current) {
  return S_ISREG(current->st_mode) && stored->st_dev == current->st_dev &&
         stored->st_ino == current->st_ino && stored->st_uid == current->st_uid &&
         stored->st_size == current->st_size && stored->st_mode == current->st_mode &&
         gm_same_time(stored->st_ctim, current->st_ctim) && gm_same_time(stored->st_mtim, current->st_mtim);
}

static bool gm_owned(const struct shmid_ds* segment) {
  const uid_t uid = getuid();
  /* The owner of a segment can be reassigned with IPC_SET but its creator cannot, so both have to
     be this user. */
  return segment->shm_perm.uid == uid && segment->shm_perm.cuid == uid &&
         segment->shm_segsz >= GM_MINIMUM_SEGMENT && segment->shm_segsz <= GM_MAXIMUM_SEGMENT &&
         segment->shm_cpid > 0;
}

/* Reads a small /proc file of a process whole; false when it cannot be read or
 * does not fit. */
static bool gm_read_proc(int32_t pid, const char* name, char* buffer, size_t size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/%s", (int)pid, name);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t used = 0;
  for (;;) {
    /* One byte is kept back for the terminator. The request cannot shrink to zero, because a full
       buffer returns below, so a result of 0 really means the end of the file. */
    const ssize_t n = read(fd, buffer + used, size - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      return false;
    }
    if (n == 0) break;
    used += (size_t)n;
    /* A filled buffer counts as a file that did not fit, since more may follow. With the 2048-byte
       buffer of gm_start_ticks the longest accepted text is therefore 2046 bytes. */
    if (used == size - 1) {
      close(fd);
      return false;
    }
  }
  close(fd);
  buffer[used] = '\0';
  return used > 0;
}

/* The start time of a process in clock ticks after boot (field 22 of
 * /proc/<pid>/stat; the command name before it may hold any character, so the
 * fields are counted from its closing parenthesis). */
static bool gm_start_ticks(int32_t pid, uint64_t* ticks) {
  char text[2048];
  if (!gm_read_proc(pid, "stat", text, sizeof text)) return false;
  /* The last parenthesis is the right one: in "42 (a) b) S 1" the command name is "a) b", and the
     first one would shift every field. */
  const char* p = strrchr(text, ')');
  if (!p) return false;
  ++p;
  /* Fields 3 to 22 follow; the start time is the twentieth of them. */
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    /* The text ended before field 22. The loop steps over fields 3 to 21, nineteen in all, and
       leaves p in front of the start time. */
    if (!*p) return false;
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;
  /* strtoull would accept a sign and wrap a negative number round, so the field has to begin with
     a digit. */
  if (*p < '0' || *p > '9') return false;
  char* end = NULL;
  errno = 0;
  const unsigned long long value = strtoull(p, &end, 10);
  /* Rejects a number too large for the type, and one that runs into other characters instead of
     ending at a separator. */
  if (errno != 0 || (*end != ' ' && *end != '\n' && *end != '\0')) return false;
  *ticks = value;
  return true;
}

/* The real and effective user ids of a process. */
static bool gm_process_users(int32_t pid, uid_t* real, uid_t* effective) {
  char text[4096];
  if (!gm_read_proc(pid, "status", text, sizeof text)) return false;
  /* The newline ties the match to the start of a line. It is one of the five characters skipped
     before the numbers are read. */
  const char* line = strstr(text, "\nUid:");
  if (!line) return false;
  unsigned long r = 0, e = 0;
  if (sscanf(line + 5, "%lu %lu", &r, &e) != 2) return false;
  *real = (uid_t)r;
  *effective = (uid_t)e;
  return true;
}

/* Wall-clock seconds of a start time in ticks after boot. */
static uint64_t gm_start_seconds(uint64_t ticks) {
  const long ticksPerSecond = sysconf(_SC_CLK_TCK);
  struct timespec real, boot;
  /* Zero stands for failure; gm_process_checked turns it into a refusal. */
  if (ticksPerSecond <= 0 || clock_gettime(CLOCK_REALTIME, &real) != 0 ||
      clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
    return 0;
  /* Wall clock minus time since boot gives the moment of boot. With 1000000.5 and 400.25 that is
     999600.25; 5000 ticks at 100 per second add 50, and the result is cut to 999650. Setting the
     wall clock moves this value, so it does not serve as identity. */
  const long double bootedAt = ((long double)real.tv_sec - (long double)boot.tv_sec) +
                               ((long double)real.tv_nsec - (long double)boot.tv_nsec) / 1e9L;
  const long double started = bootedAt + (long double)ticks / (long double)ticksPerSecond;
  return started > 0 ? (uint64_t)started : 0;
}

/* `knownTicks` is given when a live process descriptor already proves which
 * process the id names; its start time then need not be read again. */
static bool gm_process_checked(const GMSeratoReader* reader, int32_t pid, const uint64_t* knownTicks,
                               gm_producer* out) {
  /* A refusal in any of the checks below leaves the output zeroed, so nothing remains from a
     process tried earlier. */
  memset(out, 0, sizeof *out);
  /* The last-user id of a segment is 0 until some process has attached or detached. */
  if (pid <= 0) return false;
  uint64_t ticks = 0;
  if (knownTicks)
    ticks = *knownTicks;
  else if (!gm_start_ticks(pid, &ticks))
    return false;
  uid_t real = 0, effective = 0;
  const uid_t uid = getuid();
  /* Both ids must be the caller's, which excludes a process running with a switched effective
     user. */
  if (!gm_process_users(pid, &real, &effective) || real != uid || effective != uid) return false;

  char linkPath[64];
  snprintf(linkPath, sizeof linkPath, "/proc/%d/exe", (int)pid);
  char path[GM_PATH_BYTES];
  const ssize_t n = readlink(linkPath, path, sizeof path);
  /* readlink neither terminates the text nor reports truncation, so a completely filled buffer is
     treated as a path that was cut off. */
  if (n <= 0 || (size_t)n >= sizeof path) return false;
  path[n] = '\0';
  /* The kernel marks an image whose file was removed or replaced. */
  static const char deleted[] = " (deleted)";
  const size_t deletedLength = sizeof deleted - 1;
  if ((size_t)n >= deletedLength && memcmp(path + n - deletedLength, deleted, deletedLength) == 0)
    return false;
  /* The kernel reports the resolved path, so a configured path that goes through a symbolic link
     matches no process. */
  if (strcmp(path, reader->acceptedExecutable) != 0) return false;

  struct stat image;
  /* Following the /proc link reaches the image being executed, even if another file has since
     taken its path. */
  if (stat(linkPath, &image) != 0) return false;
  /* The process id may have been reused while its files were read. */
  uint64_t ticksAgain = 0;
  if (!knownTicks && (!gm_start_ticks(pid, &ticksAgain) || ticksAgain != ticks)) return false;

  out->pid = pid;
  out->startTicks = ticks;
  out->startSeconds = gm_start_seconds(ticks);
  out->imageDevice = (uint64_t)image.st_dev;
  out->imageInode = (uint64_t)image.st_ino;
  memcpy(out->path, path, (size_t)n + 1);
  /* The record is complete by now, but without a usable start time it cannot be weighed against
     the segment or the sharing file, so it is refused. */
  return out->startSeconds > 0;
}

/* Used while searching for the producer, when no process descriptor exists yet, so the start time
   is read before and after the other checks. */
static bool gm_process(const GMSeratoReader* reader, int32_t pid, gm_producer* out) {
  return gm_process_checked(reader, pid, NULL, out);
}

/* Whether the process behind a process descriptor has ended. */
static bool gm_ended(int fd) {
  /* A process descriptor becomes readable when its process ends. The zero timeout makes this a
     query that does not wait. */
  struct pollfd ended = {fd, POLLIN, 0};
  int n;
  do n = poll(&ended, 1, 0);
  while (n < 0 && errno == EINTR);
  /* Zero means nothing to report, so the process is alive. A poll error other than an interruption
     also counts as ended. */
  return n != 0;
}

/* startSeconds is left out on purpose: it is worked out from the wall clock and may differ between
   two looks at the same process. The raw ticks do not. */
static bool gm_same_process(const gm_producer* stored, const gm_producer* current) {
  return stored->pid == current->pid && stored->startTicks == current->startTicks &&
         stored->imageDevice == current->imageDevice && stored->imageInode == current->imageInode &&
         strcmp(stored->path, current->path) == 0;
}

/* Attach and detach times, the last process id and the attachment count are not compared, because
   the reader's own shmat changes them. On Linux the mode also carries the flag for a segment
   marked for removal, so that mark counts as a change. */
static bool gm_same_segment(const struct shmid_ds* stored, const struct shmid_ds* current) {
  return stored->shm_segsz == current->shm_segsz && stored->shm_cpid == current->shm_cpid &&
         stored->shm_ctime == current->shm_ctime && stored->shm_perm.uid == current->shm_perm.uid &&
         stored->shm_perm.cuid == current->shm_perm.cuid && stored->shm_perm.gid == current->shm_perm.gid &&
         stored->shm_perm.cgid == current->shm_perm.cgid && stored->shm_perm.mode == current->shm_perm.mode;
}

/* A producer that began after the segment was made and has since rewritten the
 * sharing file: one that adopted an existing segment. */
static bool gm_reuse_session(const GMSeratoReader* reader, const struct stat* sharing,
                             const struct shmid_ds* segment, const gm_producer* candidate) {
  /* With a segment stamped 100 and a process started at 200, a sharing file written at 250 passes
     and one written at 150 does not. Start times are cut to whole seconds, so a write within the
     starting second still passes. The attachment count cannot include this reader, which attaches
     only later. */
  const uint64_t start = candidate->startSeconds;
  return gm_owned(segment) && S_ISREG(sharing->st_mode) && sharing->st_uid == getuid() &&
         segment->shm_nattch > 0 && start > 0 && strcmp(candidate->path, reader->acceptedExecutable) == 0 &&
         sharing->st_mtim.tv_sec >= 0 && sharing->st_ctim.tv_sec >= 0 &&
         (uint64_t)sharing->st_mtim.tv_sec >= start && (uint64_t)sharing->st_ctim.tv_sec >= start &&
         sharing->st_mtim.tv_sec >= segment->shm_ctime;
}

static bool gm_current_producer(const GMSeratoReader* reader, const struct stat* sharing,
                                const struct shmid_ds* segment, gm_producer* out) {
  /* The creator comes first. A process that started after the segment's change time cannot have
     made it, so its id must have been handed out again: a start of 220 against a stamp of 210 is
     refused. */
  if (gm_process(reader, segment->shm_cpid, out) && segment->shm_ctime >= 0 &&
      out->startSeconds <= (uint64_t)segment->shm_ctime)
    return true;
  /* Next comes the process that last attached or detached. It need not be the creator, so it has
     to pass the stricter session test. */
  if (gm_process(reader, segment->shm_lpid, out) && gm_reuse_session(reader, sharing, segment, out))
    return true;

  /* Every process of the real user; no list of more than 65,536 bytes of
   * process ids is accepted. */
  const size_t capacity = (GM_MAXIMUM_PROCESS_LIST + GM_PROCESS_LIST_SLACK) / sizeof(int32_t);
  /* Room for 16448 ids, while the loop below stops storing at 16384, so the array cannot be
     overrun. */
  int32_t* pids = calloc(capacity, sizeof(int32_t));
  if (!pids) return false;
  DIR* proc = opendir("/proc");
  if (!proc) {
    free(pids);
    return false;
  }
  size_t count = 0;
  bool overflow = false;
  const uid_t uid = getuid();
  struct dirent* entry;
  while ((entry = readdir(proc)) != NULL) {
    char* end = NULL;
    const long pid = strtol(entry->d_name, &end, 10);
    /* Skips names that are not wholly a number, such as "self" and ".", as well as values that do
       not fit a process id. */
    if (*end != '\0' || pid <= 0 || pid > INT32_MAX) continue;
    struct stat owner;
    /* A cheap filter that spares most foreign processes the full check. An entry whose process has
       just ended fails here and is passed over. */
    if (fstatat(dirfd(proc), entry->d_name, &owner, 0) != 0 || owner.st_uid != uid) continue;
    /* 16384 ids of four bytes reach the limit. One more gives up the whole scan, because a match
       in a partial list could not be shown to be the only one. */
    if (count * sizeof(int32_t) >= GM_MAXIMUM_PROCESS_LIST) {
      overflow = true;
      break;
    }
    pids[count++] = (int32_t)pid;
  }
  closedir(proc);

  bool found = false;
  bool ambiguous = false;
  if (!overflow && count > 0) {
    /* Kept apart from the output because gm_process clears its target: a later process that fails
       would otherwise wipe out the match already found. */
    gm_producer candidate;
    for (size_t i = 0; i < count && !ambiguous; ++i) {
      if (!gm_process(reader, pids[i], &candidate) || !gm_reuse_session(reader, sharing, segment, &candidate))
        continue;
      /* A second match makes the choice arbitrary, so the scan ends and neither process is
         accepted. */
      if (found) ambiguous = true;
      found = true;
      *out = candidate;
    }
  }
  free(pids);
  if (!found || ambiguous) {
    memset(out, 0, sizeof *out);
    return false;
  }
  return true;
}

/* Byte 0x5E becomes "5e". The text needs 65 bytes, and its lower-case digits are what
   gm_valid_digest demands of the setting. */
static void gm_hex(const unsigned char* digest, char* text) {
  static const char digits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = digits[digest[i] >> 4];
    text[2 * i + 1] = digits[digest[i] & 15];
  }
  text[GM_DIGEST_TEXT] = '\0';
}

static bool gm_digest_file(int fd, char* text) {
  unsigned char* piece = malloc(GM_HASH_PIECE);
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  /* If either allocation failed, the loop is skipped and the common cleanup runs, which accepts
     null for both. */
  bool ok = piece && context && EVP_DigestInit_ex(context, EVP_sha256(), NULL) == 1;
  off_t offset = 0;
  while (ok) {
    /* Reads at an explicit offset, so the result does not depend on the descriptor's file position
       and does not move it. */
    const ssize_t n = pread(fd, piece, GM_HASH_PIECE, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    /* Ends the loop both at the end of the file, with ok still true, and after a read error, with
       ok already false. */
    if (n <= 0) break;
    ok = EVP_DigestUpdate(context, piece, (size_t)n) == 1;
    offset += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  /* gm_hex reads exactly 32 bytes, so any other length is a failure. */
  ok = ok && EVP_DigestFinal_ex(context, digest, &length) == 1 && length == 32;
  if (ok) gm_hex(digest, text);
  EVP_MD_CTX_free(context);
  free(piece);
  return ok;
}

static bool gm_hash(GMSeratoReader* reader, int fd) {
  /* Stored in the reader, not in a local, because gm_same_image and gm_recheck rely on it later.
     It must precede the hashing so that a change during the read is noticed. */
  if (fstat(fd, &reader->executableStatus) != 0) return false;
  const struct stat* status = &reader->executableStatus;
  if (!S_ISREG(status->st_mode) || status->st_size <= 0 || status->st_size > GM_MAXIMUM_EXECUTABLE)
    return false;

  char digest[GM_DIGEST_TEXT + 1] = {0};
  bool cached = false;
  pthread_mutex_lock(&gm_digest_cache.lock);
  if (gm_digest_cache.valid && gm_digest_cache.device == status->st_dev &&
      gm_digest_cache.inode == status->st_ino && gm_digest_cache.size == status->st_size &&
      gm_same_time(gm_digest_cache.modified, status->st_mtim) &&
      gm_same_time(gm_digest_cache.changed, status->st_ctim)) {
    /* Copied out under the lock, so the comparison below does not touch shared memory. */
    memcpy(digest, gm_digest_cache.digest, sizeof digest);
    cached = true;
  }
  pthread_mutex_unlock(&gm_digest_cache.lock);

  if (!cached) {
    if (!gm_digest_file(fd, digest)) return false;
    /* The file must not have changed while it was read. */
    struct stat after;
    if (fstat(fd, &after) != 0 || !gm_same_file(status, &after)) return false;
    /* The digest is stored before it is compared, so a build that will be refused is also hashed
       only once. The new entry replaces the previous one. */
    pthread_mutex_lock(&gm_digest_cache.lock);
    gm_digest_cache.valid = true;
    gm_digest_cache.device = status->st_dev;
    gm_digest_cache.inode = status->st_ino;
    gm_digest_cache.size = status->st_size;
    gm_digest_cache.modified = status->st_mtim;
    gm_digest_cache.changed = status->st_ctim;
    memcpy(gm_digest_cache.digest, digest, sizeof digest);
    pthread_mutex_unlock(&gm_digest_cache.lock);
  } else {
    struct stat after;
    if (fstat(fd, &after) != 0 || !gm_same_file(status, &after)) return false;
  }
  return strlen(reader->expectedDigest) == GM_DIGEST_TEXT && strcmp(digest, reader->expectedDigest) == 0;
}

/* The running process must be executing the very file that was hashed. */
static bool gm_same_image(const gm_producer* producer, const struct stat* executable) {
  return producer->imageDevice == (uint64_t)executable->st_dev &&
         producer->imageInode == (uint64_t)executable->st_ino;
}

/* Assembles the word from its bytes, lowest first, so the host's byte order does not matter: 70 7A
   5E 00 gives 0x005E7A70. */
static bool gm_header(const unsigned char* copy) {
  const uint32_t word =
      (uint32_t)copy[0] | (uint32_t)copy[1] << 8 | (uint32_t)copy[2] << 16 | (uint32_t)copy[3] << 24;
  return word == GM_ROOT_WORD;
}

static bool gm_recheck(const GMSeratoReader* reader) {
  struct shmid_ds segment;
  /* The size has to be unchanged too, which keeps the copies within buffers allocated from the
     recorded size. */
  if (shmctl(reader->segmentId, IPC_STAT, &segment) != 0 || !gm_owned(&segment) ||
      !gm_same_segment(&reader->segmentStatus, &segment))
    return false;

  struct stat byDescriptor, byPath;
  /* The descriptor shows a change to the file that was opened, and the path shows a replacement by
     another file. Even a rewrite with the same content alters the times and ends this reader's
     use. */
  if (fstat(reader->sharingDescriptor, &byDescriptor) != 0 || lstat(reader->sharingPath, &byPath) != 0 ||
      byPath.st_uid != getuid() || !gm_same_file(&reader->sharingStatus, &byDescriptor) ||
      !gm_same_file(&reader->sharingStatus, &byPath))
    return false;

  gm_producer current;
  const bool held = reader->producerDescriptor >= 0;
  /* While the descriptor reports a live process, its id cannot belong to another, so the stored
     ticks are handed on. Without a descriptor the ticks are read again and compared. */
  if ((held && gm_ended(reader->producerDescriptor)) ||
      !gm_process_checked(reader, reader->producer.pid, held ? &reader->producer.startTicks : NULL,
                          &current) ||
      !gm_same_process(&reader->producer, &current))
    return false;

  /* The executable is checked by descriptor and by path as well. lstat does not follow links, so a
     symbolic link put in its place fails the regular-file test. */
  if (fstat(reader->executableDescriptor, &byDescriptor) != 0 ||
      lstat(reader->acceptedExecutable, &byPath) != 0 ||
      !gm_same_file(&reader->executableStatus, &byDescriptor) ||
      !gm_same_file(&reader->executableStatus, &byPath))
    return false;
  return true;
}

/* Upper-case digits are refused because the computed digest is lower case and the two are compared
   as plain text. */
static bool gm_valid_digest(const char* text) {
  if (!text || strlen(text) != GM_DIGEST_TEXT) return false;
  for (const char* p = text; *p; ++p)
    if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
  return true;
}

/* Returns at the first failed step and leaves what it has acquired in the reader; GMSeratoOpen
   then releases it through GMSeratoClose. */
static bool gm_open_steps(GMSeratoReader* reader, const GMSeratoSettings* settings) {
  const char* accepted = settings && settings->producerExecutablePath ? settings->producerExecutablePath
                                                                      : GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE;
  /* The length must be below 4096 to leave room for the terminator, which is what makes the strcpy
     fit. */
  if (accepted[0] != '/' || strlen(accepted) >= sizeof reader->acceptedExecutable) return false;
  strcpy(reader->acceptedExecutable, accepted);
  /* An unusable digest setting matches no executable: nothing need be read. */
  if (!settings || !gm_valid_digest(settings->expectedExecutableDigest)) return false;
  strcpy(reader->expectedDigest, settings->expectedExecutableDigest);

  snprintf(reader->sharingPath, sizeof reader->sharingPath, GM_SHARING_PATH_FORMAT,
           (unsigned long long)getuid());

  /* lstat judges the entry itself, so a symbolic link at this path is refused before anything is
     opened. */
  if (lstat(reader->sharingPath, &reader->sharingStatus) != 0 || !S_ISREG(reader->sharingStatus.st_mode) ||
      reader->sharingStatus.st_uid != getuid())
    return false;

  /* Non-blocking, so that a file swapped for a pipe cannot hang the caller. */
  reader->sharingDescriptor = open(reader->sharingPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat status;
  /* Confirms that the file opened is the one just examined and not one put there in between. */
  if (reader->sharingDescriptor < 0 || fstat(reader->sharingDescriptor, &status) != 0 ||
      !gm_same_file(&reader->sharingStatus, &status))
    return false;

  /* ftok looks the path up by itself and derives the key from the file's inode and device. The
     path is therefore compared again afterwards, to tie the key to the opened file. */
  const key_t key = ftok(reader->sharingPath, GM_PROJECT_ID);
  if (key == (key_t)-1) return false;
  if (lstat(reader->sharingPath, &status) != 0 || !gm_same_file(&reader->sharingStatus, &status))
    return false;

  /* Without IPC_CREAT and with size 0 this only finds an existing segment. */
  reader->segmentId = shmget(key, 0, 0);
  if (reader->segmentId < 0) return false;
  if (shmctl(reader->segmentId, IPC_STAT, &reader->segmentStatus) != 0 || !gm_owned(&reader->segmentStatus))
    return false;

  if (!gm_current_producer(reader, &reader->sharingStatus, &reader->segmentStatus, &reader->producer))
    return false;
  /* Taken after the producer was found, so its start time is compared once
   * more to be sure the descriptor names that same process. */
  reader->producerDescriptor = (int32_t)syscall(SYS_pidfd_open, (pid_t)reader->producer.pid, 0);
  uint64_t ticks = 0;
  /* A failed pidfd_open is not an error: the descriptor stays at -1 and gm_recheck falls back to
     start times. */
  if (reader->producerDescriptor >= 0 &&
      (!gm_start_ticks(reader->producer.pid, &ticks) || ticks != reader->producer.startTicks))
    return false;

  reader->executableDescriptor =
      open(reader->acceptedExecutable, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  /* The order matters: gm_hash fills in the executableStatus that gm_same_image compares with the
     running image. */
  if (reader->executableDescriptor < 0 || !gm_hash(reader, reader->executableDescriptor) ||
      !gm_same_image(&reader->producer, &reader->executableStatus))
    return false;

  const void* attachment = shmat(reader->segmentId, NULL, SHM_RDONLY);
  if (attachment == (const void*)-1) return false;
  reader->attachment = attachment;

  /* The checks above took time, hashing above all, so everything is verified once more with the
     segment attached. */
  if (!gm_recheck(reader)) return false;

  reader->copyA = malloc(reader->segmentStatus.shm_segsz);
  reader->copyB = malloc(reader->segmentStatus.shm_segsz);
  /* If only one allocation succeeded, GMSeratoClose frees it. */
  return reader->copyA && reader->copyB;
}

GMSeratoReader* GMSeratoOpen(const GMSeratoSettings* settings, char* message, size_t messageLength) {
  /* The ownership tests in this file compare with the real user id, so the effective one must
     agree with it, and root is refused. */
  if (geteuid() == 0 || geteuid() != getuid()) {
    gm_error(message, messageLength, gm_text_privileged);
    return NULL;
  }
  GMSeratoReader* reader = calloc(1, sizeof *reader);
  if (!reader) {
    gm_error(message, messageLength, gm_text_allocation);
    return NULL;
  }
  /* Zero is a valid descriptor, so the zeroed fields need -1 to keep GMSeratoClose from closing a
     descriptor the reader does not own. */
  reader->sharingDescriptor = -1;
  reader->executableDescriptor = -1;
  reader->producerDescriptor = -1;
  reader->segmentId = -1;
  reader->attachment = (const void*)-1;

  if (!gm_open_steps(reader, settings)) {
    GMSeratoClose(reader);
    gm_error(message, messageLength, gm_text_unavailable);
    return NULL;
  }
  return reader;
}

void GMSeratoClose(GMSeratoReader* reader) {
  if (!reader) return;
  /* Detaching ends only this mapping; the segment itself is left to its producer. */
  if (reader->attachment != (const void*)-1) shmdt(reader->attachment);
  if (reader->sharingDescriptor >= 0) close(reader->sharingDescriptor);
  if (reader->executableDescriptor >= 0) close(reader->executableDescriptor);
  if (reader->producerDescriptor >= 0) close(reader->producerDescriptor);
  free(reader->copyA);
  free(reader->copyB);
  free(reader);
}

/* The smallest destination length that GMSeratoCopy accepts for this reader. */
size_t GMSeratoByteCount(const GMSeratoReader* reader) {
  return reader ? reader->segmentStatus.shm_segsz : 0;
}

uint32_t GMSeratoPermissions(const GMSeratoReader* reader) {
  return reader ? (uint32_t)(reader->segmentStatus.shm_perm.mode & 0777) : 0;
}

int32_t GMSeratoCopy(GMSeratoReader* reader, void* destination, size_t destinationLength, size_t* outLength,
                     uint64_t* startNanoseconds, uint64_t* endNanoseconds, char* message,
                     size_t messageLength) {
  /* Cleared before any check, so each failing or changed result reports a length of 0. */
  if (outLength) *outLength = 0;
  if (!reader || !destination || !outLength || !startNanoseconds || !endNanoseconds ||
      destinationLength < reader->segmentStatus.shm_segsz) {
    gm_error(message, messageLength, gm_text_destination);
    return GMSeratoCopyFailed;
  }
  /* Done before the first clock reading, so the time spent on these checks does not widen the
     interval reported for the copy. */
  if (!gm_recheck(reader)) {
    gm_error(message, messageLength, gm_text_identity);
    return GMSeratoCopyFailed;
  }
  if (!gm_now(startNanoseconds)) {
    gm_error(message, messageLength, gm_text_clock);
    return GMSeratoCopyFailed;
  }
  const size_t size = reader->segmentStatus.shm_segsz;
  /* The two passes run back to back over live memory that the producer may be writing. No lock is
     shared with it, so equality of the copies is the test for a steady sample. */
  memcpy(reader->copyA, reader->attachment, size);
  memcpy(reader->copyB, reader->attachment, size);
  /* The end time is taken first, directly after the copies. The second check then discards data
     read while the identity was changing. */
  if (!gm_now(endNanoseconds) || !gm_recheck(reader)) {
    gm_error(message, messageLength, gm_text_while_reading);
    return GMSeratoCopyFailed;
  }
  /* Comes before the comparison, so an unknown first word is a failure even when the copies also
     differ. */
  if (!gm_header(reader->copyA) || !gm_header(reader->copyB)) {
    gm_error(message, messageLength, gm_text_envelope);
    return GMSeratoCopyFailed;
  }
  /* Has its own result because the source is still the accepted one and a later call may succeed.
     The destination has not been touched. */
  if (memcmp(reader->copyA, reader->copyB, size) != 0) {
    gm_error(message, messageLength, gm_text_changed);
    return GMSeratoCopyChanged;
  }
  memcpy(destination, reader->copyB, size);
  *outLength = size;
  return GMSeratoCopyDone;
}
