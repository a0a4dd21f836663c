/*
 * Copies part of an OpenGL texture into system memory and hands the pixels to a PipeWire video
 * source, behind an exported C interface. A publish call makes the server's EGL context current,
 * clips the requested region to the texture, reads the texture back and submits the cropped rows
 * as one frame. The server struct ties borrowed EGL handles to the source it owns, and its stopped
 * flag gates publishing and the client query. A server comes from the init function, may be
 * stopped early, and is freed by release.
 */
#include "platform/sharing/SyphonServer.h"

#include <EGL/egl.h>
// Must come before the GL headers, or they leave out the prototypes of newer functions such as
// glBindBuffer.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/sharing/PipeWireVideoSource.h"

#define GLOWMARK_EXPORT extern "C" __attribute__((visibility("default")))

struct SyphonServer {
  // The display and context are borrowed from the caller: nothing here destroys them.
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  std::unique_ptr<glowmark::platform::PipeWireVideoSource> source;
  bool stopped = false;
};

namespace {

using glowmark::platform::SharedFrame;

// Makes the server's context current for one read when the caller has not, and
// puts the caller's binding back afterwards.
class CurrentContext {
 public:
  CurrentContext(EGLDisplay display, EGLContext context) {
    previousApi_ = eglQueryAPI();
    // EGL keeps a current context per client API, so OpenGL has to be bound before asking which
    // context is current.
    eglBindAPI(EGL_OPENGL_API);
    if (eglGetCurrentContext() == context) {
      ok_ = true;
      return;
    }
    previousDisplay_ = eglGetCurrentDisplay();
    previousContext_ = eglGetCurrentContext();
    previousDraw_ = eglGetCurrentSurface(EGL_DRAW);
    previousRead_ = eglGetCurrentSurface(EGL_READ);
    switched_ = true;
    // A read from a texture needs no surface, so the context is made current without one.
    ok_ = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    display_ = display;
  }
  ~CurrentContext() {
    // Runs while the OpenGL API is still bound, because releasing with EGL_NO_CONTEXT acts on the
    // bound API; the caller's API comes back last.
    if (switched_) {
      if (previousContext_ != EGL_NO_CONTEXT)
        eglMakeCurrent(previousDisplay_, previousDraw_, previousRead_, previousContext_);
      else
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglBindAPI(previousApi_);
  }
  CurrentContext(const CurrentContext&) = delete;
  CurrentContext& operator=(const CurrentContext&) = delete;
  bool ok() const { return ok_; }

 private:
  EGLenum previousApi_ = EGL_OPENGL_API;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLDisplay previousDisplay_ = EGL_NO_DISPLAY;
  EGLContext previousContext_ = EGL_NO_CONTEXT;
  EGLSurface previousDraw_ = EGL_NO_SURFACE;
  EGLSurface previousRead_ = EGL_NO_SURFACE;
  bool switched_ = false;
  bool ok_ = false;
};

// Whole texels of a region given in doubles, clipped to the texture.
struct TexelRegion {
  uint32_t x = 0, y = 0, width = 0, height = 0;
};

std::optional<TexelRegion> clipRegion(const SyphonServerRect& region, int textureWidth, int textureHeight) {
  if (!std::isfinite(region.x) || !std::isfinite(region.y) || !std::isfinite(region.width) ||
      !std::isfinite(region.height))
    return std::nullopt;
  // Edges are rounded, not the size, so neighbouring regions meet without a gap: 0 to 10.5 and
  // 10.5 to 20 become 0 to 11 and 11 to 20. Clamping both edges also trims overhang: x -10 with
  // width 100 on a 50 texel texture gives 0 to 50.
  const double left = std::clamp(std::round(region.x), 0.0, double(textureWidth));
  const double top = std::clamp(std::round(region.y), 0.0, double(textureHeight));
  const double right = std::clamp(std::round(region.x + region.width), 0.0, double(textureWidth));
  const double bottom = std::clamp(std::round(region.y + region.height), 0.0, double(textureHeight));
  if (right <= left || bottom <= top) return std::nullopt;
  return TexelRegion{uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

std::optional<SharedFrame> readTexture(SyphonServer* server, uint32_t texture, uint32_t target,
                                       const SyphonServerRect& region, const SyphonServerSize& dimensions,
                                       bool flipped) {
  // The target also selects which binding must be saved and restored; other targets are refused
  // before any GL state is touched.
  GLenum binding = 0;
  if (target == GL_TEXTURE_RECTANGLE)
    binding = GL_TEXTURE_BINDING_RECTANGLE;
  else if (target == GL_TEXTURE_2D)
    binding = GL_TEXTURE_BINDING_2D;
  else
    return std::nullopt;

  CurrentContext current(server->display, server->context);
  if (!current.ok()) return std::nullopt;

  GLint previousTexture = 0, previousPackBuffer = 0, previousAlignment = 4;
  glGetIntegerv(binding, &previousTexture);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
  glBindTexture(target, texture);
  // With a pack buffer bound, glGetTexImage would take the pointer as an offset into that buffer
  // instead of an address in memory.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // Rows must follow each other without padding for the offsets below. With an alignment of 8, a
  // row of 3 texels (12 bytes) would take 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  GLint fullWidth = 0, fullHeight = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &fullWidth);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &fullHeight);
  // The texture's own size wins over what the caller says it is; only the part
  // both agree on is read.
  GLint width = fullWidth, height = fullHeight;
  // Sizes that are not finite are ignored. The clamp comes before the cast because converting an
  // out-of-range double to an integer is undefined.
  if (std::isfinite(dimensions.width) && std::isfinite(dimensions.height)) {
    width = std::min<GLint>(width, GLint(std::clamp(dimensions.width, 0.0, 65536.0)));
    height = std::min<GLint>(height, GLint(std::clamp(dimensions.height, 0.0, 65536.0)));
  }

  std::optional<SharedFrame> frame;
  const auto texels = clipRegion(region, width, height);
  if (texels && fullWidth > 0 && fullHeight > 0) {
    // glGetTexImage has no region argument, so the whole level is read, at 4 bytes per texel, and
    // cropped afterwards.
    std::vector<uint8_t> whole(size_t(fullWidth) * size_t(fullHeight) * 4);
    glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, whole.data());
    if (glGetError() == GL_NO_ERROR) {
      SharedFrame out;
      out.width = texels->width;
      out.height = texels->height;
      out.rgba.resize(size_t(out.width) * out.height * 4);
      const size_t rowBytes = size_t(out.width) * 4;
      for (uint32_t row = 0; row < out.height; ++row) {
        // Unflipped, the texture's first row is the picture's top row.
        const uint32_t sourceRow = flipped ? texels->y + texels->height - 1 - row : texels->y + row;
        const uint8_t* from = whole.data() + (size_t(sourceRow) * size_t(fullWidth) + texels->x) * 4;
        std::copy(from, from + rowBytes, out.rgba.data() + row * rowBytes);
      }
      frame = std::move(out);
    }
  }

  // Reached after a failed read too, so the caller's GL state is restored while the context is
  // still current.
  glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(previousPackBuffer));
  glBindTexture(target, GLuint(previousTexture));
  return frame;
}

}  // namespace

GLOWMARK_EXPORT SyphonServer* SyphonServer_initWithName_context_options(const char* name,
                                                                        const SyphonServerGLContext* context,
                                                                        const char* const* /*options*/) {
  if (!name || !*name || !context || !context->display || !context->context) return nullptr;
  auto display = static_cast<EGLDisplay>(context->display);
  auto eglContext = static_cast<EGLContext>(context->context);
  // An OpenGL ES context is turned away here, since the read relies on glGetTexImage, which ES
  // does not have.
  EGLint clientType = 0;
  if (eglQueryContext(display, eglContext, EGL_CONTEXT_CLIENT_TYPE, &clientType) != EGL_TRUE ||
      clientType != EGL_OPENGL_API)
    return nullptr;
  auto source = glowmark::platform::PipeWireVideoSource::connect(name);
  if (!source) return nullptr;
  auto* server = new SyphonServer;
  server->display = display;
  server->context = eglContext;
  server->source = std::move(source);
  return server;
}

GLOWMARK_EXPORT void SyphonServer_publishFrameTexture_textureTarget_imageRegion_textureDimensions_flipped(
    SyphonServer* server, uint32_t texture, uint32_t textureTarget, SyphonServerRect imageRegion,
    SyphonServerSize textureDimensions, bool flipped) {
  // Without a usable frame nothing is submitted, and the caller gets no error.
  if (!server || server->stopped || texture == 0) return;
  if (auto frame = readTexture(server, texture, textureTarget, imageRegion, textureDimensions, flipped))
    server->source->submit(std::move(*frame));
}

GLOWMARK_EXPORT bool SyphonServer_hasClients(SyphonServer* server) {
  return server && !server->stopped && server->source->hasConsumers();
}

GLOWMARK_EXPORT void SyphonServer_stop(SyphonServer* server) {
  if (!server || server->stopped) return;
  // Set first, so a repeated stop returns early and does not withdraw the source twice. The source
  // object itself lives until release.
  server->stopped = true;
  server->source->withdraw();
}

GLOWMARK_EXPORT void SyphonServer_release(SyphonServer* server) {
  if (!server) return;
  SyphonServer_stop(server);
  delete server;
}
