/*
 * Reads and writes the two rating properties of an XMP packet held as a pugixml document. Loading
 * finds the packet in a JPEG's APP1 segment that starts with the XMP signature, or in a sidecar
 * file, strips its xpacket wrapper, parses it into a new document and caches both ratings. The
 * setters update the cached value and then an existing attribute or element in the matching
 * rdf:Description, creating the element, and if needed its description or namespace declaration,
 * where none exists. Writing serialises the document by hand: compact, padded and wrapped for a
 * JPEG, or indented with CR LF line ends for a sidecar.
 */
#include "collection/U_XmpData.h"

#include "Common/U_AppInfo.h"
#include "Common/U_Desktop.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "platform/U_SafeFile.h"

#include <QFile>
#include <pugixml.hpp>
#include <cstring>

namespace {

constexpr char NsXmp[] = "http://ns.adobe.com/xap/1.0/";
constexpr char NsMsPhoto[] = "http://ns.microsoft.com/photo/1.0/";
// The same namespace without its trailing slash, read and written as a separate older form.
constexpr char NsMsPhotoOld[] = "http://ns.microsoft.com/photo/1.0";
constexpr char PrefixXmp[] = "xmp";
constexpr char PrefixMsPhoto[] = "MicrosoftPhoto";
constexpr char RdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

constexpr char PacketHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr char PacketTrailer[] = "<?xpacket end=\"w\"?>";
// Processing instructions and comments are kept as nodes, so they survive a round trip through
// WriteNode.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_pi | pugi::parse_comments;

// The part of a qualified name before the first colon, e.g. "rdf:RDF" gives "rdf"; empty when
// there is no colon.
QByteArrayView Prefix(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? QByteArrayView(name, colon - name) : QByteArrayView();
}

// "rdf:RDF" gives "RDF"; a name without a colon comes back whole.
QByteArrayView LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return QByteArrayView(colon ? colon + 1 : name);
}

bool SameTextUtf8(const char* a, const char* b) {
  return SameTextAscii(QString::fromUtf8(a), QString::fromUtf8(b));
}

// The prefix that element declares for ns (xmlns:prefix="ns", ns compared ignoring case).
QByteArray DeclaredPrefix(const pugi::xml_node& element, const char* ns) {
  for (const pugi::xml_attribute& a : element.attributes()) {
    // Only prefixed declarations count; a plain default xmlns binding is never matched.
    if (std::strncmp(a.name(), "xmlns:", 6) == 0 && SameTextUtf8(a.value(), ns))
      return QByteArray(a.name() + 6);
  }
  return {};
}

pugi::xml_node FirstChildElement(const pugi::xml_node& node) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return n;
  return {};
}

// Matches the exact qualified name prefix:Rating, so the same property under another prefix is not
// found; non-element children are ignored.
pugi::xml_node RatingElement(const pugi::xml_node& description, const QByteArray& prefix) {
  const QByteArray name = prefix + ":Rating";
  for (pugi::xml_node n = description.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element && name == n.name()) return n;
  return {};
}

pugi::xml_attribute RatingAttribute(const pugi::xml_node& description, const QByteArray& prefix) {
  return description.attribute((prefix + ":Rating").constData());
}

// Removes every processing instruction that starts with start; the first one removed is
// returned. One without a closing ">" ends the removal, leaving the rest as it is.
QString RemoveInstructions(QString& text, const QString& start) {
  QString first;
  qsizetype from = 0;
  // The search restarts at the same offset after each removal, because the text after it has
  // shifted left into that place.
  while ((from = text.indexOf(start, from)) >= 0) {
    const qsizetype close = text.indexOf(QLatin1Char('>'), from);
    if (close < 0) break;
    // first stays null until the first match, and a match is never empty since it holds at least
    // start and ">".
    if (first.isNull()) first = text.mid(from, close - from + 1);
    text.remove(from, close - from + 1);
  }
  return first;
}

// The rdf:RDF element: the first child element of the root, when it is named RDF.
pugi::xml_node RdfNodeOf(const pugi::xml_document& doc) {
  const pugi::xml_node rdf = FirstChildElement(doc.document_element());
  // Only the local name is checked, ignoring ASCII case, whatever its prefix; a root without
  // element children gives no node.
  if (!rdf || !SameTextAscii(QString::fromUtf8(LocalName(rdf.name()).toByteArray()), u"RDF"))
    return {};
  return rdf;
}

