/*
 * Builds the options dialog's three tabs once, in the order that pgGeneral, pgFileFormats and
 * pgAccounts name, and reuses them for every opening. Execute fills the General page from the file
 * list's settings, shows the wanted tab (alone when asked) and runs the dialog modally. OK runs
 * ApplyOK, which copies every control into the settings, writes them in one batch with the service
 * last, registers file formats only when their tab was visible and changed, and offers to reload
 * the folder. The fFillingFormats flag keeps check marks set by the dialog, at build and in
 * showEvent, from counting as the user's changes. On the Accounts page the selected service
 * decides which links are enabled, and a sign-in always applies the typed app key first.
 */
#include "app/dialogs/F_Options.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"
#include "Common/U_Services.h"
#include "Common/U_UserInterface.h"
#include "app/U_Icons.h"
#include "collection/U_VelkFileList.h"
#include "online/U_Dropbox.h"
#include "platform/U_FileAssociations.h"
#include "platform/U_SettingsStore.h"
#include "session/U_UploadSession.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The General page's check boxes, in the order shown, with their hints.
struct TCheckRow {
  // A null Hint gives the check box no tooltip.
  const char* Caption;
  const char* Hint;
};
// The rows must stay in the enum's order below: fChecks is filled in this order and indexed by
// that enum, so ckUploadGps (8) is the ninth row here.
constexpr TCheckRow kChecks[] = {
    {"Send rating instantly", nullptr},
    {"Overwrite existing files when uploading", nullptr},
    {"Use load cache for next files", "Preload the next 4 files in a cache"},
    {"Enable gestures", nullptr},
    {"Pre-cache thumbnails in this folder",
     "Create the thumbnails of the desktop's thumbnail cache when switching folders"},
    {"Write rating into local files (JPEG)", "Write rating into the actual file (EXIF or XMP if present)"},
    {"Only use preview size",
     "Checked: Only load the cached thumbnail or embedded JPEG (scaled down, at least 1024 px)\r\n"
     "Unchecked: Load full image or embedded JPEG (at least half size)"},
    {"Include subfolders", nullptr},
    {"Include GPS location in uploads",
     "Checked: uploaded pictures carry the position they were taken at, for everyone you share them with"},
};
// Indexes into fChecks; a row added to kChecks needs its name at the same place here.
enum {
  ckInstant, ckOverwrite, ckLoadCache, ckGestures, ckPrecache, ckWriteRating, ckPreviewOnly, ckSubfolders,
  ckUploadGps
};

// The caption is kept in the "caption" property and no text is set here, so the label stays blank
// until EnableLink gives it one; RefreshAccountLinks does that for both links as the Accounts page
// is built.
QLabel* Link(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  label->setProperty("caption", text);
  return label;
}

// A disabled link reads as plain grey text, not as a link that does nothing.
void EnableLink(QLabel* label, bool enabled) {
  const QString caption = label->property("caption").toString();
  // The href "#" only makes the text clickable: activation reaches the code through linkActivated,
  // and nothing is opened.
  label->setText(enabled ? QStringLiteral("<a href=\"#\">%1</a>").arg(caption) : caption);
  label->setEnabled(enabled);
}

}  // namespace

// The pages are added in the order the pg constants number them, which Execute, ApplyOK and
// setTabVisible rely on.
TfrmOptions::TfrmOptions(TVelkFileList& files, TUploadSession& uploads, TSettingsStore& store, TFileAssociations& associations,
                         IUserInterface& ui, TOptionsHost host, QWidget* parent)
    : QDialog(parent), fFiles(files), fUploads(uploads), fStore(store), fAssociations(associations), fUi(ui), fHost(std::move(host)) {
  setWindowTitle(QStringLiteral("Options"));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  fPages->addTab(MakeGeneralPage(), QStringLiteral("General"));
  fPages->addTab(MakeFormatsPage(), QStringLiteral("File Formats"));
  fPages->addTab(MakeAccountsPage(), QStringLiteral("Accounts"));
  layout->addWidget(fPages);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  fOK = buttons->button(QDialogButtonBox::Ok);
  fOK->setDefault(true);
  // ApplyOK runs before accept, so by the time Execute returns true the settings are already
  // changed and written; Cancel writes nothing.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    ApplyOK();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The size it was designed at, or what its texts need in the desktop's font.
  setFixedSize(std::max(ScaleToDpi(385), sizeHint().width()), std::max(ScaleToDpi(433), sizeHint().height()));
}

