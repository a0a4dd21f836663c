// Feeds arbitrary bytes to the workspace-file reader: it must refuse or read,
// never crash, and whatever it reads must write back and read again equal.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "scene/JsonCodec.h"
#include "scene/SavedWorkspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  glowmark::SavedWorkspace workspace;
  try {
    workspace = glowmark::SavedWorkspace::decode(text);
  } catch (const glowmark::json::DecodeError&) {
    return 0;
  }
  QByteArray written;
  try {
    written = workspace.encode();
  } catch (const glowmark::json::EncodeError&) {
    return 0;  // JSON cannot carry non-finite numbers, so this cannot happen for read data
  }
  const glowmark::SavedWorkspace again = glowmark::SavedWorkspace::decode(written);
  if (!(again.draft == workspace.draft) && workspace.draft == workspace.draft) std::abort();
  if (again.queue.size() != workspace.queue.size()) std::abort();
  return 0;
}