QByteArray StripControlBytes(const QByteArray& bytes) {
  // Bytes are compared unsigned, so UTF-8 bytes above 0x7F are never trimmed; only controls and
  // spaces at either end go.
  qsizetype begin = 0, end = bytes.size();
  while (begin < end && static_cast<uint8_t>(bytes[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<uint8_t>(bytes[end - 1]) <= 0x20) --end;
  return bytes.mid(begin, end - begin);
}

QString StripControlChars(const QString& text) {
  // The same trimming for text, by UTF-16 code unit.
  qsizetype begin = 0, end = text.size();
  while (begin < end && text[begin].unicode() <= 0x20) ++begin;
  while (end > begin && text[end - 1].unicode() <= 0x20) --end;
  return text.mid(begin, end - begin);
}

// Escapes a text for XML output. Attribute values escape ">" and white-space controls too:
// some XMP readers (exiftool among them) take a ">" inside an attribute for the end of
// the tag, and a raw line break in an attribute would be read back as a space.
void AppendEscaped(QByteArray& out, const char* text, bool attribute) {
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      // A carriage return is escaped in both forms, since XML parsing turns a raw CR LF or lone CR
      // into LF.
      case '\r': out += "&#13;"; break;
      // Bytes of multi-byte UTF-8 characters pass through unchanged.
      default: out += *p;
    }
  }
}

bool HasElementChild(const pugi::xml_node& node) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return true;
  return false;
}

// Compact: no white space between elements. Indented: every element on a line of its
// own, one tab per level; an element holding only text stays on one line.
void WriteNode(QByteArray& out, const pugi::xml_node& node, bool indented, int depth) {
  const auto indent = [&] {
    if (indented) out += QByteArray(depth, '\t');
  };
  switch (node.type()) {
    case pugi::node_element: {
      indent();
      out += '<';
      out += node.name();
      for (const pugi::xml_attribute& a : node.attributes()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        AppendEscaped(out, a.value(), true);
        out += '"';
      }
      // An element without any children takes the short form, e.g. <rdf:Description
      // rdf:about=""/>.
      if (!node.first_child()) {
        out += "/>";
      } else if (!indented || !HasElementChild(node)) {
        out += '>';
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) WriteNode(out, c, false, 0);
        out += "</";
        out += node.name();
        out += '>';
      } else {
        out += ">\n";
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) WriteNode(out, c, true, depth + 1);
        indent();
        out += "</";
        out += node.name();
        out += '>';
      }
      break;
    }
    // Whitespace-only text between elements is dropped by the default parse options, so
    // indentation comes only from this writer and does not pile up over round trips.
    case pugi::node_pcdata:
      indent();
      AppendEscaped(out, node.value(), false);
      break;
    case pugi::node_cdata:
      indent();
      out += "<![CDATA[";
      out += node.value();
      out += "]]>";
      break;
    case pugi::node_comment:
      indent();
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    // pugixml keeps an instruction's target as its name and the rest as its value; the space goes
    // in only when there is a value.
    case pugi::node_pi:
      indent();
      out += "<?";
      out += node.name();
      if (*node.value()) {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    // Other node kinds, such as a doctype, write nothing and get no line break.
    default:
      return;
  }
  if (indented) out += '\n';
}

// Top-level nodes go out in document order, so comments or instructions outside the root are kept.
QByteArray Serialise(const pugi::xml_document& doc, bool indented) {
  QByteArray out;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) WriteNode(out, n, indented, 0);
  return out;
}

// Surrounding white space is allowed; an empty text or "4.5" gives no value.
std::optional<int32_t> ToInt(const QString& text) {
  bool ok = false;
  const int32_t v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int32_t>(v) : std::nullopt;
}

// The caller has already checked that both bytes lie inside the data.
uint16_t BigEndian16(QByteArrayView data, qsizetype at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(data[at]) << 8) | static_cast<uint8_t>(data[at + 1]));
}

}  // namespace

QByteArrayView XmpSignature() {
  static const char signature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
  return QByteArrayView(signature, sizeof signature);
}

