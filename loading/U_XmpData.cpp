#include "loading/U_XmpData.h"

#include "Common/U_AppInfo.h"
#include "Common/U_Desktop.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "platform/U_SafeFile.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringList>
#include <pugixml.hpp>
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace {

constexpr char NsXmp[] = "http://ns.adobe.com/xap/1.0/";
constexpr char NsMsPhoto[] = "http://ns.microsoft.com/photo/1.0/";
constexpr char NsMsPhotoOld[] = "http://ns.microsoft.com/photo/1.0";
constexpr char PrefixXmp[] = "xmp";
constexpr char PrefixMsPhoto[] = "MicrosoftPhoto";
constexpr char RdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

constexpr char PacketHeader[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr char PacketTrailer[] = "<?xpacket end=\"w\"?>";
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_pi | pugi::parse_comments;

QString TooLargeText() {
  return QStringLiteral("The XMP data is larger than %1 MB.").arg(XmpMaxBytes / (1024 * 1024));
}

QByteArrayView Prefix(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? QByteArrayView(name, colon - name) : QByteArrayView();
}

QByteArrayView LocalName(const char* name) {
  const char* colon = std::strchr(name, ':');
  return QByteArrayView(colon ? colon + 1 : name);
}

// Namespace names are compared without regard to ASCII case, as other photo programs
// have written them in either case.
bool SameNamespace(QByteArrayView uri, const char* ns) {
  const qsizetype length = static_cast<qsizetype>(std::strlen(ns));
  if (uri.size() != length) return false;
  for (qsizetype i = 0; i < length; ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(uri[i]) != lower(ns[i])) return false;
  }
  return true;
}

pugi::xml_node FirstChildElement(const pugi::xml_node& node) {
  for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling())
    if (n.type() == pugi::node_element) return n;
  return {};
}

bool HasElementChild(const pugi::xml_node& node) { return bool(FirstChildElement(node)); }

// The prefixes in scope at one element: its own declarations over those of the elements
// around it, the nearest declaration of a prefix winning. The unprefixed default
// namespace is left out: XMP readers do not take unprefixed properties for the schema's.
class TScope {
public:
  TScope(const TScope* outer, const pugi::xml_node& element) : FOuter(outer) {
    for (const pugi::xml_attribute& a : element.attributes()) {
      if (std::strncmp(a.name(), "xmlns:", 6) != 0) continue;
      const QByteArray prefix(a.name() + 6);
      // A prefix is a name without a colon; a malformed declaration binds nothing.
      if (prefix.isEmpty() || prefix.contains(':')) continue;
      if (FIndex.contains(prefix)) continue;  // a repeated declaration: the first counts
      FIndex.insert(prefix, FOwn.size());
      FOwn.append({prefix, QByteArray(a.value())});
    }
  }

  // The namespace bound to prefix, or none.
  const QByteArray* Uri(const QByteArray& prefix) const {
    for (const TScope* s = this; s; s = s->FOuter)
      if (const auto it = s->FIndex.constFind(prefix); it != s->FIndex.constEnd())
        return &s->FOwn[*it].second;
    return nullptr;
  }

  bool Binds(QByteArrayView prefix, const char* ns) const {
    if (prefix.isEmpty()) return false;
    const QByteArray* uri = Uri(prefix.toByteArray());
    return uri && SameNamespace(*uri, ns);
  }

  // The prefix for ns at this element: the first it declares for ns, else the one in
  // scope around it unless the element binds that prefix to something else; empty when
  // ns is not in scope. A caller that asks for many siblings passes the answer for their
  // parent, which then is looked up once.
  QByteArray PrefixFor(const char* ns) const {
    return PrefixFor(ns, FOuter ? FOuter->PrefixFor(ns) : QByteArray());
  }
  QByteArray PrefixFor(const char* ns, const QByteArray& outerPrefix) const {
    for (const auto& [prefix, uri] : FOwn)
      if (SameNamespace(uri, ns)) return prefix;
    return FIndex.contains(outerPrefix) ? QByteArray() : outerPrefix;
  }

private:
  const TScope* FOuter;
  QList<std::pair<QByteArray, QByteArray>> FOwn;
  QHash<QByteArray, qsizetype> FIndex;
};

