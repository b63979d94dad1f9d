// The table of key commands: what each key does where, the bindings of the settings file
// and their refusals, and the "Keyboard shortcuts" window that lists the table.

#include "app/U_ActionTable.h"
#include "app/U_MarksLabel.h"

#include "Common/U_AppSettings.h"
#include "Common/U_Desktop.h"
#include "app/U_PictureGrid.h"
#include "app/dialogs/F_KeyboardShortcuts.h"
#include "app/panels/F_Overlay.h"
#include "collection/U_FileRating.h"
#include "collection/U_VelkFileList.h"
#include "support/ProofJpegs.h"
#include "support/ImageFiles.h"
#include "support/MainWindowTest.h"
#include "support/ModalDialogs.h"
#include "support/TestFiles.h"

#include <QAction>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QTableWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

using Bindings = QList<QPair<QString, QString>>;

// The name of the action the key triggers, "" for none.
QString Does(const TActionTable& table, int key, Qt::KeyboardModifiers mods, TKeyPlace place,
             TKeyPhase phase = TKeyPhase::Press, quint32 scanCode = 0, bool repeat = false) {
  // Builds a synthetic key event carrying the given scan code and repeat flag, with the native
  // virtual key and native modifiers set to 0. The phase chooses between a press and a release
  // event.
  const QKeyEvent e(phase == TKeyPhase::Press ? QEvent::KeyPress : QEvent::KeyRelease, key, mods, scanCode, 0, 0,
                    QString(), repeat);
  const QAction* action = table.Find(e, place, phase);
  // Actions are compared by objectName, which carries the command's name.
  return action ? action->objectName() : QString();
}

// Lists the keys the action has in the given place in PortableText form, joined as "Space, N".
QString Keys(const TActionTable& table, const QString& name, TKeyPlace place = TKeyPlace::View) {
  QStringList parts;
  for (const QKeySequence& key : table.KeysIn(table.Action(name), place))
    parts << key.toString(QKeySequence::PortableText);
  return parts.join(", ");
}

TEST(ActionTable, EveryDefaultKeyDoesOneThingInEachPlace) {
  const TActionTable table;
  // The table must hold exactly one action per row of KeyCommands.
  ASSERT_EQ(table.Actions().size(), int(KeyCommands().size()));
  for (const TKeyCommand& command : KeyCommands()) {
    const QAction* action = table.Action(command.Name);
    ASSERT_NE(action, nullptr) << command.Name;
    QList<QKeySequence> defaults;
    ASSERT_TRUE(TActionTable::ParseKeys(command.Defaults, defaults)) << command.Name;
    // A default key refused when the table was built would be missing from shortcuts and fail this
    // check.
    EXPECT_EQ(action->shortcuts(), defaults) << command.Name << ": a default was refused";
  }
  // Every key of every action, in every place it acts, pressed and released: it reaches
  // that action at its phase and nothing at the other.
  for (QAction* action : table.Actions()) {
    const TKeyCommand& command = table.Command(action);
    for (TKeyPlace place : {TKeyPlace::View, TKeyPlace::Grid}) {
      for (const QKeySequence& key : table.KeysIn(action, place)) {
        // Only the first combination of each sequence is pressed, since each key here is a single
        // stroke.
        const QKeyCombination k = key[0];
        // The same key at the opposite phase must trigger nothing.
        const TKeyPhase other = command.Phase == TKeyPhase::Press ? TKeyPhase::Release : TKeyPhase::Press;
        EXPECT_EQ(Does(table, k.key(), k.keyboardModifiers(), place, command.Phase), command.Name)
            << key.toString().toStdString() << " in place " << int(place);
        EXPECT_EQ(Does(table, k.key(), k.keyboardModifiers(), place, other), "")
            << key.toString().toStdString() << " in place " << int(place);
      }
    }
  }
}

