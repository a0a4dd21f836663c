#pragma once

#include <QByteArray>
#include <QString>

namespace glowmark {

// A CD+G file made ready to become a karaoke draft: its same-name MP3 and the
// picture it shows at 0.25 s.
struct KaraokePair {
  QString audioPath;
  QByteArray previewPNG;
};

// Lists the CD+G file's folder for the MP3 whose name without extension is the
// CD+G file's, exactly, and whose extension reads "mp3" in lower case (the first
// one the listing gives); reads and checks the CD+G file, keeping the program for
// Show (kept_cdg); draws its preview. Throws
// RizirazavError with the reader's or this step's message, and platform::FileError
// when the folder cannot be listed. Touches nothing but the two files; any thread.
KaraokePair prepareKaraokePair(const QString& cdgPath);

}  // namespace glowmark