// Matches the exact caption among the General check boxes, then the "Always ask" box on the
// Accounts page; nullptr when no box has that text.
QCheckBox* TfrmOptions::Check(const QString& caption) const {
  for (QCheckBox* check : fChecks)
    if (check->text() == caption) return check;
  return caption == fAlwaysAsk->text() ? fAlwaysAsk : nullptr;
}

// ---- General ----------------------------------------------------------------------------

QWidget* TfrmOptions::MakeGeneralPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(QStringLiteral("Upload resolution"), page);
  auto* grid = new QGridLayout(group);
  fOriginal = new QRadioButton(QStringLiteral("Original size"), group);
  fCustom = new QRadioButton(QStringLiteral("Custom size"), group);
  fWidth = new QSpinBox(group);
  fHeight = new QSpinBox(group);
  // Both sizes accept 0 to 9999.
  for (QSpinBox* size : {fWidth, fHeight}) size->setRange(0, 9999);
  grid->addWidget(fOriginal, 0, 0, 1, 4);
  grid->addWidget(fCustom, 1, 0, 1, 4);
  grid->addWidget(new QLabel(QStringLiteral("Width:"), group), 2, 0);
  grid->addWidget(fWidth, 2, 1);
  grid->addWidget(new QLabel(QStringLiteral("Height:"), group), 2, 2);
  grid->addWidget(fHeight, 2, 3);
  // The size is the user's only with "Custom size".
  connect(fCustom, &QRadioButton::toggled, this, [this](bool custom) {
    fWidth->setEnabled(custom);
    fHeight->setEnabled(custom);
  });
  layout->addWidget(group);
  // One box per kChecks row, appended so that fChecks[i] is the box of kChecks[i].
  for (const TCheckRow& row : kChecks) {
    auto* check = new QCheckBox(QString::fromLatin1(row.Caption), page);
    // The hints break lines with "\r\n"; the tooltip gets plain "\n" breaks.
    if (row.Hint) check->setToolTip(QString::fromLatin1(row.Hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    fChecks << check;
    layout->addWidget(check);
  }
  layout->addStretch(1);
  return page;
}

// Runs on every Execute, so edits left by a cancelled opening are replaced by the stored settings.
void TfrmOptions::FillGeneral() {
  const TAppSettings& s = fFiles.Settings();
  (fFiles.Settings().OriginalSize ? fOriginal : fCustom)->setChecked(true);
  // Set directly: setChecked on a radio button that is already checked emits no toggled signal, so
  // the handler above would not update the sizes.
  fWidth->setEnabled(!fFiles.Settings().OriginalSize);
  fHeight->setEnabled(!fFiles.Settings().OriginalSize);
  fWidth->setValue(fFiles.Settings().UploadWidth);
  fHeight->setValue(fFiles.Settings().UploadHeight);
  fChecks[ckInstant]->setChecked(fFiles.Settings().InstantRating);
  fChecks[ckOverwrite]->setChecked(fFiles.Settings().Overwrite);
  fChecks[ckLoadCache]->setChecked(fFiles.Settings().UseLoadCache);
  // Unchecked when the host gives no EnableGestures callback.
  fChecks[ckGestures]->setChecked(fHost.EnableGestures && fHost.EnableGestures());
  fChecks[ckPrecache]->setChecked(s.Precaching);
  fChecks[ckWriteRating]->setChecked(fFiles.Settings().WriteRating);
  fChecks[ckPreviewOnly]->setChecked(fFiles.Settings().OnlyUsePreviewImage);
  fChecks[ckSubfolders]->setChecked(fFiles.Settings().IncludeSubfolders);
  fChecks[ckUploadGps]->setChecked(s.UploadGpsLocation);
  fAlwaysAsk->setChecked(fFiles.Settings().AlwaysAskForService);
  fAppKey->setText(s.DropboxAppKey);
}

// ---- File Formats -----------------------------------------------------------------------

QWidget* TfrmOptions::MakeFormatsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  // The label text is built once, with the application title filled in at construction.
  auto* text = new QLabel(QStringLiteral("Please select the file formats you want to open with %1:").arg(ApplicationTitle()), page);
  text->setWordWrap(true);
  layout->addWidget(text);
  fFormats = new QTreeWidget(page);
  fFormats->setColumnCount(2);
  fFormats->setHeaderHidden(true);
  fFormats->setRootIsDecorated(false);
  // Every row starts checked; that is no change of the user's.
  fFillingFormats = true;
  // Row i is FileFormats()[i]; showEvent and RegisterFileFormats depend on that order.
  for (const TFileFormat& format : FileFormats()) {
    auto* row = new QTreeWidgetItem(fFormats, {format.FirstColumn(), format.SecondColumn()});
    // Only formats that can be associated get a check box.
    if (CanAssociate(format)) {
      row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
      row->setCheckState(0, Qt::Checked);
    } else {
      // Listed, since the viewer opens it, but without a check box to promise nothing.
      row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
      // The same tooltip on both columns, so it shows wherever the row is pointed at.
      for (int column : {0, 1})
        row->setToolTip(column, QStringLiteral("The desktop does not know this file type: %1 opens it, "
                                               "but cannot be made its default program.")
                                    .arg(ApplicationTitle()));
    }
  }
  // setCheckState emits itemChanged at once, so the flag can be dropped as soon as the loop ends.
  fFillingFormats = false;
  fFormats->resizeColumnToContents(0);
  // Column 0 holds the check box; changes in other columns do not count.
  connect(fFormats, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == 0 && !fFillingFormats) fFileTypesChanged = true;
  });
  layout->addWidget(fFormats, 1);
  auto* buttons = new QHBoxLayout;
  fSelectAll = new QPushButton(QStringLiteral("Select all"), page);
  fSelectNone = new QPushButton(QStringLiteral("Select none"), page);
  connect(fSelectAll, &QPushButton::clicked, this, [this] { SetAllFormats(true); });
  connect(fSelectNone, &QPushButton::clicked, this, [this] { SetAllFormats(false); });
  buttons->addWidget(fSelectAll);
  buttons->addWidget(fSelectNone);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  return page;
}

