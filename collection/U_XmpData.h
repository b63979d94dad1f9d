#pragma once
// One XMP metadata packet: read from a JPEG's XMP segment or from a ".xmp" sidecar, its
// two rating properties (xmp:Rating of the XMP basic schema and MicrosoftPhoto:Rating of
// the Windows photo schema) read and set, and the packet written back into the JPEG or
// the sidecar. Everything else in the packet is carried through unchanged.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace pugi {
class xml_document;
class xml_node;
}

// Where a JPEG segment was found: the offset of its 2-byte length field and the length.
struct TJpegSegment {
  bool Found = false;
  qsizetype LengthOffset = 0;
  int Length = 0;
};

// Walks the JPEG's segments up to the start of scan looking for marker (and, when given,
// the signature at the start of the segment's data).
TJpegSegment FindJpegSegment(QByteArrayView jpeg, uint8_t marker, QByteArrayView signature = {});

// The signature that starts an XMP APP1 segment, with its terminating NUL (29 bytes).
QByteArrayView XmpSignature();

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

  bool HasXmp() const;
  bool External() const { return FExternal; }
  // -2 when absent; otherwise the value read or set.
  int32_t XmpRating() const { return FXmpRating; }
  void SetXmpRating(int32_t value);
  // -2 when absent after a load, -1 after construction or Clear, or when not an integer.
  int32_t MSPhotoRating() const { return FMsPhotoRating; }
  void SetMSPhotoRating(int32_t value);

  // Writes the packet back: into the sidecar beside filename when the packet came from
  // one, else into the JPEG itself (other files: false with no error text).
  bool UpdateRatings(const QString& filename, bool force);
  QString LastError() const { return FLastError; }

  // The packet as it goes into a JPEG, padded toward targetSize.
  QByteArray BuildPacket(int targetSize) const;
  // Puts the packet into the JPEG in memory: in place of its XMP segment, else after
  // its Exif segment, else before its first quantisation table. False leaves it as it was.
  bool WriteJpegXmpSegment(QByteArray& jpeg) const;
  // The indented form of a sidecar file.
  QByteArray SidecarText() const;
  bool SaveSidecar(const QString& filename);

private:
  bool ParsePacket(QString text);
  void ReadRatings();
  void EnsureSkeleton();
  void FindRdfNode();
  pugi::xml_node FindDescription(const char* ns) const;
  // The rating's text under ns; none when there is no rating (an empty text is one).
  std::optional<QString> ReadRating(const char* ns, bool attributeForm) const;
  bool SetAttributeValue(const char* ns, const char* defaultPrefix, const QString& text);
  bool SetElementValue(const char* ns, const char* defaultPrefix, bool create,
                       const QString& text);

  std::unique_ptr<pugi::xml_document> FXml;
  bool FExternal;
  QString FLastError;
  QString FRdfTag;
  QString FOptionalHeader;
  int32_t FXmpRating = -2;
  int32_t FMsPhotoRating = -1;
};
