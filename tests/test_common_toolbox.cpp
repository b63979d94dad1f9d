/*
 * Checks the shared helpers of Common against fixed inputs and literal expectations: the tables of
 * picture extensions and service names, conversion between star ratings and percentages, scaling a
 * size to the screen density, the album-name check, file path pieces, version text and the layout
 * of fixed critical sections. The album-name test passes a scripted user interface, so each
 * refused name can be seen as one recorded message with its text, caption and icon. A change to
 * any table, its order or a rounding rule shows up here as a failed comparison.
 */
#include "Common/U_AlbumName.h"
#include "Common/U_AppInfo.h"
#include "Common/U_Desktop.h"
#include "Common/U_Extensions.h"
#include "Common/U_FileNames.h"
#include "Common/U_FixedCriticalSection.h"
#include "Common/U_RatingScale.h"
#include "Common/U_Services.h"

#include "support/ScriptedUserInterface.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// The table sizes and the entries at 11 and 12 pin the order of the extension list; lookups ignore
// ASCII case but need the leading dot and reject trailing spaces.
TEST(VelkCommon, ExtensionTables) {
  EXPECT_EQ(SupportedExtensions().size(), 37);
  EXPECT_EQ(RawExtensions().size(), 25);
  EXPECT_EQ(SupportedExtensions().at(11), ".webp");
  EXPECT_EQ(SupportedExtensions().at(12), ".dng");
  for (const char* yes : {".JPG", ".Cr3", ".jpeg", ".srf", ".TGA"}) EXPECT_TRUE(IsSupportedExtension(yes)) << yes;
  for (const char* no : {"jpg", ".jfif", ".heic", "", ".", ".jpg "}) EXPECT_FALSE(IsSupportedExtension(no)) << no;
  EXPECT_TRUE(IsRawExtension(".dng"));
  EXPECT_TRUE(IsRawExtension(".NEF"));
  EXPECT_FALSE(IsRawExtension(".jpg"));
  // The Kelvin sign folds to "k" in Unicode, but extension tests ignore ASCII case only.
  EXPECT_FALSE(IsSupportedExtension(QString::fromUtf8(".\u212Adc")));
}

// An index past the known services gives an empty name, and an unknown name maps to 0, the same as
// "None"; name lookup ignores case.
TEST(VelkCommon, ServiceNameTable) {
  EXPECT_EQ(ServiceName(0), "None");
  EXPECT_EQ(ServiceName(1), "Nimbora");
  EXPECT_EQ(ServiceName(5), "Minus");
  EXPECT_EQ(ServiceName(6), "");
  EXPECT_EQ(ServiceFromName("nimbora"), 1);
  EXPECT_EQ(ServiceFromName("NIMBORA"), 1);
  EXPECT_EQ(ServiceFromName("Dropbox"), 0);
  EXPECT_EQ(ServiceFromName("gmail"), 4);
}

// Stars 1 to 5 map to 1, 25, 50, 75 and 99, anything outside to 0; going back, each star owns a
// band around its percentage, so 12 gives 1 and 13 gives 2.
TEST(VelkCommon, StarsAndPercent) {
  const int stars[] = {-1, 0, 1, 2, 3, 4, 5, 6};
  const int percent[] = {0, 0, 1, 25, 50, 75, 99, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(StarsToPercent(stars[i]), percent[i]) << stars[i];
  const struct { int percent, stars; } back[] = {{-5, 0}, {0, 0}, {1, 1},  {12, 1}, {13, 2},
                                                 {37, 2}, {38, 3}, {62, 3}, {63, 4}, {87, 4},
                                                 {88, 5}, {99, 5}, {100, 5}};
  for (const auto& c : back) EXPECT_EQ(PercentToStars(c.percent), c.stars) << c.percent;
  // Every star value survives the trip through the Windows percentage.
  for (int s = 1; s <= 5; ++s) EXPECT_EQ(PercentToStars(StarsToPercent(s)), s);
}

// Results match scaling by density over 96, so 90 at 144 gives 135; zero or negative sizes, a zero
// density and a product too large for int come back unchanged.
TEST(VelkCommon, ScaleToDpi) {
  EXPECT_EQ(ScaleToDpi(90, 144), 135);
  EXPECT_EQ(ScaleToDpi(0, 144), 0);
  EXPECT_EQ(ScaleToDpi(-4, 144), -4);
  EXPECT_EQ(ScaleToDpi(90, 0), 90);  // no density reported
  EXPECT_EQ(ScaleToDpi(5, 120), 6);  // 6.25 rounds to 6
  EXPECT_EQ(ScaleToDpi(2000000000, 960), 2000000000);  // would overflow
}

// Every refused name records one message in ui, so Clear before each blank name lets the count be
// checked per name.
TEST(VelkCommon, AlbumNameCheck) {
  TScriptedUserInterface ui;
  EXPECT_TRUE(IsValidAlbumName("Summer 2023", ui));
  EXPECT_EQ(ui.Count(), 0);
  EXPECT_FALSE(IsValidAlbumName("Summer: 2023", ui));
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text,
            "Album name may not contain any of the following characters:\r\n    \\ / : * ? \" < > |");
  EXPECT_EQ(ui.Last().Caption, "Velkora");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Warning);
  for (const char* bad : {"a\\b", "a/b", "a*", "a?", "\"a\"", "<a", "a>", "a|b"})
    EXPECT_FALSE(IsValidAlbumName(bad, ui)) << bad;
  // A name that names no folder would send pictures to "//name.jpg".
  for (const char* none : {"", "  ", ".", " .. "}) {
    ui.Clear();
    EXPECT_FALSE(IsValidAlbumName(none, ui)) << none;
    EXPECT_EQ(ui.Count(), 1) << none;
  }
  // Leading dots followed by other characters still make a valid name.
  EXPECT_TRUE(IsValidAlbumName("...more", ui));
}

TEST(VelkCommon, PathPieces) {
  EXPECT_EQ(ExtractFileName("/a/b.c/d.e"), "d.e");
  EXPECT_EQ(ExtractFileExt("/a/b.c/d"), "");
  EXPECT_EQ(ExtractFileExt("/a/d.tar.GZ"), ".GZ");
  EXPECT_EQ(ChangeFileExt("/a/b.NEF", ".xmp"), "/a/b.xmp");
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".xmp"), "/a.b/c.xmp");
  EXPECT_TRUE(SameTextAscii(u"ABC.jpg", u"abc.JPG"));
  EXPECT_FALSE(SameTextAscii(u"abc", u"abcd"));
}

TEST(VelkCommon, VersionAndUserAgent) {
  EXPECT_TRUE(FileVersion().contains(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$")));
  EXPECT_EQ(UserAgent(), "Velkora/" + FileVersion());
  EXPECT_LE(ComputerName().size(), 15);
  EXPECT_FALSE(SetShellRating("/tmp/x.jpg", 75));
}

// Neighbouring locks must start at least 128 bytes apart on a 128-byte boundary; TryEnter fails
// while the lock_guard holds the first one.
TEST(VelkCommon, FixedCriticalSectionsNeverShareACacheLine) {
  TFixedCriticalSection locks[2];
  const auto distance = reinterpret_cast<const char*>(&locks[1]) - reinterpret_cast<const char*>(&locks[0]);
  EXPECT_GE(distance, 128);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&locks[0]) % 128, 0u);
  std::lock_guard g(locks[0]);
  EXPECT_FALSE(locks[0].TryEnter());
}

}  // namespace
