// Replacing a file's content keeps the file's identity: owner, group, mode, extended
// attributes and access control list, read back with the system's own tools.
#include "platform/U_SafeFile.h"

#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a tool; its standard output, or none when it failed.
std::optional<QString> Tool(const QString& tool, const QStringList& args) {
  const QString exe = QStandardPaths::findExecutable(tool);
  if (exe.isEmpty()) return std::nullopt;
  QProcess p;
  p.start(exe, args);
  if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
    return std::nullopt;
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct stat Stat(const QString& path) {
  struct stat st{};
  ::stat(QFile::encodeName(path).constData(), &st);
  return st;
}

// The user attributes as getfattr dumps them, and the access control list, without the
// comment lines that name the file.
QString UserAttributes(const QString& path) {
  return Tool("getfattr", {"--absolute-names", "-d", "-e", "hex", "-m", "^user\\.", path})
      .value_or("getfattr failed")
      .section('\n', 1);
}
QString AccessList(const QString& path) {
  return Tool("getfacl", {"--absolute-names", "--omit-header", "--numeric", path}).value_or("getfacl failed");
}

// Why a test cannot run in the folder: the tools are missing, or its file system takes no
// user attributes or access control lists (some tmpfs); empty when it can.
QString AttributesUnsupported(const QTemporaryDir& dir) {
  const QString probe = WriteFile(dir, "probe");
  QString why;
  if (!Tool("setfattr", {"-n", "user.probe", "-v", "1", probe}) || !Tool("getfattr", {probe}))
    why = "no setfattr/getfattr (package attr), or no user attributes on " + dir.path();
  else if (!Tool("setfacl", {"-m", "u:65534:r", probe}) || !Tool("getfacl", {probe}))
    why = "no setfacl/getfacl (package acl), or no access control lists on " + dir.path();
  QFile::remove(probe);
  return why;
}

TEST(SafeFile, ReplacingKeepsOwnerModeAttributesAndAccessList) {
  QTemporaryDir dir;
  if (const QString why = AttributesUnsupported(dir); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
  const QString path = WriteFile(dir, "photo.jpg", "old content");
  const QByteArray name = QFile::encodeName(path);
  ASSERT_TRUE(Tool("setfattr", {"-n", "user.xdg.comment", "-v", "Sunset at the pier", path}));
  ASSERT_TRUE(Tool("setfattr", {"-n", "user.binary", "-v", "0x00ff10", path}));
  // Another owner where the test may set one; the mode with the set-group-ID bit, which a
  // change of owner would clear.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(name.constData(), 4321, 8765), 0);
  }
  ASSERT_EQ(::chmod(name.constData(), 02775), 0);
  ASSERT_TRUE(Tool("setfacl", {"-m", "u:65534:rw,g:65534:r", path}));
  const struct stat before = Stat(path);
  const QString attributes = UserAttributes(path);
  const QString acl = AccessList(path);
  ASSERT_TRUE(attributes.contains("user.binary=0x00ff10")) << attributes.toStdString();
  ASSERT_TRUE(acl.contains("user:65534:rw-")) << acl.toStdString();

  // Through a symbolic link, which is followed and stays a link.
  const QString link = dir.filePath("link.jpg");
  ASSERT_TRUE(QFile::link(path, link));
  QString error;
  ASSERT_TRUE(ReplaceFileContent(link, "new content", &error)) << error.toStdString();

  EXPECT_EQ(ReadAll(path), "new content");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  const struct stat after = Stat(path);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, all of it written before the rename
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(UserAttributes(path).toStdString(), attributes.toStdString());
  EXPECT_EQ(AccessList(path).toStdString(), acl.toStdString());
}

TEST(SafeFile, TheAccessListIsNeitherAddedNorKeptAgainstTheMode) {
  const struct { const char* name; bool fileList; int mode; bool listAfter; mode_t modeAfter; } cases[] = {
      {"no list stays without", false, -1, false, 0644},
      {"a list is kept", true, -1, true, 0664},
      // Settings files are written with a mode of their own, which a list would widen.
      {"a given mode drops it", true, 0600, false, 0600},
  };
  for (const auto& c : cases) {
    QTemporaryDir dir;
    if (const QString why = AttributesUnsupported(dir); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    const QString path = WriteFile(dir, "a.jpg", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    if (c.fileList) {
      ASSERT_TRUE(Tool("setfacl", {"-m", "u:65534:rw", path}));
    }
    // A folder whose default list hands user 65534 every new file.
    ASSERT_TRUE(Tool("setfacl", {"-d", "-m", "u:65534:rwx", dir.path()}));
    QString error;
    ASSERT_TRUE(ReplaceFileContent(path, "new", &error, c.mode)) << c.name << ": " << error.toStdString();
    EXPECT_EQ(AccessList(path).contains("user:65534:"), c.listAfter) << c.name << ":\n"
                                                                     << AccessList(path).toStdString();
    EXPECT_EQ(Stat(path).st_mode & 07777, c.modeAfter) << c.name;
  }
}

TEST(SafeFile, AFileWithSeveralNamesIsRefusedAndKept) {
  QTemporaryDir dir;
  const QString path = WriteFile(dir, "a.jpg", "old content");
  const QString other = dir.filePath("b.jpg");
  ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
  const ino_t inode = Stat(path).st_ino;
  QString error;
  EXPECT_FALSE(ReplaceFileContent(path, "new content", &error));
  EXPECT_EQ(error.toStdString(),
            "The file has 2 hard links: it is left unchanged, since a new file in its place would "
            "leave the other names with the old content.");
  for (const QString& name : {path, other}) {
    EXPECT_EQ(ReadAll(name), "old content");
    EXPECT_EQ(Stat(name).st_ino, inode);
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

  // With the other name gone, the file is replaced as any other.
  ASSERT_TRUE(QFile::remove(other));
  EXPECT_TRUE(ReplaceFileContent(path, "new content", &error)) << error.toStdString();
  EXPECT_EQ(ReadAll(path), "new content");
}

// What a user who is not root gets: the owner cannot be kept, the group can when the user
// belongs to it, and a file the user may not write is refused. The replacement runs in a
// child process that has given up root.
TEST(SafeFile, AnotherUserKeepsTheGroupWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  QTemporaryDir dir;
  ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
  constexpr uid_t user = 65534;
  constexpr gid_t member = 4242, stranger = 4343, own = 65534;
  const struct { const char* name; gid_t group; mode_t mode; bool replaced; gid_t groupAfter; } cases[] = {
      {"shared.jpg", member, 0664, true, member},
      {"strangers.jpg", stranger, 0666, true, own},
      {"not-writable.jpg", member, 0644, false, member},
  };
  for (const auto& c : cases) {
    const QString path = WriteFile(dir, c.name, "old");
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 0, c.group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.mode), 0);
  }
  // The child reports each result as one bit of its exit code.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t groups[] = {member};
    if (::setgroups(1, groups) != 0 || ::setgid(own) != 0 || ::setuid(user) != 0) ::_exit(255);
    int results = 0;
    for (size_t i = 0; i < std::size(cases); ++i)
      if (ReplaceFileContent(dir.filePath(cases[i].name), "new", nullptr)) results |= 1 << i;
    ::_exit(results);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 255) << "could not become user " << user;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const QString path = dir.filePath(c.name);
    EXPECT_EQ((WEXITSTATUS(status) >> i) & 1, c.replaced ? 1 : 0) << c.name;
    EXPECT_EQ(ReadAll(path), c.replaced ? "new" : "old") << c.name;
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_uid, c.replaced ? user : 0u) << c.name;
    EXPECT_EQ(st.st_gid, c.groupAfter) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

}  // namespace