// Rows without a check box are skipped.
void TfrmOptions::SetAllFormats(bool checked) {
  for (int i = 0; i < fFormats->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = fFormats->topLevelItem(i);
    if (row->flags() & Qt::ItemIsUserCheckable) row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }
  // Set even when no mark actually changed (all already in the wanted state), so OK registers the
  // formats again.
  fFileTypesChanged = true;
}

// Only ever unchecks: a row the user left unchecked stays so, and a format that became associated
// elsewhere is not checked again here.
void TfrmOptions::showEvent(QShowEvent* event) {
  // A row shows checked only while every extension of its format is still Velkora's.
  fFillingFormats = true;
  const QList<TFileFormat>& formats = FileFormats();
  // Bounded by both counts, so a tree and a format list of different lengths cannot read past
  // either.
  for (int i = 0; i < fFormats->topLevelItemCount() && i < formats.size(); ++i) {
    QTreeWidgetItem* row = fFormats->topLevelItem(i);
    if (row->checkState(0) == Qt::Checked && !fAssociations.IsAssociated(formats[i])) row->setCheckState(0, Qt::Unchecked);
  }
  fFillingFormats = false;
  QDialog::showEvent(event);
}

// Passes one bool per row in FileFormats() order; a row without a check box has no check state set
// and so reads as unchecked (false).
void TfrmOptions::RegisterFileFormats(bool all) {
  QList<bool> checked;
  for (int i = 0; i < fFormats->topLevelItemCount(); ++i)
    checked << (fFormats->topLevelItem(i)->checkState(0) == Qt::Checked);
  fAssociations.RegisterFileFormats(all, checked);
}

// ---- Accounts ---------------------------------------------------------------------------

