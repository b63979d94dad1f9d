// File-type associations against real files: mimeapps.list and the desktop entries in
// temporary XDG folders (a home, and data folders with the installed launcher and another
// picture viewer), the previous owners in a real settings store, and the freedesktop
// tools (xdg-mime, gio, desktop-file-validate) reading what was written.
#include "Common/U_Extensions.h"
#include "platform/U_FileAssociations.h"

#include "platform/U_SettingsStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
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

const char kViewerId[] = "org.example.Viewer.desktop";

class FileAssociationsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fDir.isValid());
    WriteRecorder(Program(), Record());
    // The data folders hold nothing but what a test installs, and the shared MIME
    // database, which the tools need to know the types.
    ASSERT_TRUE(QDir().mkpath(fDir.path() + "/mimedb"));
    ASSERT_TRUE(QFile::link("/usr/share/mime", fDir.path() + "/mimedb/mime"));
  }

  // The program as a package installs it: prefix/bin/velkora and the real launcher in
  // prefix/share/applications, with the folder's MIME cache refreshed as the package
  // tools do (GLib finds a program for a type through that cache).
  void InstallLauncher(const QString& prefix) const {
    WriteRecorder(prefix + "/bin/velkora", Record());
    WriteText(prefix + "/share/applications/" + kLauncherDesktopId, ReadAll(VELKORA_LAUNCHER_FILE));
    RefreshMimeCache(prefix + "/share/applications");
  }
  void RefreshMimeCache(const QString& applications) const {
    const auto refreshed = Tool("update-desktop-database", {applications});
    ASSERT_TRUE(refreshed && refreshed->ExitCode == 0) << "update-desktop-database is needed";
  }
  // Another picture viewer, installed in share, that claims the types the tests look at.
  void InstallViewer(const QString& share) const {
    const QString program = fDir.path() + "/viewer/bin/viewer";
    WriteRecorder(program, fDir.path() + "/viewer-launched.txt");
    WriteText(share + "/applications/" + kViewerId,
              "[Desktop Entry]\nType=Application\nName=Example Viewer\nExec=" + program.toUtf8() +
                  " %f\nMimeType=image/jpeg;image/png;image/x-nikon-nef;\n");
    RefreshMimeCache(share + "/applications");
  }
  QStringList GeneratedEntries() const {
    return QDir(Applications()).entryList({"Velkora.*"}, QDir::Files | QDir::System);
  }

  QString Program() const { return fDir.path() + "/bin/velkora"; }
  QString Record() const { return fDir.path() + "/launched.txt"; }
  QString MimeApps() const { return fDir.path() + "/config/mimeapps.list"; }
  QString SystemConfig() const { return fDir.path() + "/system-config"; }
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
    env.insert("XDG_CONFIG_DIRS", SystemConfig());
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
  ScopedEnv fDataDirs{"XDG_DATA_DIRS", (fDir.path() + "/viewer/share:" + fDir.path() + "/usr/share:" +
                                        fDir.path() + "/mimedb").toUtf8()};
  TSettingsStore fStore{fDir.path() + "/settings/Velkora.conf"};
  TFileAssociations fAssociations{fStore, Program()};
};