bool IsNamed(const char* name, const TScope& scope, const char* ns, QByteArrayView local) {
  return LocalName(name) == local && scope.Binds(Prefix(name), ns);
}

pugi::xml_attribute RdfAttribute(const pugi::xml_node& element, const TScope& scope,
                                 QByteArrayView local) {
  for (const pugi::xml_attribute& a : element.attributes())
    if (IsNamed(a.name(), scope, RdfNs, local)) return a;
  return {};
}

bool IsRdfName(const pugi::xml_node& element) {
  return LocalName(element.name()).compare("RDF", Qt::CaseInsensitive) == 0;
}

// The rdf:RDF element: the first child element of the root, when it is named RDF. A packet
// may also leave out the x:xmpmeta wrapper, which is optional: rdf:RDF is then the root.
pugi::xml_node RdfNodeOf(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.document_element();
  if (const pugi::xml_node first = FirstChildElement(root); first && IsRdfName(first)) return first;
  if (root && IsRdfName(root)) return root;
  return {};
}

// The declarations in scope at the rdf:RDF element, its own and its parent's (the only
// element that can be above it).
class TRdfScope {
public:
  explicit TRdfScope(const pugi::xml_node& rdf) {
    if (rdf.parent().type() == pugi::node_element) FAbove.emplace(nullptr, rdf.parent());
    FRdf.emplace(FAbove ? &*FAbove : nullptr, rdf);
  }
  const TScope& Scope() const { return *FRdf; }

private:
  std::optional<TScope> FAbove;
  std::optional<TScope> FRdf;
};

// One value of a rating property.
struct TRatingSlot {
  pugi::xml_node Description;
  pugi::xml_node Property;        // the property element; none when it is an attribute
  pugi::xml_attribute Attribute;  // the value, when it is an attribute
  pugi::xml_node TextElement;     // the element whose text is the value
  // Neither of the two: a property without a simple value (a structure, a reference),
  // which reads as an empty text and is replaced as a whole when written.
};

// Where the value of a property element is: its text; or the rdf:value of a qualified
// value (rdf:parseType="Resource", a nested rdf:Description, or an rdf:value attribute);
// or the first item of a list, which is what other readers take for a single value.
void FindValue(TRatingSlot& slot, const TScope& propertyScope) {
  std::deque<TScope> scopes;  // a deque keeps each scope where the next one points to it
  const TScope* scope = &propertyScope;
  pugi::xml_node node = slot.Property;
  // A value lies at most a description and a list item deep.
  for (int hop = 0; hop < 4; ++hop) {
    if (const pugi::xml_attribute value = RdfAttribute(node, *scope, "value")) {
      slot.Attribute = value;
      return;
    }
    if (RdfAttribute(node, *scope, "resource")) return;
    const bool resource =
        QByteArrayView(RdfAttribute(node, *scope, "parseType").value()) == "Resource";
    const pugi::xml_node first = FirstChildElement(node);
    if (!first) {
      if (!resource) slot.TextElement = node;
      return;
    }
    pugi::xml_node holder = node;  // the element whose child holds the value
    const TScope* holderScope = scope;
    QByteArrayView wanted = "value";
    if (!resource) {
      const TScope& firstScope = scopes.emplace_back(scope, first);
      const QByteArrayView kind = LocalName(first.name());
      if (!firstScope.Binds(Prefix(first.name()), RdfNs)) return;
      if (kind == "Description") {
        if (const pugi::xml_attribute value = RdfAttribute(first, firstScope, "value")) {
          slot.Attribute = value;
          return;
        }
      } else if (kind == "Bag" || kind == "Seq" || kind == "Alt") {
        wanted = "li";
      } else {
        return;
      }
      holder = first;
      holderScope = &firstScope;
    }
    pugi::xml_node next;
    for (pugi::xml_node c = holder.first_child(); c && !next; c = c.next_sibling()) {
      if (c.type() != pugi::node_element || LocalName(c.name()) != wanted) continue;
      const TScope& childScope = scopes.emplace_back(holderScope, c);
      if (childScope.Binds(Prefix(c.name()), RdfNs)) {
        next = c;
        scope = &childScope;
      }
    }
    if (!next) return;
    node = next;
  }
}

