// The freedesktop thumbnail cache and the decoder's requests to it.
#include "loading/U_ThumbnailSource.h"
#include "platform/U_ThumbnailCache.h"

#include "support/ImageFiles.h"
#include "support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Returns only the permission bits. The stat result is not checked; because st starts zeroed, a
// path that cannot be read gives 0.
mode_t Mode(const QString& path) {
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  // Masking with 0777 drops the file type and the setuid and sticky bits, so the result can be
  // compared with 0600 or 0700.
  return st.st_mode & 0777;
}

// A creator that counts its calls and makes a plain picture of the requested size.
struct TCountingCreator {
  int calls = 0;
  bool succeed = true;
  // The returned creator captures this, so the TCountingCreator must outlive every call made
  // through it.
  TThumbnailCreator Get() {
    return [this](const QString&, int maxSize, QImage& thumb, QSize& original) {
      ++calls;
      if (!succeed) return false;
      // The picture is 3:2, e.g. maxSize 1024 gives 1536×1024, which the cache fits to 1024×682
      // (1024·1024/1536 = 682.67, cut to 682).
      thumb = GradientPattern(maxSize * 3 / 2, maxSize);  // scaled down by the cache
      // The same original size is reported for every path.
      original = QSize(6000, 4000);
      return true;
    };
  }
};

