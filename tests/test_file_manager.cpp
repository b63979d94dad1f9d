// Showing a picture in the file manager, on a private session bus: a small stand-in for
// the freedesktop FileManager1 service records the call; without it (or when it refuses)
// the folder is opened instead.
#include "platform/U_FileManager.h"
#include "support/PrivateKeyring.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The file manager's side of the bus: remembers every call and answers it, or refuses.
class TFakeFileManager : public QDBusVirtualObject {
public:
  bool Refuse = false;
  QList<QDBusMessage> Calls;

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    Calls << message;
    connection.send(Refuse ? message.createErrorReply(QDBusError::Failed, "no window")
                           : message.createReply());
    return true;
  }
};

class FileManager : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(fSession.StartBus()) << fSession.LastError().toStdString();
    fClient.emplace(QDBusConnection::connectToBus(fSession.Address(), "velkora-client"));
    ASSERT_TRUE(fClient->isConnected());
  }
  void TearDown() override {
    fClient.reset();
    QDBusConnection::disconnectFromBus("velkora-client");
    QDBusConnection::disconnectFromBus("velkora-file-manager");
  }

  // Registers the stand-in under the service's name and path.
  void StartFileManager() {
    QDBusConnection bus = QDBusConnection::connectToBus(fSession.Address(), "velkora-file-manager");
    ASSERT_TRUE(bus.registerVirtualObject("/org/freedesktop/FileManager1", &fFake, QDBusConnection::SingleNode));
    ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  }

  // Shows path; the folders the fallback was asked to open land in Opened.
  bool Show(const QString& path) {
    return ShowItemInFileManager(path, *fClient, [this](const QUrl& folder) {
      Opened << folder;
      return true;
    });
  }

  template <typename F>
  bool WaitFor(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000) QTest::qWait(10);
    return done();
  }

  TPrivateKeyring fSession;  // a bus of the test's own; no keyring is started
  std::optional<QDBusConnection> fClient;
  TFakeFileManager fFake;
  QList<QUrl> Opened;
};

TEST_F(FileManager, TheServiceSelectsThePictureByItsUri) {
  StartFileManager();
  const QString picture = QString::fromUtf8("/tmp/Summer 2024/Kid & dog \xc3\xa9t\xc3\xa9.JPG");
  EXPECT_TRUE(Show(picture));
  ASSERT_TRUE(WaitFor([&] { return !fFake.Calls.isEmpty(); }));
  const QDBusMessage call = fFake.Calls.first();
  EXPECT_EQ(call.interface(), "org.freedesktop.FileManager1");
  EXPECT_EQ(call.member(), "ShowItems");
  EXPECT_EQ(call.signature(), "ass");
  ASSERT_EQ(call.arguments().size(), 2);
  EXPECT_EQ(call.arguments()[0].toStringList(),
            QStringList{"file:///tmp/Summer%202024/Kid%20&%20dog%20%C3%A9t%C3%A9.JPG"});
  EXPECT_EQ(call.arguments()[1].toString(), "");  // no startup id
  QTest::qWait(50);
  EXPECT_TRUE(Opened.isEmpty()) << "the folder is not opened a second time";
}

TEST_F(FileManager, WithoutTheServiceTheFolderOpens) {
  EXPECT_TRUE(Show("/tmp/pictures/a.nef"));
  EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/pictures")});
  EXPECT_TRUE(fFake.Calls.isEmpty());

  // A refusal from the file manager arrives later and opens the folder then.
  fFake.Refuse = true;
  StartFileManager();
  Opened.clear();
  EXPECT_TRUE(Show("/tmp/pictures/b.nef"));
  EXPECT_TRUE(Opened.isEmpty()) << "not before the answer";
  ASSERT_TRUE(WaitFor([&] { return !Opened.isEmpty(); }));
  EXPECT_EQ(Opened, QList<QUrl>{QUrl::fromLocalFile("/tmp/pictures")});
  EXPECT_EQ(fFake.Calls.size(), 1);

  // No bus at all, and no picture.
  Opened.clear();
  EXPECT_TRUE(ShowItemInFileManager("/tmp/pictures/c.nef", QDBusConnection("no-such-connection"),
                                    [this](const QUrl& folder) { Opened << folder; return true; }));
  EXPECT_EQ(Opened.size(), 1);
  EXPECT_FALSE(Show(""));
}

}  // namespace
