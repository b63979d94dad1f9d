// File-type associations against real files: mimeapps.list and the desktop entries in
// temporary XDG folders, the previous owners in a real settings store, and the
// freedesktop tools (xdg-mime, gio, desktop-file-validate) reading what was written.
#include "platform/U_FileAssociations.h"

#include "platform/U_SettingsStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const QString kBackup = QStringLiteral("velkora_backup");

const TFileFormat& Format(const QString& firstExtension) {
  for (const TFileFormat& format : FileFormats())
    if (format.Extensions.first() == firstExtension) return format;
  throw std::logic_error("no such format");
}

// Readable failures: gtest prints Qt strings as lists of code units.
std::string Str(const QByteArray& bytes) { return bytes.toStdString(); }
std::string Str(const QString& text) { return text.toStdString(); }

QString BackupKey(const QString& extension) { return "Software\\Classes\\." + extension; }

void WriteText(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A stand-in for the program: a script that writes the path it ran under and its
// arguments, one a line, into launched.txt beside the temporary folders.
void WriteRecorder(const QString& path, const QString& record) {
  WriteText(path, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + record.toUtf8() + "'\n");
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));
}

struct TToolResult {
  int ExitCode = -1;
  QString Output;  // standard output and error
};

class FileAssociationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.isValid());
    WriteRecorder(Program(), Record());
  }

  QString Program() const { return fDir.path() + "/bin/velkora"; }
  QString Record() const { return fDir.path() + "/launched.txt"; }
  QString MimeApps() const { return fDir.path() + "/config/mimeapps.list"; }
  QString Applications() const { return fDir.path() + "/data/applications"; }
  std::string MimeAppsText() const { return ReadAll(MimeApps()).toStdString(); }

  // A freedesktop tool run with the temporary folders in its environment and no desktop
  // of its own, so that xdg-mime takes the generic, mimeapps.list way; none when absent.
  std::optional<TToolResult> Tool(const QString& name, const QStringList& args) const {
    const QString exe = QStandardPaths::findExecutable(name);
    if (exe.isEmpty()) return std::nullopt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS"})
      env.remove(variable);
    env.insert("XDG_CONFIG_HOME", fDir.path() + "/config");
    env.insert("XDG_DATA_HOME", fDir.path() + "/data");
    env.insert("XDG_CONFIG_DIRS", fDir.path() + "/no-system-config");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(exe, args);
    TToolResult result;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
      result.ExitCode = process.exitCode();
    result.Output = QString::fromUtf8(process.readAll()).trimmed();
    return result;
  }

  QTemporaryDir fDir;
  ScopedEnv fConfigHome{"XDG_CONFIG_HOME", (fDir.path() + "/config").toUtf8()};
  ScopedEnv fDataHome{"XDG_DATA_HOME", (fDir.path() + "/data").toUtf8()};
  TSettingsStore fStore{fDir.path() + "/settings/Velkora.conf"};
  TFileAssociations fAssociations{fStore, Program()};
};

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

TEST_F(FileAssociationsTest, TakesATypeFromAnotherProgramAndHandsItBack) {
  const QByteArray original =
      "# kept by hand\n"
      "[Added Associations]\n"
      "image/jpeg=org.gnome.eog.desktop;\n"
      "\n"
      "[Default Applications]\n"
      "text/plain=org.gnome.TextEditor.desktop;\n"
      "image/jpeg=org.gnome.eog.desktop;\n"
      "# a note inside the group\n"
      "image/png=org.gnome.eog.desktop;\n"
      "\n"
      "[Other Group]\n"
      "key = value\n";
  WriteText(MimeApps(), original);
  const TFileFormat& jpeg = Format("jpg");
  ASSERT_FALSE(fAssociations.IsAssociated(jpeg));

  ASSERT_TRUE(fAssociations.Associate(jpeg)) << fAssociations.LastError().toStdString();
  // Twice: the second time must not take our own entry for the previous owner.
  ASSERT_TRUE(fAssociations.Associate(jpeg));
  EXPECT_TRUE(fAssociations.IsAssociated(jpeg));
  EXPECT_FALSE(fAssociations.IsAssociated(Format("png")));

  QList<QByteArray> expected = original.split('\n');
  expected[6] = "image/jpeg=Velkora.jpg.desktop;";
  EXPECT_EQ(MimeAppsText(), Str(expected.join('\n')));
  EXPECT_EQ(Str(fStore.ReadString(BackupKey("jpg"), kBackup)), "image/jpeg=org.gnome.eog.desktop;");
  // .jpeg shares image/jpeg, already ours by then: one previous owner, kept once.
  EXPECT_FALSE(fStore.ValueExists(BackupKey("jpeg"), kBackup));

  ASSERT_TRUE(fAssociations.Release(jpeg)) << fAssociations.LastError().toStdString();
  EXPECT_EQ(MimeAppsText(), Str(original));
  EXPECT_FALSE(fStore.ValueExists(BackupKey("jpg"), kBackup));
  EXPECT_FALSE(fAssociations.IsAssociated(jpeg));
}

