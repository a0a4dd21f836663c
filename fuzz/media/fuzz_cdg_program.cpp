// Any bytes are either refused with a message or decode to a valid canvas:
// every pixel an index of the colour table, the offsets inside their ranges.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "media/CDGDecoder.h"
#include "media/CDGProgram.h"
#include "scene/RizirazavError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glowmark;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  try {
    const CDGProgram program = CDGProgram::fromData(bytes);
    CDGDecoder decoder;
    decoder.seek(1e9, program);
    CDGDecoder replayed = decoder;
    replayed.seek(double(program.packetCount() / 2) / CDGProgram::kPacketsPerSecond, program);
    for (const CDGDecoder* d : {&decoder, &replayed}) {
      for (std::uint8_t pixel : d->pixels)
        if (pixel > 15) std::abort();
      if (d->horizontalOffset < 0 || d->horizontalOffset > 5 || d->verticalOffset < 0 ||
          d->verticalOffset > 11)
        std::abort();
      if (d->image().isNull()) std::abort();
    }
  } catch (const RizirazavError&) {
  }
  return 0;
}