// Needs the start-of-image marker first, then reads marker after marker: 0xFF, any fill bytes, a
// code and, for codes with a length, a big-endian length that counts its own two bytes. E.g. data
// starting FF D8 FF E1 00 10 has APP1 with LengthOffset 4 and Length 16, and the next marker is
// sought at 20. It gives up at the start of scan, where a marker is expected but missing, or on a
// length below 2.
TJpegSegment FindJpegSegment(QByteArrayView jpeg, uint8_t marker, QByteArrayView signature) {
  const qsizetype size = jpeg.size();
  if (size < 2 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8)
    return {};
  qsizetype pos = 2;
  for (;;) {
    if (pos >= size || static_cast<uint8_t>(jpeg[pos]) != 0xFF) return {};
    ++pos;
    while (pos < size && static_cast<uint8_t>(jpeg[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return {};
    const uint8_t code = static_cast<uint8_t>(jpeg[pos++]);
    // TEM and the restart markers stand alone, with no length field.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length field
    if (code == 0xDA) return {};                                    // image data follows
    if (pos + 2 > size) return {};
    const int length = BigEndian16(jpeg, pos);
    if (length < 2) return {};
    if (code == marker) {
      if (signature.isEmpty()) return {true, pos, length};
      if (pos + 2 + signature.size() > size) return {};
      if (jpeg.sliced(pos + 2, signature.size()) == signature) return {true, pos, length};
    }
    pos += length;
  }
}

TXmpData::TXmpData(bool external)
    : FXml(std::make_unique<pugi::xml_document>()), FExternal(external) {}

TXmpData::~TXmpData() = default;
TXmpData::TXmpData(TXmpData&&) noexcept = default;
TXmpData& TXmpData::operator=(TXmpData&&) noexcept = default;

QString TXmpData::XmpToolkitName() { return QStringLiteral("Velkora ") + FileVersion(); }

// Leaves a skeleton holding an empty rdf:RDF for the setters to add to; the ratings go back to
// their construction values.
void TXmpData::Clear() {
  FXml->reset();
  FExternal = false;
  FRdfTag.clear();
  EnsureSkeleton();
  FMsPhotoRating = -1;
  FXmpRating = -2;
}

// Replaces the whole document with a minimal xmpmeta root around an empty rdf:RDF, tagged with the
// toolkit name when there is one.
void TXmpData::EnsureSkeleton() {
  const QString toolkit = XmpToolkitName();
  const QString first =
      toolkit.isEmpty()
          ? QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">")
          : QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"%1\">").arg(toolkit.toHtmlEscaped());
  // The line breaks and tabs between these tags are dropped by the default parse, so this layout
  // does not reach the output.
  const QByteArray skeleton = (first + QStringLiteral("\n\t<rdf:RDF xmlns:rdf=\"") +
                               QLatin1String(RdfNs) + QStringLiteral("\">\n\t</rdf:RDF>\n</x:xmpmeta>"))
                                  .toUtf8();
  FXml->load_buffer(skeleton.constData(), static_cast<size_t>(skeleton.size()), kParseOptions,
                    pugi::encoding_utf8);
  FindRdfNode();
}

// FRdfTag is the RDF element's prefix, e.g. "rdf", which SetElementValue uses to name new
// descriptions; empty when there is no RDF element.
void TXmpData::FindRdfNode() {
  const pugi::xml_node rdf = RdfNodeOf(*FXml);
  FRdfTag = rdf ? QString::fromUtf8(Prefix(rdf.name()).toByteArray()) : QString();
}

// With no namespace, the first element under rdf:RDF; otherwise the first child element that
// itself declares a prefix for ns. A namespace declared only on rdf:RDF or the root is not seen
// here.
pugi::xml_node TXmpData::FindDescription(const char* ns) const {
  const pugi::xml_node rdf = RdfNodeOf(*FXml);
  if (!rdf) return {};
  if (!ns || !*ns) return FirstChildElement(rdf);
  for (pugi::xml_node d = rdf.first_child(); d; d = d.next_sibling())
    if (d.type() == pugi::node_element && !DeclaredPrefix(d, ns).isEmpty()) return d;
  return {};
}

// True when the root has any child element; a freshly cleared skeleton counts, since rdf:RDF is
// such a child.
bool TXmpData::HasXmp() const { return bool(FirstChildElement(FXml->document_element())); }

std::optional<QString> TXmpData::ReadRating(const char* ns, bool attributeForm) const {
  const pugi::xml_node d = FindDescription(ns);
  if (!d) return std::nullopt;
  // The prefix is taken from the description's own declaration, so a packet using another prefix
  // for the namespace is still read.
  const QByteArray prefix = DeclaredPrefix(d, ns);
  if (attributeForm) {
    if (const pugi::xml_attribute a = RatingAttribute(d, prefix)) return QString::fromUtf8(a.value());
    return std::nullopt;
  }
  if (const pugi::xml_node e = RatingElement(d, prefix)) return QString::fromUtf8(e.child_value());
  return std::nullopt;
}

void TXmpData::ReadRatings() {
  FindRdfNode();
  // Without an RDF element both cached ratings keep their previous values.
  if (!RdfNodeOf(*FXml)) return;
  // The attribute form wins when both forms are present.
  auto text = ReadRating(NsXmp, true);
  if (!text) text = ReadRating(NsXmp, false);
  // A rating that is present but not an integer gives -2 as well, e.g. an empty text.
  FXmpRating = text ? ToInt(*text).value_or(-2) : -2;

  text = ReadRating(NsMsPhoto, true);
  if (!text) text = ReadRating(NsMsPhoto, false);
  if (!text) text = ReadRating(NsMsPhotoOld, false);
  // For the photo schema a missing rating gives -2 but a non-integer one gives -1, so the two
  // cases stay apart. The older namespace is tried only in element form.
  FMsPhotoRating = text ? ToInt(*text).value_or(-1) : -2;
}

bool TXmpData::ParsePacket(QString text) {
  // The xpacket instructions are dropped, since BuildPacket writes its own; the first adobe-xap
  // instruction is kept to lead a JPEG packet again.
  RemoveInstructions(text, QStringLiteral("<?xpacket"));
  FOptionalHeader = RemoveInstructions(text, QStringLiteral("<?adobe-xap"));
  const QByteArray xml = StripControlChars(text).toUtf8();
  // Parsed into a new document, so that a packet that does not parse changes nothing.
  auto doc = std::make_unique<pugi::xml_document>();
  if (!doc->load_buffer(xml.constData(), static_cast<size_t>(xml.size()), kParseOptions,
                        pugi::encoding_utf8))
    return false;
  FXml = std::move(doc);
  ReadRatings();
  return true;
}

bool TXmpData::LoadXmpFromJpgStream(QByteArrayView jpeg) {
  const TJpegSegment seg = FindJpegSegment(jpeg, 0xE1, XmpSignature());
  if (!seg.Found) return false;
  // The packet starts after the 2 length bytes and the 29 signature bytes.
  const qsizetype start = seg.LengthOffset + 2 + XmpSignature().size();
  // The segment length counts those 31 bytes, so a length of 1031 leaves 1000 bytes of packet; the
  // end of the data caps a truncated segment.
  const qsizetype length = std::min<qsizetype>(seg.Length - 31, jpeg.size() - start);
  if (length < 0) return false;
  if (!ParsePacket(QString::fromUtf8(jpeg.sliced(start, length)))) {
    // A packet that is present but does not parse beeps and leaves the previous document in place.
    MessageBeep();
    return false;
  }
  return true;
}

bool TXmpData::LoadXmpPacket(const QByteArray& packet) {
  return ParsePacket(QString::fromUtf8(packet));
}

bool TXmpData::LoadXmpFromJpgFile(const QString& filename) {
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return LoadXmpFromJpgStream(file.readAll());
}

// Marks the data external even when the file cannot be opened or parsed, so UpdateRatings then
// writes a sidecar.
bool TXmpData::LoadXmpFile(const QString& filename) {
  Clear();
  FExternal = true;
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  QString text;
  // A UTF-8 byte-order mark is dropped, UTF-16 in either byte order is decoded by hand, and
  // anything else is read as UTF-8.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.sliced(3));
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool little = bytes.startsWith("\xFF\xFE");
    QString utf16;
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<uint8_t>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<uint8_t>(bytes[little ? i + 1 : i]);
      // Code units are appended one by one, so surrogate pairs join back into their characters; an
      // odd last byte is ignored.
      utf16.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
    text = utf16;
  } else {
    text = QString::fromUtf8(bytes);
  }
  return ParsePacket(text) && !FXml->empty() && FXml->document_element();
}

