// Test entry: a QApplication on the offscreen platform, and every XDG folder moved into a
// fresh temporary folder so that no test reads or writes the user's own settings or tokens.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    qputenv(name, (home.path() + "/" + name).toUtf8());
  qputenv("VELKORA_TEST_HOME", home.path().toUtf8());
  // No test reaches the user's keyring: the session bus is one that does not exist, and
  // the tests that want a keyring start a session of their own.
  qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.path() + "/no-session-bus").toUtf8());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