TEST(ActionTable, KeysActWhereAndHowTheyDidBefore) {
  const TActionTable table;
  using M = Qt::KeyboardModifier;
  const auto V = TKeyPlace::View;
  const auto G = TKeyPlace::Grid;
  const auto Up = TKeyPhase::Release;
  struct Case {
    const char* What;
    int Key;
    Qt::KeyboardModifiers Mods;
    TKeyPlace Place;
    TKeyPhase Phase;
    quint32 Scan;
    bool Repeat;
    QString Does;
  };
  // Each case gives the key, its modifiers, the place, the phase, the scan code and the repeat
  // flag, followed by the expected action name, or "" for none.
  const Case cases[] = {
      {"modifiers are not looked at for paging", Qt::Key_Right, M::ControlModifier, V, {}, 0, false, "NextPicture"},
      {"nor for rating", Qt::Key_U, M::ControlModifier, V, {}, 0, false, "RateUp"},
      {"the keypad's digits", Qt::Key_5, M::KeypadModifier, V, {}, 0, false, "SetRating5"},
      {"Shift+3 by the key's place", Qt::Key_NumberSign, M::ShiftModifier, V, {}, 12, false, "SetRating3"},
      {"a layout whose main row gives punctuation", Qt::Key_Ampersand, M::NoModifier, G, {}, 10, false, "SetRating1"},
      {"a held key repeats paging", Qt::Key_Left, M::NoModifier, V, {}, 0, true, "PreviousPicture"},
      {"G wants no modifier", Qt::Key_G, M::ShiftModifier, V, {}, 0, false, ""},
      {"G goes back from the grid", Qt::Key_G, M::NoModifier, G, {}, 0, false, "OverviewGrid"},
      {"Escape leaves the grid", Qt::Key_Escape, M::NoModifier, G, {}, 0, false, "CloseGrid"},
      {"the keypad's Enter too", Qt::Key_Enter, M::KeypadModifier, G, {}, 0, false, "CloseGrid"},
      {"Escape does nothing over the picture", Qt::Key_Escape, M::NoModifier, V, {}, 0, false, ""},
      {"the grid keeps its arrows", Qt::Key_Up, M::NoModifier, G, {}, 0, false, ""},
      {"and its Shift forms", Qt::Key_End, M::ShiftModifier, G, {}, 0, false, ""},
      {"U rates in the grid", Qt::Key_U, M::NoModifier, G, {}, 0, false, "RateUp"},
      {"no stats from the grid", Qt::Key_F5, M::NoModifier, G, {}, 0, false, ""},
      {"Ctrl+E alone", Qt::Key_E, M::ControlModifier, G, {}, 0, false, "ToggleExif"},
      {"Ctrl+Shift+E is not it", Qt::Key_E, M::ControlModifier | M::ShiftModifier, V, {}, 0, false, ""},
      {"R turns on release", Qt::Key_R, M::NoModifier, V, Up, 0, false, "RotateRight"},
      {"but not behind the grid", Qt::Key_R, M::NoModifier, G, Up, 0, false, ""},
      {"F11 held acts once", Qt::Key_F11, M::NoModifier, V, Up, 0, true, ""},
      {"F12 with Ctrl is not the toolbars", Qt::Key_F12, M::ControlModifier, V, Up, 0, false, ""},
      {"the manual report", Qt::Key_F12, M::ControlModifier | M::AltModifier, G, Up, 0, false, "CrashReport"},
  };
  // On a failure, c.What names the case.
  for (const Case& c : cases)
    EXPECT_EQ(Does(table, c.Key, c.Mods, c.Place, c.Phase, c.Scan, c.Repeat), c.Does) << c.What;
}

