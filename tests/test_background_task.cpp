// Background tasks: results reach the owner's thread, cancelling releases a task that waits
// for that thread, and an owner never waits for ever.

#include "Common/U_BackgroundTask.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(BackgroundTasks, AResultReachesTheOwnersThreadAndTheCountFalls) {
  QObject owner;
  TBackgroundTasks tasks(&owner, "Test");
  QThread* workThread = nullptr;
  QThread* doneThread = nullptr;
  int result = 0;
  tasks.Run<int>(
      [&](const TTaskContext&) {
        workThread = QThread::currentThread();
        return 42;
      },
      [&](int value) {
        doneThread = QThread::currentThread();
        result = value;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return result == 42; }, 5000));
  EXPECT_EQ(doneThread, owner.thread());
  EXPECT_NE(workThread, owner.thread());
  EXPECT_TRUE(tasks.Wait(5000));
  EXPECT_EQ(tasks.Running(), 0);
}

TEST(BackgroundTasks, CancelReleasesATaskWaitingForTheOwnerAndDropsItsStep) {
  QObject owner;
  TBackgroundTasks tasks(&owner, "Test");
  std::atomic<bool> delivered{true}, ran{false}, stopSeen{false};
  tasks.Start([&](const TTaskContext& task) {
    delivered = task.Deliver([&] { ran = true; });
    stopSeen = task.StopRequested();
  });
  // This thread serves no events, as an owner waiting for its workers at shutdown does.
  QThread::msleep(50);
  EXPECT_EQ(tasks.Running(), 1);
  tasks.Cancel();
  EXPECT_TRUE(tasks.Wait(5000));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(stopSeen);
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);

  // A task started after the cancel stops at once.
  std::atomic<bool> stoppedAtStart{false};
  tasks.Start([&](const TTaskContext& task) { stoppedAtStart = task.StopRequested(); });
  EXPECT_TRUE(tasks.Wait(5000));
  EXPECT_TRUE(stoppedAtStart);
}

TEST(BackgroundTasks, AnOwnerWaitsWithinItsBoundAndLetsAStuckTaskGo) {
  auto stuck = std::make_shared<std::atomic<bool>>(true);
  {
    QObject owner;
    TBackgroundTasks tasks(&owner, "Test");
    tasks.Start([stuck](const TTaskContext&) {
      // Deaf to the stop token, as a blocked system call would be.
      while (stuck->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(tasks.Wait(100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  }
  // The owner is gone; the task ends later, touching only what it shares.
  *stuck = false;
  QThread::msleep(50);
}

}  // namespace
