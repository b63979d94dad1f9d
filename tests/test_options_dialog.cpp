// The options dialog as a real dialog over a real collection, settings file and desktop
// associations in a temporary home: what OK writes and in which order, what Cancel keeps,
// the file format rows against the desktop's associations, and the accounts page.

#include "app/dialogs/F_Options.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Extensions.h"
#include "collection/U_VelkFileList.h"
#include "online/U_Dropbox.h"
#include "platform/U_FileAssociations.h"
#include "platform/U_SettingsStore.h"
#include "session/U_RatingClient.h"
#include "session/U_UploadSession.h"
#include "support/ScriptedUserInterface.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

class Options : public ::testing::Test {
 protected:
  QTemporaryDir home;
  QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"), oldData = qgetenv("XDG_DATA_HOME");
  TScriptedUserInterface ui;
  std::unique_ptr<TSettingsStore> store;
  std::unique_ptr<TVelkFileList> files;
  std::unique_ptr<TRatingClient> ratingClient;
  std::unique_ptr<TUploadSession> uploads;
  std::unique_ptr<TFileAssociations> associations;
  std::unique_ptr<TfrmOptions> dialog;
  int reloads = 0;
  bool gestures = false;
  int logins = 0;
  bool loginResult = false;

  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    store = std::make_unique<TSettingsStore>(home.filePath("config/Zemaworks/Velkora.conf"));
    files = std::make_unique<TVelkFileList>();
    ratingClient = std::make_unique<TRatingClient>(*files, files->Settings(), &ui);
    uploads = std::make_unique<TUploadSession>(*files, *ratingClient, &ui);
    associations = std::make_unique<TFileAssociations>(*store, QStringLiteral("/opt/velkora/bin/velkora"));
    TOptionsHost host;
    host.EnableGestures = [this] { return gestures; };
    host.SetEnableGestures = [this](bool on) { gestures = on; };
    host.ReloadFolder = [this] { ++reloads; };
    host.PromptForLogin = [this](int, bool) {
      ++logins;
      return loginResult;
    };
    dialog = std::make_unique<TfrmOptions>(*files, *uploads, *store, *associations, ui, std::move(host));
  }
  void TearDown() override {
    dialog.reset();
    qputenv("XDG_CONFIG_HOME", oldConfig);
    qputenv("XDG_DATA_HOME", oldData);
  }

  // Opens the dialog on page, runs steps once it shows, then presses OK (or Cancel).
  bool Run(int page, bool only, const std::function<void()>& steps, bool ok = true) {
    QTimer::singleShot(0, dialog.get(), [&] {
      steps();
      if (dialog->isVisible()) ok ? dialog->btOK()->click() : dialog->reject();
    });
    return dialog->Execute(page, only);
  }
  QStringList VisibleTabs() const {
    QStringList tabs;
    for (int i = 0; i < dialog->Pages()->count(); ++i)
      if (dialog->Pages()->isTabVisible(i)) tabs << dialog->Pages()->tabText(i);
    return tabs;
  }
  QTreeWidgetItem* Row(int i) const { return dialog->lvFormats()->topLevelItem(i); }
};

TEST_F(Options, OKWritesTheOptionsInTheirOrderAndCancelWritesNothing) {
  // Cancel: nothing written, nothing changed.
  EXPECT_FALSE(Run(TfrmOptions::pgGeneral, false, [&] { dialog->Check("Send rating instantly")->setChecked(true); }, false));
  EXPECT_FALSE(QFile::exists(store->FilePath()));
  EXPECT_FALSE(files->Settings().InstantRating);

  EXPECT_TRUE(Run(TfrmOptions::pgGeneral, false, [&] {
    dialog->rbCustomSize()->setChecked(true);
    dialog->edWidth()->setValue(1024);
    dialog->edHeight()->setValue(768);
    dialog->Check("Send rating instantly")->setChecked(true);
    dialog->Check("Enable gestures")->setChecked(true);
    dialog->Check("Only use preview size")->setChecked(true);
    // A picture's location stays home unless the user says otherwise.
    EXPECT_FALSE(dialog->Check("Include GPS location in uploads")->isChecked());
    dialog->Check("Include GPS location in uploads")->setChecked(true);
  }));
  EXPECT_EQ(files->Settings().UploadWidth, 1024);
  EXPECT_EQ(files->Settings().UploadHeight, 768);
  EXPECT_TRUE(files->Settings().InstantRating);
  EXPECT_TRUE(files->Settings().OnlyUsePreviewImage);
  EXPECT_TRUE(gestures);
  EXPECT_EQ(reloads, 0);  // only "Include subfolders" asks to reload
  EXPECT_EQ(ui.Count(), 0);

  // The file lists the values in the order OK writes them.
  QStringList names;
  for (const QString& line : QString::fromUtf8(ReadAll(store->FilePath())).split('\n'))
    if (line.startsWith('"')) names << line.mid(1, line.indexOf('"', 1) - 1);
  EXPECT_EQ(names, (QStringList{"OriginalSize", "UploadWidth", "UploadHeight", "InstantRating", "Overwrite",
                                "UseLoadCache", "AlwaysAskForService", "EnableGestures", "Precaching", "WriteRating",
                                "OnlyUsePreviewImage", "IncludeSubfolders", "UploadGpsLocation"}));
  const TAppSettings read = TAppSettings::Read(*store);
  EXPECT_EQ(read.UploadWidth, 1024);
  EXPECT_TRUE(read.EnableGestures);
  EXPECT_TRUE(read.UploadGpsLocation);
  EXPECT_TRUE(files->Settings().UploadGpsLocation);

  // Reopened, the box shows the value; unticked, the setting is written off again.
  EXPECT_TRUE(Run(TfrmOptions::pgGeneral, false, [&] {
    EXPECT_TRUE(dialog->Check("Include GPS location in uploads")->isChecked());
    dialog->Check("Include GPS location in uploads")->setChecked(false);
  }));
  EXPECT_FALSE(TAppSettings::Read(*store).UploadGpsLocation);
}