// The keys photographers expect, beside the old ones: no old key changed its command.
TEST(ActionTable, ThePhotographersKeysActBesideTheOldOnes) {
  const TActionTable table;
  using M = Qt::KeyboardModifier;
  const auto V = TKeyPlace::View;
  const auto G = TKeyPlace::Grid;
  const auto Up = TKeyPhase::Release;
  const auto Down = TKeyPhase::Press;
  struct Case {
    const char* What;
    int Key;
    Qt::KeyboardModifiers Mods;
    TKeyPlace Place;
    TKeyPhase Phase;
    quint32 Scan;
    QString Does;
  };
  const Case cases[] = {
      {"0 clears", Qt::Key_0, M::NoModifier, V, Down, 0, "ClearRating"},
      {"the keypad's 0 too", Qt::Key_0, M::KeypadModifier, G, Down, 0, "ClearRating"},
      {"Shift+0 by the key's place", Qt::Key_ParenRight, M::ShiftModifier, V, Down, 19, "ClearRating"},
      {"X rejects", Qt::Key_X, M::NoModifier, V, Down, 0, "Reject"},
      {"in the grid as well", Qt::Key_X, M::NoModifier, G, Down, 0, "Reject"},
      {"Ctrl+Z undoes", Qt::Key_Z, M::ControlModifier, V, Down, 0, "Undo"},
      {"in the grid as well", Qt::Key_Z, M::ControlModifier, G, Down, 0, "Undo"},
      {"Ctrl+Shift+Z redoes", Qt::Key_Z, M::ControlModifier | M::ShiftModifier, V, Down, 0, "Redo"},
      {"Ctrl+Y too", Qt::Key_Y, M::ControlModifier, G, Down, 0, "Redo"},
      {"Z zooms on release", Qt::Key_Z, M::NoModifier, V, Up, 0, "ZoomToggle"},
      {"not on the way down", Qt::Key_Z, M::NoModifier, V, Down, 0, ""},
      {"not in the grid", Qt::Key_Z, M::NoModifier, G, Up, 0, ""},
      {"Alt+Z is not it", Qt::Key_Z, M::AltModifier, V, Up, 0, ""},
      {"Ctrl+G goes to a number", Qt::Key_G, M::ControlModifier, V, Up, 0, "GoToPicture"},
      {"G stays the grid", Qt::Key_G, M::NoModifier, V, Down, 0, "OverviewGrid"},
      {"F, the filmstrip", Qt::Key_F, M::NoModifier, V, Up, 0, "Filmstrip"},
      {"1 stays a star", Qt::Key_1, M::NoModifier, V, Down, 0, "SetRating1"},
  };
  // These cases check the newer keys one by one, each at its own phase and place.
  for (const Case& c : cases) EXPECT_EQ(Does(table, c.Key, c.Mods, c.Place, c.Phase, c.Scan), c.Does) << c.What;
  // A key a user bound to an old command keeps it: the new row gives way.
  const TActionTable bound(Bindings{{"RotateLeft", "X"}});
  EXPECT_EQ(Keys(bound, "RotateLeft"), "X");
  EXPECT_EQ(Keys(bound, "Reject"), "");
  EXPECT_EQ(Does(bound, Qt::Key_X, M::NoModifier, V, Up), "RotateLeft");
}

