// FFmpeg's and OpenCV's libraries, with the 140-odd libraries they need, take longer to load
// than the rest of the start together, and a night that plays no movie and cuts out no photo
// never needs them. The application (not the tests) is linked against the entry points of
// LazyFfmpeg.S and LazyOpenCv.S instead of the libraries: the first call of any of a family's
// functions loads its libraries and binds every entry point of the family.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}
#include <opencv2/core/version.hpp>

namespace {

#define GLOWMARK_SONAME(lib, major) "lib" lib ".so." AV_STRINGIFY(major)
// OpenCV numbers its libraries by major and two-digit minor version: libopencv_core.so.406.
std::string openCvLibrary(const char* name) {
  return "libopencv_" + std::string(name) + ".so." + std::to_string(CV_VERSION_MAJOR * 100 + CV_VERSION_MINOR);
}

const char* const kFfmpegFunctions[] = {
#define LAZY_FUNCTION(index, name) #name,
#include "FfmpegFunctions.inc"
#undef LAZY_FUNCTION
};

const char* const kOpenCvFunctions[] = {
#define LAZY_FUNCTION(index, name) #name,
#include "OpenCvFunctions.inc"
#undef LAZY_FUNCTION
};

[[noreturn]] void cannotLoad(const char* family, const char* what) {
  std::fprintf(stderr, "Glowmark cannot load %s: %s\n", family, what);
  std::abort();
}

// Loads `libraries` (each after those it needs) and fills `slots` with `names`, found in any.
template <size_t N>
void bind(const char* family, std::initializer_list<std::string> libraries, const char* const (&names)[N],
          void** slots) {
  void* handles[8] = {};
  size_t loaded = 0;
  for (const std::string& library : libraries) {
    handles[loaded] = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handles[loaded]) cannotLoad(family, dlerror());
    ++loaded;
  }
  for (size_t f = 0; f < N; ++f) {
    void* function = nullptr;
    for (size_t i = 0; i < loaded && !function; ++i) function = dlsym(handles[i], names[f]);
    if (!function) cannotLoad(family, names[f]);
    __atomic_store_n(&slots[f], function, __ATOMIC_RELEASE);
  }
}

}  // namespace

extern "C" {

extern void* glowmark_ffmpeg_slots[];
extern void* glowmark_opencv_slots[];

// Called by an entry point's first call, on whatever thread makes it: binds the family once
// and answers the real function of entry `index`.
void* glowmark_ffmpeg_bind(int index) {
  static std::once_flag bound;
  std::call_once(bound, [] {
    bind("the movie libraries",
         {GLOWMARK_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), GLOWMARK_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
          GLOWMARK_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), GLOWMARK_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
          GLOWMARK_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)},
         kFfmpegFunctions, glowmark_ffmpeg_slots);
  });
  return __atomic_load_n(&glowmark_ffmpeg_slots[index], __ATOMIC_ACQUIRE);
}

void* glowmark_opencv_bind(int index) {
  static std::once_flag bound;
  std::call_once(bound, [] {
    bind("the cut-out libraries",
         {openCvLibrary("core"), openCvLibrary("imgproc"), openCvLibrary("objdetect")},
         kOpenCvFunctions, glowmark_opencv_slots);
  });
  return __atomic_load_n(&glowmark_opencv_slots[index], __ATOMIC_ACQUIRE);
}

}  // extern "C"
