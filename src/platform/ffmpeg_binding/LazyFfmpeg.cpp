// FFmpeg's libraries and the 130-odd libraries they need take longer to load than the rest of
// the start together, and a night that plays no movie never needs them. The application (not
// the tests) is linked against the entry points of LazyFfmpegTrampolines.S instead of the
// libraries: the first call of any FFmpeg function loads them and binds every entry point.

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

namespace {

#define GLOWMARK_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)

// Each library after those it needs.
const char* const kLibraries[] = {
    GLOWMARK_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    GLOWMARK_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
    GLOWMARK_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    GLOWMARK_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    GLOWMARK_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
};

const char* const kFunctions[] = {
#define LAZY_FFMPEG(index, name) #name,
#include "FfmpegFunctions.inc"
#undef LAZY_FFMPEG
};

[[noreturn]] void cannotLoad(const char* what) {
  std::fprintf(stderr, "Glowmark cannot work with movies: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" {

extern void* glowmark_ffmpeg_slots[];

// Called by an entry point's first call, on whatever thread makes it: loads the libraries once
// and answers the real function of entry `index`.
void* glowmark_ffmpeg_bind(int index) {
  static std::once_flag bound;
  std::call_once(bound, [] {
    void* handles[std::size(kLibraries)];
    for (size_t i = 0; i < std::size(kLibraries); ++i) {
      handles[i] = dlopen(kLibraries[i], RTLD_NOW | RTLD_LOCAL);
      if (!handles[i]) cannotLoad(dlerror());
    }
    for (size_t f = 0; f < std::size(kFunctions); ++f) {
      void* function = nullptr;
      for (size_t i = 0; i < std::size(kLibraries) && !function; ++i) function = dlsym(handles[i], kFunctions[f]);
      if (!function) cannotLoad(kFunctions[f]);
      __atomic_store_n(&glowmark_ffmpeg_slots[f], function, __ATOMIC_RELEASE);
    }
  });
  return __atomic_load_n(&glowmark_ffmpeg_slots[index], __ATOMIC_ACQUIRE);
}

}  // extern "C"
