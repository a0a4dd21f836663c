#include "workspace/WorkspaceFileEncoder.h"

#include "scene/JsonCodec.h"

namespace glowmark {

// Collects small text into one part and puts each picture's text in a part of
// its own, shared with the cache.
class WorkspaceFileEncoder::Output {
 public:
  void append(const QByteArray& text) { pending_ += text; }
  void append(const char* text) { pending_ += text; }
  void append(char c) { pending_ += c; }
  void appendShared(const QByteArray& text) {
    flushPending();
    parts_.append(text);
  }

  // The compact text of an object without its closing brace, so that more
  // members can follow; answers whether the object had no member.
  bool appendOpenObject(const QJsonObject& object) {
    const QByteArray text = json::compact(object);
    pending_.append(text.constData(), text.size() - 1);
    return object.isEmpty();
  }

  void appendKey(bool& first, const char* key) {
    if (!first) pending_ += ',';
    first = false;
    pending_ += '"';
    pending_ += key;
    pending_ += "\":";
  }

  QList<QByteArray> take() {
    flushPending();
    return std::move(parts_);
  }

 private:
  void flushPending() {
    if (pending_.isEmpty()) return;
    parts_.append(std::move(pending_));
    pending_ = QByteArray();
  }

  QList<QByteArray> parts_;
  QByteArray pending_;
};

const QByteArray& WorkspaceFileEncoder::base64Of(const QByteArray& data) {
  Cached& cached = cache_[Key{data.constData(), data.size()}];
  if (cached.lastUse == 0) {
    cached.source = data;
    cached.base64 = data.toBase64();
  }
  cached.lastUse = generation_;
  return cached.base64;
}

void WorkspaceFileEncoder::appendPicture(Output& out, bool& first, const char* key,
                                         const std::optional<QByteArray>& data) {
  if (!data) return;
  out.appendKey(first, key);
  out.append('"');
  out.appendShared(base64Of(*data));
  out.append('"');
}

void WorkspaceFileEncoder::appendScene(Output& out, const Scene& scene) {
  // The scene writes every member but its pictures; those keys are absent from
  // its text, so adding them cannot repeat a key.
  Scene rest = scene;
  rest.cutoutPNG.reset();
  rest.posterPNG.reset();
  bool first = out.appendOpenObject(rest.toJson());
  appendPicture(out, first, "cutoutPNG", scene.cutoutPNG);
  appendPicture(out, first, "posterPNG", scene.posterPNG);
  out.append('}');
}

QList<QByteArray> WorkspaceFileEncoder::encodeParts(const SavedWorkspace& record) {
  ++generation_;
  Output out;

  SavedWorkspace rest = record;
  rest.draft = Scene{};
  rest.library.reset();
  QJsonObject top = rest.toJson();
  top.remove(QStringLiteral("draft"));
  bool first = out.appendOpenObject(top);

  out.appendKey(first, "draft");
  appendScene(out, record.draft);

  if (record.library) {
    out.appendKey(first, "library");
    out.append('[');
    bool firstEntry = true;
    for (const SavedCelebration& entry : *record.library) {
      if (!firstEntry) out.append(',');
      firstEntry = false;
      SavedCelebration shell = entry;
      shell.scene = Scene{};
      QJsonObject object = shell.toJson();
      object.remove(QStringLiteral("scene"));
      bool firstMember = out.appendOpenObject(object);
      out.appendKey(firstMember, "scene");
      appendScene(out, entry.scene);
      out.append('}');
    }
    out.append(']');
  }
  out.append('}');

  // Pictures that this record no longer holds are let go.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->lastUse != generation_)
      it = cache_.erase(it);
    else
      ++it;
  }
  return out.take();
}

QByteArray WorkspaceFileEncoder::encode(const SavedWorkspace& record) {
  const QList<QByteArray> parts = encodeParts(record);
  qsizetype size = 0;
  for (const QByteArray& part : parts) size += part.size();
  QByteArray text;
  text.reserve(size);
  for (const QByteArray& part : parts) text += part;
  return text;
}

}  // namespace glowmark