// The value goes wherever the xmp rating already is, attribute, element or both; when neither
// exists an element is created, in a new description if need be.
void TXmpData::SetXmpRating(int32_t value) {
  FXmpRating = value;
  const QString text = QString::number(value);
  const pugi::xml_node d = FindDescription(NsXmp);
  const QByteArray prefix = d ? DeclaredPrefix(d, NsXmp) : QByteArray();
  const bool hasAttr = d && RatingAttribute(d, prefix);
  const bool hasElem = d && RatingElement(d, prefix);
  if (hasAttr) SetAttributeValue(NsXmp, PrefixXmp, text);
  if (hasElem || !hasAttr) SetElementValue(NsXmp, PrefixXmp, true, text);
}

// The older namespace's element is only updated, never created; the current namespace follows the
// same attribute-or-element rule as SetXmpRating.
void TXmpData::SetMSPhotoRating(int32_t value) {
  FMsPhotoRating = value;
  const QString text = QString::number(value);
  const pugi::xml_node d1 = FindDescription(NsMsPhoto);
  const QByteArray p1 = d1 ? DeclaredPrefix(d1, NsMsPhoto) : QByteArray();
  const bool hasAttr = d1 && RatingAttribute(d1, p1);
  const bool hasElem = d1 && RatingElement(d1, p1);
  const pugi::xml_node d2 = FindDescription(NsMsPhotoOld);
  const bool hasOldElem = d2 && RatingElement(d2, DeclaredPrefix(d2, NsMsPhotoOld));
  if (hasOldElem) SetElementValue(NsMsPhotoOld, PrefixMsPhoto, false, text);
  if (hasAttr) SetAttributeValue(NsMsPhoto, PrefixMsPhoto, text);
  // The current namespace gets the rating also beside one in the older namespace, since
  // that is the one the Windows photo tools read.
  if (hasElem || !hasAttr) SetElementValue(NsMsPhoto, PrefixMsPhoto, true, text);
}

