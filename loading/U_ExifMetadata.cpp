/*
 * Turns Exiv2's view of a file, a memory buffer or a bare TIFF block into TImageParams, and pulls
 * an EXIF thumbnail or an embedded preview out of a file. Each entry point calls InitExiv2 before
 * using Exiv2 and turns Exiv2's exceptions into a false return, with the message put in error when
 * one is asked for. FillExifFields writes only fields that are still empty, so the first value met
 * for a field wins and values already in params are kept.
 */
#include "loading/U_ExifMetadata.h"

#include "loading/U_Exiv2Init.h"

#include <QFile>
#include <cmath>
#include <exiv2/exiv2.hpp>

namespace {

// Version fields are four undefined bytes holding digits ("0230"); Exiv2 prints them as
// numbers, which nobody reading the field expects.
bool IsVersionTag(quint16 tag) { return tag == 0x9000 || tag == 0xA000; }

// A CommentValue gives its text through comment(), trimmed; version tags of up to eight undefined
// bytes are read as Latin-1 text with NULs removed; every other value is taken as Exiv2 prints it.
QString DatumText(const Exiv2::Exifdatum& d) {
  const Exiv2::Value& v = d.value();
  if (d.tag() == 0x9286) {
    if (const auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&v))
      return QString::fromStdString(comment->comment()).trimmed();
  }
  if (IsVersionTag(d.tag()) && v.typeId() == Exiv2::undefined && v.size() > 0 && v.size() <= 8) {
    QByteArray bytes(static_cast<int>(v.size()), '\0');
    v.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::invalidByteOrder);
    return QString::fromLatin1(bytes).remove(QChar(0));
  }
  return QString::fromStdString(v.toString());
}

// Degrees from a GPS coordinate of three rationals (degrees, minutes, seconds).
bool GpsCoordinate(const Exiv2::ExifData& exif, const char* key, const char* refKey,
                   double& degrees) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return false;
  double parts[3] = {0, 0, 0};
  // Missing minutes or seconds count as zero; for example 48/1, 30/1, 36/1 gives 48 + 0.5 + 0.01 =
  // 48.51, and a reference starting with S or W makes it -48.51.
  for (long i = 0; i < 3 && i < it->count(); ++i) {
    const Exiv2::Rational r = it->toRational(i);
    if (r.second == 0) return i > 0;
    parts[i] = static_cast<double>(r.first) / r.second;
  }
  degrees = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
  const auto ref = exif.findKey(Exiv2::ExifKey(refKey));
  if (ref != exif.end()) {
    const std::string s = ref->toString();
    if (!s.empty() && (s[0] == 'S' || s[0] == 'W')) degrees = -degrees;
  }
  return std::isfinite(degrees);
}

// The main picture's own directories: IFD0 ("Image") and the EXIF directory ("Photo").
// Sub-images, thumbnails and maker notes describe other things.
void FillExifFields(const Exiv2::ExifData& exif, TImageParams& params) {
  for (const Exiv2::Exifdatum& d : exif) {
    const std::string group = d.groupName();
    // Other groups are skipped; within these two, a tag whose field is already filled keeps the
    // earlier value.
    if (group != "Image" && group != "Photo") continue;
    const int field = ExifFieldByTag(d.tag());
    if (field < 0 || !params.EXIF_Fields[field].isEmpty()) continue;
    params.EXIF_Fields[field] = DatumText(d);
  }
  // GPS is set only when both latitude and longitude read, so a lone coordinate leaves the GPS
  // fields as they were.
  double lat = 0, lon = 0;
  if (GpsCoordinate(exif, "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef", lat) &&
      GpsCoordinate(exif, "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef", lon)) {
    params.GPS_HasData = true;
    params.GPS_Latitude = lat;
    params.GPS_Longitude = lon;
  }
}

void FillFromImage(Exiv2::Image& image, TImageParams& params, TExiv2Sizes* sizes) {
  const Exiv2::ExifData& exif = image.exifData();
  params.EXIF_HasEXIFData = !exif.empty();
  FillExifFields(exif, params);
  params.XMP_Info = QByteArray::fromStdString(image.xmpPacket());
  // IPTC is rebuilt from scratch on each read, unlike the EXIF fields, which only fill gaps.
  params.IPTC.clear();
  for (const Exiv2::Iptcdatum& d : image.iptcData()) {
    TIptcRecord r;
    r.Record = d.record();
    r.DataSet = d.tag();
    const long n = d.size();
    if (n > 0) {
      r.Value.resize(static_cast<int>(n));
      d.copy(reinterpret_cast<Exiv2::byte*>(r.Value.data()), Exiv2::bigEndian);
    }
    params.IPTC.append(r);
  }
  if (sizes) {
    sizes->Width = image.pixelWidth();
    sizes->Height = image.pixelHeight();
  }
}

bool ReadFrom(Exiv2::Image::AutoPtr image, TImageParams& params, QString* error,
              TExiv2Sizes* sizes) {
  if (!image.get()) {
    if (error) *error = QStringLiteral("Unknown file format");
    return false;
  }
  image->readMetadata();
  FillFromImage(*image, params, sizes);
  return true;
}