// Every property local under ns (a rating, an orientation) on the top-level descriptions,
// in document order: on each description its attribute first, then its elements.
std::vector<TRatingSlot> FindProperties(const pugi::xml_node& rdf, const char* ns, QByteArrayView local) {
  std::vector<TRatingSlot> found;
  if (!rdf) return found;
  const TRdfScope rdfScope(rdf);
  for (pugi::xml_node d = rdf.first_child(); d; d = d.next_sibling()) {
    if (d.type() != pugi::node_element) continue;
    const TScope scope(&rdfScope.Scope(), d);
    for (const pugi::xml_attribute& a : d.attributes())
      if (IsNamed(a.name(), scope, ns, local)) found.push_back({d, {}, a, {}});
    for (pugi::xml_node e = d.first_child(); e; e = e.next_sibling()) {
      if (e.type() != pugi::node_element || LocalName(e.name()) != local) continue;
      const TScope propertyScope(&scope, e);
      if (!propertyScope.Binds(Prefix(e.name()), ns)) continue;
      TRatingSlot& slot = found.emplace_back(TRatingSlot{d, e, {}, {}});
      FindValue(slot, propertyScope);
    }
  }
  return found;
}

QString SlotText(const TRatingSlot& slot) {
  if (slot.Attribute) return QString::fromUtf8(slot.Attribute.value());
  if (slot.TextElement) return QString::fromUtf8(slot.TextElement.child_value());
  return {};
}

bool SetSlotText(TRatingSlot slot, const QByteArray& text) {
  if (slot.Attribute) return slot.Attribute.set_value(text.constData());
  if (slot.TextElement) return slot.TextElement.text().set(text.constData());
  // A structure in place of the rating becomes a plain rating element where it stood,
  // keeping the namespace declarations it carried. Nesting is bounded at load, so the
  // library's recursive removal of the old element stays shallow.
  pugi::xml_node fresh = slot.Description.insert_child_before(slot.Property.name(), slot.Property);
  for (const pugi::xml_attribute& a : slot.Property.attributes())
    if (std::strncmp(a.name(), "xmlns:", 6) == 0) fresh.append_copy(a);
  const bool ok = fresh.text().set(text.constData());
  slot.Description.remove_child(slot.Property);
  return ok;
}