// Only changes an attribute that exists; false when there is no description for ns or no such
// attribute.
bool TXmpData::SetAttributeValue(const char* ns, const char* defaultPrefix, const QString& text) {
  const pugi::xml_node d = FindDescription(ns);
  if (!d) return false;
  QByteArray prefix = DeclaredPrefix(d, ns);
  if (prefix.isEmpty()) prefix = defaultPrefix;
  pugi::xml_attribute a = RatingAttribute(d, prefix);
  return a && a.set_value(text.toUtf8().constData());
}

// Sets prefix:Rating under the description that declares ns, or with create adds it: to that
// description, else to the first description with a declaration of ns added, else to a new
// rdf:Description with an empty about. False when the element is missing and create is off, or
// when there is no RDF element.
bool TXmpData::SetElementValue(const char* ns, const char* defaultPrefix, bool create,
                               const QString& text) {
  // An empty document gets the skeleton first, so there is an RDF element to add to.
  if (!FXml->document_element()) EnsureSkeleton();
  pugi::xml_node d = FindDescription(ns);
  QByteArray prefix = d ? DeclaredPrefix(d, ns) : QByteArray();
  if (prefix.isEmpty()) prefix = defaultPrefix;
  const QByteArray value = text.toUtf8();
  // RatingElement on an empty node finds nothing, so a missing description falls through to
  // creation.
  if (pugi::xml_node e = RatingElement(d, prefix)) return e.text().set(value.constData());
  if (!create) return false;
  pugi::xml_node rdf = RdfNodeOf(*FXml);
  if (!rdf) return false;
  if (!d) d = FirstChildElement(rdf);
  const QByteArray rdfTag = FRdfTag.toUtf8();
  const QByteArray declaration = "xmlns:" + prefix;
  // A description that binds the prefix to another namespace (the older photo schema
  // does) cannot declare it again: the element goes into a description of its own.
  if (d && DeclaredPrefix(d, ns).isEmpty() && d.attribute(declaration.constData())) d = {};
  if (!d) {
    d = rdf.append_child((rdfTag + ":Description").constData());
    d.append_attribute((rdfTag + ":about").constData()).set_value("");
    d.append_attribute(declaration.constData()).set_value(ns);
  } else if (DeclaredPrefix(d, ns).isEmpty()) {
    d.append_attribute(declaration.constData()).set_value(ns);
  }
  pugi::xml_node e = RatingElement(d, prefix);
  if (!e) e = d.append_child((prefix + ":Rating").constData());
  return e.text().set(value.constData());
}

