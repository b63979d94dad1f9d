// The picture formats the program offers to take over, and the Exec= line of their
// desktop entries.
#include "platform/U_FileAssociations.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

const TFileFormat& Format(const QString& firstExtension) {
  for (const TFileFormat& format : FileFormats())
    if (format.Extensions.first() == firstExtension) return format;
  throw std::logic_error("no such format");
}

// Readable failures: gtest prints Qt strings as lists of code units.
std::string Str(const QString& text) { return text.toStdString(); }

TEST(FileAssociationsFormats, FourteenFormatsInTheirOrderWithTheirColumns) {
  QStringList identifiers;
  for (const TFileFormat& format : FileFormats()) identifiers << format.Identifier();
  EXPECT_EQ(Str(identifiers.join(' ')),
            "Velkora.jpg Velkora.png Velkora.bmp Velkora.gif Velkora.cr2 Velkora.nef Velkora.dng "
            "Velkora.mrw Velkora.orf Velkora.pef Velkora.psd Velkora.raf Velkora.tif Velkora.webp");
  const TFileFormat& jpeg = FileFormats().first();
  EXPECT_EQ(Str(jpeg.FirstColumn()), "JPG");
  EXPECT_EQ(Str(jpeg.SecondColumn()), "JPEG Image (*.jpg; *.jpeg; *.jfif)");
  EXPECT_EQ(Str(Format("cr2").SecondColumn()), "Canon Raw Image (*.cr2; *.cr3; *.crw)");
  EXPECT_EQ(Str(Format("webp").FirstColumn()), "WEBP");
  EXPECT_EQ(Str(Format("webp").SecondColumn()), "WebP Image (*.webp)");
}

TEST(FileAssociationsFormats, ExecQuotesTheProgramAsDesktopEntriesAsk) {
  const struct {
    const char* program;
    const char* exec;
  } cases[] = {
      {"/usr/bin/velkora", "/usr/bin/velkora %f"},
      {"/opt/my apps/velkora", "\"/opt/my apps/velkora\" %f"},
      // Quoted: a backslash before " ` $ \; then the string escape doubles every backslash.
      {"/opt/a\\b/\"$x\"/it's", "\"/opt/a\\\\\\\\b/\\\\\"\\\\$x\\\\\"/it's\" %f"},
      // A percent sign would begin a field code.
      {"/opt/100%/velkora", "/opt/100%%/velkora %f"},
  };
  for (const auto& c : cases) EXPECT_EQ(Str(DesktopExecLine(c.program)), c.exec) << c.program;
}

}  // namespace
