/*
 * Turns the whole workspace into JSON text and back by handing each part to its own toJson or
 * fromJson. Optional parts that are absent are left out when writing and stay absent when reading,
 * so a round trip does not fill in defaults. A new member has to be added to both directions, or
 * it is lost on the next save.
 */
#include "scene/SavedWorkspace.h"

#include <QJsonArray>

#include "scene/JsonCodec.h"

namespace glowmark {

QJsonObject SavedWorkspace::toJson() const {
  QJsonArray queueArray;
  for (const KaraokeEntry& entry : queue) queueArray.append(entry.toJson());
  QJsonObject o{{QStringLiteral("draft"), draft.toJson()}, {QStringLiteral("queue"), queueArray}};
  // An empty library is still written, as an empty array; just an absent one leaves the key out.
  if (library) {
    QJsonArray libraryArray;
    for (const SavedCelebration& entry : *library) libraryArray.append(entry.toJson());
    o.insert(QStringLiteral("library"), libraryArray);
  }
  if (logo) o.insert(QStringLiteral("logo"), logo->toJson());
  if (recordingAudioDeviceID) o.insert(QStringLiteral("recordingAudioDeviceID"), *recordingAudioDeviceID);
  if (textEnabled) o.insert(QStringLiteral("textEnabled"), *textEnabled);
  if (mixTransitions) o.insert(QStringLiteral("mixTransitions"), mixTransitions->toJson());
  if (camera) o.insert(QStringLiteral("camera"), camera->toJson());
  if (requestDisplay) o.insert(QStringLiteral("requestDisplay"), requestDisplay->toJson());
  return o;
}

QByteArray SavedWorkspace::encode() const { return json::compact(toJson()); }

// Fills a local value, so an error thrown by any part leaves the caller with no half-read
// workspace. Only draft and queue must be present.
SavedWorkspace SavedWorkspace::fromJson(const QJsonObject& o) {
  SavedWorkspace w;
  w.draft = Scene::fromJson(json::requiredObject(o, "draft"));
  for (const QJsonValue& entry : json::requiredArray(o, "queue"))
    w.queue.push_back(KaraokeEntry::fromJson(json::asObject(entry, "queue entry")));
  if (const auto library = json::optionalArray(o, "library")) {
    // Creates the list before reading entries, so an empty array gives an empty library and not an
    // absent one.
    w.library.emplace();
    for (const QJsonValue& entry : *library)
      w.library->push_back(SavedCelebration::fromJson(json::asObject(entry, "library entry")));
  }
  if (const auto logo = json::optionalObject(o, "logo")) w.logo = LogoOverlaySettings::fromJson(*logo);
  w.recordingAudioDeviceID = json::optionalString(o, "recordingAudioDeviceID");
  w.textEnabled = json::optionalBool(o, "textEnabled");
  // The deck transitions read tolerantly: any present value gives settings.
  if (!json::isAbsent(o, "mixTransitions"))
    w.mixTransitions = DeckTransitionSettings::fromJson(o.value(QStringLiteral("mixTransitions")));
  if (const auto camera = json::optionalObject(o, "camera")) w.camera = CameraOverlaySettings::fromJson(*camera);
  if (const auto request = json::optionalObject(o, "requestDisplay"))
    w.requestDisplay = RequestDisplaySettings::fromJson(*request);
  return w;
}

SavedWorkspace SavedWorkspace::decode(const QByteArray& text) { return fromJson(json::parseObject(text)); }

}  // namespace glowmark