QWidget* TfrmOptions::MakeAccountsPage() {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(new QLabel(QStringLiteral("Select a service to upload your pictures to:"), page));
  fServices = new QListWidget(page);
  fServices->setViewMode(QListView::IconMode);
  fServices->setMovement(QListView::Static);
  // 48-pixel icons below 140 logical dpi, 64 from there; at 96 dpi that gives 48.
  const int iconSize = logicalDpiX() < 140 ? 48 : 64;
  fServices->setIconSize(QSize(iconSize, iconSize));
  // Each cell is 96 scaled pixels wide and the icon plus 28 scaled pixels high, leaving room for
  // the caption.
  fServices->setGridSize(QSize(ScaleToDpi(96), iconSize + ScaleToDpi(28)));
  auto* dropbox = new QListWidgetItem(QIcon(VelkIcon(viDropbox, iconSize, devicePixelRatioF())),
                                      QStringLiteral("Dropbox"), fServices);
  // SelectedService reads the service id from this role.
  dropbox->setData(Qt::UserRole, static_cast<int>(svDropbox));
  connect(fServices, &QListWidget::itemSelectionChanged, this, [this] { RefreshAccountLinks(); });
  connect(fServices, &QListWidget::itemDoubleClicked, this, [this] { Configure(); });
  fServices->setContextMenuPolicy(Qt::CustomContextMenu);
  // The menu appears only over a service that has a stored login, and offers the same two actions
  // as the links below.
  connect(fServices, &QListWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (SelectedService() == svNone || !fUploads.HasLoginForService(E_Service(SelectedService())))
      return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Configure"), this, [this] { Configure(); });
    menu.addAction(QStringLiteral("Remove"), this, [this] { Remove(); });
    menu.exec(fServices->viewport()->mapToGlobal(at));
  });
  layout->addWidget(fServices, 1);
  auto* links = new QHBoxLayout;
  fConfigure = Link(QStringLiteral("Configure"), page);
  fRemove = Link(QStringLiteral("Remove"), page);
  connect(fConfigure, &QLabel::linkActivated, this, [this] { Configure(); });
  connect(fRemove, &QLabel::linkActivated, this, [this] { Remove(); });
  links->addWidget(fConfigure);
  links->addWidget(fRemove);
  links->addStretch(1);
  layout->addLayout(links);
  // Created here, not on the General page, though Check finds it too.
  fAlwaysAsk = new QCheckBox(QStringLiteral("Always ask which service to use"), page);
  fAlwaysAsk->setToolTip(QStringLiteral("If checked, this choice will be displayed each time you upload"));
  layout->addWidget(fAlwaysAsk);
  // Velkora carries no app key of its own: each user registers an app at Dropbox.
  auto* keyLabel = new QLabel(
      QStringLiteral("Dropbox app key (<a href=\"https://www.dropbox.com/developers/apps\">register an app</a>; "
                     "no secret needed):"),
      page);
  keyLabel->setOpenExternalLinks(true);
  keyLabel->setWordWrap(true);
  fAppKey = new QLineEdit(page);
  fAppKey->setPlaceholderText(QStringLiteral("App key"));
  // The buddy lets the label's mnemonic focus the key field.
  keyLabel->setBuddy(fAppKey);
  layout->addWidget(keyLabel);
  layout->addWidget(fAppKey);
  // The service chosen so far.
  if (fFiles.Settings().Service == svDropbox) dropbox->setSelected(true);
  // Gives both links their first text and enabled state.
  RefreshAccountLinks();
  return page;
}

// The first selected item's id; svNone when nothing is selected.
int TfrmOptions::SelectedService() const {
  const QList<QListWidgetItem*> selected = fServices->selectedItems();
  return selected.isEmpty() ? svNone : selected.first()->data(Qt::UserRole).toInt();
}

void TfrmOptions::RefreshAccountLinks() {
  const int service = SelectedService();
  EnableLink(fConfigure, service != svNone);
  // Remove is offered only when the selected service has a login to forget.
  EnableLink(fRemove, service != svNone && fUploads.HasLoginForService(E_Service(service)));
}

void TfrmOptions::Configure() {
  const int service = SelectedService();
  if (service == svNone) {
    fUi.MessageBox(QStringLiteral("Please select a service."), ApplicationTitle(), TMsgIcon::Information);
    return;
  }
  // The sign-in uses the key as typed: the tokens it brings belong to that key.
  if (service == svDropbox) ApplyAppKey();
  // The links are refreshed only after a successful sign-in, which is when Remove becomes
  // available.
  if (fHost.PromptForLogin && fHost.PromptForLogin(service, true)) RefreshAccountLinks();
  // Back from the sign-in, Enter means OK, not a second sign-in through the focused link.
  fOK->setFocus();
}

// Takes the trimmed key; an unchanged key writes nothing and counts as success. Since the settings
// then hold the new key, ApplyOK does not write it a second time.
bool TfrmOptions::ApplyAppKey() {
  TAppSettings& s = fFiles.Settings();
  const QString key = fAppKey->text().trimmed();
  if (key == s.DropboxAppKey) return true;
  s.DropboxAppKey = key;
  return fStore.WriteString(VelkoraKey, QStringLiteral("DropboxAppKey"), key);
}

// Only Dropbox has tokens to clear; the access and refresh tokens, the expiry and the token time
// are all reset.
void TfrmOptions::Remove() {
  if (SelectedService() != svDropbox) return;
  TDropboxBase& dropbox = fUploads.Dropbox();
  dropbox.SetAccessToken({});
  dropbox.SetRefreshToken({});
  dropbox.SetExpiresIn(0);
  dropbox.TokenTime = 0;
  // Forgotten in the stored tokens at once, not only at exit.
  fUploads.StoreTokens();
  RefreshAccountLinks();
  fOK->setFocus();
}

