#pragma once
// Edits of an XMP packet that change a property's stored value and nothing else. The
// packet is read as the bytes it is; a value's own bytes are replaced, and every other byte
// (indentation, attribute order, prefixes, comments, the other properties) stays as the
// program that wrote it left it. The padding before the packet's trailer gives or takes
// the difference in size, so that the packet keeps its size whenever its padding allows.
//
// Properties are found where XMP readers look for them: on the descriptions directly
// under rdf:RDF, under whichever prefix the packet binds to the namespace, as attributes
// or as elements. A value inside an rdf:Alt, rdf:Bag or rdf:Seq is one item of the list.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// One stored value of a property.
struct TXmpValue {
  qsizetype Begin = 0;  // its bytes in the packet: between the quotes, or the element's content
  qsizetype End = 0;
  bool Attribute = false;
  QString Text;  // as read: entities resolved
  QString Lang;  // the xml:lang of an item of a language alternative
};

enum class TXmpForm { Simple, Alternative, List };

// One copy of a property.
struct TXmpProperty {
  TXmpForm Form = TXmpForm::Simple;
  // A simple value: one; a list: its items that hold plain text. Empty when the property
  // is a structure, a reference or an empty element, which are not edited as text.
  QList<TXmpValue> Values;
};

class TXmpPatch {
 public:
  explicit TXmpPatch(QByteArray packet);

  // Whether the packet is well-formed XML with an rdf:RDF element. When not, no property is
  // found and the packet stays as it is.
  bool Valid() const { return fValid; }
  // Every copy of the property, in the packet's order.
  QList<TXmpProperty> Find(QByteArrayView ns, QByteArrayView local) const;
  // Puts text in place of a value that Find gave; a second replacement of the same value
  // takes the place of the first.
  void Replace(const TXmpValue& value, const QString& text);
  bool Changed() const { return !fEdits.isEmpty(); }
  // The packet with the replacements made.
  QByteArray Result() const;

 private:
  struct TAttr {
    QByteArray Name;
    qsizetype Begin = 0;
    qsizetype End = 0;
    QString Value;
  };
  struct TNode {
    QByteArray Name;
    int Parent = -1;
    QList<TAttr> Attrs;
    QList<int> Children;  // the element children
    qsizetype ContentBegin = 0;
    qsizetype ContentEnd = 0;
    bool SelfClosing = false;
    bool PlainText = true;  // the content is text alone (CDATA included)
    QString Text;
  };

  bool Parse();
  QByteArray Uri(int node, QByteArrayView prefix) const;
  bool Is(int node, QByteArrayView name, QByteArrayView ns, QByteArrayView local) const;
  const TAttr* RdfAttr(int node, QByteArrayView local) const;
  TXmpProperty Property(int element) const;

  QByteArray fPacket;
  QList<TNode> fNodes;
  int fRdf = -1;
  qsizetype fRootEnd = 0;  // just after the root element
  bool fValid = false;
  struct TEdit {
    qsizetype Begin;
    qsizetype End;
    QByteArray Bytes;
  };
  QList<TEdit> fEdits;
};

// The text as XML stores it: markup characters as entities, and characters XML cannot
// hold left out. Attribute values escape quotes, ">" and white-space controls too.
QByteArray XmlEscaped(const QString& text, bool attribute);