TEST(FileAssociationsFormats, NamedFormatsThenEveryOtherRawTypeWithTheirColumns) {
  QStringList identifiers;
  for (const TFileFormat& format : FileFormats()) identifiers << format.Identifier();
  EXPECT_EQ(Str(identifiers.join(' ')),
            "Velkora.jpg Velkora.png Velkora.bmp Velkora.gif Velkora.cr2 Velkora.nef Velkora.dng "
            "Velkora.mrw Velkora.orf Velkora.pef Velkora.psd Velkora.raf Velkora.tif Velkora.webp "
            "Velkora.3pr Velkora.arw Velkora.cs1 Velkora.dcr Velkora.erf Velkora.mef Velkora.nrw "
            "Velkora.raw Velkora.rw2 Velkora.rwl Velkora.srw Velkora.x3f");
  EXPECT_EQ(Str(Format("arw").SecondColumn()), "Sony Raw Image (*.arw; *.sr2; *.srf)");
  EXPECT_EQ(Str(Format("rw2").SecondColumn()), "Panasonic Raw Image (*.rw2)");
  EXPECT_EQ(Str(Format("3pr").SecondColumn()), "Hasselblad Raw Image (*.3pr; *.fff)");
  EXPECT_EQ(Str(Format("raw").SecondColumn()), "Camera Raw Image (*.raw)");
  // Every type the viewer opens as RAW has a row, once.
  QStringList listed;
  for (const TFileFormat& format : FileFormats()) listed += format.Extensions;
  for (const QString& raw : RawExtensions())
    EXPECT_EQ(listed.count(raw.mid(1)), 1) << Str(raw);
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
  // Ours, but no desktop finds an entry by that name: it opens nothing.
  WriteText(MimeApps(), "[Default Applications]\nimage/png=VELKORA.PNG.desktop;\n");
  EXPECT_FALSE(fAssociations.IsAssociated(Format("png")));
  ASSERT_TRUE(fAssociations.Associate(Format("png")));
  EXPECT_EQ(MimeAppsText(), "[Default Applications]\nimage/png=Velkora.png.desktop;\n");
  EXPECT_TRUE(fAssociations.IsAssociated(Format("png")));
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
  fAssociations.RegisterFileFormats(true, QList<bool>(FileFormats().size(), false));
  // Every format the desktop knows; those it does not are left alone, without an entry.
  for (const TFileFormat& format : FileFormats())
    EXPECT_EQ(fAssociations.IsAssociated(format), CanAssociate(format)) << format.Identifier().toStdString();
  for (const char* known : {"arw", "rw2", "nrw", "dcr", "x3f"}) EXPECT_TRUE(CanAssociate(Format(known))) << known;
  EXPECT_FALSE(QFileInfo::exists(Applications() + "/Velkora.cs1.desktop"));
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
  QList<bool> checked(FileFormats().size(), false);
  checked[1] = true;
  fAssociations.RegisterFileFormats(false, checked);
  for (const TFileFormat& format : FileFormats())
    EXPECT_EQ(fAssociations.IsAssociated(format), format.Extensions.first() == "png")
        << format.Identifier().toStdString();
  EXPECT_EQ(MimeAppsText(), "[Default Applications]\nimage/png=Velkora.png.desktop;\n");
  EXPECT_EQ(Str(GeneratedEntries().join(' ')), "Velkora.png.desktop");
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
    // "Open With" shows the program's name, not the file type's.
    for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Velkora", "Comment=JPEG Image",
                             "Icon=velkora", "MimeType=image/jpeg;", "NoDisplay=true", "Terminal=false"})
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
    EXPECT_EQ(fAssociations.IsAssociated(format), format.Extensions.first() != "png" && CanAssociate(format))
        << format.Identifier().toStdString();
  EXPECT_FALSE(ReadAll(MimeApps()).contains("image/png"));
}

TEST_F(FileAssociationsTest, AReadOnlyApplicationsFolderKeepsCurrentEntriesWorking) {
  ASSERT_TRUE(fAssociations.Associate(Format("bmp")));
  ASSERT_TRUE(fAssociations.Associate(Format("gif")));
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
    // The type is handed back, but the entry that still claims it cannot go: a failure.
    EXPECT_FALSE(fAssociations.Release(Format("gif")));
    EXPECT_FALSE(fAssociations.LastError().isEmpty());
    EXPECT_FALSE(ReadAll(MimeApps()).contains("image/gif"));
  }
  // Once the folder may be written again, releasing finishes the work.
  ::chmod(QFile::encodeName(Applications()).constData(), 0755);
  EXPECT_TRUE(fAssociations.Release(Format("gif"))) << fAssociations.LastError().toStdString();
  EXPECT_FALSE(QFileInfo::exists(Applications() + "/Velkora.gif.desktop"));
}