TEST_F(FileAssociationsTest, ReleaseWithoutAPreviousOwnerRemovesOurLine) {
  const struct {
    const char* name;
    std::optional<QByteArray> before;  // none: no file at all
    QByteArray associated;
    QByteArray released;
  } cases[] = {
      {"no file", std::nullopt, "[Default Applications]\nimage/png=Velkora.png.desktop;\n",
       "[Default Applications]\n"},
      {"no group, no final newline", "[Added Associations]\ntext/plain=a.desktop;",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"
       "image/png=Velkora.png.desktop;\n",
       "[Added Associations]\ntext/plain=a.desktop;\n\n[Default Applications]\n"},
      {"entry added after the group's last one", "[Default Applications]\na/b=x.desktop;\n\n# next\n[Z]\n",
       "[Default Applications]\na/b=x.desktop;\nimage/png=Velkora.png.desktop;\n\n# next\n[Z]\n",
       "[Default Applications]\na/b=x.desktop;\n\n# next\n[Z]\n"},
      {"an empty value is no owner", "[Default Applications]\r\nimage/png=\r\n",
       "[Default Applications]\r\nimage/png=Velkora.png.desktop;\r\n", "[Default Applications]\r\n"},
  };
  const TFileFormat& png = Format("png");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(MimeApps());
    if (c.before) WriteText(MimeApps(), *c.before);
    ASSERT_TRUE(fAssociations.Associate(png)) << fAssociations.LastError().toStdString();
    EXPECT_EQ(MimeAppsText(), Str(c.associated));
    EXPECT_FALSE(fStore.ValueExists(BackupKey("png"), kBackup));
    ASSERT_TRUE(fAssociations.Release(png));
    EXPECT_EQ(MimeAppsText(), Str(c.released));
  }
}

TEST_F(FileAssociationsTest, OurEntryIsRecognisedWhateverItsCase) {
  WriteText(MimeApps(), "[Default Applications]\nimage/png=VELKORA.PNG.desktop;\n");
  EXPECT_TRUE(fAssociations.IsAssociated(Format("png")));
  ASSERT_TRUE(fAssociations.Associate(Format("png")));
  EXPECT_FALSE(fStore.ValueExists(BackupKey("png"), kBackup));
  ASSERT_TRUE(fAssociations.Release(Format("png")));
  EXPECT_EQ(MimeAppsText(), "[Default Applications]\n");
}

TEST_F(FileAssociationsTest, ReleaseFindsThePreviousOwnerUnderAnotherExtensionOfTheFormat) {
  // As left when .jpg could not be taken but .jpeg could: image/jpeg's previous owner
  // sits under .jpeg, and .jpg, released first, must hand it back all the same.
  WriteText(MimeApps(), "[Default Applications]\nimage/jpeg=Velkora.jpg.desktop;\n");
  ASSERT_TRUE(fStore.WriteString(BackupKey("jpeg"), kBackup, "image/jpeg=org.gnome.eog.desktop;"));
  ASSERT_TRUE(fAssociations.Release(Format("jpg")));
  EXPECT_EQ(MimeAppsText(), "[Default Applications]\nimage/jpeg=org.gnome.eog.desktop;\n");
  EXPECT_FALSE(fStore.ValueExists(BackupKey("jpeg"), kBackup));
}