// Removes every processing instruction that starts with one of starts, and returns the
// first removed for each. One without a closing ">" ends the removal, leaving the rest as
// it is. Text that comes together around a removed instruction is looked at again, so
// that no such instruction is left for the next reading of a written packet to remove;
// and the text is copied once, however many instructions it holds. The starts must not
// overlap one another (a start's end is never another's beginning).
QStringList RemoveInstructions(QString& text, const QList<QStringView>& starts) {
  QStringList first(starts.size());
  QString out;
  out.reserve(text.size());
  QList<qsizetype> next(starts.size(), -1);  // where each start is found next, from i on
  qsizetype i = 0;  // the next character of text not yet taken
  for (bool joined = false;; joined = true) {
    // An instruction either begins in the text kept before the last removal, the rest of
    // it following the removal, or lies in the text still to come. The one that ends
    // first goes first.
    qsizetype which = -1, kept = -1, after = -1;
    for (qsizetype s = 0; joined && s < starts.size(); ++s) {
      const QStringView start = starts[s];
      for (qsizetype m = std::min<qsizetype>(start.size() - 1, out.size()); m > 0; --m) {
        if (QStringView(out).last(m) == start.first(m) &&
            QStringView(text).sliced(i).startsWith(start.sliced(m))) {
          if (which < 0 || i + start.size() - m < after) {
            which = s;
            kept = out.size() - m;
            after = i + start.size() - m;
          }
          break;
        }
      }
    }
    if (which < 0) {
      qsizetype at = -1;
      for (qsizetype s = 0; s < starts.size(); ++s) {
        if (next[s] >= 0 && next[s] < i) next[s] = -1;
        if (next[s] == -1) next[s] = text.indexOf(starts[s], i);
        if (next[s] == -1) next[s] = text.size() + 1;  // none: not looked for again
        if (next[s] <= text.size() && (at < 0 || next[s] < at)) {
          at = next[s];
          which = s;
        }
      }
      if (at < 0) break;
      out.append(QStringView(text).sliced(i, at - i));
      kept = out.size();
      i = at;
      after = at + starts[which].size();
    }
    const qsizetype close = text.indexOf(QLatin1Char('>'), after);
    if (close < 0) break;
    if (first[which].isNull()) first[which] = out.sliced(kept) + text.sliced(i, close + 1 - i);
    out.truncate(kept);
    i = close + 1;
  }
  out.append(QStringView(text).sliced(i));
  text = std::move(out);
  return first;
}

QByteArray StripControlBytes(const QByteArray& bytes) {
  qsizetype begin = 0, end = bytes.size();
  while (begin < end && static_cast<uint8_t>(bytes[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<uint8_t>(bytes[end - 1]) <= 0x20) --end;
  return bytes.mid(begin, end - begin);
}

QString StripControlChars(const QString& text) {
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
      case '\r': out += "&#13;"; break;
      default: out += *p;
    }
  }
}

// Writes a node that is not an element: text, CDATA, a comment or an instruction.
void WriteLeaf(QByteArray& out, const pugi::xml_node& node) {
  switch (node.type()) {
    case pugi::node_pcdata:
      AppendEscaped(out, node.value(), false);
      break;
    case pugi::node_cdata:
      out += "<![CDATA[";
      out += node.value();
      out += "]]>";
      break;
    case pugi::node_comment:
      out += "<!--";
      out += node.value();
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      if (*node.value()) {
        out += ' ';
        out += node.value();
      }
      out += "?>";
      break;
    default:
      break;
  }
}

void WriteStartTag(QByteArray& out, const pugi::xml_node& element) {
  out += '<';
  out += element.name();
  for (const pugi::xml_attribute& a : element.attributes()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    AppendEscaped(out, a.value(), true);
    out += '"';
  }
}

void WriteEndTag(QByteArray& out, const pugi::xml_node& element) {
  out += "</";
  out += element.name();
  out += '>';
}

// Compact: no white space between elements. Indented: every element on a line of its
// own, one tab per level; an element holding only text stays on one line. The tree is
// walked without recursion, as a crafted packet may nest as deep as its size allows.
// None when the text would be longer than limit.
std::optional<QByteArray> Serialise(const pugi::xml_document& doc, bool indented,
                                    qsizetype limit) {
  QByteArray out;
  pugi::xml_node node = doc.first_child();
  int depth = 0;
  const auto startLine = [&] {
    if (indented) out.append(depth, '\t');
  };
  const auto endLine = [&] {
    if (indented) out += '\n';
  };
  while (node) {
    const pugi::xml_node_type type = node.type();
    if (type == pugi::node_element) {
      startLine();
      WriteStartTag(out, node);
      if (!node.first_child()) {
        out += "/>";
      } else if (!HasElementChild(node)) {
        out += '>';
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) WriteLeaf(out, c);
        WriteEndTag(out, node);
      } else {
        out += '>';
        endLine();
        node = node.first_child();
        ++depth;
        continue;
      }
      endLine();
    } else if (type == pugi::node_pcdata || type == pugi::node_cdata ||
               type == pugi::node_comment || type == pugi::node_pi) {
      startLine();
      WriteLeaf(out, node);
      endLine();
    }
    if (out.size() > limit) return std::nullopt;
    // On to the next sibling, closing the elements that end here.
    while (!node.next_sibling()) {
      node = node.parent();
      if (node.type() != pugi::node_element) return out;
      --depth;
      startLine();
      WriteEndTag(out, node);
      endLine();
    }
    node = node.next_sibling();
  }
  return out;
}

