#include "loading/U_XmpPatch.h"

#include "loading/U_XmpData.h"

#include <QMap>
#include <algorithm>

namespace {

constexpr char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name ends at white space and at the characters that end a tag or start a value.
bool IsNameChar(char c) { return !IsSpace(c) && c != '/' && c != '>' && c != '=' && c != '<' && c != '"' && c != '\''; }

QByteArrayView PrefixOf(QByteArrayView name) {
  const qsizetype colon = name.indexOf(':');
  return colon < 0 ? QByteArrayView() : name.first(colon);
}

QByteArrayView LocalOf(QByteArrayView name) {
  const qsizetype colon = name.indexOf(':');
  return colon < 0 ? name : name.sliced(colon + 1);
}

// Namespace names are compared without regard to ASCII case, as photo programs have
// written them in either case.
bool SameNs(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

void AppendCodePoint(QByteArray& out, uint cp) { out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1).toUtf8(); }

// Resolves the entity at data[pos] ('&'); false when it is not one XML knows.
bool Entity(const QByteArray& data, qsizetype& pos, QByteArray& out) {
  const qsizetype end = data.indexOf(';', pos);
  if (end < 0 || end - pos > 12) return false;
  const QByteArrayView name(data.constData() + pos + 1, end - pos - 1);
  if (name == "amp") out += '&';
  else if (name == "lt") out += '<';
  else if (name == "gt") out += '>';
  else if (name == "quot") out += '"';
  else if (name == "apos") out += '\'';
  else if (name.startsWith('#')) {
    bool ok = false;
    const uint cp = name.startsWith("#x") ? name.sliced(2).toUInt(&ok, 16) : name.sliced(1).toUInt(&ok, 10);
    if (!ok || cp == 0 || cp > 0x10FFFF) return false;
    AppendCodePoint(out, cp);
  } else {
    return false;
  }
  pos = end + 1;
  return true;
}

}  // namespace

QByteArray XmlEscaped(const QString& text, bool attribute) {
  QByteArray out;
  for (const char c : text.toUtf8()) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      case '\'': out += attribute ? "&apos;" : "'"; break;
      case '\t': out += attribute ? "&#9;" : "\t"; break;
      case '\n': out += attribute ? "&#10;" : "\n"; break;
      case '\r': out += "&#13;"; break;  // a raw one would be read back as a line feed
      default:
        if (uchar(c) < 0x20) break;  // XML has no way to hold the other control characters
        out += c;
    }
  }
  return out;
}

TXmpPatch::TXmpPatch(QByteArray packet) : fPacket(std::move(packet)) { fValid = Parse(); }