TEST_F(Options, TheSizeIsEditableOnlyWithCustomSize) {
  files->Settings().OriginalSize = true;
  Run(TfrmOptions::pgGeneral, false, [&] {
    EXPECT_TRUE(dialog->rbOriginalSize()->isChecked());
    EXPECT_FALSE(dialog->edWidth()->isEnabled());
    EXPECT_FALSE(dialog->edHeight()->isEnabled());
    dialog->rbCustomSize()->setChecked(true);
    EXPECT_TRUE(dialog->edWidth()->isEnabled());
    EXPECT_TRUE(dialog->edHeight()->isEnabled());
  }, false);
}

TEST_F(Options, OnlyIncludeSubfoldersAsksToReload) {
  ui.QueueMessageResult(TMsgResult::Yes);
  Run(TfrmOptions::pgGeneral, false, [&] { dialog->Check("Include subfolders")->setChecked(true); });
  ASSERT_EQ(ui.Count(), 1);
  EXPECT_EQ(ui.Last().Text, "Reload the current folder?");
  EXPECT_EQ(ui.Last().Icon, TMsgIcon::Question);
  EXPECT_EQ(ui.Last().Buttons, TMsgButtons::YesNo);
  EXPECT_EQ(reloads, 1);
  EXPECT_TRUE(files->Settings().IncludeSubfolders);
}

TEST_F(Options, TheAccountsPageAloneOrEveryPage) {
  Run(TfrmOptions::pgAccounts, true, [&] {
    EXPECT_EQ(VisibleTabs(), QStringList{"Accounts"});
    EXPECT_EQ(dialog->Pages()->currentIndex(), TfrmOptions::pgAccounts);
  }, false);
  Run(TfrmOptions::pgGeneral, false, [&] {
    EXPECT_EQ(VisibleTabs(), (QStringList{"General", "File Formats", "Accounts"}));
  }, false);
}

TEST_F(Options, ChoosingDropboxSetsTheServiceAndConfigureNeedsAChoice) {
  ASSERT_EQ(files->Settings().Service, svNone);
  Run(TfrmOptions::pgAccounts, true, [&] {
    EXPECT_TRUE(dialog->lvServices()->selectedItems().isEmpty());
    EXPECT_FALSE(dialog->lbRemove()->isEnabled());
    emit dialog->lbConfigure()->linkActivated("#");
    EXPECT_EQ(ui.Last().Text, "Please select a service.");
    EXPECT_EQ(ui.Last().Icon, TMsgIcon::Information);
    EXPECT_EQ(logins, 0);
    dialog->lvServices()->item(0)->setSelected(true);
    // Clicked, as a user does: the sign-in fails.
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    const QPoint onLink(4, dialog->lbConfigure()->height() / 2);
    QTest::mousePress(dialog->lbConfigure(), Qt::LeftButton, {}, onLink);
    QTest::mouseRelease(dialog->lbConfigure(), Qt::LeftButton, {}, onLink);
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(dialog->lbRemove()->isEnabled());
    // Back from the sign-in, Enter is OK and not a second sign-in through the link.
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(dialog->isVisible());
  });
  EXPECT_EQ(files->Settings().Service, svDropbox);
  EXPECT_EQ(store->ReadString(VelkoraKey, "Service"), "Nimbora");

  // Signed in: "Remove" forgets the tokens, and has them stored so at once.
  uploads->Dropbox().SetAccessToken("sl.token");
  uploads->Dropbox().SetRefreshToken("refresh");
  QStringList stored;
  QObject::connect(uploads.get(), &TUploadSession::TokensChanged, [&](const TOAuthData& tokens) {
    stored << tokens.AccessToken() + "|" + tokens.RefreshToken();
  });
  Run(TfrmOptions::pgAccounts, true, [&] {
    EXPECT_TRUE(dialog->lbRemove()->isEnabled());
    emit dialog->lbRemove()->linkActivated("#");
    EXPECT_FALSE(dialog->lbRemove()->isEnabled());
  }, false);
  EXPECT_TRUE(uploads->Dropbox().AccessToken().isEmpty());
  EXPECT_TRUE(uploads->Dropbox().RefreshToken().isEmpty());
  EXPECT_EQ(stored, QStringList{"|"});
}