TEST(ActionTable, BindingsMoveCommandsAndBadOnesAreRefusedWithALine) {
  struct Case {
    const char* What;
    Bindings Given;
    QString Name;      // the command looked at
    QString Keys;      // its keys in the picture view afterwards
    QString Logged;    // part of the line that says why, "" when nothing is refused
  };
  const Case cases[] = {
      {"moved to two keys", {{"NextPicture", "Space, N"}}, "NextPicture", "Space, N", ""},
      {"names ignore case", {{"nextpicture", "Space"}}, "NextPicture", "Space", ""},
      {"with modifiers", {{"FirstPicture", "Ctrl+Home"}}, "FirstPicture", "Ctrl+Home", ""},
      {"an empty text unbinds", {{"RefreshStats", ""}}, "RefreshStats", "", ""},
      {"a text that does not parse", {{"NextPicture", "Rigth"}}, "NextPicture", "Right", "\"Rigth\" is no key"},
      {"one bad part spoils the line", {{"NextPicture", "Space, Ctrl+"}}, "NextPicture", "Right", "is no key"},
      {"a modifier alone", {{"NextPicture", "Ctrl"}}, "NextPicture", "Right", "is no key"},
      {"an unknown command", {{"NextPhoto", "Space"}}, "NextPicture", "Right", "no command is named NextPhoto"},
      {"a key an earlier command has", {{"FirstPicture", "Right"}}, "FirstPicture", "Home",
       "Right of FirstPicture is taken by NextPicture"},
      {"taken in the grid as well", {{"Toolbars", "G"}}, "Toolbars", "F12", "G of Toolbars is taken by OverviewGrid"},
      {"U with modifiers named is not U", {{"ToggleExif", "Ctrl+U"}}, "ToggleExif", "Ctrl+U", ""},
      {"the later of two bindings is refused", {{"RotateLeft", "K"}, {"RotateRight", "K"}}, "RotateRight", "R",
       "K of RotateRight is taken by RotateLeft"},
      {"a refused key leaves the rest", {{"RotateRight", "L, T"}}, "RotateRight", "T",
       "L of RotateRight is taken by RotateLeft"},
      {"a key freed by a move can be taken", {{"NextPicture", "Space"}, {"FirstPicture", "Right"}}, "FirstPicture",
       "Right", ""},
      {"places apart do not clash", {{"CloseGrid", "L"}}, "CloseGrid", "L", ""},
  };
  // Each case has its own log and its own table, so a logged line is counted for that case only.
  for (const Case& c : cases) {
    const TCapturedLog log;
    const TActionTable table(c.Given);
    // A command that acts only in the grid is looked at in the Grid place, where its keys are.
    const bool gridOnly = table.Command(table.Action(c.Name)).Place == TKeyPlace::Grid;
    const TKeyPlace place = gridOnly ? TKeyPlace::Grid : TKeyPlace::View;
    EXPECT_EQ(Keys(table, c.Name, place), c.Keys) << c.What;
    if (c.Logged.isEmpty()) {
      // A binding that is accepted must log no refusal of any kind.
      EXPECT_EQ(log.Count("refused") + log.Count("is no key") + log.Count("no command"), 0) << c.What;
    } else {
      // The reason must be logged exactly once. On a failure, every captured line is printed.
      EXPECT_EQ(log.Count(c.Logged), 1) << c.What << "\n" << log.Lines().join("\n").toStdString();
    }
  }
  // L is the grid's way back now, and still turns the picture.
  const TActionTable apart(Bindings{{"CloseGrid", "L"}});
  // With L bound to CloseGrid, L still rotates the picture in the view, because the two places do
  // not clash.
  EXPECT_EQ(Does(apart, Qt::Key_L, Qt::NoModifier, TKeyPlace::Grid), "CloseGrid");
  EXPECT_EQ(Does(apart, Qt::Key_L, Qt::NoModifier, TKeyPlace::View, TKeyPhase::Release), "RotateLeft");
  // A binding that names modifiers goes before one that takes any, at either phase.
  const TActionTable named(Bindings{{"ToggleExif", "Ctrl+U"}, {"RotateLeft", "Alt+U"}});
  EXPECT_EQ(Does(named, Qt::Key_U, Qt::ControlModifier, TKeyPlace::View), "ToggleExif");
  EXPECT_EQ(Does(named, Qt::Key_U, Qt::AltModifier, TKeyPlace::View), "");
  EXPECT_EQ(Does(named, Qt::Key_U, Qt::AltModifier, TKeyPlace::View, TKeyPhase::Release), "RotateLeft");
  EXPECT_EQ(Does(named, Qt::Key_U, Qt::ShiftModifier, TKeyPlace::View), "RateUp");
  // A moved key no longer does its old command, and the new one does.
  const TActionTable moved(Bindings{{"NextPicture", "Space"}});
  EXPECT_EQ(Does(moved, Qt::Key_Space, Qt::NoModifier, TKeyPlace::View), "NextPicture");
  EXPECT_EQ(Does(moved, Qt::Key_Right, Qt::NoModifier, TKeyPlace::View), "");
}