TEST_F(FileAssociationsTest, ReleaseLeavesATypeAnotherProgramTookSince) {
  WriteText(MimeApps(), "[Default Applications]\nimage/tiff=org.gnome.eog.desktop;\n");
  const TFileFormat& tiff = Format("tif");
  ASSERT_TRUE(fAssociations.Associate(tiff));
  const QByteArray taken = "[Default Applications]\nimage/tiff=org.kde.gwenview.desktop;\n";
  WriteText(MimeApps(), taken);

  ASSERT_TRUE(fAssociations.Release(tiff));
  EXPECT_EQ(MimeAppsText(), Str(taken));
  EXPECT_FALSE(fAssociations.IsAssociated(tiff));
}

TEST_F(FileAssociationsTest, SelectAllMakesEveryFormatOursAsTheToolsSeeIt) {
  fAssociations.RegisterFileFormats(true, QList<bool>(14, false));
  for (const TFileFormat& format : FileFormats())
    EXPECT_TRUE(fAssociations.IsAssociated(format)) << format.Identifier().toStdString();
  if (QStandardPaths::findExecutable("update-desktop-database").isEmpty())
    std::cout << "[ SKIPPED  ] the desktop database check: no update-desktop-database\n";
  else
    EXPECT_TRUE(ReadAll(Applications() + "/mimeinfo.cache").contains("Velkora.nef.desktop;"));

  const QStringList nefTypes = MimeTypesOfExtension("nef");
  ASSERT_FALSE(nefTypes.isEmpty()) << "the shared MIME database does not know .nef";
  if (const auto jpeg = Tool("xdg-mime", {"query", "default", "image/jpeg"})) {
    EXPECT_EQ(Str(jpeg->Output), "Velkora.jpg.desktop");
    EXPECT_EQ(Str(Tool("xdg-mime", {"query", "default", nefTypes.first()})->Output), "Velkora.nef.desktop");
  } else {
    std::cout << "[ SKIPPED  ] the xdg-mime check: xdg-mime is not installed\n";
  }
  if (const auto png = Tool("gio", {"mime", "image/png"}))
    EXPECT_TRUE(png->Output.contains("Default application for “image/png”: Velkora.png.desktop") ||
                png->Output.contains("Default application for 'image/png': Velkora.png.desktop"))
        << png->Output.toStdString();
  else
    std::cout << "[ SKIPPED  ] the gio check: gio is not installed\n";

  // Then only PNG keeps its check mark: the others are released, and with no previous
  // owner their lines go.
  QList<bool> checked(14, false);
  checked[1] = true;
  fAssociations.RegisterFileFormats(false, checked);
  for (const TFileFormat& format : FileFormats())
    EXPECT_EQ(fAssociations.IsAssociated(format), format.Extensions.first() == "png")
        << format.Identifier().toStdString();
  EXPECT_EQ(MimeAppsText(), "[Default Applications]\nimage/png=Velkora.png.desktop;\n");
}

TEST_F(FileAssociationsTest, DesktopEntriesValidateAndStartTheProgramWithTheFile) {
  // GLib does not undo "%%" before it looks for the program, so the path has no percent.
  const QString programs[] = {Program(), fDir.path() + "/my programs/it's \"velkora\" $HOME (1)\\x"};
  for (const QString& program : programs) {
    SCOPED_TRACE(program.toStdString());
    WriteRecorder(program, Record());
    TFileAssociations associations(fStore, program);
    const TFileFormat& jpeg = Format("jpg");
    ASSERT_TRUE(associations.Associate(jpeg)) << associations.LastError().toStdString();
    const QString entry = associations.DesktopEntryPath(jpeg);
    EXPECT_EQ(Str(entry), Str(Applications() + "/Velkora.jpg.desktop"));

    const QStringList lines = QString::fromUtf8(ReadAll(entry)).split('\n');
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=JPEG Image", "Icon=velkora",
                             "MimeType=image/jpeg;", "NoDisplay=true", "Terminal=false"})
      EXPECT_TRUE(lines.contains(line)) << line;
    EXPECT_TRUE(lines.contains("Exec=" + DesktopExecLine(program)));

    if (const auto valid = Tool("desktop-file-validate", {entry}))
      EXPECT_EQ(valid->ExitCode, 0) << valid->Output.toStdString();
    else
      std::cout << "[ SKIPPED  ] desktop-file-validate is not installed\n";

    if (QStandardPaths::findExecutable("gio").isEmpty()) {
      std::cout << "[ SKIPPED  ] the launch check: gio is not installed\n";
      continue;
    }
    QFile::remove(Record());
    const QString picture = fDir.path() + "/a picture.jpg";
    const auto launched = Tool("gio", {"launch", entry, picture});
    ASSERT_EQ(launched->ExitCode, 0) << launched->Output.toStdString();
    for (int i = 0; i < 100 && ReadAll(Record()).count('\n') < 2; ++i) QThread::msleep(50);
    EXPECT_EQ(Str(ReadAll(Record())), Str(program + "\n" + picture + "\n"));
  }
}

