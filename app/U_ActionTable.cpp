#include "app/U_ActionTable.h"

#include "Common/U_DebugLog.h"

#include <QAction>
#include <QKeyEvent>
#include <algorithm>
#include <functional>

namespace {

constexpr Qt::KeyboardModifiers kCounted = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier;

using P = TKeyPlace;
using H = TKeyPhase;
using G = TKeyGroup;

// Navigation and rating act on the way down, so that a held key repeats them; the rest on
// the way up, once however long the key is held.
const std::vector<TKeyCommand> kCommands = {
    {"PreviousPicture", "Previous picture", "Left", P::View, H::Press, true, false, G::Paging},
    {"NextPicture", "Next picture", "Right", P::View, H::Press, true, false, G::Paging},
    {"FirstPicture", "First picture", "Home", P::View, H::Press, true, false, G::Paging},
    {"LastPicture", "Last picture", "End", P::View, H::Press, true, false, G::Paging},
    {"RateUp", "Rate up", "Up, U", P::Both, H::Press, true, false, G::Marks},
    {"RateDown", "Rate down", "Down, D", P::Both, H::Press, true, false, G::Marks},
    {"SetRating1", "Rating 1 star", "1", P::Both, H::Press, true, true, G::Marks},
    {"SetRating2", "Rating 2 stars", "2", P::Both, H::Press, true, true, G::Marks},
    {"SetRating3", "Rating 3 stars", "3", P::Both, H::Press, true, true, G::Marks},
    {"SetRating4", "Rating 4 stars", "4", P::Both, H::Press, true, true, G::Marks},
    {"SetRating5", "Rating 5 stars", "5", P::Both, H::Press, true, true, G::Marks},
    {"DeletePicture", "Move to trash (in the grid: the selection)", "Del", P::Both, H::Press, true, false, G::Files},
    {"RefreshStats", "Refresh the community scores", "F5", P::View, H::Press, true, false, G::Marks},
    {"OverviewGrid", "Overview grid, and back to the picture", "G", P::Both, H::Press, false, false, G::View},
    {"CloseGrid", "Back to the picture of the chosen cell", "Esc, Return, Enter", P::Grid, H::Press, false, false, G::View},
    {"ToggleExif", "Show or hide the EXIF information", "Ctrl+E", P::Both, H::Press, false, false, G::Panels},
    {"RotateLeft", "Rotate counter-clockwise (JPEG only)", "L", P::View, H::Release, false, false, G::Files},
    {"RotateRight", "Rotate clockwise (JPEG only)", "R", P::View, H::Release, false, false, G::Files},
    {"KeyboardShortcuts", "Keyboard shortcuts", "F1", P::Both, H::Release, false, false, G::Panels},
    {"FullScreen", "Full screen on or off", "F11", P::Both, H::Release, false, false, G::View},
    {"Toolbars", "Toolbars on or off", "F12", P::Both, H::Release, false, false, G::View},
    {"CrashReport", "Write a diagnostic report", "Ctrl+Alt+F12", P::Both, H::Release, false, false, G::Files},
    // Keys photographers know from other culling programs, beside the ones above. Undo and
    // redo repeat while held, as in an editor; Z acts on release, so that a held key does not
    // flicker the zoom.
    {"ClearRating", "No rating", "0", P::Both, H::Press, true, true, G::Marks},
    {"Reject", "Reject", "X", P::Both, H::Press, true, false, G::Marks},
    {"Undo", "Undo the last rating change", "Ctrl+Z", P::Both, H::Press, false, false, G::Marks},
    {"Redo", "Redo the rating change undone", "Ctrl+Shift+Z, Ctrl+Y", P::Both, H::Press, false, false, G::Marks},
    {"ZoomToggle", "Fit or 100 %, at the mouse", "Z", P::View, H::Release, false, false, G::View},
    {"GoToPicture", "Go to a picture by its number", "Ctrl+G", P::View, H::Release, false, false, G::Paging},
    {"Filmstrip", "Filmstrip on or off", "F", P::View, H::Release, false, false, G::View},
};

bool Acts(TKeyPlace place, TKeyPlace in) { return (int(place) & int(in)) != 0; }

// The X11 (and XKB) key codes of the main row's 1 to 9 and 0.
quint32 PositionOfDigit(int key) {
  if (key >= Qt::Key_1 && key <= Qt::Key_9) return quint32(key - Qt::Key_1 + 10);
  if (key == Qt::Key_0) return 19;
  return 0;
}

bool Loose(const TKeyCommand& command, const QKeyCombination& key) {
  return command.AnyModifiers && (key.keyboardModifiers() & kCounted) == Qt::NoModifier;
}

// Two bindings of one key and the same modifiers. A binding that takes any modifiers does
// not clash with one that names them: the one that names them goes first (Find).
bool Overlap(const QKeySequence& a, const QKeySequence& b) { return a[0] == b[0]; }

QString KeysText(const QList<QKeySequence>& keys) {
  QStringList parts;
  for (const QKeySequence& key : keys) parts << key.toString(QKeySequence::PortableText);
  return parts.join(QStringLiteral(", "));
}

}  // namespace