// Pads toward targetSize with lines of 100 spaces and a line feed, at most 2048 bytes. E.g. text
// of 60000 bytes and target 65502 gives n = 5502, capped to 2048: 20 full lines (2020 bytes) plus
// 28 spaces.
QByteArray TXmpData::BuildPacket(int targetSize) const {
  // With no adobe-xap header read, the text starts with the bare CR LF, which the trimming below
  // removes.
  const QByteArray text = FOptionalHeader.toUtf8() + "\r\n" + Serialise(*FXml, false);
  QByteArray padding;
  qsizetype n = targetSize - text.size();
  if (n > 0) {
    n = std::min<qsizetype>(n, 2048);
    const QByteArray line = QByteArray(100, ' ') + '\n';
    for (qsizetype i = 0; i < n / 101; ++i) padding += line;
    padding += QByteArray(n % 101, ' ');
  }
  QByteArray packet;
  // Loading strips the wrapper, so the header and trailer normally come from here.
  if (!text.contains(PacketHeader)) packet += QByteArray(PacketHeader) + "\r\n";
  packet += StripControlBytes(text) + padding;
  if (!text.contains(PacketTrailer)) packet += QByteArray("\r\n") + PacketTrailer;
  return packet;
}

// The packet must stay under 65502 bytes: with 29 signature and 2 length bytes, a packet of 65501
// gives a segment length of 65532, still within 16 bits.
bool TXmpData::WriteJpegXmpSegment(QByteArray& jpeg) const {
  const QByteArray packet = BuildPacket(65502);
  if (packet.isEmpty() || packet.size() >= 65502) return false;
  qsizetype keep = 0, resume = 0;
  if (const TJpegSegment xmp = FindJpegSegment(jpeg, 0xE1, XmpSignature()); xmp.Found) {
    // Replacing: keep everything up to the old segment's FF E1 marker, two bytes before its length
    // field, and resume after its data.
    keep = xmp.LengthOffset - 2;
    resume = xmp.LengthOffset + xmp.Length;
  } else if (const TJpegSegment exif = FindJpegSegment(jpeg, 0xE1, QByteArrayView("Exif", 4)); exif.Found) {
    // Inserting after the Exif segment: both cut points are its end.
    keep = resume = exif.LengthOffset + exif.Length;
  } else if (const TJpegSegment dqt = FindJpegSegment(jpeg, 0xDB); dqt.Found) {
    // Inserting before the first quantisation table: both cut points are at its marker.
    keep = resume = dqt.LengthOffset - 2;
  } else {
    return false;
  }
  if (resume > jpeg.size()) return false;  // a segment running past the end of the file
  // The length field counts itself, the signature and the packet.
  const qsizetype length = XmpSignature().size() + packet.size() + 2;
  QByteArray out;
  out.reserve(jpeg.size() + length + 2);
  out.append(jpeg.constData(), keep);
  out.append("\xFF\xE1", 2);
  // Big-endian, high byte first.
  out.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
  out.append(XmpSignature().data(), XmpSignature().size());
  out.append(packet);
  out.append(jpeg.constData() + resume, jpeg.size() - resume);
  jpeg = std::move(out);
  return true;
}

QByteArray TXmpData::SidecarText() const {
  QByteArray text = Serialise(*FXml, true);
  // XML reads CR LF as LF, so line ends inside texts keep their meaning.
  text.replace("\n", "\r\n");
  return text;
}

bool TXmpData::SaveSidecar(const QString& filename) {
  return ReplaceFileContent(filename, SidecarText(), &FLastError);
}

// A packet loaded from a sidecar always goes back to the sidecar with filename's extension changed
// to .xmp. For a JPEG, the whole file is read, a new XMP segment is spliced in memory and the
// file's content is replaced. Without force, a file whose packet has nothing under its root is
// left untouched and reports success.
bool TXmpData::UpdateRatings(const QString& filename, bool force) {
  FLastError.clear();
  if (FExternal) return SaveSidecar(ChangeFileExt(filename, QStringLiteral(".xmp")));
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) {
    FLastError = file.errorString();
    return false;
  }
  QByteArray jpeg = file.readAll();
  file.close();
  if (!IsJpegFile(filename)) return false;
  if (!force && !HasXmp()) return true;
  if (!WriteJpegXmpSegment(jpeg)) {
    FLastError = QStringLiteral("Error updating XMP.");
    return false;
  }
  return ReplaceFileContent(filename, jpeg, &FLastError);
}
