#pragma once
// One XMP metadata packet: read from a JPEG's XMP segment or from a ".xmp" sidecar, its
// two rating properties (xmp:Rating of the XMP basic schema and MicrosoftPhoto:Rating of
// the Windows photo schema) read and set, and the packet written back into the JPEG or
// the sidecar. Everything else in the packet is carried through unchanged.
//
// A rating is found wherever other XMP readers find it: under any prefix in scope
// (declared on its description or on rdf:RDF or x:xmpmeta above it), on any top-level
// description, as an attribute, as an element with text, as the rdf:value of a qualified
// value or as the first item of a list; a write changes every copy in its place instead
// of adding another.
// Packets and sidecars are refused beyond the limits below, so that a crafted file can
// neither exhaust the memory nor the stack.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace pugi {
class xml_document;
}

// Where a JPEG segment was found: the offset of its 2-byte length field and the length.
struct TJpegSegment {
  bool Found = false;
  qsizetype LengthOffset = 0;
  int Length = 0;
};

// Walks the JPEG's segments up to the start of scan looking for marker (and, when given,
// the signature at the start of the segment's data). from, when given, is the offset of a
// segment's marker to start at: the end of one found before.
TJpegSegment FindJpegSegment(QByteArrayView jpeg, uint8_t marker, QByteArrayView signature = {},
                             qsizetype from = 2);

// The signature that starts an XMP APP1 segment, with its terminating NUL (29 bytes).
QByteArrayView XmpSignature();

// The largest packet or sidecar read or written. Sidecars are tens of kilobytes; those of
// pictures with many brush masks or a long edit history reach a few megabytes. A parsed
// document takes up to some 25 bytes of memory per byte of text (a node for every tag),
// so this also keeps a crafted sidecar below a gigabyte.
inline constexpr qsizetype XmpMaxBytes = 32 * 1024 * 1024;
// The deepest element nesting accepted. Real packets nest fewer than 20 levels (structures
// in lists in structures); an indented sidecar writes one tab per level on every line,
// so the limit also bounds how much larger a rewritten sidecar can grow.
inline constexpr int XmpMaxNesting = 256;

// The TIFF schema, whose tiff:Orientation repeats the EXIF orientation.
inline constexpr char XmpTiffNamespace[] = "http://ns.adobe.com/tiff/1.0/";

class TXmpData {
public:
  explicit TXmpData(bool external = false);
  ~TXmpData();
  TXmpData(TXmpData&&) noexcept;
  TXmpData& operator=(TXmpData&&) noexcept;

  // Written into the x:xmptk attribute of packets this program creates.
  static QString XmpToolkitName();

  void Clear();
  bool LoadXmpFile(const QString& filename);
  bool LoadXmpFromJpgFile(const QString& filename);
  bool LoadXmpFromJpgStream(QByteArrayView jpeg);
  // A packet as a metadata reader hands it over (UTF-8, with or without its wrapper).
  bool LoadXmpPacket(const QByteArray& packet);
  // The content of a sidecar file, as LoadXmpFile reads it.
  bool LoadXmpSidecar(const QByteArray& bytes);

  bool HasXmp() const;
  // Whether the packet has an rdf:RDF element, without which ratings are neither read
  // nor written.
  bool HasRdfNode() const;
  bool External() const { return FExternal; }
  // -2 when absent; otherwise the value read or set.
  int32_t XmpRating() const { return FXmpRating; }
  void SetXmpRating(int32_t value);
  // -2 when absent after a load, -1 after construction or Clear, or when not an integer.
  int32_t MSPhotoRating() const { return FMsPhotoRating; }
  void SetMSPhotoRating(int32_t value);

  // Any other integer property under the namespace ns, as the ratings are found: the first
  // copy's value; none when absent or not an integer.
  std::optional<int32_t> IntegerProperty(const char* ns, const char* local) const;
  // Sets every existing copy of the property in its place and form; adds none (false).
  bool SetExistingProperty(const char* ns, const char* local, int32_t value);

  // Writes the packet back: into the sidecar beside filename when the packet came from
  // one, else into the JPEG itself (other files: false with no error text).
  bool UpdateRatings(const QString& filename, bool force);
  // Why UpdateRatings failed, or why a load refused a packet beyond the limits (a packet
  // that is not XML leaves it empty).
  QString LastError() const { return FLastError; }

  // The packet as it goes into a JPEG, padded toward targetSize.
  QByteArray BuildPacket(int targetSize) const;
  // Puts the packet into the JPEG in memory: in place of its XMP segment, else after
  // its Exif segment, else before its first quantisation table. False leaves it as it was.
  bool WriteJpegXmpSegment(QByteArray& jpeg) const;
  // The indented form of a sidecar file; none when it would be larger than XmpMaxBytes.
  std::optional<QByteArray> SidecarText() const;
  bool SaveSidecar(const QString& filename);

private:
  bool ParsePacket(QString text);
  void ReadRatings();
  void EnsureSkeleton();
  void FindRdfNode();
  // Sets every rating under ns; false when there was none.
  bool SetExistingRatings(const char* ns, const QString& text);
  // Adds the rating under ns as an element of the first description where ns is in scope,
  // else of the first description, declaring defaultPrefix for it.
  bool AddRatingElement(const char* ns, const char* defaultPrefix, const QString& text);

  std::unique_ptr<pugi::xml_document> FXml;
  bool FExternal;
  QString FLastError;
  QString FRdfTag;
  QString FOptionalHeader;
  int32_t FXmpRating = -2;
  int32_t FMsPhotoRating = -1;
};
