#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>

#include "ServiceEmulator.h"
#include "platform/keychain/MemoryKeychain.h"
#include "requests/TunecallRequestsController.h"

namespace glowmark::test {

inline const QString kCode = QStringLiteral("abcdefghijklmnopqrstuvwxyz012345");

// One guest request in the emulator's form ("displayable": the service lets
// it on screen once it is approved).
QJsonObject guestSong(const QString& id, const QString& status, bool displayable = true);
QJsonObject guestShoutout(const QString& id, const QString& status, bool consent = true);

// A song-request client against its own emulator, with a clock that tests can
// move ahead.
struct ControllerRig {
  explicit ControllerRig(QJsonArray items = {}, QJsonObject event = {},
                         std::optional<CloudHTTP::TestSeams> transport = std::nullopt);

  bool ready() const { return emulator->failure().isEmpty(); }
  // Runs an asynchronous operation of the client to its end.
  bool run(const std::function<void(TunecallRequestsController::Done)>& operation);
  // Pairs with the emulator's code, bound to the label "owned-local-workspace".
  bool connect();
  std::optional<TunecallRequestItem> item(const QString& id) const;

  std::unique_ptr<ServiceEmulator> emulator;
  std::shared_ptr<qint64> clockOffsetSeconds = std::make_shared<qint64>(0);
  // The client; `owned` holds it until a test hands it to an owner (a workspace).
  std::unique_ptr<TunecallRequestsController> owned;
  TunecallRequestsController* client = nullptr;
};

}  // namespace glowmark::test
