/*
 * Wires a guest video loop to the port's signals and sets up the feed that canvases use to reach
 * it, then undoes both in a fixed order on destruction.
 */
#include "workspace/ports/GuestVideoAdapter.h"

namespace glowmark {

// The feed is built from *loop_, which works because loop_ is declared, and so initialized, before
// feed_.
GuestVideoAdapter::GuestVideoAdapter(std::unique_ptr<GuestVideoLoop> loop, QObject* parent)
    : GuestVideoPort(parent), loop_(std::move(loop)), feed_(std::make_unique<GuestLoopFeed>(*loop_)) {
  connect(loop_.get(), &GuestVideoLoop::activeChanged, this, &GuestVideoPort::activeChanged);
  connect(loop_.get(), &GuestVideoLoop::statusChanged, this, &GuestVideoPort::statusChanged);
  connect(loop_.get(), &GuestVideoLoop::loopsChanged, this, &GuestVideoPort::loopsChanged);
  connect(loop_.get(), &GuestVideoLoop::nameChanged, this, &GuestVideoPort::nameChanged);
  connect(loop_.get(), &GuestVideoLoop::preparingChanged, this, &GuestVideoPort::preparingChanged);
  connect(loop_.get(), &GuestVideoLoop::readyChanged, this, &GuestVideoPort::readyChanged);
}

GuestVideoAdapter::~GuestVideoAdapter() {
  // The feed goes first: nothing may reach the loop through it any more.
  feed_.reset();
  // The loop is destroyed after this body; cutting its connections first keeps signals from its
  // teardown from reaching the port's listeners.
  QObject::disconnect(loop_.get(), nullptr, this, nullptr);
}

}  // namespace glowmark