TEST(ActionTable, TheSettingsFileGivesItsBindingsInItsOrder) {
  QTemporaryDir dir;
  QFile file(dir.filePath("Velkora.conf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The settings file holds two bindings of the same key and one value that is not a text.
  file.write("[Software\\Zemaworks\\Velkora\\Shortcuts]\n"
             "\"RotateLeft\"=\"K\"\n"
             "\"RotateRight\"=\"K\"\n"
             "\"FirstPicture\"=dword:00000007\n"
             "\"RefreshStats\"=\"\"\n");
  file.close();
  const TCapturedLog log;
  const TAppSettings settings = TAppSettings::Read(TSettingsStore(file.fileName()));
  // The reader keeps the bindings in file order and keeps the duplicate K; refusing the second K
  // is left to the table. The dword value is dropped with a log line, and the empty text is kept
  // as an unbinding.
  EXPECT_EQ(settings.Shortcuts, (Bindings{{"RotateLeft", "K"}, {"RotateRight", "K"}, {"RefreshStats", ""}}));
  EXPECT_EQ(log.Count("FirstPicture is not a text"), 1);
  // Read only: nothing of them is among what the program writes.
  for (TSettingsGroup group : {TSettingsGroup::AtClose, TSettingsGroup::ByOptions})
    for (const TSettingsWrite& write : settings.Writes(group)) EXPECT_NE(write.Key, ShortcutsKey());
}

// --- the main window

class KeyboardShortcuts : public TMainWindowTest {
protected:
  // Writes the JPEGs, starts the window and waits up to 10 seconds for a current file.
  void Open(const QStringList& names) {
    for (const QString& n : names) WriteFile(dir, n, EncodeJpeg(GradientPattern(300, 200)));
    ASSERT_NO_FATAL_FAILURE(StartWindow());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->CurrentFile() != nullptr; }, 10000));
  }
  // Keys as the platform sends them, through Qt's shortcut handling, to the active window.
  void SystemKey(Qt::Key key) {
    // The window must be active first, because keyClick on its QWindow goes through Qt's shortcut
    // handling as a platform key would.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
    QTest::keyClick(w->windowHandle(), key);
  }
  // The mouse's rows of the list: what the hand does and the command.
  QList<QPair<QString, QString>> MouseRows() const {
    QList<QPair<QString, QString>> rows;
    const QTableWidget* list = w->ShortcutsWindow()->List();
    // A mouse row is neither a heading (a heading spans two columns) nor a key row (a key row
    // stores the command name under Qt::UserRole).
    for (int r = 0; r < list->rowCount(); ++r)
      if (list->columnSpan(r, 0) == 1 && !list->item(r, 0)->data(Qt::UserRole).isValid())
        rows << qMakePair(list->item(r, 0)->text(), list->item(r, 1)->text());
    return rows;
  }
  // The rows of the list: command name and keys, headings left out.
  QList<QPair<QString, QString>> Listed() const {
    QList<QPair<QString, QString>> rows;
    const QTableWidget* list = w->ShortcutsWindow()->List();
    for (int r = 0; r < list->rowCount(); ++r) {
      const QTableWidgetItem* keys = list->item(r, 0);
      // Headings and mouse rows carry no UserRole data and are skipped.
      if (keys->data(Qt::UserRole).isValid())
        rows << qMakePair(keys->data(Qt::UserRole).toString(), keys->text());
    }
    return rows;
  }
};

TEST_F(KeyboardShortcuts, ABindingInTheSettingsFileMovesTheCommandAndTheWindowListsIt) {
  ASSERT_TRUE(store->WriteString(ShortcutsKey(), "NextPicture", "Space"));
  ASSERT_TRUE(store->WriteString(ShortcutsKey(), "KeyboardShortcuts", "F2"));
  Open({"a.jpg", "b.jpg", "c.jpg"});
  // Space has replaced Right for NextPicture, so Right leaves a.jpg current and Space pages.
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "a.jpg");
  Key(Qt::Key_Space);
  EXPECT_EQ(Current(), "b.jpg");
  // With F2 bound to KeyboardShortcuts, F1 no longer opens the list.
  Key(Qt::Key_F1);
  EXPECT_EQ(w->ShortcutsWindow(), nullptr);
  Key(Qt::Key_F2);
  ASSERT_NE(w->ShortcutsWindow(), nullptr);
  EXPECT_TRUE(w->ShortcutsWindow()->isVisible());
  const auto rows = Listed();
  EXPECT_TRUE(rows.contains(qMakePair(QString("NextPicture"), QString("Space"))));
  EXPECT_TRUE(rows.contains(qMakePair(QString("KeyboardShortcuts"), QString("F2"))));
  EXPECT_EQ(ui.Count(), 0);  // no message box any more
  // The close writes the settings and leaves the bindings as the user wrote them.
  ASSERT_TRUE(w->close());
  const TSettingsStore reread(store->FilePath());
  // Only the two bindings the user wrote are in the file after the close, in their order.
  EXPECT_EQ(reread.ValueNames(ShortcutsKey()), (QStringList{"NextPicture", "KeyboardShortcuts"}));
  EXPECT_EQ(reread.ReadString(ShortcutsKey(), "NextPicture"), "Space");
  EXPECT_EQ(reread.ReadString(QString::fromLatin1(VelkoraKey), "LastFolder"), dir.path());
}

