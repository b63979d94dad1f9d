#pragma once
// The main window's key commands as one table: each row becomes one QAction with a stable
// name (the one the settings file uses), its text, its keys, where it acts (the picture
// view, the overview grid or both) and whether it acts when the key goes down or when it
// comes up (a held key then acts once). The user may bind other keys in the settings file;
// the table judges those bindings, so that a key never does two things in one place.
//
// The window's application-wide key hook asks the table which action an event triggers and
// triggers it; Qt's own shortcut handling never sees these actions (they belong to no
// widget but the picture menu, whose popup takes no shortcuts), so none acts twice.

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <vector>

class QAction;
class QKeyEvent;

// Where a command's keys act. The grid keeps its arrows, pages, Home and End: a key of
// those bound to a command of both places acts in the picture view only.
enum class TKeyPlace { View = 1, Grid = 2, Both = 3 };
enum class TKeyPhase { Press, Release };
// The heading a command is listed under in the shortcuts window, in this order.
enum class TKeyGroup { Paging, Marks, View, Panels, Files };
// The group's heading as the shortcuts window shows it.
const char* KeyGroupTitle(TKeyGroup group);

// One row of the table.
struct TKeyCommand {
  const char* Name;      // in the settings file, e.g. "NextPicture"
  const char* Text;      // as the shortcuts window shows it
  const char* Defaults;  // keys in QKeySequence's portable text, separated by commas
  TKeyPlace Place;
  TKeyPhase Phase;
  // A key bound without Ctrl, Alt, Shift or Meta acts whatever modifiers are held (Ctrl+U
  // rates up as U does), unless another command has that key with exactly those modifiers
  // (at either phase). Otherwise every binding wants exactly its own modifiers. The
  // keypad's mark never counts.
  bool AnyModifiers;
  // A digit of the main row also matches by the key's position, since with Shift (or on a
  // layout whose main row gives punctuation) that key gives no digit.
  bool DigitByPosition;
  TKeyGroup Group;
};

// Every key command of the main window, in the order the shortcuts window lists them within
// their groups. Rows added later come after the older ones, so that a key a user bound to an
// older command in the settings file keeps it (the earlier row wins a clash).
const std::vector<TKeyCommand>& KeyCommands();

// True for the keys the overview grid moves with.
bool GridKeepsKey(int key);

class TActionTable : public QObject {
  Q_OBJECT
public:
  // rebindings: command name and keys as the settings file gives them, in its order; each
  // replaces that command's defaults. An unknown name or a text that does not parse is
  // logged and the defaults stay; a key with the same modifiers that an earlier command of
  // the same place already has (at either phase) is refused for the later one (logged); a
  // rebound command left without any key that way keeps its defaults where they are free.
  // An empty text unbinds a command.
  explicit TActionTable(const QList<QPair<QString, QString>>& rebindings = {}, QObject* parent = nullptr);

  // In table order.
  const QList<QAction*>& Actions() const { return fActions; }
  QAction* Action(const QString& name) const;  // null for an unknown name
  const TKeyCommand& Command(const QAction* action) const;
  // The keys of action that act in place (View or Grid): the grid's own keys left out.
  QList<QKeySequence> KeysIn(const QAction* action, TKeyPlace place) const;

  // The action that event triggers in place (View or Grid) at phase, or null. A release
  // repeated by a held key triggers nothing.
  QAction* Find(const QKeyEvent& event, TKeyPlace place, TKeyPhase phase) const;

  // The keys of one binding text, or false when a part does not parse (error says which).
  static bool ParseKeys(const QString& text, QList<QKeySequence>& keys, QString* error = nullptr);

private:
  int Row(const QAction* action) const;

  QList<QAction*> fActions;
};
