#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace glowmark {

// One button or control as a chapter explains it.
struct GuideControl {
  QString label;
  QString description;
  friend bool operator==(const GuideControl&, const GuideControl&) = default;
};

// One task or tutorial: an introduction, numbered steps and the controls it concerns.
struct GuideChapter {
  QString id;
  QString title;
  QString intro;
  QStringList steps;
  QList<GuideControl> controls;

  // Whether the chapter's text (title, introduction, steps, then each control's
  // label and description, joined by single spaces; never the id) contains the
  // query in any letter case. An empty query matches.
  bool matches(const QString& query) const;
  friend bool operator==(const GuideChapter&, const GuideChapter&) = default;
};

// The offline how-to guide, read from the JSON resource "Glowmark-HowTo" of
// the application. Every key is required with its type; anything else about
// the file makes the whole guide unusable, never a part of it.
struct GuideContent {
  qint64 schema = 1;
  QString title;
  QList<GuideChapter> chapters;

  // The guide of this installation: the application's resource when there is
  // one, else "guide/user-guide.json" in the current folder; none when the file
  // that applies cannot be read or is not a guide of schema 1.
  static std::optional<GuideContent> load();
  // The same from named files: `bundled` when it exists (even if it is
  // unusable), else `fallback`.
  static std::optional<GuideContent> loadFrom(const std::optional<QString>& bundled, const QString& fallback);
  // None unless the bytes are a whole guide of schema 1.
  static std::optional<GuideContent> decode(const QByteArray& json);

  // The chapters that match the query trimmed at both ends, in file order.
  QList<GuideChapter> matching(const QString& search) const;
};

}  // namespace glowmark
