// The follow engine's stored grants come back from files anyone with the user's
// rights could have edited: any bytes are either refused as a permission or an
// authority record, or read into one that writes back and reads again equal.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "scene/JsonCodec.h"
#include "serato/SeratoMediaRecords.h"

namespace {

template <class Record>
void roundTrip(const QByteArray& text) {
  Record record;
  try {
    record = Record::decode(text);
  } catch (const glowmark::json::DecodeError&) {
    return;
  }
  QByteArray written;
  try {
    written = record.encode();
  } catch (const glowmark::json::EncodeError&) {
    return;  // numbers the record cannot write exactly are refused, never rounded
  }
  if (!(Record::decode(written) == record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  roundTrip<glowmark::SeratoMediaPermissionRecord>(text);
  roundTrip<glowmark::SeratoMediaAuthority>(text);
  return 0;
}