// A small reader of the XML that XMP packets are: elements, attributes, text, CDATA,
// comments and processing instructions; no document type (which XMP does not allow).
// It remembers where each element's content and each attribute's value lie.
bool TXmpPatch::Parse() {
  const QByteArray& d = fPacket;
  const qsizetype n = d.size();
  int current = -1;  // the open element
  int depth = 0;
  bool rootSeen = false;
  QByteArray text;  // the current element's text so far
  qsizetype pos = d.startsWith("\xEF\xBB\xBF") ? 3 : 0;  // a byte-order mark some writers put first
  while (pos < n) {
    if (d[pos] != '<') {
      if (current < 0) {
        if (!IsSpace(d[pos])) return false;
        ++pos;
        continue;
      }
      if (d[pos] == '&') {
        if (!Entity(d, pos, text)) return false;
      } else {
        text += d[pos++];
      }
      continue;
    }
    if (d.sliced(pos).startsWith("<?")) {
      const qsizetype end = d.indexOf("?>", pos + 2);
      if (end < 0) return false;
      if (current >= 0) fNodes[current].PlainText = false;
      pos = end + 2;
      continue;
    }
    if (d.sliced(pos).startsWith("<!--")) {
      const qsizetype end = d.indexOf("-->", pos + 4);
      if (end < 0) return false;
      if (current >= 0) fNodes[current].PlainText = false;
      pos = end + 3;
      continue;
    }
    if (d.sliced(pos).startsWith("<![CDATA[")) {
      const qsizetype end = d.indexOf("]]>", pos + 9);
      if (end < 0 || current < 0) return false;
      text += d.sliced(pos + 9, end - pos - 9);
      pos = end + 3;
      continue;
    }
    if (d.sliced(pos).startsWith("<!")) return false;
    if (d.sliced(pos).startsWith("</")) {
      qsizetype p = pos + 2;
      const qsizetype nameStart = p;
      while (p < n && IsNameChar(d[p])) ++p;
      if (current < 0 || d.sliced(nameStart, p - nameStart) != fNodes[current].Name) return false;
      while (p < n && IsSpace(d[p])) ++p;
      if (p >= n || d[p] != '>') return false;
      TNode& node = fNodes[current];
      node.ContentEnd = pos;
      node.Text = QString::fromUtf8(text);
      text.clear();
      current = node.Parent;
      --depth;
      pos = p + 1;
      if (current < 0) fRootEnd = pos;
      continue;
    }
    // A start tag.
    if (current < 0 && rootSeen) return false;  // a second root
    if (++depth > XmpMaxNesting) return false;
    qsizetype p = pos + 1;
    const qsizetype nameStart = p;
    while (p < n && IsNameChar(d[p])) ++p;
    TNode node;
    node.Name = d.sliced(nameStart, p - nameStart);
    if (node.Name.isEmpty()) return false;
    node.Parent = current;
    for (;;) {
      const qsizetype before = p;
      while (p < n && IsSpace(d[p])) ++p;
      if (p >= n) return false;
      if (d[p] == '>' || d.sliced(p).startsWith("/>")) break;
      if (p == before) return false;  // attributes are set apart by white space
      TAttr a;
      const qsizetype attrStart = p;
      while (p < n && IsNameChar(d[p])) ++p;
      a.Name = d.sliced(attrStart, p - attrStart);
      while (p < n && IsSpace(d[p])) ++p;
      if (a.Name.isEmpty() || p >= n || d[p] != '=') return false;
      ++p;
      while (p < n && IsSpace(d[p])) ++p;
      if (p >= n || (d[p] != '"' && d[p] != '\'')) return false;
      const char quote = d[p++];
      a.Begin = p;
      QByteArray value;
      while (p < n && d[p] != quote) {
        if (d[p] == '<') return false;
        if (d[p] == '&') {
          if (!Entity(d, p, value)) return false;
        } else {
          value += IsSpace(d[p]) ? ' ' : d[p];  // attribute values read white space as blanks
          ++p;
        }
      }
      if (p >= n) return false;
      a.End = p++;
      a.Value = QString::fromUtf8(value);
      node.Attrs.append(a);
    }
    const int index = int(fNodes.size());
    if (current >= 0) {
      fNodes[current].Children.append(index);
      fNodes[current].PlainText = false;
    }
    rootSeen = true;
    if (d[p] == '/') {
      node.SelfClosing = true;
      node.ContentBegin = node.ContentEnd = p;
      fNodes.append(node);
      --depth;
      pos = p + 2;
      if (current < 0) fRootEnd = pos;
      continue;
    }
    node.ContentBegin = p + 1;
    // The parent's text so far is not the value of a property: it holds elements.
    text.clear();
    fNodes.append(node);
    current = index;
    pos = p + 1;
  }
  if (current >= 0 || fNodes.isEmpty()) return false;
  // rdf:RDF: the root's first element, or the root itself (the x:xmpmeta wrapper is optional).
  const auto isRdf = [this](int node) { return Is(node, fNodes[node].Name, kRdfNs, "RDF"); };
  if (!fNodes[0].Children.isEmpty() && isRdf(fNodes[0].Children.first())) fRdf = fNodes[0].Children.first();
  else if (isRdf(0)) fRdf = 0;
  return fRdf >= 0;
}

QByteArray TXmpPatch::Uri(int node, QByteArrayView prefix) const {
  if (prefix == "xml") return "http://www.w3.org/XML/1998/namespace";
  const QByteArray declaration = prefix.isEmpty() ? QByteArray("xmlns") : "xmlns:" + prefix.toByteArray();
  for (int at = node; at >= 0; at = fNodes[at].Parent)
    for (const TAttr& a : fNodes[at].Attrs)
      if (a.Name == declaration) return a.Value.toUtf8();
  return {};
}

bool TXmpPatch::Is(int node, QByteArrayView name, QByteArrayView ns, QByteArrayView local) const {
  if (LocalOf(name) != local) return false;
  const QByteArray uri = Uri(node, PrefixOf(name));
  return !uri.isEmpty() && SameNs(uri, ns);
}