TEST(ThumbnailCache, UriAndEntryNamesFollowGlib) {
  const struct {
    const char* path;
    const char* uri;
  } cases[] = {
      {"/home/u/a b.jpg", "file:///home/u/a%20b.jpg"},
      {"/p/;#?[]~@!$&'()*+,=:{}|^`\"%<>.raw", "file:///p/%3B%23%3F%5B%5D~@!$&'()*+,=:%7B%7D%7C%5E%60%22%25%3C%3E.raw"},
      {"/p/Grüße.JPG", "file:///p/Gr%C3%BC%C3%9Fe.JPG"},
      {"/p/../q/./x.png", "file:///q/x.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(TThumbnailCache::FileUri(QString::fromUtf8(c.path)), c.uri) << c.path;

  // Entry paths are computed from the root string alone; the folder need not exist.
  TThumbnailCache cache("/cache/thumbnails");
  // An entry name is the lower-case hex MD5 of the file's URI followed by ".png".
  const QByteArray md5 = QCryptographicHash::hash("file:///home/u/a%20b.jpg", QCryptographicHash::Md5).toHex();
  // Size chooses the folder: 256 gives large, 512 x-large, 1024 xx-large, and 100 normal.
  EXPECT_EQ(cache.EntryPath("/home/u/a b.jpg", 256), "/cache/thumbnails/large/" + md5 + ".png");
  EXPECT_EQ(cache.EntryPath("/home/u/a b.jpg", 512), "/cache/thumbnails/x-large/" + md5 + ".png");
  EXPECT_EQ(cache.EntryPath("/home/u/a b.jpg", 1024), "/cache/thumbnails/xx-large/" + md5 + ".png");
  EXPECT_EQ(cache.EntryPath("/home/u/a b.jpg", 100), "/cache/thumbnails/normal/" + md5 + ".png");
  // Failure entries go in a program-specific subfolder of fail.
  EXPECT_TRUE(cache.FailurePath("/home/u/a b.jpg").startsWith("/cache/thumbnails/fail/velkora-"));

  // GLib itself, where its command-line tool is installed.
  const QString gio = QStandardPaths::findExecutable("gio");
  if (gio.isEmpty()) GTEST_SKIP() << "gio not installed";
  QTemporaryDir dir;
  // The name holds a blank, ';', '#', brackets, 'é', braces and '%', so that many escaping rules
  // are checked against gio at once.
  const QString odd = WriteFile(dir, QString::fromUtf8("x y;#[é]{%}.jpg"));
  QProcess p;
  p.start(gio, {"info", "-a", "standard::name", odd});
  ASSERT_TRUE(p.waitForFinished(10000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  // Our URI must equal the one GLib prints after "uri: ", or other programs would look up a
  // different entry name.
  EXPECT_TRUE(out.contains("uri: " + TThumbnailCache::FileUri(odd))) << out.toStdString();
}

TEST(ThumbnailCache, StoredEntriesAreValidOnlyForTheFileAsItWas) {
  QTemporaryDir dir, root;
  TThumbnailCache cache(root.path() + "/thumbnails");
  const QString photo = WriteFile(dir, "photo.jpg", "0123456789");
  // A fixed modification time makes Thumb::MTime predictable.
  ASSERT_TRUE(SetFileTime(photo, 1700000000));
  ASSERT_TRUE(cache.Store(photo, 256, GradientPattern(400, 300), QSize(6000, 4000)));

  const QString entry = cache.EntryPath(photo, 256);
  QImageReader reader(entry);
  const QImage stored = reader.read();
  // 400×300 fitted into 256 gives 256×192 (300·256/400 = 192).
  EXPECT_EQ(stored.size(), QSize(256, 192));
  EXPECT_EQ(stored.text("Thumb::URI"), TThumbnailCache::FileUri(photo));
  EXPECT_EQ(stored.text("Thumb::MTime"), "1700000000");
  // Thumb::Size is the file's byte count: "0123456789" has 10 bytes.
  EXPECT_EQ(stored.text("Thumb::Size"), "10");
  // The width comes from the original size passed to Store, not from the thumbnail.
  EXPECT_EQ(stored.text("Thumb::Image::Width"), "6000");
  // The file holds only digits, so the mimetype follows the .jpg name and not the content.
  EXPECT_EQ(stored.text("Thumb::Mimetype"), "image/jpeg");
  EXPECT_EQ(Mode(entry), 0600u);
  // The cache root and its size folder are both private to the user (0700), like the entry file
  // (0600).
  EXPECT_EQ(Mode(root.path() + "/thumbnails"), 0700u);
  EXPECT_EQ(Mode(root.path() + "/thumbnails/large"), 0700u);
  EXPECT_EQ(QDir(root.path() + "/thumbnails/large").entryList(QDir::Files), QStringList{QFileInfo(entry).fileName()})
      << "no temporary file left behind";

  QImage thumb;
  EXPECT_TRUE(cache.Lookup(photo, 256, thumb));
  // A 512 request looks in x-large, where nothing was stored.
  EXPECT_FALSE(cache.Lookup(photo, 512, thumb));
  // One second later is enough to make the entry stale, and putting the old time back makes it
  // valid again, so the stored stamp is compared with the file, not the entry's age.
  ASSERT_TRUE(SetFileTime(photo, 1700000001));
  EXPECT_FALSE(cache.Lookup(photo, 256, thumb)) << "modified since";
  ASSERT_TRUE(SetFileTime(photo, 1700000000));
  EXPECT_TRUE(cache.Lookup(photo, 256, thumb));
  // This is 11 bytes against the stored 10; with the time put back, only Thumb::Size tells the two
  // apart.
  WriteFile(dir, "photo.jpg", "01234567890");
  ASSERT_TRUE(SetFileTime(photo, 1700000000));
  EXPECT_FALSE(cache.Lookup(photo, 256, thumb)) << "same time, other size";
  // Another file's entry under this file's name is not taken.
  const QString other = WriteFile(dir, "other.jpg", "01234567890");
  ASSERT_TRUE(SetFileTime(other, 1700000000));
  ASSERT_TRUE(cache.Store(other, 256, GradientPattern(40, 30)));
  QFile::remove(entry);
  ASSERT_TRUE(QFile::copy(cache.EntryPath(other, 256), entry));
  EXPECT_FALSE(cache.Lookup(photo, 256, thumb));
  // A damaged entry is no entry.
  WriteFile(root, "thumbnails/large/" + QFileInfo(entry).fileName(), "\x89PNG broken");
  EXPECT_FALSE(cache.Lookup(photo, 256, thumb));
}

TEST(ThumbnailCache, RequestFlags) {
  QTemporaryDir dir, root;
  TThumbnailCache cache(root.path() + "/thumbnails");
  const QString photo = WriteFile(dir, "photo.jpg", "data");
  TCountingCreator creator;
  QImage thumb;

  // Neither in-cache-only nor fast extraction calls the creator when nothing is cached.
  EXPECT_FALSE(cache.GetThumbnail(photo, 1024, tfInCacheOnly, thumb, creator.Get()));
  EXPECT_FALSE(cache.GetThumbnail(photo, 1024, tfFastExtract, thumb, creator.Get()));
  EXPECT_EQ(creator.calls, 0);
  ASSERT_TRUE(cache.GetThumbnail(photo, 1024, tfExtract, thumb, creator.Get()));
  EXPECT_EQ(thumb.size(), QSize(1024, 682));
  EXPECT_EQ(creator.calls, 1);
  ASSERT_TRUE(cache.GetThumbnail(photo, 1024, tfExtract, thumb, creator.Get()));
  EXPECT_EQ(creator.calls, 1) << "served from the cache";
  // Slow reclaim makes the thumbnail again even though a valid entry exists.
  ASSERT_TRUE(cache.GetThumbnail(photo, 1024, tfSlowReclaim, thumb, creator.Get()));
  EXPECT_EQ(creator.calls, 2) << "made anew";
  // A smaller request is served from the larger folder, scaled.
  ASSERT_TRUE(cache.GetThumbnail(photo, 256, tfFastExtract, thumb, creator.Get()));
  // The 1024×682 xx-large entry is scaled to 256×170 (682·256/1024 = 170.5, cut to 170).
  EXPECT_EQ(thumb.size(), QSize(256, 170));
  EXPECT_EQ(creator.calls, 2);

  // Going by these calls, ThumbnailRequest gives 1 when a valid entry already exists, 0 when it
  // made one now, and 2 when none can be made.
  EXPECT_EQ(cache.ThumbnailRequest(photo, 1024, creator.Get()), 1);
  const QString second = WriteFile(dir, "second.jpg", "data");
  EXPECT_EQ(cache.ThumbnailRequest(second, 512, creator.Get()), 0);
  EXPECT_EQ(cache.ThumbnailRequest(second, 512, creator.Get()), 1);
  EXPECT_EQ(cache.ThumbnailRequest(dir.filePath("missing.jpg"), 512, creator.Get()), 2);
}

TEST(ThumbnailCache, FailuresAreRememberedUntilTheFileChanges) {
  QTemporaryDir dir, root;
  TThumbnailCache cache(root.path() + "/thumbnails");
  const QString broken = WriteFile(dir, "broken.jpg", "not a picture");
  ASSERT_TRUE(SetFileTime(broken, 1600000000));
  TCountingCreator creator;
  creator.succeed = false;
  QImage thumb;
  // The failed creation returns 2 and leaves a failure entry for the file.
  EXPECT_EQ(cache.ThumbnailRequest(broken, 1024, creator.Get()), 2);
  EXPECT_EQ(creator.calls, 1);
  EXPECT_TRUE(cache.HasValidFailure(broken));
  EXPECT_EQ(Mode(cache.FailurePath(broken)), 0600u);
  // The failure entry is a PNG carrying the file's URI, like a normal entry.
  EXPECT_EQ(QImageReader(cache.FailurePath(broken)).read().text("Thumb::URI"), TThumbnailCache::FileUri(broken));
  // The valid failure entry makes plain extraction give up without calling the creator.
  EXPECT_FALSE(cache.GetThumbnail(broken, 1024, tfExtract, thumb, creator.Get()));
  EXPECT_EQ(creator.calls, 1) << "the failure entry spares the attempt";
  // Slow reclaim tries again regardless; a changed file is tried again.
  EXPECT_FALSE(cache.GetThumbnail(broken, 1024, tfSlowReclaim, thumb, creator.Get()));
  EXPECT_EQ(creator.calls, 2);
  // Moving the time by 100 seconds makes the failure entry stale.
  ASSERT_TRUE(SetFileTime(broken, 1600000100));
  EXPECT_FALSE(cache.HasValidFailure(broken));
  creator.succeed = true;
  // Now the creator succeeds, so a thumbnail is made (result 0).
  EXPECT_EQ(cache.ThumbnailRequest(broken, 1024, creator.Get()), 0);
  EXPECT_FALSE(QFile::exists(cache.FailurePath(broken))) << "a success removes the failure entry";
}

TEST(ThumbnailCache, OtherProgramsReadOurEntries) {
  const QString exiftool = QStandardPaths::findExecutable("exiftool");
  if (exiftool.isEmpty()) GTEST_SKIP() << "exiftool not installed";
  QTemporaryDir dir, root;
  TThumbnailCache cache(root.path() + "/thumbnails");
  const QString photo = WriteFile(dir, "photo.png", "data");
  ASSERT_TRUE(SetFileTime(photo, 1700000000));
  // 800×600 fitted into 512 gives 512×384, hence ImageWidth 512.
  ASSERT_TRUE(cache.Store(photo, 512, GradientPattern(800, 600)));
  QProcess p;
  p.start(exiftool, {"-s", "-PNG:all", cache.EntryPath(photo, 512)});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  // exiftool's -s output pads tag names to a fixed column, which these strings reproduce.
  EXPECT_TRUE(out.contains("ThumbURI                        : " + TThumbnailCache::FileUri(photo))) << out.toStdString();
  EXPECT_TRUE(out.contains("ThumbMTime                      : 1700000000")) << out.toStdString();
  EXPECT_TRUE(out.contains("ImageWidth                      : 512")) << out.toStdString();
}

// --- the decoder's side ---

TEST(ThumbnailSource, RequestsMadeByTheLoaderAndPrecacher) {
  // The tests run with XDG_CACHE_HOME in a temporary folder of their own.
  QTemporaryDir dir;
  // This is a real JPEG, 1600×1200, so the default creator can decode it.
  const QString photo = WriteFile(dir, "photo.jpg", EncodeJpeg(GradientPattern(1600, 1200)));
  QImage bitmap;
  // Nothing is cached yet, so the fast lookup fails.
  EXPECT_FALSE(GetFastThumbFromCache(bitmap, photo));
  // The first request makes the entry (0) and the second finds it (1).
  EXPECT_EQ(ThumbnailRequest(photo, 1024), 0);
  EXPECT_EQ(ThumbnailRequest(photo, 1024), 1);
  // A cache built without a root resolves under XDG_CACHE_HOME, as the next line checks.
  ASSERT_TRUE(QFile::exists(TThumbnailCache().EntryPath(photo, 1024)));
  EXPECT_TRUE(TThumbnailCache().EntryPath(photo, 1024).startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));

  ASSERT_TRUE(GetThumbFromCache(bitmap, photo, 1024, tfInCacheOnly));
  // 1600×1200 fitted into 1024 gives 1024×768.
  EXPECT_EQ(bitmap.size(), QSize(1024, 768));
  // The fast thumbnail: 256 pixels and one black column and row more.
  ASSERT_TRUE(GetFastThumbFromCache(bitmap, photo));
  // 256×192 from the cache plus one black column and row gives 257×193.
  EXPECT_EQ(bitmap.size(), QSize(257, 193));
  // Column 0 and row 0 are the black border; a point inside is not black.
  EXPECT_EQ(bitmap.pixel(0, 100), qRgb(0, 0, 0));
  EXPECT_EQ(bitmap.pixel(100, 0), qRgb(0, 0, 0));
  EXPECT_NE(bitmap.pixel(200, 150), qRgb(0, 0, 0));

  const QString text = WriteFile(dir, "notes.jpg", "just text");
  // A file that does not decode gives result 2 and leaves a failure entry.
  EXPECT_EQ(ThumbnailRequest(text, 1024), 2);
  EXPECT_TRUE(TThumbnailCache().HasValidFailure(text));
}

TEST(ThumbnailSource, FastestSourceAndUprightPictures) {
  if (FixturesDir().isEmpty()) GTEST_SKIP() << "fixtures folder absent";
  QTemporaryDir dir;
  const struct {
    QString path;
    int size;
    QSize expected;
  } cases[] = {
      {FixturesDir() + "/jpeg/orient6.jpg", 256, {128, 256}},         // turned upright
      {FixturesDir() + "/jpeg/Landscape_8.jpg", 256, {256, 170}},
      {FixturesDir() + "/psd/metadata.psd", 128, {128, 128}},
      {FixturesDir() + "/png/basn2c16.png", 256, {32, 32}},          // never enlarged
      {WriteFile(dir, "cut.nef", [] {                                 // the 6000 x 4000 preview
         // The fixture's bytes are read in and written under a .nef name in the temporary folder.
         QFile f(FixturesDir() + "/nef/NEF.exif");
         f.open(QIODevice::ReadOnly);
         return f.readAll();
       }()), 1024, {1024, 682}},
  };
  for (const auto& c : cases) {
    QImage thumb;
    QSize original;
    // Each picture is fitted into c.size and never enlarged; a 32×32 PNG stays 32×32, even with a
    // 256 request.
    ASSERT_TRUE(CreateThumbnailImage(c.path, c.size, thumb, original)) << c.path.toStdString();
    EXPECT_EQ(thumb.size(), c.expected) << c.path.toStdString();
    EXPECT_TRUE(original.isValid()) << c.path.toStdString();
  }
}

}  // namespace

namespace {

TEST(ThumbnailCache, AnEntryOutOfDateIsReplacedAndStoredUnderTheStampItWasMadeFor) {
  QTemporaryDir dir, root;
  TThumbnailCache cache(root.path() + "/thumbnails");
  const QString photo = WriteFile(dir, "photo.jpg", "data");
  ASSERT_TRUE(SetFileTime(photo, 1700000000));
  TCountingCreator creator;
  // The first request makes the entry (0) and the second finds it (1).
  EXPECT_EQ(cache.ThumbnailRequest(photo, 1024, creator.Get()), 0);
  EXPECT_EQ(cache.ThumbnailRequest(photo, 1024, creator.Get()), 1);

  // The photo was rated: its file changed, the entry is replaced and then found again.
  ASSERT_TRUE(SetFileTime(photo, 1700000100));
  // After the time change the entry is stale, so the request makes a new one (0) instead of
  // reporting a hit.
  EXPECT_EQ(cache.ThumbnailRequest(photo, 1024, creator.Get()), 0);
  EXPECT_EQ(cache.ThumbnailRequest(photo, 1024, creator.Get()), 1);
  // Exactly two creations took place over the four requests.
  EXPECT_EQ(creator.calls, 2);
  EXPECT_EQ(QImage(cache.EntryPath(photo, 1024)).text("Thumb::MTime"), "1700000100");
  // The replacement has the same URI and so the same file name; it takes the old one's place
  // instead of adding a file.
  EXPECT_EQ(QDir(root.path() + "/thumbnails/xx-large").entryList(QDir::Files), QStringList({QFileInfo(cache.EntryPath(photo, 1024)).fileName()}));

  // Changed while its thumbnail was made: stored under the stamp it had before, so that the
  // picture of the old content is not taken for the new one.
  const QString moving = WriteFile(dir, "moving.jpg", "data");
  ASSERT_TRUE(SetFileTime(moving, 1700000000));
  // This creator moves the file's time forward while it makes the picture, as a change during
  // creation would.
  const TThumbnailCreator touching = [&](const QString& path, int maxSize, QImage& thumb, QSize&) {
    thumb = GradientPattern(maxSize, maxSize);
    return SetFileTime(path, 1700000200);
  };
  QImage made;
  ASSERT_TRUE(cache.GetThumbnail(moving, 1024, tfExtract, made, touching));
  // The entry keeps the time read before creation, not the 1700000200 the file has now.
  EXPECT_EQ(QImage(cache.EntryPath(moving, 1024)).text("Thumb::MTime"), "1700000000");
  QImage found;
  // The file's time no longer matches the stored stamp, so the new content is not served the old
  // picture.
  EXPECT_FALSE(cache.Lookup(moving, 1024, found));
}

// GLib (GNOME's file manager and every GTK program) reads the entries and takes them for
// valid ones: the keys are in chunks it reads.
TEST(ThumbnailCache, GlibTakesOurEntriesForValidOnes) {
  const QString gio = QStandardPaths::findExecutable("gio");
  if (gio.isEmpty()) GTEST_SKIP() << "gio not installed";
  QTemporaryDir dir, cacheHome;
  // The cache root is <cacheHome>/thumbnails, where GLib looks once XDG_CACHE_HOME points at
  // cacheHome.
  TThumbnailCache cache(cacheHome.path() + "/thumbnails");
  // A long path: Qt's writer would compress a URI this long.
  const QString photo = WriteFile(dir, "a folder with a long name for a long uri/photo of the day.jpg",
                                  EncodeJpeg(GradientPattern(600, 400)));
  // Entries are stored for both 256 and 1024, in large and xx-large.
  for (int size : {256, 1024}) ASSERT_TRUE(cache.Store(photo, size, GradientPattern(600, 400)));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CACHE_HOME", cacheHome.path());
  p.setProcessEnvironment(env);
  // gio reports whether it found a valid thumbnail for the photo and where it is.
  p.start(gio, {"info", "-a", "thumbnail::is-valid,thumbnail::path", photo});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString out = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(out.contains("thumbnail::is-valid: TRUE")) << out.toStdString();
  // The reported path lies inside cacheHome, so GLib used our entry and not one from the user's
  // real cache.
  EXPECT_TRUE(out.contains(cacheHome.path())) << out.toStdString();
}

}  // namespace
