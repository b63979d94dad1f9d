#pragma once
// A real main window over a folder and a settings file of its own, its dialogs answered by a
// script. Keys go where the application sends them: the focus widget, else the window.

#include "app/F_Main.h"
#include "collection/U_VelkFileList.h"
#include "platform/U_SettingsStore.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

class TMainWindowTest : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QTemporaryDir config;
  std::unique_ptr<TSettingsStore> store;
  TScriptedUserInterface ui;
  std::unique_ptr<TfrmMain> w;

  void SetUp() override { store = std::make_unique<TSettingsStore>(config.filePath("Velkora.conf")); }
  void TearDown() override {
    w.reset();
    SetMessageBeepHandler(nullptr);
  }

  // The window opened on path (the folder when empty), 1000 x 700, on the screen.
  void StartWindow(const QString& path = {}) {
    w = std::make_unique<TTestWindow>(*store, QStringList{path.isEmpty() ? dir.path() : path}, ui);
    w->resize(1000, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }

  QWidget* KeyTarget() const {
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == w.get() ? focus : w.get();
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(KeyTarget(), key, mods); }
  QString Current() const { return w->Files()->CurrentFile()->FileTitle(); }
};