TEST_F(KeyboardShortcuts, F1OpensTheListOfTheTableAsItIsAndEnterOrEscapeCloseIt) {
  Open({"a.jpg", "b.jpg"});
  Key(Qt::Key_F1);
  TfrmKeyboardShortcuts* window = w->ShortcutsWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), "Keyboard shortcuts");
  EXPECT_FALSE(window->isModal());
  // Every command once, with its keys; a key the grid keeps is named for the picture view.
  const auto rows = Listed();
  QList<QPair<QString, QString>> expected;
  // The expected rows are built from the table itself, so a change to the table needs no change
  // here.
  for (const QAction* action : w->Keys().Actions())
    expected << qMakePair(action->objectName(), ShortcutsText(w->Keys(), action));
  auto sorted = [](QList<QPair<QString, QString>> list) {
    std::sort(list.begin(), list.end());
    return list;
  };
  // Both lists are sorted, so the comparison ignores the list's row order.
  EXPECT_EQ(sorted(rows), sorted(expected));
  EXPECT_TRUE(rows.contains(qMakePair(QString("RateUp"), QString("Up, U (in the grid: U)"))));
  EXPECT_TRUE(rows.contains(qMakePair(QString("DeletePicture"), QString("Del"))));
  EXPECT_TRUE(MouseRows().contains(qMakePair(QString("Short right click"), QString("The picture menu"))));
  EXPECT_TRUE(window->MouseText()->text().contains("Other keys can be bound in the settings file"));

  // Return closes the list without touching the main window's state.
  PressInDialog(window, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
  // Back in the window (as the desktop gives it back), the keys page again and F1 brings
  // the list back.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg");
  Key(Qt::Key_F1);
  ASSERT_TRUE(window->isVisible());
  // Not modal: the window pages while the list stays open, and F1 brings it to the front.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get(), 5000));
  Key(Qt::Key_Left);
  EXPECT_EQ(Current(), "a.jpg");
  EXPECT_TRUE(window->isVisible());
  // While the list is open, F1 only brings it to the front. Escape then closes it.
  Key(Qt::Key_F1);
  PressInDialog(window, Qt::Key_Escape);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
  EXPECT_EQ(ui.Count(), 0);
}

