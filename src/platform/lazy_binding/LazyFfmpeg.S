#define LAZY_SLOTS glowmark_ffmpeg_slots
#define LAZY_BIND glowmark_ffmpeg_bind
#define LAZY_COMMON glowmark_ffmpeg_bind_common
#define LAZY_LIST "FfmpegFunctions.inc"
#include "LazyTrampolines.inc"