// What the desktop answers for a type: the default by xdg-mime, and gio's whole view of
// it (its default, and every program registered and recommended for it).
struct TDesktopAnswer {
  std::string XdgMime;
  std::string Gio;
  bool operator==(const TDesktopAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TDesktopAnswer& answer) {
  return out << "xdg-mime: " << answer.XdgMime << "\ngio:\n" << answer.Gio;
}

class DesktopAnswers : public FileAssociationsTest {
protected:
  void SetUp() override {
    FileAssociationsTest::SetUp();
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty() || QStandardPaths::findExecutable("gio").isEmpty())
      GTEST_SKIP() << "xdg-mime or gio is not installed";
  }

  TDesktopAnswer Ask(const QString& type) const {
    const auto xdgMime = Tool("xdg-mime", {"query", "default", type});
    const auto gio = Tool("gio", {"mime", type});
    return {Str(xdgMime->Output), Str(gio->Output)};
  }
  QMap<QString, TDesktopAnswer> AskAll() const {
    QMap<QString, TDesktopAnswer> answers;
    for (const char* type : {"image/jpeg", "image/png", "image/x-nikon-nef"}) answers[type] = Ask(type);
    return answers;
  }
};

TEST_F(DesktopAnswers, TakenTypesNameOneVelkoraAndReleasedOnesAnswerAsBefore) {
  enum class TViewer { UserList, SystemList, DataFolderOrder };
  const struct {
    const char* name;
    bool launcherInstalled;
    bool programOnPath;  // the launcher's Exec=velkora finds the installed program
    bool runFromPrefix;  // else from a build folder
    TViewer viewer;      // how the other viewer is the default before
    bool launcher;       // expected: the types name the installed launcher
  } cases[] = {
      {"installed, run from the prefix", true, true, true, TViewer::UserList, true},
      {"installed, run from a build folder", true, true, false, TViewer::DataFolderOrder, true},
      {"installed, but velkora is not on PATH", true, false, true, TViewer::SystemList, false},
      {"not installed, other viewer in the system's list", false, false, false, TViewer::SystemList, false},
      {"not installed, other viewer first among the data folders", false, false, false, TViewer::DataFolderOrder,
       false},
  };
  const QString prefix = fDir.path() + "/usr";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* folder : {"config", "data", "system-config", "usr", "viewer"})
      QDir(fDir.path() + "/" + folder).removeRecursively();
    if (c.launcherInstalled) InstallLauncher(prefix);
    InstallViewer(fDir.path() + "/viewer/share");
    const QByteArray viewerDefaults =
        "[Default Applications]\nimage/jpeg=org.example.Viewer.desktop;\nimage/png=org.example.Viewer.desktop;\n"
        "image/x-nikon-nef=org.example.Viewer.desktop;\n";
    if (c.viewer == TViewer::UserList) WriteText(MimeApps(), viewerDefaults);
    if (c.viewer == TViewer::SystemList) WriteText(SystemConfig() + "/mimeapps.list", viewerDefaults);
    const ScopedEnv path("PATH", c.programOnPath ? (prefix + "/bin:").toUtf8() + qgetenv("PATH") : qgetenv("PATH"));
    const QString program = c.runFromPrefix ? prefix + "/bin/velkora" : Program();
    TFileAssociations associations(fStore, program);

    const auto before = AskAll();
    for (const auto& [type, answer] : before.asKeyValueRange()) {
      ASSERT_EQ(answer.XdgMime, kViewerId) << Str(type) << " is not the other viewer's to begin with";
      ASSERT_NE(answer.Gio.find(std::string(": ") + kViewerId + "\n"), std::string::npos) << answer;
    }

    associations.RegisterFileFormats(true, {});
    EXPECT_EQ(associations.InstalledLauncher().isEmpty(), !c.launcher);
    for (const auto& [type, format] : {std::pair{"image/jpeg", "jpg"}, {"image/png", "png"}, {"image/x-nikon-nef", "nef"}}) {
      const std::string id = c.launcher ? Str(kLauncherDesktopId) : "Velkora." + std::string(format) + ".desktop";
      const TDesktopAnswer taken = Ask(type);
      EXPECT_EQ(taken.XdgMime, id) << type;
      EXPECT_NE(taken.Gio.find(": " + id + "\n"), std::string::npos) << taken;
      EXPECT_TRUE(associations.IsAssociated(Format(format)));
    }
    if (c.launcher) {
      // One "Velkora" in "Open With": no entry of our own beside the launcher.
      EXPECT_TRUE(GeneratedEntries().isEmpty()) << Str(GeneratedEntries().join(' '));
    } else {
      EXPECT_EQ(GeneratedEntries().size(), std::count_if(FileFormats().begin(), FileFormats().end(), CanAssociate));
      const QStringList entry = QString::fromUtf8(ReadAll(Applications() + "/Velkora.jpg.desktop")).split('\n');
      EXPECT_TRUE(entry.contains("Name=Velkora"));
      EXPECT_TRUE(entry.contains("Exec=" + DesktopExecLine(program))) << Str(entry.join('\n'));
    }

    associations.RegisterFileFormats(false, {});
    EXPECT_TRUE(GeneratedEntries().isEmpty()) << Str(GeneratedEntries().join(' '));
    // Not even the refreshed cache of the entries that are gone stays behind.
    EXPECT_FALSE(QFileInfo::exists(Applications() + "/mimeinfo.cache"));
    const auto after = AskAll();
    for (const auto& [type, answer] : before.asKeyValueRange()) EXPECT_EQ(after[type], answer) << Str(type);
    if (c.viewer == TViewer::UserList) {
      EXPECT_EQ(MimeAppsText(), Str(viewerDefaults));
    }
  }
}