TEST_F(FileAssociationsTest, AnUnwritableMimeAppsListLeavesEverythingAsItWas) {
  const QByteArray original = "[Default Applications]\nimage/gif=org.gnome.eog.desktop;\n";
  WriteText(MimeApps(), original);
  ASSERT_EQ(::chmod(QFile::encodeName(MimeApps()).constData(), 0444), 0);

  const TFileFormat& gif = Format("gif");
  EXPECT_FALSE(fAssociations.Associate(gif));
  EXPECT_FALSE(fAssociations.LastError().isEmpty());
  EXPECT_EQ(MimeAppsText(), Str(original));
  // The previous owner written ahead of the change is taken back with it.
  EXPECT_FALSE(fStore.ValueExists(BackupKey("gif"), kBackup));

  // Taken while writable, then released while not: the previous owner stays kept.
  ASSERT_EQ(::chmod(QFile::encodeName(MimeApps()).constData(), 0644), 0);
  ASSERT_TRUE(fAssociations.Associate(gif));
  const QByteArray ours = ReadAll(MimeApps());
  ASSERT_EQ(::chmod(QFile::encodeName(MimeApps()).constData(), 0444), 0);
  EXPECT_FALSE(fAssociations.Release(gif));
  EXPECT_EQ(MimeAppsText(), Str(ours));
  EXPECT_EQ(Str(fStore.ReadString(BackupKey("gif"), kBackup)), "image/gif=org.gnome.eog.desktop;");
}

TEST_F(FileAssociationsTest, AFormatWhoseEntryCannotBeWrittenStaysUnassociatedAndTheOthersGoOn) {
  // A folder where the PNG entry belongs: no file can replace it, root or not.
  ASSERT_TRUE(QDir().mkpath(Applications() + "/Velkora.png.desktop"));
  fAssociations.RegisterFileFormats(true, {});
  for (const TFileFormat& format : FileFormats())
    EXPECT_EQ(fAssociations.IsAssociated(format), format.Extensions.first() != "png")
        << format.Identifier().toStdString();
  EXPECT_FALSE(ReadAll(MimeApps()).contains("image/png"));
}

TEST_F(FileAssociationsTest, AReadOnlyApplicationsFolderKeepsCurrentEntriesWorking) {
  ASSERT_TRUE(fAssociations.Associate(Format("bmp")));
  ASSERT_TRUE(fAssociations.Release(Format("bmp")));
  ASSERT_EQ(::chmod(QFile::encodeName(Applications()).constData(), 0555), 0);
  {
    // Root writes into read-only folders; without that override it counts as for anyone.
    TWithoutPermissionOverride asAnyUser;
    EXPECT_FALSE(fAssociations.Associate(Format("psd")));
    EXPECT_FALSE(fAssociations.IsAssociated(Format("psd")));
    // The BMP entry is already as it should be: nothing to write there.
    EXPECT_TRUE(fAssociations.Associate(Format("bmp"))) << fAssociations.LastError().toStdString();
    EXPECT_TRUE(fAssociations.IsAssociated(Format("bmp")));
    // A program that moved needs its entry rewritten, which the folder refuses.
    TFileAssociations moved(fStore, fDir.path() + "/elsewhere/velkora");
    EXPECT_FALSE(moved.Associate(Format("bmp")));
  }
  ::chmod(QFile::encodeName(Applications()).constData(), 0755);
}

}  // namespace