// Velkora has no app key of its own: the accounts page takes the user's, and a sign-in
// started there uses the key as typed.
TEST_F(Options, TheAccountsPageTakesTheDropboxAppKey) {
  QString keyAtSignIn;
  dialog.reset();
  TOptionsHost host;
  host.PromptForLogin = [&](int, bool) {
    keyAtSignIn = files->Settings().DropboxAppKey;
    return false;
  };
  dialog = std::make_unique<TfrmOptions>(*files, *uploads, *store, *associations, ui, std::move(host));
  ASSERT_TRUE(files->Settings().DropboxAppKey.isEmpty());

  // Typed and cancelled: nothing kept.
  Run(TfrmOptions::pgAccounts, true, [&] { dialog->edAppKey()->setText("forgotten"); }, false);
  EXPECT_TRUE(files->Settings().DropboxAppKey.isEmpty());
  EXPECT_FALSE(store->ValueExists(VelkoraKey, "DropboxAppKey"));

  // Typed, then "Configure": the sign-in sees it, and it is kept even when cancelled after.
  Run(TfrmOptions::pgAccounts, true, [&] {
    EXPECT_TRUE(dialog->edAppKey()->text().isEmpty());
    dialog->edAppKey()->setText("  abc123key456xy ");
    dialog->lvServices()->item(0)->setSelected(true);
    emit dialog->lbConfigure()->linkActivated("#");
  }, false);
  EXPECT_EQ(keyAtSignIn, "abc123key456xy");
  EXPECT_EQ(store->ReadString(VelkoraKey, "DropboxAppKey"), "abc123key456xy");

  // Changed and OK: written with the other options.
  Run(TfrmOptions::pgAccounts, true, [&] {
    EXPECT_EQ(dialog->edAppKey()->text(), "abc123key456xy");
    dialog->edAppKey()->setText("otherkey");
  });
  EXPECT_EQ(files->Settings().DropboxAppKey, "otherkey");
  EXPECT_EQ(TAppSettings::Read(TSettingsStore(store->FilePath())).DropboxAppKey, "otherkey");
}

TEST_F(Options, FormatRowsFollowTheDesktopAndSelectAllAssociatesEveryKnownOne) {
  ASSERT_EQ(dialog->lvFormats()->topLevelItemCount(), FileFormats().size());
  EXPECT_EQ(Row(0)->text(0), "JPG");
  EXPECT_EQ(Row(0)->text(1), "JPEG Image (*.jpg; *.jpeg; *.jfif)");
  // Every RAW type the viewer opens is on the page, ARW and RW2 among them; a type the
  // desktop does not know is listed without a check box.
  QString page;
  for (int i = 0; i < dialog->lvFormats()->topLevelItemCount(); ++i) {
    page += Row(i)->text(0) + " " + Row(i)->text(1) + "\n";
    const bool known = CanAssociate(FileFormats()[i]);
    EXPECT_EQ(bool(Row(i)->flags() & Qt::ItemIsUserCheckable), known) << Row(i)->text(0).toStdString();
    EXPECT_EQ(bool(Row(i)->flags() & Qt::ItemIsEnabled), known) << Row(i)->text(0).toStdString();
  }
  for (const QString& raw : RawExtensions())
    EXPECT_TRUE(page.contains("*" + raw + ";") || page.contains("*" + raw + ")")) << raw.toStdString();
  EXPECT_TRUE(page.contains("ARW Sony Raw Image (*.arw; *.sr2; *.srf)"));
  EXPECT_TRUE(page.contains("RW2 Panasonic Raw Image (*.rw2)"));
  // Nothing is associated yet: every row shows cleared, which is no change of the user's.
  Run(TfrmOptions::pgFileFormats, false, [&] {
    EXPECT_EQ(Row(3)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(dialog->FileTypesChanged());
    dialog->btSelectAll()->click();
  });
  for (const TFileFormat& format : FileFormats())
    EXPECT_EQ(associations->IsAssociated(format), CanAssociate(format)) << format.Identifier().toStdString();

  // A row cleared and cancelled stays cleared, though the association remains.
  Run(TfrmOptions::pgFileFormats, false, [&] {
    EXPECT_EQ(Row(1)->checkState(0), Qt::Checked);
    Row(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(dialog->FileTypesChanged());
  }, false);
  EXPECT_TRUE(associations->IsAssociated(FileFormats()[1]));
  Run(TfrmOptions::pgFileFormats, false, [&] { EXPECT_EQ(Row(1)->checkState(0), Qt::Unchecked); }, false);

  // With the formats page hidden, OK leaves the associations alone.
  Run(TfrmOptions::pgAccounts, true, [&] {});
  EXPECT_TRUE(associations->IsAssociated(FileFormats()[1]));
  // "Select none" and OK release them all.
  Run(TfrmOptions::pgFileFormats, false, [&] { dialog->btSelectNone()->click(); });
  for (const TFileFormat& format : FileFormats()) EXPECT_FALSE(associations->IsAssociated(format));
}

}  // namespace
