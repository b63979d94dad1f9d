// Fuzz target of the XMP packet model: the input is read as a JPEG's packet and as a
// sidecar file; both ratings are set; the JPEG packet and the sidecar text are built, read
// back, and must give the ratings that were set. The input is also taken for a JPEG that
// the packet is written into. Any failed check aborts, which libFuzzer reports as a crash.
#include "loading/U_XmpData.h"

#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what, const TXmpData& xmp) {
  std::fprintf(stderr, "fuzz_xmp_packet: %s (xmp %d, photo %d, error \"%s\")\n", what,
               xmp.XmpRating(), xmp.MSPhotoRating(), xmp.LastError().toUtf8().constData());
  std::abort();
}

// A read-back must find the ratings wherever the written packet has a place for them.
void CheckRatings(const TXmpData& written, const TXmpData& read, int32_t stars, int32_t percent) {
  if (read.HasRdfNode() != written.HasRdfNode()) Fail("the rdf:RDF element changed", read);
  if (!written.HasRdfNode()) return;
  if (read.XmpRating() != stars) Fail("xmp:Rating read back differs", read);
  if (read.MSPhotoRating() != percent) Fail("MicrosoftPhoto:Rating read back differs", read);
}

// The smallest JPEG the packet can go into: start of image, a quantisation table, the
// start of scan and its data.
QByteArray SmallJpeg() {
  QByteArray jpeg("\xFF\xD8\xFF\xDB\x00\x43\x00", 7);
  jpeg += QByteArray(64, '\x01');
  jpeg += QByteArray("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00\x12\x34\xFF\xD9", 14);
  return jpeg;
}

void RoundTrip(TXmpData& xmp, bool loaded, const QByteArray& input, int32_t stars,
               int32_t percent) {
  xmp.SetXmpRating(stars);
  xmp.SetMSPhotoRating(percent);
  // Without a packet that loaded, the ratings go into a new one.
  if (!loaded && !xmp.HasRdfNode()) Fail("no packet was made for the ratings", xmp);

  const QByteArray packet = xmp.BuildPacket(65502);
  if (!packet.isEmpty()) {
    TXmpData again;
    if (!again.LoadXmpPacket(packet)) Fail("a built packet does not parse", again);
    CheckRatings(xmp, again, stars, percent);
  }
  for (QByteArray jpeg : {SmallJpeg(), input}) {
    if (!xmp.WriteJpegXmpSegment(jpeg)) continue;
    TXmpData again;
    if (!again.LoadXmpFromJpgStream(jpeg)) Fail("a written JPEG has no packet that parses", again);
    CheckRatings(xmp, again, stars, percent);
  }

  if (const std::optional<QByteArray> sidecar = xmp.SidecarText()) {
    TXmpData again;
    if (!again.LoadXmpSidecar(*sidecar)) Fail("a written sidecar does not parse", again);
    CheckRatings(xmp, again, stars, percent);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // The ratings come from the last byte, so that the rest reads as it would in a file.
  const uint8_t choice = size ? data[size - 1] : 0;
  const int32_t stars = choice % 7 - 1;  // -1 to 5
  const int32_t percent = choice % 100;

  TXmpData packet;
  const bool packetLoaded = packet.LoadXmpPacket(input);
  RoundTrip(packet, packetLoaded, input, stars, percent);

  TXmpData sidecar;
  const bool sidecarLoaded = sidecar.LoadXmpSidecar(input);
  RoundTrip(sidecar, sidecarLoaded, input, stars, percent);

  TXmpData embedded;
  if (embedded.LoadXmpFromJpgStream(input)) RoundTrip(embedded, true, input, stars, percent);
  return 0;
}