// ---- showing and closing ----------------------------------------------------------------

bool TfrmOptions::Execute(int page, bool only) {
  // Reset for each opening, so only this opening's format changes trigger registration on OK.
  fFileTypesChanged = false;
  FillGeneral();
  // With only set, every tab but page is hidden; page must be one of the pg constants.
  for (int i = 0; i < fPages->count(); ++i) fPages->setTabVisible(i, !only || i == page);
  fPages->setCurrentIndex(page);
  RefreshAccountLinks();
  if (page == pgAccounts) fServices->setFocus();
  // Centres the dialog over its parent window, when it has one.
  if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
  return exec() == QDialog::Accepted;
}

void TfrmOptions::ApplyOK() {
  TAppSettings& s = fFiles.Settings();
  // Taken before IncludeSubfolders is overwritten below; it decides the reload question at the
  // end.
  const bool subfoldersChanged = fChecks[ckSubfolders]->isChecked() != fFiles.Settings().IncludeSubfolders;
  fFiles.Settings().OriginalSize = fOriginal->isChecked();
  fFiles.Settings().UploadWidth = fWidth->value();
  fFiles.Settings().UploadHeight = fHeight->value();
  fFiles.Settings().InstantRating = fChecks[ckInstant]->isChecked();
  fFiles.Settings().Overwrite = fChecks[ckOverwrite]->isChecked();
  fFiles.Settings().UseLoadCache = fChecks[ckLoadCache]->isChecked();
  fFiles.Settings().AlwaysAskForService = fAlwaysAsk->isChecked();
  s.Precaching = fChecks[ckPrecache]->isChecked();
  fFiles.Settings().WriteRating = fChecks[ckWriteRating]->isChecked();
  // Set through the file list rather than as a plain field.
  fFiles.SetOnlyUsePreviewImage(fChecks[ckPreviewOnly]->isChecked());
  fFiles.Settings().IncludeSubfolders = fChecks[ckSubfolders]->isChecked();
  s.UploadGpsLocation = fChecks[ckUploadGps]->isChecked();
  // The live window is updated through the host first; the setting itself is stored on the next
  // line either way.
  if (fHost.SetEnableGestures) fHost.SetEnableGestures(fChecks[ckGestures]->isChecked());
  s.EnableGestures = fChecks[ckGestures]->isChecked();

  const int service = SelectedService();
  // With no service selected the stored service stays as it was.
  if (service != svNone) fFiles.Settings().Service = E_Service(service);
  // The options in their order, the service last, in one replacement of the file.
  QList<TSettingsWrite> writes = s.Writes(TSettingsGroup::ByOptions);
  // The loop runs backwards so takeAt leaves earlier indexes valid. For writes [A, Service, B] it
  // takes Service at i = 1 and appends it, giving [A, B, Service]; with no service selected the
  // Service write is dropped.
  QList<TSettingsWrite> serviceWrite;
  for (qsizetype i = writes.size() - 1; i >= 0; --i)
    if (writes[i].Name == QLatin1String("Service")) serviceWrite << writes.takeAt(i);
  if (service != svNone) writes << serviceWrite;
  const QString key = fAppKey->text().trimmed();
  // The key is written only when it differs from the settings, which Configure may already have
  // updated.
  if (key != s.DropboxAppKey) {
    s.DropboxAppKey = key;
    writes << TSettingsWrite{VelkoraKey, QStringLiteral("DropboxAppKey"), MakeSettingsValue(key)};
  }
  // On failure the new values still hold in memory for the rest of the run.
  if (!fStore.WriteBatch(writes))
    fUi.MessageBox(QStringLiteral("The options could not be saved; they hold until Velkora closes."),
                   ApplicationTitle(), TMsgIcon::Warning);

  // A hidden formats tab means the user could not have changed the marks in this opening.
  if (fPages->isTabVisible(pgFileFormats) && fFileTypesChanged) RegisterFileFormats(false);

  // The question is asked only when "Include subfolders" changed, and the reload needs both a Yes
  // and a host callback.
  if (subfoldersChanged &&
      fUi.MessageBox(QStringLiteral("Reload the current folder?"), ApplicationTitle(), TMsgIcon::Question,
                     TMsgButtons::YesNo) == TMsgResult::Yes &&
      fHost.ReloadFolder)
    fHost.ReloadFolder();
}
