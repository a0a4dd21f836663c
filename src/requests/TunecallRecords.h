#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

namespace glowmark {

// The records of the song-request service. Each is read strictly from JSON
// (every listed key required with its JSON type, other keys ignored; the
// reader's json::DecodeError passes on unchanged) and then checked field by
// field by its own `validate`, which throws TunecallRequestError with one
// short fixed text. Times stay texts and are read with cloudDate. Texts are
// compared as Unicode text (canonically equivalent texts are equal).

// One guest song request or shout-out.
struct TunecallRequestItem {
  QString id;
  QString kind;      // "song" or "shoutout"
  QString revision;  // decimal number as text
  QString status;
  QString title;
  QString artist;
  QString message;
  QString requesterName;
  bool displayConsent = false;
  bool canDisplay = false;
  QString publicTitle;
  QString publicArtist;
  QString publicMessage;
  QString publicName;

  struct Action {
    QString label;
    QString status;  // the status the action sets
    friend bool operator==(const Action&, const Action&) = default;
  };

  static TunecallRequestItem fromJson(const QJsonObject& object);
  QJsonObject toJson() const;

  // "Invalid request data" or "Request has not been approved".
  void validate() const;

  // Banner heading: "SHOUTOUT", or for a song "UP NEXT", "NOW PLAYING · DJ
  // MARKED", "PLAYED" or "SONG REQUEST" by its status.
  QString heading() const;
  // The text that may appear on screen: a song's public title, a shout-out's public message.
  QString publicText() const;
  // Public artist (songs only) and "For " + public name, joined by " · ".
  QString publicByline() const;
  // The operator's word for the status.
  QString statusLabel() const;
  // The status actions offered to the operator, in order.
  QList<Action> nextActions() const;

  friend bool operator==(const TunecallRequestItem& a, const TunecallRequestItem& b);
};

// The ten statuses, in their order.
const QStringList& tunecallStatuses();

// The event connection that pairing yields and the keychain keeps.
struct TunecallCredential {
  qint64 version = 1;
  QString token;
  QString deviceId;
  QString workspaceId;
  QString venueId;
  QString sessionId;
  QString eventName;
  QString joinURL;
  QString expiresAt;
  QString contextHash;

  static TunecallCredential fromJson(const QJsonObject& object);
  QJsonObject toJson() const;

  // "Invalid event connection" unless the connection belongs to this service
  // origin and workspace context and ends within 12 hours and 1 minute.
  void validate(const QUrl& origin, const QString& context,
                const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

  friend bool operator==(const TunecallCredential& a, const TunecallCredential& b);
};

// The event's requests as one poll returns them.
struct TunecallSnapshot {
  qint64 version = 1;
  QString deviceId;
  QString workspaceId;
  QString sessionId;
  QString venueId;
  QString eventName;
  bool sessionActive = false;
  QString expiresAt;
  QList<TunecallRequestItem> items;

  static TunecallSnapshot fromJson(const QJsonObject& object);

  // "Event connection changed", or the first failing item's own text.
  void validate(const TunecallCredential& credential,
                const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// The service's permission to show one request, as it may be shown.
struct TunecallDisplayPermit {
  qint64 version = 1;
  QString deviceId;
  QString workspaceId;
  QString sessionId;
  TunecallRequestItem item;
  QString expiresAt;

  static TunecallDisplayPermit fromJson(const QJsonObject& object);

  // The item's own text, or "Request changed. Preview it again.".
  void validate(const TunecallCredential& credential, const TunecallRequestItem& selected,
                const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
};

// The answer to "disconnect".
struct TunecallDisconnectResult {
  bool disconnected = false;
  static TunecallDisconnectResult fromJson(const QJsonObject& object);
};

}  // namespace glowmark