// The list is the table's, under one heading per group in their order, each command under
// its own group's heading: a row added to the table is listed with no other change.
TEST_F(KeyboardShortcuts, TheListGroupsEveryCommandOfTheTableUnderItsHeading) {
  Open({"a.jpg"});
  Key(Qt::Key_F1);
  TfrmKeyboardShortcuts* window = w->ShortcutsWindow();
  ASSERT_NE(window, nullptr);
  const QTableWidget* list = window->List();
  QStringList headings;
  QStringList listed;
  for (int r = 0; r < list->rowCount(); ++r) {
    const QTableWidgetItem* first = list->item(r, 0);
    // A row spanning two columns is a group heading.
    if (list->columnSpan(r, 0) == 2) {
      headings << first->text();
      continue;
    }
    if (!first->data(Qt::UserRole).isValid()) continue;  // a mouse command
    const QString name = first->data(Qt::UserRole).toString();
    listed << name;
    const QAction* action = w->Keys().Action(name);
    ASSERT_NE(action, nullptr) << name.toStdString();
    ASSERT_FALSE(headings.isEmpty());
    // Each command must sit under the most recent heading, which is its own group's.
    EXPECT_EQ(headings.last(), KeyGroupTitle(w->Keys().Command(action).Group)) << name.toStdString();
  }
  // The headings appear in this order, once each.
  EXPECT_EQ(headings, (QStringList{"Paging", "Rating and marks", "View", "Panels", "Files", "Mouse, over the picture",
                                    "Mouse, in the grid"}));
  EXPECT_EQ(listed.size(), int(KeyCommands().size()));
  for (const TKeyCommand& command : KeyCommands()) EXPECT_TRUE(listed.contains(command.Name)) << command.Name;
  const auto rows = Listed();
  for (const auto& [name, keys] : {std::pair{"ClearRating", "0"}, {"Reject", "X"}, {"Undo", "Ctrl+Z"},
                                   {"Redo", "Ctrl+Shift+Z, Ctrl+Y"}, {"ZoomToggle", "Z"}, {"RateDown", "Down, D (in the grid: D)"},
                                   {"OverviewGrid", "G"}, {"GoToPicture", "Ctrl+G"}, {"Filmstrip", "F"},
                                   {"CloseGrid", "Esc, Return, Enter (in the grid)"}})
    EXPECT_TRUE(rows.contains(qMakePair(QString(name), QString(keys)))) << name;
  const auto mouse = MouseRows();
  for (const auto& [does, command] :
       {std::pair{"Right button held", "Magnifier: 100 % under the cursor"},
        {"Click on the counter (\"3 of 50\")", "Go to a picture by its number"},
        {"Click a cell of the filmstrip", "That picture"}, {"Drag, at 100 % (Z)", "Look around; paging returns to fit"}})
    EXPECT_TRUE(mouse.contains(qMakePair(QString(does), QString(command)))) << does;
  // Within the screen, at any scaling: the list scrolls.
  EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
}