// Whether an element or attribute name in the subtree of element carries prefix, walked
// without recursion.
bool UsesPrefix(const pugi::xml_node& element, QByteArrayView prefix) {
  pugi::xml_node node = element;
  while (node) {
    if (node.type() == pugi::node_element) {
      if (Prefix(node.name()) == prefix) return true;
      for (const pugi::xml_attribute& a : node.attributes())
        if (Prefix(a.name()) == prefix) return true;
    }
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node != element && !node.next_sibling()) node = node.parent();
    node = node == element ? pugi::xml_node() : node.next_sibling();
  }
  return false;
}

// The deepest nesting of elements in the document (a lone root element is 1), counted
// without recursion.
int NestingDepth(const pugi::xml_document& doc) {
  int depth = 1, deepest = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

std::optional<int32_t> ToInt(const QString& text) {
  bool ok = false;
  const int32_t v = text.trimmed().toInt(&ok);
  return ok ? std::optional<int32_t>(v) : std::nullopt;
}

uint16_t BigEndian16(QByteArrayView data, qsizetype at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(data[at]) << 8) | static_cast<uint8_t>(data[at + 1]));
}

}  // namespace

QByteArrayView XmpSignature() {
  static const char signature[] = "http://ns.adobe.com/xap/1.0/";  // and its NUL
  return QByteArrayView(signature, sizeof signature);
}

