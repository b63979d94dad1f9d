// Fuzz target of the XMP packet editor: the input is read as a packet, and every value of
// the properties the metadata dialog keeps in step is replaced by a text full of markup
// characters. The result must read again and give the new texts in the old places; a packet
// that does not read must come back unchanged. Any failed check aborts, which libFuzzer
// reports as a crash.
#include "loading/U_XmpPatch.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_xmp_patch: %s\n", what);
  std::abort();
}

constexpr const char* kProperties[][2] = {
    {"http://purl.org/dc/elements/1.1/", "description"},
    {"http://purl.org/dc/elements/1.1/", "subject"},
    {"http://ns.adobe.com/xap/1.0/", "CreateDate"},
    {"http://ns.adobe.com/photoshop/1.0/", "DateCreated"},
};

QString NewText(int n) { return QStringLiteral("v%1 <&>\"' \t\n\r]]>").arg(n); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray packet(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TXmpPatch patch(packet);
  if (!patch.Valid()) {
    if (patch.Result() != packet) Fail("a packet that does not read was changed");
    return 0;
  }
  int n = 0;
  for (const auto& [ns, local] : kProperties)
    for (const TXmpProperty& p : patch.Find(ns, local))
      for (const TXmpValue& v : p.Values) patch.Replace(v, NewText(n++));
  const TXmpPatch again(patch.Result());
  if (!again.Valid()) Fail("the edited packet does not read");
  int m = 0;
  for (const auto& [ns, local] : kProperties)
    for (const TXmpProperty& p : again.Find(ns, local))
      for (const TXmpValue& v : p.Values) {
        // White space and line ends are written as references where XML would not keep them.
        if (v.Text != NewText(m++)) Fail("a value reads back differently");
      }
  if (m != n) Fail("the edited packet holds another number of values");
  return 0;
}
