// "Save as": the name the chosen type leads to, the encoder of the extension, and a window
// that never writes a preview over the photo's own file.

#include "loading/U_SavePicture.h"

#include "app/F_Main.h"
#include "support/TestWindow.h"
#include "app/U_ImageView.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"
#include "support/ImageFiles.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// SaveAsFileName adds the chosen type's extension only when the name has none of its own. The dot
// in "/p.d" belongs to a folder, so it is not taken as an extension and ".bmp" is still added.
// SaveAsFormat maps the extension, in any letter case, to a Qt image format name. It gives an
// empty name for gif, which SavePictureAs refuses below, and for a name with no extension.
TEST(SaveAs, TheChosenTypeGivesTheNameAndTheExtensionTheEncoder) {
  EXPECT_EQ(SaveAsFileName("/p/IMG_1", "png"), "/p/IMG_1.png");
  EXPECT_EQ(SaveAsFileName("/p/IMG_1.tif", "jpg"), "/p/IMG_1.tif");  // typed extensions win
  EXPECT_EQ(SaveAsFileName("/p.d/IMG_1", "bmp"), "/p.d/IMG_1.bmp");
  const struct {
    const char* Name;
    const char* Format;
  } formats[] = {{"a.jpg", "jpeg"}, {"a.JPEG", "jpeg"}, {"a.png", "png"}, {"a.bmp", "bmp"},
                 {"a.tif", "tiff"}, {"a.TIFF", "tiff"}, {"a.gif", ""},     {"a", ""}};
  for (const auto& f : formats) EXPECT_EQ(SaveAsFormat(f.Name), QByteArray(f.Format)) << f.Name;

  QTemporaryDir dir;
  const QImage picture = GradientPattern(64, 48);
  // Each file is identified by its content, not by its name, so the check shows that the encoder
  // picked for the extension wrote the bytes, at the full 64 by 48 size.
  for (const char* name : {"out.png", "out.jpg", "out.bmp", "out.tif"}) {
    QString error;
    ASSERT_TRUE(SavePictureAs(picture, dir.filePath(name), &error)) << name << error.toStdString();
    QImageReader reader(dir.filePath(name));
    reader.setDecideFormatFromContent(true);
    EXPECT_EQ(reader.format(), SaveAsFormat(name)) << name;
    EXPECT_EQ(reader.size(), QSize(64, 48));
  }
  QString error;
  // A type without an encoder fails before any file is created, and the error names the target.
  EXPECT_FALSE(SavePictureAs(picture, dir.filePath("out.gif"), &error));
  EXPECT_FALSE(QFile::exists(dir.filePath("out.gif")));
  EXPECT_TRUE(error.contains("out.gif"));
}

// The photo is reached both by its own path and through a symbolic link to it. Each must be seen
// as the shown picture's file and answered with exactly one warning.
TEST(SaveAs, TheWindowNeverWritesOverTheShownPicturesOwnFile) {
  QTemporaryDir dir, config;
  const QByteArray original = EncodeJpeg(GradientPattern(600, 400));
  const QString photo = WriteFile(dir, "a.jpg", original);
  ASSERT_TRUE(QFile::link(photo, dir.filePath("link.jpg")));
  TSettingsStore store(config.filePath("Velkora.conf"));
  TScriptedUserInterface ui;
  TTestWindow w(store, {dir.path()}, ui);
  w.show();
  // Saving uses the shown bitmap, so the test waits until the status reports the full image and
  // the view holds a bitmap.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.LastStatus() == stFullImage && w.View()->HasBitmap(); }, 20000));

  for (const QString& target : {photo, dir.filePath("link.jpg")}) {
    ui.Clear();
    w.SavePictureTo(target);
    ASSERT_EQ(ui.Count(), 1);
    EXPECT_EQ(ui.Last().Text, "The picture cannot be saved over its own file.");
    EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
  }
  // The bytes are compared with the encoded original, which shows that nothing at all was written,
  // not merely that the picture looks the same.
  QFile f(photo);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), original);

  ui.Clear();
  // A different target saves with no message at all, and the written file is a PNG at the photo's
  // full 600 by 400 size.
  w.SavePictureTo(dir.filePath("copy.png"));
  EXPECT_EQ(ui.Count(), 0);
  QImageReader reader(dir.filePath("copy.png"));
  EXPECT_EQ(reader.format(), "png");
  EXPECT_EQ(reader.size(), QSize(600, 400));
}

}  // namespace