TEST_F(DesktopAnswers, ATypeMovesBetweenOurEntriesAndStillGoesBackToItsFirstOwner) {
  const QByteArray viewerDefault = "[Default Applications]\nimage/jpeg=org.example.Viewer.desktop;\n";
  InstallViewer(fDir.path() + "/viewer/share");
  WriteText(MimeApps(), viewerDefault);
  const TDesktopAnswer before = Ask("image/jpeg");
  const TFileFormat& jpeg = Format("jpg");

  // Taken from a build folder, before the program was installed.
  ASSERT_TRUE(fAssociations.Associate(jpeg));
  EXPECT_EQ(Ask("image/jpeg").XdgMime, "Velkora.jpg.desktop");

  // Installed since: associating again names the launcher and drops the entry.
  const QString prefix = fDir.path() + "/usr";
  InstallLauncher(prefix);
  {
    const ScopedEnv path("PATH", (prefix + "/bin:").toUtf8() + qgetenv("PATH"));
    ASSERT_TRUE(fAssociations.Associate(jpeg)) << fAssociations.LastError().toStdString();
    EXPECT_EQ(Ask("image/jpeg").XdgMime, Str(kLauncherDesktopId));
    EXPECT_TRUE(GeneratedEntries().isEmpty());
    EXPECT_TRUE(fAssociations.IsAssociated(jpeg));
  }
  // Uninstalled: the default names a launcher that is gone, which opens nothing.
  ASSERT_TRUE(QFile::remove(prefix + "/share/applications/" + kLauncherDesktopId));
  EXPECT_FALSE(fAssociations.IsAssociated(jpeg));
  ASSERT_TRUE(fAssociations.Associate(jpeg));
  EXPECT_TRUE(fAssociations.IsAssociated(jpeg));
  // None of our own entries was ever kept as a previous owner.
  EXPECT_EQ(Str(fStore.ReadString(BackupKey("jpg"), kBackup)), "image/jpeg=org.example.Viewer.desktop;");

  ASSERT_TRUE(fAssociations.Release(jpeg));
  EXPECT_EQ(MimeAppsText(), Str(viewerDefault));
  EXPECT_EQ(Ask("image/jpeg"), before);
}

}  // namespace