TJpegSegment FindJpegSegment(QByteArrayView jpeg, uint8_t marker, QByteArrayView signature,
                             qsizetype from) {
  const qsizetype size = jpeg.size();
  if (size < 2 || static_cast<uint8_t>(jpeg[0]) != 0xFF || static_cast<uint8_t>(jpeg[1]) != 0xD8)
    return {};
  qsizetype pos = qMax<qsizetype>(from, 2);
  for (;;) {
    if (pos >= size || static_cast<uint8_t>(jpeg[pos]) != 0xFF) return {};
    ++pos;
    while (pos < size && static_cast<uint8_t>(jpeg[pos]) == 0xFF) ++pos;  // fill bytes
    if (pos >= size) return {};
    const uint8_t code = static_cast<uint8_t>(jpeg[pos++]);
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

void TXmpData::Clear() {
  FXml->reset();
  FExternal = false;
  FRdfTag.clear();
  EnsureSkeleton();
  FMsPhotoRating = -1;
  FXmpRating = -2;
}

void TXmpData::EnsureSkeleton() {
  const QString toolkit = XmpToolkitName();
  const QString first =
      toolkit.isEmpty()
          ? QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">")
          : QStringLiteral("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"%1\">").arg(toolkit.toHtmlEscaped());
  const QByteArray skeleton = (first + QStringLiteral("\n\t<rdf:RDF xmlns:rdf=\"") +
                               QLatin1String(RdfNs) + QStringLiteral("\">\n\t</rdf:RDF>\n</x:xmpmeta>"))
                                  .toUtf8();
  FXml->load_buffer(skeleton.constData(), static_cast<size_t>(skeleton.size()), kParseOptions,
                    pugi::encoding_utf8);
  FindRdfNode();
}

void TXmpData::FindRdfNode() {
  const pugi::xml_node rdf = RdfNodeOf(*FXml);
  FRdfTag = rdf ? QString::fromUtf8(Prefix(rdf.name()).toByteArray()) : QString();
}

bool TXmpData::HasXmp() const { return bool(FirstChildElement(FXml->document_element())); }

bool TXmpData::HasRdfNode() const { return bool(RdfNodeOf(*FXml)); }

void TXmpData::ReadRatings() {
  FindRdfNode();
  const pugi::xml_node rdf = RdfNodeOf(*FXml);
  if (!rdf) return;
  const std::vector<TRatingSlot> xmp = FindProperties(rdf, NsXmp, "Rating");
  FXmpRating = xmp.empty() ? -2 : ToInt(SlotText(xmp.front())).value_or(-2);

  std::vector<TRatingSlot> ms = FindProperties(rdf, NsMsPhoto, "Rating");
  if (ms.empty()) ms = FindProperties(rdf, NsMsPhotoOld, "Rating");
  FMsPhotoRating = ms.empty() ? -2 : ToInt(SlotText(ms.front())).value_or(-1);
}

bool TXmpData::ParsePacket(QString text) {
  FLastError.clear();
  constexpr QStringView packetStart = u"<?xpacket", headerStart = u"<?adobe-xap";
  RemoveInstructions(text, {packetStart});
  FOptionalHeader = RemoveInstructions(text, {headerStart})[0];
  // Removing the second kind can bring an instruction of the first together; once more
  // with both, so that none is left to change the next reading of what is written.
  if (text.contains(packetStart) || text.contains(headerStart)) {
    const QString header = RemoveInstructions(text, {packetStart, headerStart})[1];
    if (FOptionalHeader.isNull()) FOptionalHeader = header;
  }
  const QByteArray xml = StripControlChars(text).toUtf8();
  if (xml.size() > XmpMaxBytes) {
    FLastError = TooLargeText();
    return false;
  }
  // Parsed into a new document, so that a packet that does not parse changes nothing.
  // The library parses and frees without recursion; the nesting is bounded here because
  // other operations on the tree (removing an element among them) do recurse.
  auto doc = std::make_unique<pugi::xml_document>();
  if (!doc->load_buffer(xml.constData(), static_cast<size_t>(xml.size()), kParseOptions,
                        pugi::encoding_utf8))
    return false;
  if (NestingDepth(*doc) > XmpMaxNesting) {
    FLastError = QStringLiteral("The XMP data is nested more than %1 levels deep.").arg(XmpMaxNesting);
    return false;
  }
  FXml = std::move(doc);
  ReadRatings();
  return true;
}

bool TXmpData::LoadXmpFromJpgStream(QByteArrayView jpeg) {
  const TJpegSegment seg = FindJpegSegment(jpeg, 0xE1, XmpSignature());
  if (!seg.Found) return false;
  const qsizetype start = seg.LengthOffset + 2 + XmpSignature().size();
  const qsizetype length = std::min<qsizetype>(seg.Length - 31, jpeg.size() - start);
  if (length < 0) return false;
  if (!ParsePacket(QString::fromUtf8(jpeg.sliced(start, length)))) {
    if (FLastError.isEmpty()) MessageBeep();
    return false;
  }
  return true;
}

bool TXmpData::LoadXmpPacket(const QByteArray& packet) {
  if (packet.size() > XmpMaxBytes) {
    FLastError = TooLargeText();
    return false;
  }
  return ParsePacket(QString::fromUtf8(packet));
}

bool TXmpData::LoadXmpFromJpgFile(const QString& filename) {
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return false;
  return LoadXmpFromJpgStream(file.readAll());
}

bool TXmpData::LoadXmpFile(const QString& filename) {
  Clear();
  FExternal = true;
  QFile file(filename);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // One byte beyond the limit tells a sidecar that is too large, without reading more of
  // it (it may even be a device that never ends).
  const QByteArray bytes = file.read(XmpMaxBytes + 1);
  if (bytes.size() > XmpMaxBytes) {
    FLastError = TooLargeText();
    return false;
  }
  return LoadXmpSidecar(bytes);
}

bool TXmpData::LoadXmpSidecar(const QByteArray& bytes) {
  Clear();
  FExternal = true;
  if (bytes.size() > XmpMaxBytes) {
    FLastError = TooLargeText();
    return false;
  }
  QString text;
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    text = QString::fromUtf8(bytes.sliced(3));
  } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    const bool little = bytes.startsWith("\xFF\xFE");
    text.reserve((bytes.size() - 2) / 2);
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<uint8_t>(bytes[little ? i : i + 1]);
      const auto hi = static_cast<uint8_t>(bytes[little ? i + 1 : i]);
      text.append(QChar(static_cast<char16_t>(lo | (hi << 8))));
    }
  } else {
    text = QString::fromUtf8(bytes);
  }
  return ParsePacket(text) && !FXml->empty() && FXml->document_element();
}