const std::vector<TKeyCommand>& KeyCommands() { return kCommands; }

const char* KeyGroupTitle(TKeyGroup group) {
  switch (group) {
    case TKeyGroup::Paging: return "Paging";
    case TKeyGroup::Marks: return "Rating and marks";
    case TKeyGroup::View: return "View";
    case TKeyGroup::Panels: return "Panels";
    case TKeyGroup::Files: return "Files";
  }
  return "";
}

bool GridKeepsKey(int key) {
  static constexpr int kMoves[] = {Qt::Key_Left,   Qt::Key_Right,    Qt::Key_Up,   Qt::Key_Down,
                                   Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End};
  return std::find(std::begin(kMoves), std::end(kMoves), key) != std::end(kMoves);
}

bool TActionTable::ParseKeys(const QString& text, QList<QKeySequence>& keys, QString* error) {
  keys.clear();
  if (text.trimmed().isEmpty()) return true;  // no key at all
  // Commas separate the keys (QKeySequence would read them as one chord of several).
  for (const QString& part : text.split(QLatin1Char(','))) {
    const QString name = part.trimmed();
    const QKeySequence key = QKeySequence::fromString(name, QKeySequence::PortableText);
    const int code = key.count() == 1 ? int(key[0].key()) : int(Qt::Key_unknown);
    const bool modifierOnly =
        code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Alt || code == Qt::Key_Meta;
    if (name.isEmpty() || code == Qt::Key_unknown || code == 0 || modifierOnly) {
      if (error) *error = name.isEmpty() ? QStringLiteral("an empty key") : QStringLiteral("\"%1\"").arg(name);
      keys.clear();
      return false;
    }
    // The keypad's mark is no part of a binding: its digits act as the main row's.
    const QKeySequence plain(QKeyCombination(key[0].keyboardModifiers() & kCounted, key[0].key()));
    if (!keys.contains(plain)) keys << plain;
  }
  return true;
}

TActionTable::TActionTable(const QList<QPair<QString, QString>>& rebindings, QObject* parent) : QObject(parent) {
  const int count = int(kCommands.size());
  std::vector<QList<QKeySequence>> wanted(count);
  std::vector<bool> rebound(count, false);
  for (int i = 0; i < count; ++i) ParseKeys(QString::fromLatin1(kCommands[i].Defaults), wanted[i]);
  for (const auto& [name, text] : rebindings) {
    int row = -1;
    for (int i = 0; i < count && row < 0; ++i)
      if (name.compare(QLatin1String(kCommands[i].Name), Qt::CaseInsensitive) == 0) row = i;
    if (row < 0) {
      DebugLog(QStringLiteral("Shortcuts: no command is named %1; ignored").arg(name));
      continue;
    }
    QList<QKeySequence> keys;
    QString error;
    if (!ParseKeys(text, keys, &error)) {
      DebugLog(QStringLiteral("Shortcuts: %1=\"%2\": %3 is no key; its default keys stay").arg(name, text, error));
      continue;
    }
    wanted[row] = keys;
    rebound[row] = true;
  }

  // Earlier rows keep what they have; a later row's key with the same modifiers is refused
  // in each place where both act, whatever their phases (a key does one thing). The grid's
  // own keys never reach the grid's commands, so they cannot clash there.
  std::vector<QList<QKeySequence>> accepted(count);
  const auto accept = [&](int row, const QList<QKeySequence>& keys) {
    const TKeyCommand& command = kCommands[row];
    for (const QKeySequence& key : keys) {
      QString takenBy;
      for (int other = 0; other < row && takenBy.isEmpty(); ++other) {
        const TKeyCommand& earlier = kCommands[other];
        for (const QKeySequence& held : accepted[other]) {
          bool clash = false;
          for (TKeyPlace place : {TKeyPlace::View, TKeyPlace::Grid}) {
            if (!Acts(command.Place, place) || !Acts(earlier.Place, place)) continue;
            if (place == TKeyPlace::Grid && GridKeepsKey(key[0].key())) continue;
            clash = clash || Overlap(key, held);
          }
          if (clash) {
            takenBy = QLatin1String(earlier.Name);
            break;
          }
        }
      }
      if (takenBy.isEmpty()) {
        accepted[row] << key;
      } else {
        DebugLog(QStringLiteral("Shortcuts: %1 of %2 is taken by %3; refused")
                     .arg(key.toString(QKeySequence::PortableText), QLatin1String(command.Name), takenBy));
      }
    }
  };
  for (int i = 0; i < count; ++i) {
    accept(i, wanted[i]);
    if (rebound[i] && accepted[i].isEmpty() && !wanted[i].isEmpty()) {
      DebugLog(QStringLiteral("Shortcuts: %1 keeps its default keys").arg(QLatin1String(kCommands[i].Name)));
      QList<QKeySequence> defaults;
      ParseKeys(QString::fromLatin1(kCommands[i].Defaults), defaults);
      accept(i, defaults);
    }
  }

  for (int i = 0; i < count; ++i) {
    auto* action = new QAction(QString::fromLatin1(kCommands[i].Text), this);
    action->setObjectName(QLatin1String(kCommands[i].Name));
    // Never matched by Qt's shortcut handling (no widget owns it): the key hook triggers it.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setShortcuts(accepted[i]);
    fActions << action;
    if (rebound[i])
      DebugLog(QStringLiteral("Shortcuts: %1 = %2").arg(QLatin1String(kCommands[i].Name), KeysText(accepted[i])));
  }
}