int FirstDirectorySize(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() < 1) return 0;
  const long v = it->toLong(0);
  // Zero stands for an absent, non-positive or larger-than-int size.
  return v > 0 && v <= INT32_MAX ? static_cast<int>(v) : 0;
}

}  // namespace

bool ReadMetadataFromFile(const QString& path, TImageParams& params, QString* error,
                          TExiv2Sizes* sizes) {
  InitExiv2();
  try {
    return ReadFrom(Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString()), params,
                    error, sizes);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromLocal8Bit(e.what());
    return false;
  }
}

bool ReadMetadataFromMemory(const uchar* data, size_t size, TImageParams& params,
                            QString* error, TExiv2Sizes* sizes) {
  InitExiv2();
  // MemIo takes a long length, so a size beyond LONG_MAX is refused rather than truncated.
  if (!data || size == 0 || size > static_cast<size_t>(LONG_MAX)) {
    if (error) *error = QStringLiteral("No data");
    return false;
  }
  try {
    // MemIo reads the caller's buffer in place.
    Exiv2::BasicIo::AutoPtr io(new Exiv2::MemIo(data, static_cast<long>(size)));
    return ReadFrom(Exiv2::ImageFactory::open(io), params, error, sizes);
  } catch (const std::exception& e) {
    if (error) *error = QString::fromLocal8Bit(e.what());
    return false;
  }
}

bool ReadTiffTags(const uchar* data, size_t size, TImageParams& params) {
  // TiffParser::decode takes a 32-bit size, hence the upper limit; under eight bytes there is no
  // room for a TIFF header.
  if (!data || size < 8 || size > UINT32_MAX) return false;
  // The first four bytes must be a TIFF header in either byte order before Exiv2 is asked to
  // parse.
  const bool ii = data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0;
  const bool mm = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42;
  if (!ii && !mm) return false;
  InitExiv2();
  try {
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    Exiv2::TiffParser::decode(exif, iptc, xmp, data, static_cast<uint32_t>(size));
    FillExifFields(exif, params);
    const int w = FirstDirectorySize(exif, "Exif.Image.ImageWidth");
    const int h = FirstDirectorySize(exif, "Exif.Image.ImageLength");
    // Both the current and the original size come from IFD0 and are 0 when absent, which lets the
    // CR3 merge prefer the other directory's larger size.
    params.Width = params.OriginalWidth = w;
    params.Height = params.OriginalHeight = h;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool ReadExiv2Preview(const QString& path, TPreviewChoice choice, int minWidth, int minHeight,
                      TExiv2Preview& preview) {
  preview = TExiv2Preview();
  InitExiv2();
  try {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    if (!image.get()) return false;
    image->readMetadata();
    // The EXIF thumbnail is returned only when it looks like a JPEG (more than four bytes,
    // starting FF D8); otherwise the preview list is searched, and Width and Height keep their
    // reset values.
    if (choice == TPreviewChoice::ExifThumbnail) {
      Exiv2::ExifThumbC thumb(image->exifData());
      const Exiv2::DataBuf buf = thumb.copy();
      if (buf.size_ > 4 && buf.pData_[0] == 0xFF && buf.pData_[1] == 0xD8) {
        preview.Data = QByteArray(reinterpret_cast<const char*>(buf.pData_), int(buf.size_));
        preview.MimeType = "image/jpeg";
        return true;
      }
    }
    Exiv2::PreviewManager manager(*image);
    const Exiv2::PreviewPropertiesList list = manager.getPreviewProperties();  // smallest first
    const Exiv2::PreviewProperties* chosen = nullptr;
    for (const Exiv2::PreviewProperties& p : list) {
      if (p.mimeType_ != "image/jpeg" && p.mimeType_ != "image/tiff") continue;
      const int w = int(p.width_), h = int(p.height_);
      // Either orientation meets the minimum: with 1024 by 768 asked, a 768 by 1024 preview fits.
      const bool fits = (w >= minWidth && h >= minHeight) || (w >= minHeight && h >= minWidth);
      if (choice == TPreviewChoice::ExifThumbnail) {
        // For the thumbnail choice, the first preview whose long side reaches 100 pixels is taken,
        // which is the smallest such one in the list.
        if (qMax(w, h) >= 100) {
          chosen = &p;
          break;
        }
      } else if (choice == TPreviewChoice::Largest || fits) {
        chosen = &p;  // the list grows, so the last one taken is the largest
      }
    }
    if (!chosen) return false;
    const Exiv2::PreviewImage picture = manager.getPreviewImage(*chosen);
    if (picture.size() == 0) return false;
    preview.Data = QByteArray(reinterpret_cast<const char*>(picture.pData()), int(picture.size()));
    preview.MimeType = QByteArray::fromStdString(picture.mimeType());
    preview.Width = int(chosen->width_);
    preview.Height = int(chosen->height_);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