void TXmpData::SetXmpRating(int32_t value) {
  FXmpRating = value;
  const QString text = QString::number(value);
  if (!SetExistingRatings(NsXmp, text)) AddRatingElement(NsXmp, PrefixXmp, text);
}

void TXmpData::SetMSPhotoRating(int32_t value) {
  FMsPhotoRating = value;
  const QString text = QString::number(value);
  // Other readers take the older namespace (no final slash) for the same property: a
  // rating there is updated, and a second one in the current namespace would be a
  // duplicate to them (exiftool then reads two values and warns of the namespace).
  const bool older = SetExistingRatings(NsMsPhotoOld, text);
  const bool current = SetExistingRatings(NsMsPhoto, text);
  if (!older && !current) AddRatingElement(NsMsPhoto, PrefixMsPhoto, text);
}

std::optional<int32_t> TXmpData::IntegerProperty(const char* ns, const char* local) const {
  const std::vector<TRatingSlot> found = FindProperties(RdfNodeOf(*FXml), ns, local);
  if (found.empty()) return std::nullopt;
  return ToInt(SlotText(found.front()));
}

bool TXmpData::SetExistingProperty(const char* ns, const char* local, int32_t value) {
  const std::vector<TRatingSlot> found = FindProperties(RdfNodeOf(*FXml), ns, local);
  const QByteArray text = QByteArray::number(value);
  for (const TRatingSlot& slot : found) SetSlotText(slot, text);
  return !found.empty();
}

bool TXmpData::SetExistingRatings(const char* ns, const QString& text) {
  const std::vector<TRatingSlot> found = FindProperties(RdfNodeOf(*FXml), ns, "Rating");
  const QByteArray value = text.toUtf8();
  for (const TRatingSlot& slot : found) SetSlotText(slot, value);
  return !found.empty();
}

bool TXmpData::AddRatingElement(const char* ns, const char* defaultPrefix, const QString& text) {
  if (!FXml->document_element()) EnsureSkeleton();
  pugi::xml_node rdf = RdfNodeOf(*FXml);
  if (!rdf) return false;
  const TRdfScope rdfScope(rdf);
  const QByteArray rdfPrefix = rdfScope.Scope().PrefixFor(ns);
  pugi::xml_node d;
  QByteArray prefix;
  for (pugi::xml_node c = rdf.first_child(); c && !d; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    prefix = TScope(&rdfScope.Scope(), c).PrefixFor(ns, rdfPrefix);
    if (!prefix.isEmpty()) d = c;
  }
  if (!d) {
    prefix = defaultPrefix;
    d = FirstChildElement(rdf);
    const QByteArray declaration = "xmlns:" + prefix;
    // A description where the prefix stands for another namespace (the older photo
    // schema's), or where it is used without a declaration, cannot take it: the element
    // goes into a description of its own.
    if (d && (TScope(&rdfScope.Scope(), d).Uri(prefix) || UsesPrefix(d, prefix))) d = {};
    if (d) {
      d.append_attribute(declaration.constData()).set_value(ns);
    } else {
      // An rdf:RDF without a prefix is in the default namespace, which its element names
      // share but its attribute names do not.
      const QByteArray rdfTag = FRdfTag.toUtf8();
      d = rdf.append_child((rdfTag.isEmpty() ? QByteArray("Description") : rdfTag + ":Description").constData());
      d.append_attribute((rdfTag.isEmpty() ? QByteArray("about") : rdfTag + ":about").constData()).set_value("");
      d.append_attribute(declaration.constData()).set_value(ns);
    }
  }
  return d.append_child((prefix + ":Rating").constData()).text().set(text.toUtf8().constData());
}

