#ifndef GLOWMARK_SERATO_GMSERATOSEGMENT_H
#define GLOWMARK_SERATO_GMSERATOSEGMENT_H

/*
 * Read-only access to the System V shared-memory segment in which the DJ
 * software publishes its live state. Before attaching, the reader proves that
 * the segment, its sharing file, the producing process and that process's
 * executable all belong to the supported build; every copy re-checks that none
 * of that identity has changed. It never writes to the segment and never
 * creates one.
 *
 * Every failure is reported as a fixed English text in a buffer that the caller
 * supplies (may be null or of length 0; otherwise the text is truncated to the
 * buffer and always zero-terminated).
 *
 * A handle is not safe for concurrent use: one thread at a time. It may be
 * opened on one thread and handed to another (opening takes the executable's
 * digest, which is slow for a large file), which then makes every later call.
 */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The producer executable accepted when no other is configured. The DJ
 * software installs itself at this location on its own platform; on Linux the
 * setting has to name wherever the producer really lives. */
#define GM_SERATO_DEFAULT_PRODUCER_EXECUTABLE "/Applications/Serato DJ Pro.app/Contents/MacOS/Serato DJ Pro"

/* What GMSeratoOpen writes for every failure after the privilege and
 * allocation checks; it does not say which check failed. */
#define GM_SERATO_UNAVAILABLE_TEXT \
  "Supported Serato source unavailable. Open Serato 4.0.9 and load a video; automatic retry is active"

/* Results of GMSeratoCopy. */
enum { GMSeratoCopyFailed = 0, GMSeratoCopyDone = 1, GMSeratoCopyChanged = 2 };

/* Which producer the reader trusts. Both values are copied at open.
 * producerExecutablePath: the only executable whose process may produce the
 *   segment; an absolute path without symbolic links. NULL means the default.
 * expectedExecutableDigest: 64 lower-case hexadecimal digits, the SHA-256 of
 *   that executable. NULL or anything else accepts no executable at all, and
 *   then open touches no file. */
typedef struct GMSeratoSettings {
  const char* producerExecutablePath;
  const char* expectedExecutableDigest;
} GMSeratoSettings;

typedef struct GMSeratoReader GMSeratoReader;

/* A new reader, or NULL after writing one of the open failure texts. */
GMSeratoReader* GMSeratoOpen(const GMSeratoSettings* settings, char* message, size_t messageLength);

/* Detaches, closes and frees; NULL does nothing. */
void GMSeratoClose(GMSeratoReader* reader);

/* The segment size recorded at open; 0 for NULL. */
size_t GMSeratoByteCount(const GMSeratoReader* reader);

/* The segment's permission bits recorded at open (mode & 0777); 0 for NULL. */
uint32_t GMSeratoPermissions(const GMSeratoReader* reader);

/* Copies the whole segment twice between two monotonic clock readings
 * (nanoseconds) and compares the copies. Returns GMSeratoCopyDone with the copy
 * in destination and its length in outLength, GMSeratoCopyChanged when the two
 * copies differed (outLength stays 0), or GMSeratoCopyFailed with a text. */
int32_t GMSeratoCopy(GMSeratoReader* reader, void* destination, size_t destinationLength, size_t* outLength,
                     uint64_t* startNanoseconds, uint64_t* endNanoseconds, char* message,
                     size_t messageLength);

#ifdef __cplusplus
}
#endif

#endif
