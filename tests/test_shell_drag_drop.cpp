/*
 * Checks the drag-and-drop component TShellDragDrop in two layers. First, free functions are
 * tested case by case: the proposed and starting drag types, the key bits taken from Qt modifiers
 * and buttons, and the mapping between drag types, effect words and Qt drop actions. Then the
 * ShellDragDropWidget fixture sends real Qt enter, move, drop and leave events to a widget. Its
 * handlers record each call into a shared list and answer with a type the test can change between
 * steps. Handlers only fire after Loaded() or StartDD() registers a target, and SetEnabled and
 * SetTarget move or remove that registration.
 */
#include "loading/C_ShellDragDrop.h"

#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Effect bits used throughout are copy 1, move 2 and link 4, so the three together make the effect
// word 7, as EffectFromActions confirms below.
constexpr Qt::DropActions kAll = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

// A returned type other than DT_NONE wins whatever the effect. With DT_NONE, the lowest effect bit
// among 1, 2, 4 and 8 picks copy, move, link or no-image, so effect 6 gives move and 12 gives
// link. An effect with none of those bits, such as 0x10, gives DT_NONE.
TEST(ShellDragDrop, ProposedTypeIsTheReturnedEffectOrTheFirstAllowedEffect) {
  const struct {
    TDragType returned;
    quint32 effect;
    TDragType proposed;
  } cases[] = {
      {DT_COPY, 0, DT_COPY},        {DT_LINK, 3, DT_LINK},      {DT_LABEL, 0, DT_LABEL},
      {DT_NOIMAGE, 1, DT_NOIMAGE},  {DT_NONE, 3, DT_COPY},      {DT_NONE, 2, DT_MOVE},
      {DT_NONE, 6, DT_MOVE},        {DT_NONE, 12, DT_LINK},     {DT_NONE, 8, DT_NOIMAGE},
      {DT_NONE, 0, DT_NONE},        {DT_NONE, 0x10, DT_NONE},   {DT_NONE, 0x80000000u, DT_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProposedType(c.returned, c.effect), c.proposed)
        << "returned " << int(c.returned) << " effect " << c.effect;
}

// Types are scanned as none, copy, move, link, label, warning, no-image, and the last whose value
// shares a bit with the effect is kept. Effect 1 shares a bit with warning (7) but not with
// no-image (8), so it gives warning, while 9 reaches no-image. With no shared bit, as for 0 or
// 0x10, the proposed type is kept.
TEST(ShellDragDrop, OverAndDropStartFromTheLastTypeSharingABitWithTheEffect) {
  const struct {
    TDragType proposed;
    quint32 effect;
    TDragType starting;
  } cases[] = {
      {DT_COPY, 7, DT_WARNING},    {DT_COPY, 1, DT_WARNING},   {DT_NONE, 2, DT_WARNING},
      {DT_MOVE, 4, DT_WARNING},    {DT_COPY, 8, DT_NOIMAGE},   {DT_COPY, 9, DT_NOIMAGE},
      {DT_LINK, 0, DT_LINK},       {DT_LABEL, 0x10, DT_LABEL}, {DT_NONE, 0, DT_NONE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StartingType(c.proposed, c.effect), c.starting)
        << "proposed " << int(c.proposed) << " effect " << c.effect;
}

// The state word is built from MK_ bits, so each case checks both the conversion from Qt and the
// reading of that word back into a key set.
TEST(ShellDragDrop, KeysComeFromQtModifiersAndButtons) {
  const struct {
    Qt::KeyboardModifiers modifiers;
    Qt::MouseButtons buttons;
    quint32 keyState;
    TDragDropKeys keys;
  } cases[] = {
      {Qt::NoModifier, Qt::NoButton, 0, {}},
      {Qt::ControlModifier, Qt::LeftButton, MK_CONTROL | MK_LBUTTON, {DKS_CONTROL, DKS_LBUTTON}},
      {Qt::ShiftModifier | Qt::AltModifier, Qt::RightButton | Qt::MiddleButton,
       MK_SHIFT | MK_ALT | MK_RBUTTON | MK_MBUTTON,
       {DKS_SHIFT, DKS_ALT, DKS_RBUTTON, DKS_MBUTTON}},
      // Keys the drop target has no bit for are left out.
      {Qt::MetaModifier | Qt::KeypadModifier, Qt::BackButton, 0, {}},
  };
  for (const auto& c : cases) {
    const quint32 state = KeyStateFromQt(c.modifiers, c.buttons);
    EXPECT_EQ(state, c.keyState);
    EXPECT_EQ(KeysFromState(state), c.keys) << "state " << state;
  }
  // One bit per key, by ordinal, and nothing from the bits beside them.
  EXPECT_EQ(KeysFromState(MK_CONTROL).Bits(), 0x01);
  EXPECT_EQ(KeysFromState(MK_RBUTTON).Bits(), 0x20);
  // Even with all 32 bits set only six keys come out, and clearing the low six bits leaves none,
  // so only those six bits of the state are read.
  EXPECT_EQ(KeysFromState(0xFFFFFFFFu).Bits(), 0x3F);
  EXPECT_EQ(KeysFromState(0xFFFFFFC0u).Bits(), 0x00);
}

// ActionForEffect takes the first of copy, move and link that is both in the effect and allowed.
// Warning's 7 becomes copy when copy is allowed and move when it is not, label's 6 becomes move,
// and no-image's 8 matches no action and is ignored.
TEST(ShellDragDrop, EachTypeAnswersItsDropImageValueAsAnAllowedAction) {
  const struct {
    TDragType type;
    quint32 value;
    Qt::DropAction withAll;       // the source allows copy, move and link
    Qt::DropAction withMoveLink;  // the source allows move and link
  } cases[] = {
      {DT_NONE, 0, Qt::IgnoreAction, Qt::IgnoreAction},
      {DT_COPY, 1, Qt::CopyAction, Qt::IgnoreAction},
      {DT_MOVE, 2, Qt::MoveAction, Qt::MoveAction},
      {DT_LINK, 4, Qt::LinkAction, Qt::LinkAction},
      {DT_LABEL, 6, Qt::MoveAction, Qt::MoveAction},
      {DT_WARNING, 7, Qt::CopyAction, Qt::MoveAction},
      {DT_NOIMAGE, 8, Qt::IgnoreAction, Qt::IgnoreAction},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DropImageValue(c.type), c.value) << int(c.type);
    EXPECT_EQ(ActionForEffect(c.value, kAll), c.withAll) << int(c.type);
    EXPECT_EQ(ActionForEffect(c.value, Qt::MoveAction | Qt::LinkAction), c.withMoveLink)
        << int(c.type);
  }
  // Qt's TargetMoveAction adds nothing to the word, since only copy, move and link map to bits.
  EXPECT_EQ(EffectFromActions(kAll | Qt::TargetMoveAction), 7u);
  // With only link allowed, label's 6 passes over move and lands on link.
  EXPECT_EQ(ActionForEffect(6, Qt::LinkAction), Qt::LinkAction);
}

// One drag step as the handlers saw it.
struct TCall {
  // Name of the handler that ran: Enter, Over, Drop or Leave.
  QString Event;
  QStringList Values;
  // The key set as TDragDropKeys::Bits(), so it compares as a plain number.
  quint8 Keys = 0;
  QPoint Point;
  // The type the handler was handed, recorded before the test's answer replaces it.
  TDragType Type = DT_NONE;
};

// What the widget left on the Qt event after handling it: whether it was accepted and which drop
// action was set.
struct TAnswer {
  bool Accepted;
  Qt::DropAction Action;
  bool operator==(const TAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TAnswer& a) {
  return os << (a.Accepted ? "accepted " : "ignored ") << int(a.Action);
}

// A real widget as the window's drop area, and the drag events that the window system
// delivers to it: a folder, a picture, a catalog and a text file dragged from a file manager.
class ShellDragDropWidget : public ::testing::Test {
protected:
  QTemporaryDir dir;
  QWidget window;
  // Owned by the window and never deleted by the fixture; the last test in this file shows a
  // component going away with the widget that owns it.
  TShellDragDrop* dd = new TShellDragDrop(&window);
  QString folder, picture, catalog, text;
  QMimeData files;
  // Every handler call in order, shared by all recorders; tests read it through Events() and
  // through the fields of each entry.
  std::vector<TCall> calls;
  // The type each handler settles on; none leaves the type it was given.
  std::optional<TDragType> enterType, overType, dropType;

  void SetUp() override {
    folder = dir.filePath("Shots");
    QDir().mkpath(folder);
    picture = WriteFile(dir, "Shots/IMG_1.jpg");
    catalog = WriteFile(dir, "Cat.lrcat");
    text = WriteFile(dir, "notes.txt");
    // The folder comes first and is listed like the files, so the expected lists hold all four
    // paths in this order.
    files.setUrls(Urls({folder, picture, catalog, text}));
  }
  // Qt remembers the widget that took a drag's enter until the drag leaves or drops.
  void TearDown() override { Leave(); }

  static QList<QUrl> Urls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return urls;
  }

  // The answer is captured by reference, so a test can set or change enterType, overType or
  // dropType after RecordAll and the next call sees the new value. The type is pushed before it is
  // overwritten, so each TCall shows the handler's starting type.
  TShellDragDropEvent Recorder(const char* name, const std::optional<TDragType>& answer) {
    return [this, name, &answer](TShellDragDrop* sender, const QStringList& values,
                                 TDragDropKeys keys, QPoint point, TDragType& type) {
      EXPECT_EQ(sender, dd);
      calls.push_back({name, values, keys.Bits(), point, type});
      if (answer) type = *answer;
    };
  }

  void RecordAll() {
    dd->OnDragEnter = Recorder("Enter", enterType);
    dd->OnDragOver = Recorder("Over", overType);
    dd->OnDrop = Recorder("Drop", dropType);
    // A leave carries no list, keys or point, so its entry holds empty values.
    dd->OnDragLeave = [this](TShellDragDrop*) { calls.push_back({"Leave", {}, 0, {}, DT_NONE}); };
  }

  QStringList Events() const {
    QStringList events;
    for (const TCall& c : calls) events << c.Event;
    return events;
  }

  // sendEvent delivers synchronously, so when it returns the event's acceptance and action already
  // hold the widget's answer.
  static TAnswer Send(QWidget& target, QDropEvent& e) {
    QCoreApplication::sendEvent(&target, &e);
    return {e.isAccepted(), e.dropAction()};
  }
  TAnswer Enter(const QMimeData& data, Qt::DropActions actions, QPoint pt = {5, 6},
                Qt::KeyboardModifiers mods = {}, Qt::MouseButtons buttons = Qt::LeftButton,
                QWidget* target = nullptr) {
    QDragEnterEvent e(pt, actions, &data, buttons, mods);
    return Send(target ? *target : window, e);
  }
  TAnswer Over(const QMimeData& data, Qt::DropActions actions, QPoint pt = {5, 6},
               Qt::KeyboardModifiers mods = {}, Qt::MouseButtons buttons = Qt::LeftButton) {
    QDragMoveEvent e(pt, actions, &data, buttons, mods);
    // Qt hands a move on pre-accepted with the enter's action.
    e.setDropAction(Qt::CopyAction);
    e.accept();
    // Because the move arrives accepted with copy, an ignored answer in the tests below means the
    // component actively refused it.
    return Send(window, e);
  }
  TAnswer DropOn(const QMimeData& data, Qt::DropActions actions, QPoint pt = {5, 6},
                 Qt::KeyboardModifiers mods = {}, Qt::MouseButtons buttons = {}) {
    // No buttons by default, since a drop happens once the button is released.
    QDropEvent e(pt, actions, &data, buttons, mods);
    return Send(window, e);
  }
  // Goes to the window unless told otherwise; TearDown calls it so no drag outlives its test.
  void Leave(QWidget* target = nullptr) {
    QDragLeaveEvent e;
    QCoreApplication::sendEvent(target ? target : &window, &e);
  }
};

TEST_F(ShellDragDropWidget, AFullDragCallsTheHandlersInOrderAndAnswersTheSource) {
  enterType = DT_MOVE;
  overType = DT_NONE;
  RecordAll();
  // Loaded registers the window as the drop target; before it, the window takes no drags.
  dd->Loaded();
  ASSERT_TRUE(window.acceptDrops());

  // The enter handler is handed copy, the lowest bit of effect 7, and answers move, which the
  // source allows.
  EXPECT_EQ(Enter(files, kAll, {10, 20}, Qt::ControlModifier, Qt::LeftButton),
            (TAnswer{true, Qt::MoveAction}));
  // The move starts at warning and the handler answers none, so the pre-accepted move is turned
  // into a refusal.
  EXPECT_EQ(Over(files, kAll, {11, 21}, Qt::ShiftModifier | Qt::AltModifier,
                 Qt::LeftButton | Qt::RightButton),
            (TAnswer{false, Qt::IgnoreAction}));
  overType = DT_MOVE;
  // Effect 3 still shares a bit with warning, so the handler starts there again, and its move
  // answer is allowed.
  EXPECT_EQ(Over(files, Qt::CopyAction | Qt::MoveAction, {12, 22}),
            (TAnswer{true, Qt::MoveAction}));
  // The drop handler keeps the warning it starts with: of its effect 7 the source gets copy.
  EXPECT_EQ(DropOn(files, kAll, {13, 23}, {}, Qt::MiddleButton), (TAnswer{true, Qt::CopyAction}));

  ASSERT_EQ(Events(), QStringList({"Enter", "Over", "Over", "Drop"}));
  const QStringList paths{folder, picture, catalog, text};
  for (const TCall& c : calls) EXPECT_EQ(c.Values, paths) << c.Event.toStdString();
  // FileList still holds the enter's list after the drop.
  EXPECT_EQ(dd->FileList(), paths);
  // The enter starts from the proposed type; over and drop from the source's effects.
  EXPECT_EQ(calls[0].Type, DT_COPY);
  EXPECT_EQ(calls[1].Type, DT_WARNING);
  EXPECT_EQ(calls[2].Type, DT_WARNING);
  EXPECT_EQ(calls[3].Type, DT_WARNING);
  EXPECT_EQ(calls[0].Keys, TDragDropKeys({DKS_CONTROL, DKS_LBUTTON}).Bits());
  EXPECT_EQ(calls[1].Keys, TDragDropKeys({DKS_SHIFT, DKS_ALT, DKS_LBUTTON, DKS_RBUTTON}).Bits());
  EXPECT_EQ(calls[3].Keys, TDragDropKeys({DKS_MBUTTON}).Bits());
  EXPECT_EQ(calls[0].Point, QPoint(10, 20));
  EXPECT_EQ(calls[1].Point, QPoint(11, 21));
  EXPECT_EQ(calls[3].Point, QPoint(13, 23));
}

TEST_F(ShellDragDropWidget, TheListIsBuiltAtEachEnterAndKeptForTheDrop) {
  RecordAll();
  dd->Loaded();
  QMimeData other;
  other.setUrls(Urls({text}));

  // No leave is sent between the two drags; the drop ends the first one.
  Enter(files, kAll);
  // The drop reuses the enter's list, whatever the drop's data says.
  DropOn(other, kAll);
  ASSERT_EQ(Events(), QStringList({"Enter", "Drop"}));
  EXPECT_EQ(calls[1].Values, QStringList({folder, picture, catalog, text}));

  // The next drag starts from an empty list.
  Enter(other, kAll);
  EXPECT_EQ(calls.back().Values, QStringList({text}));
  EXPECT_EQ(dd->FileList(), QStringList({text}));
}

TEST_F(ShellDragDropWidget, WithoutBuildListOnEnterTheListWaitsForTheDrop) {
  RecordAll();
  dd->SetBuildListOnEnter(false);
  dd->Loaded();
  Enter(files, kAll);
  Over(files, kAll);
  // With building on enter off, neither enter nor over gets paths, and FileList stays empty until
  // the drop reads the data.
  EXPECT_TRUE(dd->FileList().isEmpty());
  DropOn(files, kAll);
  ASSERT_EQ(Events(), QStringList({"Enter", "Over", "Drop"}));
  EXPECT_TRUE(calls[0].Values.isEmpty());
  EXPECT_TRUE(calls[1].Values.isEmpty());
  EXPECT_EQ(calls[2].Values, QStringList({folder, picture, catalog, text}));
}

TEST_F(ShellDragDropWidget, OnlyADropHandlerLeavesTheListToTheDrop) {
  // Only OnDrop is set, so the enter calls no handler and builds no list, and the drop reads the
  // data itself.
  dd->OnDrop = Recorder("Drop", dropType);
  dd->Loaded();
  Enter(files, kAll);
  EXPECT_TRUE(dd->FileList().isEmpty());
  DropOn(files, kAll);
  ASSERT_EQ(Events(), QStringList({"Drop"}));
  EXPECT_EQ(calls[0].Values, QStringList({folder, picture, catalog, text}));
}

TEST_F(ShellDragDropWidget, WithoutHandlersEveryStepAnswersTheProposedType) {
  // Without handlers, the proposed type from SetReturnedEffect and the allowed actions decide
  // every step. Warning with move and link allowed becomes move, while link with only copy
  // allowed, or no-image, becomes IgnoreAction.
  dd->Loaded();
  const struct {
    TDragType returned;
    Qt::DropActions allowed;
    Qt::DropAction action;
  } cases[] = {
      {DT_COPY, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
      {DT_NONE, Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
      {DT_NONE, Qt::MoveAction | Qt::LinkAction, Qt::MoveAction},
      {DT_LINK, kAll, Qt::LinkAction},
      {DT_WARNING, Qt::MoveAction | Qt::LinkAction, Qt::MoveAction},
      // The answer a source does not allow, and answers with no action, are refusals.
      {DT_LINK, Qt::CopyAction, Qt::IgnoreAction},
      {DT_NOIMAGE, kAll, Qt::IgnoreAction},
      {DT_NONE, Qt::IgnoreAction, Qt::IgnoreAction},
  };
  for (const auto& c : cases) {
    dd->SetReturnedEffect(c.returned);
    const std::string what = "returned " + std::to_string(c.returned) + " allowed " +
                             std::to_string(int(c.allowed));
    const bool taken = c.action != Qt::IgnoreAction;
    // A refusing enter still keeps the widget as the drag's target.
    EXPECT_EQ(Enter(files, c.allowed), (TAnswer{true, c.action})) << what;
    // Over and drop are accepted only when an action was chosen. Each drop ends the drag, so the
    // next case starts with a fresh enter.
    EXPECT_EQ(Over(files, c.allowed), (TAnswer{taken, c.action})) << what;
    EXPECT_EQ(DropOn(files, c.allowed), (TAnswer{taken, c.action})) << what;
  }
}

// The enter answers none yet stays accepted, so Qt keeps sending moves, and the over handler can
// accept once Control is held.
TEST_F(ShellDragDropWidget, ARefusingEnterStillHearsEveryMove) {
  enterType = DT_NONE;
  RecordAll();
  dd->OnDragOver = [this](TShellDragDrop*, const QStringList&, TDragDropKeys keys, QPoint,
                          TDragType& type) {
    calls.push_back({"Over", {}, keys.Bits(), {}, type});
    type = keys.Contains(DKS_CONTROL) ? DT_COPY : DT_NONE;
  };
  dd->Loaded();
  EXPECT_EQ(Enter(files, kAll), (TAnswer{true, Qt::IgnoreAction}));
  EXPECT_EQ(Over(files, kAll), (TAnswer{false, Qt::IgnoreAction}));
  EXPECT_EQ(Over(files, kAll, {5, 6}, Qt::ControlModifier), (TAnswer{true, Qt::CopyAction}));
  EXPECT_EQ(Events(), QStringList({"Enter", "Over", "Over"}));
}

TEST_F(ShellDragDropWidget, DataWithoutAUrlListIsRefusedWithoutAHandlerCall) {
  RecordAll();
  enterType = dropType = DT_COPY;
  dd->Loaded();
  QMimeData plain;
  plain.setText(picture);
  EXPECT_EQ(Enter(plain, kAll), (TAnswer{false, Qt::IgnoreAction}));
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(dd->FileList().isEmpty());

  // The same at a drop that has to build the list itself.
  dd->SetBuildListOnEnter(false);
  // This enter succeeds only because it no longer reads the data. The drop then finds no URL list,
  // so it neither calls the handler nor accepts.
  ASSERT_TRUE(Enter(files, kAll).Accepted);
  EXPECT_EQ(DropOn(plain, kAll), (TAnswer{false, Qt::IgnoreAction}));
  EXPECT_EQ(Events(), QStringList({"Enter"}));
  EXPECT_TRUE(dd->FileList().isEmpty());
}

TEST_F(ShellDragDropWidget, OnlyLocalFilesAreListedInTheSourcesOrder) {
  RecordAll();
  dd->Loaded();
  QMimeData mixed;
  mixed.setUrls({QUrl::fromLocalFile(text), QUrl("https://example.com/IMG_9.jpg"),
                 QUrl::fromLocalFile(picture), QUrl("sftp://host/IMG_8.jpg")});
  Enter(mixed, kAll);
  EXPECT_EQ(dd->FileList(), QStringList({text, picture}));

  // A URL list with nothing local in it is a drag of no files, not a failure.
  QMimeData remote;
  remote.setUrls({QUrl("https://example.com/IMG_9.jpg")});
  // No enter answer is set, so the proposed copy comes back and the drag is accepted with an empty
  // list.
  EXPECT_EQ(Enter(remote, kAll), (TAnswer{true, Qt::CopyAction}));
  ASSERT_EQ(Events(), QStringList({"Enter", "Enter"}));
  EXPECT_TRUE(calls[1].Values.isEmpty());
}

TEST_F(ShellDragDropWidget, TheDataIsHeldFromEnterToLeaveAndAfterADrop) {
  RecordAll();
  dd->Loaded();
  auto data = std::make_unique<QMimeData>();
  data->setUrls(Urls({picture}));

  Enter(*data, kAll);
  // DataObject points at the very object the enter delivered.
  EXPECT_EQ(dd->DataObject(), data.get());
  Leave();
  EXPECT_EQ(Events(), QStringList({"Enter", "Leave"}));
  EXPECT_EQ(dd->DataObject(), nullptr);

  Enter(*data, kAll);
  DropOn(*data, kAll);
  EXPECT_EQ(dd->DataObject(), data.get());
  // The source frees its data once the drag is over.
  data.reset();
  // After the reset, DataObject reports nullptr rather than the freed address, so the component
  // follows the object's destruction.
  EXPECT_EQ(dd->DataObject(), nullptr);
}

TEST_F(ShellDragDropWidget, TheEffectWordFollowsTheHandlersType) {
  // Straight through the drag steps, to see the words a shell source would get back.
  RecordAll();
  dd->SetReturnedEffect(DT_NONE);
  quint32 effect = 3;
  // Called directly and without Loaded, so no widget registration takes part. With returned type
  // none, effect 3 proposes copy; no enter answer is set, so copy's value 1 is written back.
  ASSERT_TRUE(dd->DragEnter(&files, MK_LBUTTON, {1, 2}, effect));
  EXPECT_EQ(calls.back().Type, DT_COPY);
  EXPECT_EQ(effect, 1u);

  dropType.reset();
  effect = 7;
  // The drop starts from warning for effect 7 and, left unanswered, writes warning's 7 back.
  ASSERT_TRUE(dd->Drop(&files, 0, {1, 2}, effect));
  EXPECT_EQ(calls.back().Type, DT_WARNING);
  EXPECT_EQ(effect, 7u);

  dropType = DT_LABEL;
  effect = 7;
  dd->Drop(&files, 0, {1, 2}, effect);
  // Answered with label, the word becomes label's value 6.
  EXPECT_EQ(effect, 6u);

  // A failed step leaves the source's word as it was.
  QMimeData plain;
  plain.setText("x");
  effect = 5;
  EXPECT_FALSE(dd->DragEnter(&plain, 0, {1, 2}, effect));
  EXPECT_EQ(effect, 5u);
}

TEST_F(ShellDragDropWidget, EnabledSwitchesTheRegistrationOnAndOff) {
  RecordAll();
  // Nothing is registered before the owner has finished setting the component up.
  EXPECT_FALSE(window.acceptDrops());
  // The window does not accept drops yet, so this enter never reaches the component.
  Enter(files, kAll);
  EXPECT_TRUE(calls.empty());

  dd->Loaded();
  EXPECT_EQ(dd->Target(), &window);
  EXPECT_TRUE(dd->Enabled());
  EXPECT_TRUE(window.acceptDrops());

  dd->SetEnabled(false);
  EXPECT_FALSE(dd->Enabled());
  EXPECT_FALSE(window.acceptDrops());
  // Even a widget that takes drags for itself no longer reaches the handlers.
  window.setAcceptDrops(true);
  // Switching off detaches the component from the widget, not just the accept-drops flag, so the
  // enter is refused with no handler call.
  EXPECT_FALSE(Enter(files, kAll).Accepted);
  EXPECT_TRUE(calls.empty());

  dd->SetEnabled(true);
  EXPECT_TRUE(dd->Enabled());
  EXPECT_EQ(Enter(files, kAll), (TAnswer{true, Qt::CopyAction}));
  EXPECT_EQ(Events(), QStringList({"Enter"}));
}

TEST_F(ShellDragDropWidget, ANewTargetTakesTheRegistrationAlong) {
  RecordAll();
  auto* left = new QWidget(&window);
  auto* right = new QWidget(&window);
  dd->SetTarget(left);
  EXPECT_FALSE(left->acceptDrops());  // a first target waits for StartDD
  dd->Loaded();
  EXPECT_TRUE(left->acceptDrops());

  dd->SetTarget(right);
  EXPECT_TRUE(dd->Enabled());
  // While enabled, moving the target turns drops off on the old widget and on for the new one.
  EXPECT_FALSE(left->acceptDrops());
  EXPECT_TRUE(right->acceptDrops());
  // Turning drops back on for the old widget by hand does not route its events to the handlers
  // again.
  left->setAcceptDrops(true);
  Enter(files, kAll, {1, 1}, {}, Qt::LeftButton, left);
  EXPECT_TRUE(calls.empty());
  Enter(files, kAll, {3, 4}, {}, Qt::LeftButton, right);
  ASSERT_EQ(Events(), QStringList({"Enter"}));
  EXPECT_EQ(calls[0].Point, QPoint(3, 4));

  // Switched off, a new target is not registered either.
  dd->SetEnabled(false);
  dd->SetTarget(left);
  EXPECT_FALSE(dd->Enabled());
  Enter(files, kAll, {1, 1}, {}, Qt::LeftButton, left);
  EXPECT_EQ(Events(), QStringList({"Enter"}));
}

TEST_F(ShellDragDropWidget, ADestroyedTargetLeavesNoRegistrationAndStartTakesTheOwner) {
  RecordAll();
  auto* area = new QWidget(&window);
  dd->SetTarget(area);
  dd->Loaded();
  delete area;
  // Destroying the target clears Target and switches the component off.
  EXPECT_EQ(dd->Target(), nullptr);
  EXPECT_FALSE(dd->Enabled());

  // With no target, StartDD falls back to the owning window and registers it.
  EXPECT_TRUE(dd->StartDD());
  EXPECT_EQ(dd->Target(), &window);
  EXPECT_TRUE(window.acceptDrops());
  Enter(files, kAll);
  EXPECT_EQ(Events(), QStringList({"Enter"}));
}

TEST(ShellDragDrop, StartFailsWithoutAWidgetOwnerOrForAnotherThreadsObject) {
  QObject plainOwner;
  auto* dd = new TShellDragDrop(&plainOwner);
  // The owner is a plain QObject, so there is no widget to fall back on.
  EXPECT_FALSE(dd->StartDD());
  EXPECT_EQ(dd->Target(), nullptr);

  // A target living in another thread cannot be watched from here.
  QThread elsewhere;
  QObject remote;
  // The thread is never started; moving the object there is enough for StartDD to refuse it.
  remote.moveToThread(&elsewhere);
  dd->SetTarget(&remote);
  EXPECT_FALSE(dd->StartDD());
  EXPECT_FALSE(dd->Enabled());
  // Cleared while remote still exists; remote is declared after the component's owner and is
  // destroyed before it at scope end.
  dd->SetTarget(nullptr);
}

TEST(ShellDragDrop, DeletingTheComponentHandsTheWidgetBack) {
  QWidget window;
  auto* dd = new TShellDragDrop(&window);
  dd->Loaded();
  ASSERT_TRUE(window.acceptDrops());
  // Deleting the component turns drops off again on the window it had registered.
  delete dd;
  EXPECT_FALSE(window.acceptDrops());
  // And a component owned by its target goes with it without touching the dead widget.
  auto* owned = new QWidget;
  (new TShellDragDrop(owned))->Loaded();
  // Nothing is checked after this; the test passes when the deletion completes.
  delete owned;
}

}  // namespace