QByteArray TXmpData::BuildPacket(int targetSize) const {
  const std::optional<QByteArray> xml = Serialise(*FXml, false, XmpMaxBytes);
  if (!xml) return {};
  const QByteArray text = FOptionalHeader.toUtf8() + "\r\n" + *xml;
  QByteArray padding;
  qsizetype n = targetSize - text.size();
  if (n > 0) {
    n = std::min<qsizetype>(n, 2048);
    const QByteArray line = QByteArray(100, ' ') + '\n';
    for (qsizetype i = 0; i < n / 101; ++i) padding += line;
    padding += QByteArray(n % 101, ' ');
  }
  QByteArray packet;
  if (!text.contains(PacketHeader)) packet += QByteArray(PacketHeader) + "\r\n";
  packet += StripControlBytes(text) + padding;
  if (!text.contains(PacketTrailer)) packet += QByteArray("\r\n") + PacketTrailer;
  return packet;
}

bool TXmpData::WriteJpegXmpSegment(QByteArray& jpeg) const {
  const QByteArray packet = BuildPacket(65502);
  if (packet.isEmpty() || packet.size() >= 65502) return false;
  qsizetype keep = 0, resume = 0;
  if (const TJpegSegment xmp = FindJpegSegment(jpeg, 0xE1, XmpSignature()); xmp.Found) {
    keep = xmp.LengthOffset - 2;
    resume = xmp.LengthOffset + xmp.Length;
  } else if (const TJpegSegment exif = FindJpegSegment(jpeg, 0xE1, QByteArrayView("Exif", 4)); exif.Found) {
    keep = resume = exif.LengthOffset + exif.Length;
  } else if (const TJpegSegment dqt = FindJpegSegment(jpeg, 0xDB); dqt.Found) {
    keep = resume = dqt.LengthOffset - 2;
  } else {
    return false;
  }
  if (resume > jpeg.size()) return false;  // a segment running past the end of the file
  const qsizetype length = XmpSignature().size() + packet.size() + 2;
  QByteArray out;
  out.reserve(jpeg.size() + length + 2);
  out.append(jpeg.constData(), keep);
  out.append("\xFF\xE1", 2);
  out.append(static_cast<char>(length >> 8)).append(static_cast<char>(length & 0xFF));
  out.append(XmpSignature().data(), XmpSignature().size());
  out.append(packet);
  out.append(jpeg.constData() + resume, jpeg.size() - resume);
  jpeg = std::move(out);
  return true;
}

std::optional<QByteArray> TXmpData::SidecarText() const {
  const std::optional<QByteArray> text = Serialise(*FXml, true, XmpMaxBytes);
  if (!text) return std::nullopt;
  // Every line ends in CR LF, also inside texts: XML reads CR LF as LF, so those keep
  // their meaning.
  QByteArray crlf;
  crlf.reserve(text->size() + text->count('\n'));
  for (const char c : *text) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  if (crlf.size() > XmpMaxBytes) return std::nullopt;
  return crlf;
}

bool TXmpData::SaveSidecar(const QString& filename) {
  const std::optional<QByteArray> text = SidecarText();
  if (!text) {
    FLastError = QStringLiteral("The XMP sidecar would be larger than %1 MB.").arg(XmpMaxBytes / (1024 * 1024));
    return false;
  }
  return ReplaceFileContent(filename, *text, &FLastError);
}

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
