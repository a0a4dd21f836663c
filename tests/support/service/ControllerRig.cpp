/*
 * Sets up a song-request client against its own emulator process and lets tests call its
 * asynchronous operations as if they blocked. The constructor starts the emulator with kCode and
 * the given items, and creates the client only if that worked, so check ready() before using
 * client. connect() pairs through run(), which turns the event loop until the completion arrives,
 * and item() looks in the client's current list.
 */
#include "ControllerRig.h"

namespace glowmark::test {

QJsonObject guestSong(const QString& id, const QString& status, bool displayable) {
  return {{"id", id},
          {"kind", "song"},
          {"revision", "1"},
          {"status", status},
          {"title", "Title of " + id},
          {"artist", "Artist of " + id},
          {"message", ""},
          {"requesterName", "Guest of " + id},
          {"displayConsent", false},
          {"displayable", displayable},
          {"publicTitle", "Title of " + id},
          {"publicArtist", "Artist of " + id},
          {"publicMessage", ""},
          {"publicName", ""}};
}

// Without consent only the public message and name are emptied; the guest's own message and name
// stay filled, so a test can tell whether private text leaks through.
QJsonObject guestShoutout(const QString& id, const QString& status, bool consent) {
  return {{"id", id},
          {"kind", "shoutout"},
          {"revision", "1"},
          {"status", status},
          {"title", ""},
          {"artist", ""},
          {"message", "Message of " + id},
          {"requesterName", "Guest of " + id},
          {"displayConsent", consent},
          {"displayable", true},
          {"publicTitle", ""},
          {"publicArtist", ""},
          {"publicMessage", consent ? "Message of " + id : QString()},
          {"publicName", consent ? "Guest of " + id : QString()}};
}

ControllerRig::ControllerRig(QJsonArray items, QJsonObject event,
                             std::optional<CloudHTTP::TestSeams> transport) {
  emulator = std::make_unique<ServiceEmulator>(
      QJsonObject{{"codes", QJsonArray{kCode}}, {"items", items}, {"event", event}});
  if (!ready()) return;
  TunecallRequestsController::Seams seams;
  // The clock captures the shared pointer, not the rig, so it sees every later change of the
  // offset and stays valid if the client outlives the rig.
  const std::shared_ptr<qint64> offset = clockOffsetSeconds;
  seams.now = [offset] { return QDateTime::currentDateTimeUtc().addSecs(*offset); };
  seams.transport = std::move(transport);
  owned = std::make_unique<TunecallRequestsController>(false, emulator->origin(), std::move(seams));
  // The plain pointer keeps working after a test moves `owned` to another owner, for as long as
  // that owner keeps the client alive.
  client = owned.get();
}

// False means that the completion did not arrive within waitUntil's bound; it says nothing about
// the operation's outcome, which is why connect() also checks connected().
bool ControllerRig::run(const std::function<void(TunecallRequestsController::Done)>& operation) {
  bool done = false;
  operation([&done] { done = true; });
  return waitUntil([&] { return done; });
}

bool ControllerRig::connect() {
  client->setContext(QStringLiteral("owned-local-workspace"));
  client->setCode(kCode);
  return run([this](auto done) { client->pair(done); }) && client->connected();
}

std::optional<TunecallRequestItem> ControllerRig::item(const QString& id) const {
  for (const TunecallRequestItem& item : client->items())
    if (item.id == id) return item;
  return std::nullopt;
}

}  // namespace glowmark::test
