#pragma once

// The DJ software the operator chose to trust: its executable and that file's SHA-256, kept in the
// application's config folder, so that a start from the desktop (whose environment names
// neither) follows it as well. The shared-state reader applies its rules to them unchanged.

#include <QString>
#include <optional>

namespace glowmark {

struct SeratoTrustedExecutable {
  QString path;    // absolute, without symbolic links
  QString sha256;  // 64 lower-case hexadecimal digits
  bool operator==(const SeratoTrustedExecutable&) const = default;
};

class SeratoTrustStore {
 public:
  // `folder`: where the file lives; absent: "Glowmark" in the user's config folder
  // ($XDG_CONFIG_HOME, else ~/.config).
  explicit SeratoTrustStore(std::optional<QString> folder = std::nullopt);

  const QString& folder() const { return folder_; }
  // "serato-trust.json" in the folder.
  QString file() const;

  // The stored choice. None when nothing is stored, and when the file is not one this program
  // would have written: a link, not a regular file, another user's, writable by others, or not
  // a well-formed record. Reads a small file.
  std::optional<SeratoTrustedExecutable> load() const;
  // Replaces the stored choice: the folder made private (0700), the file written atomically with
  // mode 0600. Throws platform::FileError.
  void store(const SeratoTrustedExecutable& trusted) const;
  // Removes the stored choice (nothing when there is none). Throws platform::FileError.
  void forget() const;

 private:
  QString folder_;
};

// The SHA-256 of the file at `path` as 64 lower-case hexadecimal digits, read as the shared-state
// reader reads an executable: only a regular file reached without any symbolic link, of more
// than 0 and at most 256 MiB, unchanged while it was read. Throws RizirazavError with the
// operator's text (for a link, naming the file it leads to). Reads up to 256 MiB: call it off the main
// thread.
QString seratoExecutableDigest(const QString& path);

}  // namespace glowmark
