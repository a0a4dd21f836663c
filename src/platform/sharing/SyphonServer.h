#pragma once

/*
 * The frame-sharing server as a plain C interface.
 *
 * Glowmark does not link this library: the overlay publisher loads it at run
 * time and looks every entry point up by name, so each function is named after
 * the server class and its message ("SyphonServer" + "_" + the message with its
 * argument labels joined by "_"). A server takes the OpenGL textures of one EGL
 * context and offers them to other programs as a PipeWire video source node
 * with alpha, named by the server's name.
 *
 * Only plain C types cross this boundary.
 */

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SyphonServer SyphonServer;

/* The publisher's OpenGL context: an EGLDisplay and an EGLContext of the
   desktop OpenGL API. Both must stay valid until the server is released. */
typedef struct SyphonServerGLContext {
  void* display;
  void* context;
} SyphonServerGLContext;

typedef struct SyphonServerRect {
  double x;
  double y;
  double width;
  double height;
} SyphonServerRect;

typedef struct SyphonServerSize {
  double width;
  double height;
} SyphonServerSize;

/*
 * Makes a server named `name` (UTF-8) for textures of `context`, and connects it
 * to the PipeWire daemon of the session. `options` is a list of key and value
 * texts ended by a null key; null or an empty list means no options, and keys
 * this server does not know are ignored. Returns null when the name or the
 * context is missing or no PipeWire daemon answers.
 */
SyphonServer* SyphonServer_initWithName_context_options(const char* name,
                                                        const SyphonServerGLContext* context,
                                                        const char* const* options);

/*
 * Offers the region `imageRegion` of the texture `texture` (bound at
 * `textureTarget`, GL_TEXTURE_RECTANGLE or GL_TEXTURE_2D, of size
 * `textureDimensions`) as the next frame. The texture holds premultiplied RGBA
 * with its first row at the top of the picture; `flipped` says its first row is
 * the bottom instead. Receivers get straight (not premultiplied) alpha. The
 * server's context is made current for the read when it is not already.
 */
void SyphonServer_publishFrameTexture_textureTarget_imageRegion_textureDimensions_flipped(
    SyphonServer* server, uint32_t texture, uint32_t textureTarget, SyphonServerRect imageRegion,
    SyphonServerSize textureDimensions, bool flipped);

/* True while at least one receiver is linked to the server's node. */
bool SyphonServer_hasClients(SyphonServer* server);

/* Withdraws the node; later frames are dropped. Safe to call more than once. */
void SyphonServer_stop(SyphonServer* server);

/* Stops the server when it runs and frees it. Null is ignored. */
void SyphonServer_release(SyphonServer* server);

typedef SyphonServer* (*SyphonServerInitFunction)(const char*, const SyphonServerGLContext*,
                                                  const char* const*);
typedef void (*SyphonServerPublishFunction)(SyphonServer*, uint32_t, uint32_t, SyphonServerRect,
                                            SyphonServerSize, bool);
typedef bool (*SyphonServerHasClientsFunction)(SyphonServer*);
typedef void (*SyphonServerStopFunction)(SyphonServer*);
typedef void (*SyphonServerReleaseFunction)(SyphonServer*);

#define SYPHON_SERVER_INIT_SYMBOL "SyphonServer_initWithName_context_options"
#define SYPHON_SERVER_PUBLISH_SYMBOL \
  "SyphonServer_publishFrameTexture_textureTarget_imageRegion_textureDimensions_flipped"
#define SYPHON_SERVER_HAS_CLIENTS_SYMBOL "SyphonServer_hasClients"
#define SYPHON_SERVER_STOP_SYMBOL "SyphonServer_stop"
#define SYPHON_SERVER_RELEASE_SYMBOL "SyphonServer_release"

#ifdef __cplusplus
}
#endif
