#include "app/dialogs/F_About.h"

#include "Common/U_AppInfo.h"
#include "Common/U_UserInterface.h"
#include "app/U_Icons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Plain text, not HTML, because a QPlainTextEdit shows it; the blank lines are what separate the
// paragraphs.
QString LibraryNotices() {
  return QStringLiteral(
      "Velkora uses the following libraries. Each remains under its own licence.\n\n"
      "Qt 6 - Copyright (C) The Qt Company Ltd. and other contributors. GNU Lesser General Public "
      "License version 3.\n\n"
      "libjpeg-turbo - Copyright (C) the libjpeg-turbo Project, the Independent JPEG Group. IJG License, "
      "Modified (3-clause) BSD License and zlib License. This software is based in part on the work of the "
      "Independent JPEG Group.\n\n"
      "LibRaw - Copyright (C) LibRaw LLC. GNU Lesser General Public License version 2.1 or Common "
      "Development and Distribution License version 1.0.\n\n"
      "Exiv2 - Copyright (C) the Exiv2 authors. GNU General Public License version 2 or later.\n\n"
      "OpenJPEG - Copyright (C) Universite catholique de Louvain (UCL) and other contributors. "
      "2-clause BSD License.\n\n"
      "pugixml - Copyright (C) Arseny Kapoulkine. MIT License.\n\n"
      "libcurl - Copyright (C) Daniel Stenberg and contributors. curl License (MIT/X derivative).\n\n"
      "SQLite - in the public domain.\n\n"
      "Libgcrypt - Copyright (C) Free Software Foundation, Inc. GNU Lesser General Public License "
      "version 2.1 or later.\n\n"
      "The icons are Velkora's own.");
}

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About ") + ApplicationTitle());
  auto* icon = new QLabel;
  // 64 logical pixels, drawn at the dialog's device pixel ratio so it stays sharp on high-density
  // screens.
  icon->setPixmap(VelkIcon(viApp, 64, devicePixelRatioF()));
  // A QLabel detects this markup by default and renders the title bold at 18 pixels.
  auto* title = new QLabel(QStringLiteral("<b style=\"font-size: 18px\">%1</b>").arg(ApplicationTitle()));
  auto* version = new QLabel(QStringLiteral("Version ") + FileVersion());
  auto* copyright = new QLabel(QStringLiteral("Copyright (C) 2026 Zemaworks"));
  auto* rights = new QLabel(QStringLiteral("All rights reserved."));
  auto* text = new QVBoxLayout;
  for (QLabel* l : {title, version, copyright, rights}) text->addWidget(l);
  auto* head = new QHBoxLayout;
  head->addWidget(icon, 0, Qt::AlignTop);
  // Stretch 1 gives the text column all the width the icon does not need.
  head->addLayout(text, 1);
  auto* notices = new QPlainTextEdit(LibraryNotices());
  notices->setReadOnly(true);
  // The minimum size keeps the notices readable, and stretch 1 in the outer layout lets the box
  // take any height the dialog gains.
  notices->setMinimumSize(420, 200);
  auto* buttons = new QDialogButtonBox;
  // With RejectRole, Close and the Escape key both end the dialog through reject.
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Giving the layout this makes it the dialog's layout, which reparents every widget added to it
  // onto the dialog.
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(notices, 1);
  layout->addWidget(buttons);
}
