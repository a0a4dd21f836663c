/*
 * Publishes small OpenGL textures through the server's C interface and checks what a receiver
 * program gets from PipeWire. HeadlessGL supplies a context without a window, and gradient() makes
 * texels whose colour tells their position. The fixture starts a private daemon, points this
 * process at it and only then creates the server, which needs both the daemon and the context. Its
 * tests publish first, then start a receiver for the server's name and wait for a frame, because
 * delivery is asynchronous.
 */
#include <gtest/gtest.h>

// Has to come before the EGL headers: it keeps them from including the X11 headers, whose macros,
// such as None and Bool, clash with names in other libraries.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "platform/sharing/SyphonServer.h"
#include "support/PrivatePipeWire.h"

namespace glowmark::platform {
namespace {

// The dash is not ASCII, so the name also has to survive as UTF-8 on its way to the receiver; that
// is why the tests convert it with fromUtf8().
const char* const kName = "Glowmark — Celebration Overlay";

// A desktop OpenGL context without any window, current for the whole test.
class HeadlessGL {
 public:
  HeadlessGL() {
    // An extension function has to be looked up at run time. Without it the default display is
    // tried.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    display_ = getPlatformDisplay
                   ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                   : eglGetDisplay(EGL_DEFAULT_DISPLAY);
    // Each early return leaves context_ at EGL_NO_CONTEXT, which ok() reports and the destructor
    // checks.
    if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr) ||
        !eglBindAPI(EGL_OPENGL_API))
      return;
    // The surface type is named because EGL otherwise asks for configurations that support
    // windows, which a surfaceless display need not have.
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_ALPHA_SIZE, 8, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display_, attributes, &config, 1, &count) || count < 1) return;
    context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, nullptr);
    if (context_ != EGL_NO_CONTEXT) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_);
  }
  ~HeadlessGL() {
    if (context_ == EGL_NO_CONTEXT) return;
    // A context that is still current would only be marked for deletion, so it is released first.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  bool ok() const { return context_ != EGL_NO_CONTEXT; }
  SyphonServerGLContext handle() const { return {display_, context_}; }

  // A rectangle texture of premultiplied RGBA texels, first row first.
  GLuint texture(int width, int height, const std::vector<uint8_t>& rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    // The same target that publish() passes on. A rectangle texture is addressed in whole texels,
    // not from 0 to 1.
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return name;
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

// Texel (x, y) of a test texture: red and green tell where it came from.
std::vector<uint8_t> gradient(int width, int height) {
  std::vector<uint8_t> rgba;
  // The colour is 40 times the coordinate, so texel (3, 2) is red 120, green 80. From coordinate 7
  // on the byte wraps: 280 becomes 24.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rgba.insert(rgba.end(), {uint8_t(x * 40), uint8_t(y * 40), 0, 255});
  return rgba;
}

struct ServerDeleter {
  void operator()(SyphonServer* server) const { SyphonServer_release(server); }
};
using Server = std::unique_ptr<SyphonServer, ServerDeleter>;

void publish(SyphonServer* server, GLuint texture, SyphonServerRect region, SyphonServerSize size,
             bool flipped = false) {
  SyphonServer_publishFrameTexture_textureTarget_imageRegion_textureDimensions_flipped(
      server, texture, GL_TEXTURE_RECTANGLE, region, size, flipped);
}

TEST(FrameSharingServer, RefusesMissingArgumentsAndAMissingDaemon) {
  // With a working context, each refusal below can only come from the argument that is missing.
  HeadlessGL gl;
  ASSERT_TRUE(gl.ok());
  const SyphonServerGLContext context = gl.handle();
  const SyphonServerGLContext empty{nullptr, nullptr};
  EXPECT_EQ(SyphonServer_initWithName_context_options(nullptr, &context, nullptr), nullptr);
  EXPECT_EQ(SyphonServer_initWithName_context_options("", &context, nullptr), nullptr);
  EXPECT_EQ(SyphonServer_initWithName_context_options(kName, nullptr, nullptr), nullptr);
  EXPECT_EQ(SyphonServer_initWithName_context_options(kName, &empty, nullptr), nullptr);

  // PipeWire looks for its socket in the runtime folder, so an empty folder stands for a machine
  // without a daemon.
  QTemporaryDir noDaemon;
  test::PrivatePipeWire::useRuntimeFolder(noDaemon.path());
  EXPECT_EQ(SyphonServer_initWithName_context_options(kName, &context, nullptr), nullptr);

  EXPECT_FALSE(SyphonServer_hasClients(nullptr));
  SyphonServer_stop(nullptr);
  SyphonServer_release(nullptr);
}

class FrameSharingServerWithDaemon : public ::testing::Test {
 protected:
  // The order matters: the environment has to name the private daemon before the server is created
  // and connects. Skipping returns from here, and the test body is then not run.
  void SetUp() override {
    if (!daemon_.running())
      GTEST_SKIP() << "no private PipeWire daemon could start: " << daemon_.failure().toStdString();
    daemon_.useInThisProcess();
    ASSERT_TRUE(gl_.ok());
    const SyphonServerGLContext context = gl_.handle();
    // Pairs of key and value, ended by a null pointer. An unknown key must not prevent creation.
    const char* const options[] = {"unknown-option", "ignored", nullptr};
    server_.reset(SyphonServer_initWithName_context_options(kName, &context, options));
    ASSERT_NE(server_, nullptr);
  }

  // Gives the receiver the private daemon's environment, so it looks for the source where the
  // server published it. The arguments are the source's name and the points to sample.
  std::unique_ptr<test::FrameReceiver> receiver(const QStringList& arguments) {
    return std::make_unique<test::FrameReceiver>(QStringLiteral(GLOWMARK_FRAMESHARING_RECEIVER),
                                                 daemon_.environment(), arguments);
  }

  // Members are destroyed from last to first, so the server goes while its context and the daemon
  // still exist.
  test::PrivatePipeWire daemon_;
  HeadlessGL gl_;
  Server server_;
};

TEST_F(FrameSharingServerWithDaemon, SendsTheRegionTheRightWayUp) {
  const GLuint texture = gl_.texture(4, 4, gradient(4, 4));
  // The region starts at texel (1, 1) and is 2 by 2, so the picture's (0, 0) is red 40, green 40
  // and its (1, 0) is texel (2, 1), red 80, green 40.
  publish(server_.get(), texture, {1, 1, 2, 2}, {4, 4});
  auto client = receiver({QString::fromUtf8(kName), "0,0", "1,0", "0,1"});
  auto frame = client->nextFrame();
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  EXPECT_EQ(frame->width, 2);
  EXPECT_EQ(frame->height, 2);
  EXPECT_EQ(frame->at(0, 0), (std::array<int, 4>{40, 40, 0, 255}));
  EXPECT_EQ(frame->at(1, 0), (std::array<int, 4>{80, 40, 0, 255}));
  EXPECT_EQ(frame->at(0, 1), (std::array<int, 4>{40, 80, 0, 255}));

  // Flipped, the texture's first row is the picture's bottom row.
  publish(server_.get(), texture, {1, 1, 2, 2}, {4, 4}, true);
  // Frames in the old orientation may still arrive, so those with green 40 at the top are passed
  // over. Flipped, the top left comes from texel (1, 2), with green 80.
  frame = client->frameWhere([](const test::ReceivedFrame& f) { return f.at(0, 0)[1] != 40; });
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  EXPECT_EQ(frame->at(0, 0), (std::array<int, 4>{40, 80, 0, 255}));
  EXPECT_EQ(frame->at(0, 1), (std::array<int, 4>{40, 40, 0, 255}));
}

TEST_F(FrameSharingServerWithDaemon, AnRGBAReceiverGetsStraightAlphaInItsOrder) {
  // Premultiplied (100, 50, 0, 128) is straight (199, 100, 0, 128).
  const GLuint texture = gl_.texture(2, 1, {100, 50, 0, 128, 0, 0, 0, 0});
  publish(server_.get(), texture, {0, 0, 2, 1}, {2, 1});
  auto client = receiver({"--format", "RGBA", QString::fromUtf8(kName), "0,0", "1,0"});
  ASSERT_TRUE(client->waitForLine("format RGBA 2x1")) << client->transcript().toStdString();
  const auto frame = client->nextFrame();
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  // Each colour is divided by alpha / 255 and rounded: 100 * 255 / 128 = 199.2 gives 199, and 50 *
  // 255 / 128 = 99.6 gives 100.
  EXPECT_EQ(frame->at(0, 0), (std::array<int, 4>{199, 100, 0, 128}));
  // With alpha 0 there is nothing to divide by; the texel has to stay all zero.
  EXPECT_EQ(frame->at(1, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST_F(FrameSharingServerWithDaemon, FollowsASizeChangeAndCountsReceivers) {
  const GLuint small = gl_.texture(8, 8, gradient(8, 8));
  publish(server_.get(), small, {0, 0, 8, 8}, {8, 8});
  // Publishing alone makes no client; only a linked receiver counts.
  EXPECT_FALSE(SyphonServer_hasClients(server_.get()));
  auto client = receiver({QString::fromUtf8(kName), "3,2"});
  auto frame = client->nextFrame();
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  EXPECT_EQ(frame->width, 8);
  EXPECT_EQ(frame->at(3, 2), (std::array<int, 4>{120, 80, 0, 255}));
  // The server may learn of the link later than the receiver gets its frame, so the count is
  // polled for up to five seconds.
  QDeadlineTimer linked(5000);
  while (!SyphonServer_hasClients(server_.get()) && !linked.hasExpired()) QThread::msleep(20);
  EXPECT_TRUE(SyphonServer_hasClients(server_.get()));

  // The node stays; the linked receiver takes the new size.
  const GLuint wide = gl_.texture(16, 4, gradient(16, 4));
  publish(server_.get(), wide, {0, 0, 16, 4}, {16, 4});
  frame = client->frameWhere([](const test::ReceivedFrame& f) { return f.width != 8; });
  ASSERT_TRUE(frame) << client->transcript().toStdString();
  EXPECT_EQ(frame->width, 16);
  EXPECT_EQ(frame->height, 4);
  // If the old row length of 8 were still used, index 2 * 8 + 3 = 19 would fall on texel (3, 1)
  // and green would be 40.
  EXPECT_EQ(frame->at(3, 2), (std::array<int, 4>{120, 80, 0, 255}));
  EXPECT_FALSE(client->transcript().contains("source gone"));

  client->close();
  QDeadlineTimer gone(5000);
  while (SyphonServer_hasClients(server_.get()) && !gone.hasExpired()) QThread::msleep(20);
  EXPECT_FALSE(SyphonServer_hasClients(server_.get()));
}

TEST_F(FrameSharingServerWithDaemon, StopWithdrawsTheNodeAndDropsLaterFrames) {
  const GLuint texture = gl_.texture(4, 4, gradient(4, 4));
  publish(server_.get(), texture, {0, 0, 4, 4}, {4, 4});
  auto client = receiver({QString::fromUtf8(kName), "0,0"});
  ASSERT_TRUE(client->nextFrame()) << client->transcript().toStdString();

  SyphonServer_stop(server_.get());
  EXPECT_TRUE(client->waitForLine("source gone")) << client->transcript().toStdString();
  EXPECT_FALSE(SyphonServer_hasClients(server_.get()));
  // After a stop, both publishing and stopping again have to be accepted without effect, and the
  // receiver must get no further frame.
  publish(server_.get(), texture, {0, 0, 4, 4}, {4, 4});
  SyphonServer_stop(server_.get());
  EXPECT_FALSE(client->nextFrame(1000));
}

}  // namespace
}  // namespace glowmark::platform