// 0, X and the undo keys from real key events, over the picture and over the grid's
// selection, with the files read back.
TEST_F(KeyboardShortcuts, ZeroXAndUndoActOnThePictureAndOnTheGridsSelection) {
  // With an XMP packet: the EXIF rating tags of a JPEG cannot hold a reject.
  for (const char* name : {"a.jpg", "b.jpg"}) WriteFile(dir, name, JpegWithSegmentsInUnusualOrder());
  ASSERT_NO_FATAL_FAILURE(StartWindow());
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->Files()->CurrentFile() != nullptr; }, 10000));
  TVelkFileItem* a = w->Files()->CurrentFile();
  const auto inFile = [](const TVelkFileItem* item) {
    return ReadFileRating({item->Filename(), {}}, {}, true, false, nullptr).Marks.Rating;
  };
  // Pressing 3 and then X rejects the picture, which is stored as rating -1 both in memory and in
  // the file.
  Key(Qt::Key_3);
  Key(Qt::Key_X);
  EXPECT_EQ(a->LocalRating(), -1);
  EXPECT_EQ(inFile(a), -1);
  // The grid's red mark, in the overlay and in the bottom bar.
  EXPECT_TRUE(w->Overlay()->RejectedVisible());
  EXPECT_EQ(w->MarksLabel()->Rating(), -1);
  EXPECT_TRUE(w->MarksLabel()->isVisible());
  Key(Qt::Key_0);
  EXPECT_EQ(inFile(a), 0);
  Key(Qt::Key_2);
  // The keypad's 0 clears a rating just as the main row's 0 does.
  Key(Qt::Key_0, Qt::KeypadModifier);
  EXPECT_EQ(inFile(a), 0);

  // The history so far is 3, X, 0, 2, 0. Each undo steps back once: undoing the last clear gives
  // 2, undoing the 2 gives 0, undoing the first clear gives -1, and undoing the X gives 3.
  for (int expected : {2, 0, -1, 3}) {
    // Z let go after Ctrl, as hands often do: it undoes and does not zoom as well.
    QTest::keyPress(KeyTarget(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyRelease(KeyTarget(), Qt::Key_Z, Qt::NoModifier);
    EXPECT_EQ(a->LocalRating(), expected);
    EXPECT_EQ(inFile(a), expected);
    EXPECT_FALSE(w->KeyZoomed() || w->KeyZoomWaiting());
  }
  // Redo reapplies the X, giving -1, and Ctrl+Y reapplies the clear, giving 0.
  Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(inFile(a), -1);
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(inFile(a), 0);
  EXPECT_EQ(w->FlashLabel()->text(), "Redone");

  // Undo shows the picture it changed.
  Key(Qt::Key_Right);
  EXPECT_EQ(Current(), "b.jpg");
  // Undoing the redone clear turns a.jpg back to -1 and makes it current again, even though b.jpg
  // was shown.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Current(), "a.jpg");
  EXPECT_EQ(inFile(a), -1);

  // Over the grid, the keys act on its selection, undone in one step.
  Key(Qt::Key_G);
  ASSERT_TRUE(w->GridShown());
  w->Grid()->selectAll();
  TVelkFileItem* b = w->Files()->GetItem(1);
  const int bBefore = inFile(b);  // as the file came
  // With both files selected in the grid, one key rates both.
  Key(Qt::Key_4);
  EXPECT_EQ(inFile(a), 4);
  EXPECT_EQ(inFile(b), 4);
  Key(Qt::Key_X);
  EXPECT_EQ(inFile(a), -1);
  EXPECT_EQ(inFile(b), -1);
  // One undo reverts the X on both files at once.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(inFile(a), 4);
  EXPECT_EQ(inFile(b), 4);
  EXPECT_EQ(w->FlashLabel()->text(), "Undone: 2 pictures");
  // The next undo reverts the 4: a.jpg returns to -1, its value before, and b.jpg to its original
  // rating.
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(inFile(a), -1);
  EXPECT_EQ(inFile(b), bBefore);
  EXPECT_TRUE(w->GridShown());
  EXPECT_EQ(ui.Count(), 0);
}

TEST_F(KeyboardShortcuts, ThePictureMenuHasAnEntryForTheList) {
  Open({"a.jpg"});
  QAction* entry = nullptr;
  for (QAction* action : w->PictureMenu()->actions())
    if (action->text() == "Keyboard shortcuts") entry = action;
  ASSERT_NE(entry, nullptr);
  // The entry carries F1 as its shortcut.
  EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::Key_F1));  // shown beside it
  entry->trigger();
  ASSERT_NE(w->ShortcutsWindow(), nullptr);
  EXPECT_TRUE(w->ShortcutsWindow()->isVisible());
}

TEST_F(KeyboardShortcuts, TheToolbarMenuNamesTheGridsKeyAsBound) {
  ASSERT_TRUE(store->WriteString(ShortcutsKey(), "OverviewGrid", "H"));
  Open({"a.jpg"});
  QAction* entry = nullptr;
  for (QAction* action : w->ToolbarMenu()->actions())
    if (action->text().startsWith("Overview grid")) entry = action;
  ASSERT_NE(entry, nullptr);
  // The bound key follows the entry's text after a tab.
  EXPECT_EQ(entry->text(), "Overview grid\tH");
  entry->trigger();
  EXPECT_TRUE(w->GridShown());
}

TEST_F(KeyboardShortcuts, AKeyFromThePlatformTriggersItsActionOnce) {
  Open({"a.jpg", "b.jpg", "c.jpg"});
  int next = 0, toolbars = 0;
  // Counting the triggered signals shows that one platform key fires its action once, not twice.
  QObject::connect(w->Keys().Action("NextPicture"), &QAction::triggered, [&] { ++next; });
  QObject::connect(w->Keys().Action("Toolbars"), &QAction::triggered, [&] { ++toolbars; });
  SystemKey(Qt::Key_Right);
  EXPECT_EQ(next, 1);
  EXPECT_EQ(Current(), "b.jpg");
  SystemKey(Qt::Key_F12);
  EXPECT_EQ(toolbars, 1);
  EXPECT_EQ(w->ViewMode(), vmWindowedNoToolbars);
}

}  // namespace
