#include "loading/C_ShellDragDrop.h"

#include <QEvent>
#include <QMimeData>
#include <QThread>
#include <QUrl>
#include <QtGui/QDropEvent>
#include <iterator>

namespace {

constexpr quint32 kDropImageValues[] = {0, 1, 2, 4, 6, 7, 8};  // by TDragType ordinal

struct TKeyBit {
  TDragDropKey Key;
  quint32 Bit;
};
constexpr TKeyBit kKeyBits[] = {
    {DKS_CONTROL, MK_CONTROL}, {DKS_SHIFT, MK_SHIFT},     {DKS_ALT, MK_ALT},
    {DKS_LBUTTON, MK_LBUTTON}, {DKS_MBUTTON, MK_MBUTTON}, {DKS_RBUTTON, MK_RBUTTON},
};

constexpr quint32 kEffectCopy = 1;
constexpr quint32 kEffectMove = 2;
constexpr quint32 kEffectLink = 4;
constexpr quint32 kEffectNoImage = 8;

// The answer goes into the event. A refused step also carries IgnoreAction, so that a move
// that Qt pre-accepts with the enter's action does not slip through. A successful enter
// stays accepted as an event even when its answer is no drop: Qt widgets hear no further
// moves of a drag whose enter was ignored, whereas every move must reach the over handler
// (whose answer the source sees, since Qt sends a move right after the enter).
void Answer(QDropEvent* event, bool ok, quint32 effect, bool isEnter) {
  const Qt::DropAction action =
      ok ? ActionForEffect(effect, event->possibleActions()) : Qt::IgnoreAction;
  event->setDropAction(action);
  event->setAccepted(action != Qt::IgnoreAction || (isEnter && ok));
}

void SetAcceptDrops(QObject* target, bool on) {
  // Through the property, so that this library needs no QtWidgets.
  if (target->isWidgetType()) target->setProperty("acceptDrops", on);
}

}  // namespace

quint32 DropImageValue(TDragType type) {
  return type < std::size(kDropImageValues) ? kDropImageValues[type] : 0;
}

TDragType ProposedType(TDragType returnedEffect, quint32 effect) {
  if (returnedEffect != DT_NONE) return returnedEffect;
  if (effect & kEffectCopy) return DT_COPY;
  if (effect & kEffectMove) return DT_MOVE;
  if (effect & kEffectLink) return DT_LINK;
  if (effect & kEffectNoImage) return DT_NOIMAGE;
  return DT_NONE;
}

TDragType StartingType(TDragType proposed, quint32 effect) {
  TDragType result = proposed;
  for (int t = DT_NONE; t <= DT_NOIMAGE; ++t)
    if (effect & DropImageValue(static_cast<TDragType>(t))) result = static_cast<TDragType>(t);
  return result;
}

TDragDropKeys KeysFromState(quint32 keyState) {
  TDragDropKeys keys;
  for (const TKeyBit& kb : kKeyBits)
    if (keyState & kb.Bit) keys.Include(kb.Key);
  return keys;
}

quint32 KeyStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  quint32 state = 0;
  if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
  if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
  if (modifiers & Qt::AltModifier) state |= MK_ALT;
  if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
  if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
  if (buttons & Qt::RightButton) state |= MK_RBUTTON;
  return state;
}

quint32 EffectFromActions(Qt::DropActions actions) {
  quint32 effect = 0;
  if (actions & Qt::CopyAction) effect |= kEffectCopy;
  if (actions & Qt::MoveAction) effect |= kEffectMove;
  if (actions & Qt::LinkAction) effect |= kEffectLink;
  return effect;
}