QAction* TActionTable::Action(const QString& name) const {
  for (QAction* action : fActions)
    if (action->objectName() == name) return action;
  return nullptr;
}

int TActionTable::Row(const QAction* action) const { return int(fActions.indexOf(const_cast<QAction*>(action))); }

const TKeyCommand& TActionTable::Command(const QAction* action) const {
  const int row = Row(action);
  Q_ASSERT(row >= 0);
  return kCommands[std::max(row, 0)];
}

QList<QKeySequence> TActionTable::KeysIn(const QAction* action, TKeyPlace place) const {
  QList<QKeySequence> keys;
  if (!Acts(Command(action).Place, place)) return keys;
  for (const QKeySequence& key : action->shortcuts())
    if (place != TKeyPlace::Grid || !GridKeepsKey(key[0].key())) keys << key;
  return keys;
}

QAction* TActionTable::Find(const QKeyEvent& event, TKeyPlace place, TKeyPhase phase) const {
  if (phase == TKeyPhase::Release && event.isAutoRepeat()) return nullptr;
  const int key = event.key();
  if (place == TKeyPlace::Grid && GridKeepsKey(key)) return nullptr;
  const Qt::KeyboardModifiers mods = event.modifiers() & kCounted;
  // A character that needs Shift (?, #) names its key without it.
  const bool shiftedCharacter =
      (mods & Qt::ShiftModifier) && key < Qt::Key_Escape && !(key >= Qt::Key_A && key <= Qt::Key_Z);
  // Both phases are looked at, so that a key whose binding acts at the other phase does
  // nothing at this one.
  const auto first = [&](const std::function<bool(const TKeyCommand&, const QKeyCombination&)>& matches) {
    for (int i = 0; i < fActions.size(); ++i) {
      const TKeyCommand& command = kCommands[i];
      if (!Acts(command.Place, place)) continue;
      for (const QKeySequence& binding : fActions[i]->shortcuts())
        if (matches(command, binding[0])) return i;
    }
    return -1;
  };
  // A binding that names the modifiers goes before one that takes any.
  int row = first([&](const TKeyCommand&, const QKeyCombination& b) {
    const Qt::KeyboardModifiers wanted = b.keyboardModifiers();
    return b.key() == key && (wanted == mods || (shiftedCharacter && wanted == (mods & ~Qt::ShiftModifier)));
  });
  const quint32 position = event.nativeScanCode();
  if (row < 0)
    row = first([&](const TKeyCommand& command, const QKeyCombination& b) {
      if (!Loose(command, b)) return false;
      if (b.key() == key) return true;
      return command.DigitByPosition && position != 0 && PositionOfDigit(b.key()) == position;
    });
  return row >= 0 && kCommands[row].Phase == phase ? fActions[row] : nullptr;
}
