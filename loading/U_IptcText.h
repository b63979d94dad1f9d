#pragma once
// IPTC texts in the character set their block declares. A block declares UTF-8 with its
// character-set dataset (1:90) holding ESC % G; without that declaration its texts are
// Latin-1, as the standard's readers assume (exiftool among them). Latin-1 here includes
// the letters Windows-1252 puts at 0x80-0x9F where ISO 8859-1 has control codes: Windows
// programs wrote those bytes, and exiftool reads them so.
//
// The IPTC standard also sets how many bytes each dataset may hold; writers that keep to
// the limits are what other programs expect (exiftool cuts longer values when it writes).

#include <QByteArray>
#include <QString>
#include <optional>

inline constexpr int kIptcEnvelopeRecord = 1;
inline constexpr int kIptcApplicationRecord = 2;
inline constexpr int kIptcCharacterSet = 90;  // of the envelope record

// ESC % G: the character-set dataset's value for UTF-8.
QByteArray IptcUtf8Declaration();

QString IptcDecode(const QByteArray& bytes, bool utf8);
// The text in Latin-1; none when a character has no Latin-1 byte.
std::optional<QByteArray> IptcLatin1(const QString& text);
// The bytes the text takes in a block that declares UTF-8 or not: a block without the
// declaration takes a text that Latin-1 cannot hold as UTF-8, and is declared UTF-8.
QByteArray IptcEncode(const QString& text, bool utf8);

// The dataset of the application record is text (and not a number or binary data).
bool IptcIsText(int dataSet);
// The most bytes the standard allows the dataset of the application record; none when
// it sets no limit or the dataset is not one the standard lists.
std::optional<int> IptcMaxBytes(int dataSet);
// The dataset's name as the list shows it ("Caption", "Keywords").
QString IptcDataSetTitle(int record, int dataSet);
// Why the text cannot go into the dataset; empty when it fits.
QString IptcLengthProblem(int dataSet, const QString& text, bool utf8);