Qt::DropAction ActionForEffect(quint32 effect, Qt::DropActions allowed) {
  const quint32 bits = effect & EffectFromActions(allowed);
  if (bits & kEffectCopy) return Qt::CopyAction;
  if (bits & kEffectMove) return Qt::MoveAction;
  if (bits & kEffectLink) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

TShellDragDrop::TShellDragDrop(QObject* owner) : QObject(owner) {}

TShellDragDrop::~TShellDragDrop() {
  // An owner that is also the target has announced its end before deleting its children,
  // so the target is gone by now rather than half destroyed.
  StopDD();
}

void TShellDragDrop::Loaded() {
  if (FEnabled) StartDD();
}

bool TShellDragDrop::StartDD() {
  if (!FTarget) {
    QObject* owner = parent();
    while (owner && !owner->isWidgetType() && !owner->isWindowType()) owner = owner->parent();
    if (!owner) return false;
    SetTarget(owner);
  }
  // An event filter only sees objects of its own thread.
  const bool ok = FTarget->thread() == thread();
  if (ok) {
    // Installing again moves the filter to the front, as re-registering would.
    FTarget->installEventFilter(this);
    SetAcceptDrops(FTarget, true);
  }
  fRegistered = ok;
  FEnabled = ok;
  return ok;
}

bool TShellDragDrop::StopDD() {
  if (!FEnabled) return false;
  const bool revoked = fRegistered;
  if (fRegistered) {
    if (!fTargetGoing) {
      FTarget->removeEventFilter(this);
      SetAcceptDrops(FTarget, false);
    }
    fRegistered = false;
  }
  // Enabled keeps telling whether the target is registered.
  FEnabled = !revoked;
  return revoked;
}

void TShellDragDrop::SetEnabled(bool value) {
  if (value == FEnabled) return;
  if (value)
    StartDD();
  else
    StopDD();
}

void TShellDragDrop::SetTarget(QObject* value) {
  if (value == FTarget) return;
  const bool hadTarget = FTarget != nullptr;
  const bool wasEnabled = FEnabled;
  if (hadTarget) {
    SetEnabled(false);
    QObject::disconnect(fTargetWatch);
  }
  FTarget = value;
  if (FTarget) {
    fTargetWatch = connect(FTarget, &QObject::destroyed, this, &TShellDragDrop::TargetDestroyed);
    // A first target leaves registering to StartDD; a new one takes over the registration.
    if (hadTarget) SetEnabled(wasEnabled);
  }
}

void TShellDragDrop::TargetDestroyed(QObject* target) {
  if (target != FTarget) return;
  // The registration goes with the object.
  fTargetGoing = true;
  SetTarget(nullptr);
  fTargetGoing = false;
}

bool TShellDragDrop::BuildDropList(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  // Only local files can be opened; anything else a browser drags along is left out.
  for (const QUrl& url : data->urls()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    if (!path.isEmpty()) FFileList.append(path);
  }
  return true;
}

bool TShellDragDrop::DragEnter(const QMimeData* data, quint32 keyState, QPoint point,
                               quint32& effect) {
  FDataObject = data;
  FFileList.clear();
  fSourceEffect = effect;
  if (FBuildListOnEnter && (OnDragEnter || OnDragOver) && !BuildDropList(data)) return false;
  TDragType type = ProposedType(FReturnedEffect, effect);
  if (OnDragEnter) {
    // A copy: a handler that runs a nested event loop may see the next drag refill the list.
    const QStringList values = FFileList;
    OnDragEnter(this, values, KeysFromState(keyState), point, type);
  }
  effect = DropImageValue(type);
  return true;
}

void TShellDragDrop::DragOver(quint32 keyState, QPoint point, quint32& effect) {
  fSourceEffect = effect;
  TDragType type = ProposedType(FReturnedEffect, effect);
  if (OnDragOver) {
    type = StartingType(type, effect);
    const QStringList values = FFileList;
    OnDragOver(this, values, KeysFromState(keyState), point, type);
  }
  effect = DropImageValue(type);
}

void TShellDragDrop::DragLeave() {
  if (OnDragLeave) OnDragLeave(this);
  FDataObject = nullptr;
}

bool TShellDragDrop::Drop(const QMimeData* data, quint32 keyState, QPoint point,
                          quint32& effect) {
  // Kept after the drop until the next drag enters or leaves.
  FDataObject = data;
  fSourceEffect = effect;
  if (FFileList.isEmpty() && !BuildDropList(data)) return false;
  TDragType type = ProposedType(FReturnedEffect, effect);
  if (OnDrop) {
    type = StartingType(type, effect);
    const QStringList values = FFileList;
    OnDrop(this, values, KeysFromState(keyState), point, type);
  }
  effect = DropImageValue(type);
  return true;
}

bool TShellDragDrop::eventFilter(QObject* watched, QEvent* event) {
  if (!fRegistered || watched != FTarget) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // The event's position is already in the target's own coordinates.
      const QPoint point = e->position().toPoint();
      const quint32 keyState = KeyStateFromQt(e->modifiers(), e->buttons());
      quint32 effect = EffectFromActions(e->possibleActions());
      bool ok = true;
      if (event->type() == QEvent::DragEnter)
        ok = DragEnter(e->mimeData(), keyState, point, effect);
      else if (event->type() == QEvent::DragMove)
        DragOver(keyState, point, effect);
      else
        ok = Drop(e->mimeData(), keyState, point, effect);
      Answer(e, ok, effect, event->type() == QEvent::DragEnter);
      return true;
    }
    case QEvent::DragLeave:
      DragLeave();
      return true;
    default:
      return false;
  }
}
