#pragma once
// Makes one widget (or window) a drop target for files and folders dragged from a file
// manager. For each drag the dropped paths are collected once, the owner's handlers are
// called with them, the keys held, the point and a proposed drop type, and the type the
// handlers settle on becomes the answer to the drag source.
//
// The component keeps the effect-word logic of a shell drop target (drop types carry a
// drop-image value, the handlers start from a type worked out of the effects the source
// allows); Qt's drag events are translated into that word and the answer back into an
// accepted action. Only QtCore and QtGui are used, so the target is any QObject that
// receives drag events: the component installs itself as that object's event filter.
//
// Linux desktops have no drop description and no drag-image helper: Description and
// InsertInDescription are kept as settings and not shown anywhere.

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <initializer_list>

// The drop type. Each type stands for a drop-image value (DropImageValue), which is what
// goes back to the source in the effect word.
enum TDragType : quint8 {
  DT_NONE = 0,
  DT_COPY = 1,
  DT_MOVE = 2,
  DT_LINK = 3,
  DT_LABEL = 4,
  DT_WARNING = 5,
  DT_NOIMAGE = 6
};

enum TDragDropKey : quint8 {
  DKS_CONTROL = 0,
  DKS_SHIFT = 1,
  DKS_ALT = 2,
  DKS_LBUTTON = 3,
  DKS_MBUTTON = 4,
  DKS_RBUTTON = 5
};

// A set of TDragDropKey in one byte: bit n stands for the key of ordinal n.
class TDragDropKeys {
public:
  constexpr TDragDropKeys() = default;
  constexpr TDragDropKeys(std::initializer_list<TDragDropKey> keys) {
    for (TDragDropKey k : keys) Include(k);
  }
  constexpr bool Contains(TDragDropKey key) const { return (fBits >> key) & 1u; }
  constexpr void Include(TDragDropKey key) { fBits = static_cast<quint8>(fBits | (1u << key)); }
  constexpr quint8 Bits() const { return fBits; }
  constexpr bool operator==(const TDragDropKeys&) const = default;

private:
  quint8 fBits = 0;
};
static_assert(sizeof(TDragDropKeys) == 1);

// The key-state word the keys are read from, one bit per key or button held.
constexpr quint32 MK_LBUTTON = 0x01;
constexpr quint32 MK_RBUTTON = 0x02;
constexpr quint32 MK_SHIFT = 0x04;
constexpr quint32 MK_CONTROL = 0x08;
constexpr quint32 MK_MBUTTON = 0x10;
constexpr quint32 MK_ALT = 0x20;

// The effect word: copy 1, move 2, link 4, as Qt numbers its drop actions.
quint32 DropImageValue(TDragType type);
// The type proposed to the handlers: returnedEffect itself, or, for DT_NONE, the first of
// copy, move, link and no-image that the source allows.
TDragType ProposedType(TDragType returnedEffect, quint32 effect);
// The type the over and drop handlers start with: the last type, in ordinal order, whose
// drop-image value shares a bit with effect; the proposed type when none does. So any of
// copy, move or link gives DT_WARNING, bit 8 gives DT_NOIMAGE.
TDragType StartingType(TDragType proposed, quint32 effect);
TDragDropKeys KeysFromState(quint32 keyState);
quint32 KeyStateFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
quint32 EffectFromActions(Qt::DropActions actions);
// The action that answers an effect word: of the bits in both effect and allowed, copy
// before move before link, so that a many-bit answer never asks the source to delete
// what it may also copy. IgnoreAction when none is left (DT_NONE, DT_NOIMAGE, or an
// effect the source does not allow).
Qt::DropAction ActionForEffect(quint32 effect, Qt::DropActions allowed);

class TShellDragDrop;

using TShellDragDropEvent = std::function<void(TShellDragDrop* sender, const QStringList& values,
                                               TDragDropKeys keys, QPoint point, TDragType& type)>;
using TShellDragLeaveEvent = std::function<void(TShellDragDrop* sender)>;

class TShellDragDrop : public QObject {
  Q_OBJECT
public:
  // The owner is the QObject parent; without a Target the nearest widget or window among
  // the owner and its parents becomes the target at StartDD.
  explicit TShellDragDrop(QObject* owner = nullptr);
  ~TShellDragDrop() override;

  // Enabled starts set but nothing is registered until the owner, with the handlers and
  // settings in place, calls Loaded once: it registers when Enabled is still set.
  void Loaded();
  // Registering installs the event filter and, for a widget, switches its acceptDrops on;
  // revoking undoes both.
  bool StartDD();
  bool StopDD();

  // The drag steps, with the point in the target's coordinates and the effect word in and
  // out. False when the data holds no URL list: then no handler runs and effect is kept.
  // The event filter calls these for the target's drag events.
  bool DragEnter(const QMimeData* data, quint32 keyState, QPoint point, quint32& effect);
  void DragOver(quint32 keyState, QPoint point, quint32& effect);
  void DragLeave();
  bool Drop(const QMimeData* data, quint32 keyState, QPoint point, quint32& effect);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  // Stored only: the URL list is there at once, so it is always built on the spot.
  bool Async() const { return FAsync; }
  void SetAsync(bool value) { FAsync = value; }
  QObject* Target() const { return FTarget; }
  void SetTarget(QObject* value);
  TDragType ReturnedEffect() const { return FReturnedEffect; }
  void SetReturnedEffect(TDragType value) { FReturnedEffect = value; }
  bool BuildListOnEnter() const { return FBuildListOnEnter; }
  void SetBuildListOnEnter(bool value) { FBuildListOnEnter = value; }
  // The local paths of the dragged file URLs, in the source's order.
  const QStringList& FileList() const { return FFileList; }
  QString Description() const { return FDescription; }
  void SetDescription(const QString& value) { FDescription = value; }
  QString InsertInDescription() const { return FInsertInDescription; }
  void SetInsertInDescription(const QString& value) { FInsertInDescription = value; }
  // The current drag's data, from the enter to the leave, or after a drop until the next
  // drag; null once the source has freed it.
  const QMimeData* DataObject() const { return FDataObject.data(); }
  // The effect word the source allows in the step whose handler is running (copy 1, move
  // 2, link 4): the starting type tells a handler little of it, and an answer the source
  // does not allow is no drop.
  quint32 SourceEffect() const { return fSourceEffect; }

  TShellDragDropEvent OnDragEnter;
  TShellDragDropEvent OnDragOver;
  TShellDragDropEvent OnDrop;
  TShellDragLeaveEvent OnDragLeave;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  bool BuildDropList(const QMimeData* data);
  void TargetDestroyed(QObject* target);

  bool FEnabled = true;
  bool FAsync = true;
  QObject* FTarget = nullptr;  // cleared through its destroyed signal
  QMetaObject::Connection fTargetWatch;
  bool fRegistered = false;    // the filter sits on FTarget
  bool fTargetGoing = false;   // FTarget is being destroyed: leave it alone
  TDragType FReturnedEffect = DT_COPY;
  bool FBuildListOnEnter = true;
  QStringList FFileList;
  QString FDescription;
  QString FInsertInDescription;
  QPointer<const QMimeData> FDataObject;
  quint32 fSourceEffect = 0;
};