const TXmpPatch::TAttr* TXmpPatch::RdfAttr(int node, QByteArrayView local) const {
  for (const TAttr& a : fNodes[node].Attrs)
    if (!PrefixOf(a.Name).isEmpty() && Is(node, a.Name, kRdfNs, local)) return &a;
  return nullptr;
}

// The values of a property element: its text, or the plain items of its list.
TXmpProperty TXmpPatch::Property(int element) const {
  TXmpProperty p;
  const TNode& e = fNodes[element];
  if (RdfAttr(element, "resource") || RdfAttr(element, "parseType") || RdfAttr(element, "value")) return p;
  const auto plain = [this](int node) {
    const TNode& t = fNodes[node];
    return !t.SelfClosing && t.Children.isEmpty() && t.PlainText && !RdfAttr(node, "parseType") &&
           !RdfAttr(node, "resource");
  };
  if (e.Children.isEmpty()) {
    if (plain(element)) p.Values.append({e.ContentBegin, e.ContentEnd, false, e.Text, {}});
    return p;
  }
  if (e.Children.size() != 1) return p;
  const int list = e.Children.first();
  const QByteArray& kind = fNodes[list].Name;
  if (Is(list, kind, kRdfNs, "Alt")) p.Form = TXmpForm::Alternative;
  else if (Is(list, kind, kRdfNs, "Bag") || Is(list, kind, kRdfNs, "Seq")) p.Form = TXmpForm::List;
  else return p;
  for (const int item : fNodes[list].Children) {
    if (!Is(item, fNodes[item].Name, kRdfNs, "li") || !plain(item)) continue;
    QString lang;
    for (const TAttr& a : fNodes[item].Attrs)
      if (a.Name == "xml:lang") lang = a.Value;
    p.Values.append({fNodes[item].ContentBegin, fNodes[item].ContentEnd, false, fNodes[item].Text, lang});
  }
  return p;
}

QList<TXmpProperty> TXmpPatch::Find(QByteArrayView ns, QByteArrayView local) const {
  QList<TXmpProperty> found;
  if (!fValid) return found;
  for (const int description : fNodes[fRdf].Children) {
    for (const TAttr& a : fNodes[description].Attrs) {
      // Properties are always prefixed; an unprefixed attribute belongs to no namespace.
      if (PrefixOf(a.Name).isEmpty() || a.Name.startsWith("xmlns:")) continue;
      if (Is(description, a.Name, ns, local)) {
        TXmpProperty p;
        p.Values.append({a.Begin, a.End, true, a.Value, {}});
        found.append(p);
      }
    }
    for (const int element : fNodes[description].Children)
      if (!PrefixOf(fNodes[element].Name).isEmpty() && Is(element, fNodes[element].Name, ns, local))
        found.append(Property(element));
  }
  return found;
}

void TXmpPatch::Replace(const TXmpValue& value, const QString& text) {
  const QByteArray bytes = XmlEscaped(text, value.Attribute);
  for (TEdit& e : fEdits) {
    if (e.Begin == value.Begin && e.End == value.End) {
      e.Bytes = bytes;
      return;
    }
  }
  fEdits.append({value.Begin, value.End, bytes});
}

QByteArray TXmpPatch::Result() const {
  if (fEdits.isEmpty()) return fPacket;
  QList<TEdit> edits = fEdits;
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.Begin < b.Begin; });
  QByteArray out;
  qsizetype copied = 0;
  for (const TEdit& e : edits) {
    out += QByteArrayView(fPacket).sliced(copied, e.Begin - copied);
    out += e.Bytes;
    copied = e.End;
  }
  out += QByteArrayView(fPacket).sliced(copied);

  // The padding: the white space between the end of the XML and the trailer.
  const qsizetype delta = out.size() - fPacket.size();
  const qsizetype trailer = out.lastIndexOf("<?xpacket end=");
  const qsizetype rootEnd = fRootEnd + delta;  // every edit lies inside the root element
  if (delta == 0 || trailer < rootEnd) return out;
  qsizetype padding = trailer;
  while (padding > rootEnd && IsSpace(out[padding - 1])) --padding;
  if (delta > 0 && trailer - padding >= delta) out.remove(trailer - delta, delta);
  else if (delta < 0) out.insert(trailer, QByteArray(-delta, ' '));
  return out;
}
