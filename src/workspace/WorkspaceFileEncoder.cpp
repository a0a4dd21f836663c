#include "workspace/WorkspaceFileEncoder.h"

#include "scene/JsonCodec.h"

namespace glowmark {

namespace {

// The compact text of an object without its closing brace, and whether the
// object had no member, so that more members can follow.
bool appendOpenObject(QByteArray& out, const QJsonObject& object) {
  const QByteArray text = json::compact(object);
  out.append(text.constData(), text.size() - 1);
  return object.isEmpty();
}

void appendKey(QByteArray& out, bool& first, const char* key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

qsizetype pictureBytes(const Scene& scene) {
  return (scene.cutoutPNG ? scene.cutoutPNG->size() : 0) + (scene.posterPNG ? scene.posterPNG->size() : 0);
}

}  // namespace

const QByteArray& WorkspaceFileEncoder::base64Of(const QByteArray& data) {
  Cached& cached = cache_[Key{data.constData(), data.size()}];
  if (cached.lastUse == 0) {
    cached.source = data;
    cached.base64 = data.toBase64();
  }
  cached.lastUse = generation_;
  return cached.base64;
}

void WorkspaceFileEncoder::appendPicture(QByteArray& out, bool& first, const char* key,
                                         const std::optional<QByteArray>& data) {
  if (!data) return;
  appendKey(out, first, key);
  out += '"';
  out += base64Of(*data);
  out += '"';
}

void WorkspaceFileEncoder::appendScene(QByteArray& out, const Scene& scene) {
  // The scene writes every member but its pictures; those keys are absent from
  // its text, so adding them cannot repeat a key.
  Scene rest = scene;
  rest.cutoutPNG.reset();
  rest.posterPNG.reset();
  bool first = appendOpenObject(out, rest.toJson());
  appendPicture(out, first, "cutoutPNG", scene.cutoutPNG);
  appendPicture(out, first, "posterPNG", scene.posterPNG);
  out += '}';
}

QByteArray WorkspaceFileEncoder::encode(const SavedWorkspace& record) {
  ++generation_;

  qsizetype estimate = 64 * 1024 + pictureBytes(record.draft) * 4 / 3;
  if (record.library) {
    for (const SavedCelebration& entry : *record.library)
      estimate += 1024 + pictureBytes(entry.scene) * 4 / 3;
  }
  QByteArray out;
  out.reserve(estimate);

  SavedWorkspace rest = record;
  rest.draft = Scene{};
  rest.library.reset();
  QJsonObject top = rest.toJson();
  top.remove(QStringLiteral("draft"));
  bool first = appendOpenObject(out, top);

  appendKey(out, first, "draft");
  appendScene(out, record.draft);

  if (record.library) {
    appendKey(out, first, "library");
    out += '[';
    bool firstEntry = true;
    for (const SavedCelebration& entry : *record.library) {
      if (!firstEntry) out += ',';
      firstEntry = false;
      SavedCelebration shell = entry;
      shell.scene = Scene{};
      QJsonObject object = shell.toJson();
      object.remove(QStringLiteral("scene"));
      bool firstMember = appendOpenObject(out, object);
      appendKey(out, firstMember, "scene");
      appendScene(out, entry.scene);
      out += '}';
    }
    out += ']';
  }
  out += '}';

  // Pictures that this record no longer holds are let go.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->lastUse != generation_)
      it = cache_.erase(it);
    else
      ++it;
  }
  return out;
}

}  // namespace glowmark
