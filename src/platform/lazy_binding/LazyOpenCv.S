#define LAZY_SLOTS glowmark_opencv_slots
#define LAZY_BIND glowmark_opencv_bind
#define LAZY_COMMON glowmark_opencv_bind_common
#define LAZY_LIST "OpenCvFunctions.inc"
#include "LazyTrampolines.inc"
