#pragma once
// Keeps one token holder's tokens between runs for the main window, which never waits for
// the keyring: the stored tokens are read in the background when the window is first
// activated (a locked keyring that holds them may show its password window meanwhile),
// each sign-in is written in the background, and at close whatever changed since is
// written without asking anybody, every wait for the keyring bounded by its time-out.
//
// Threads: everything here runs on the window's thread; the tasks touch only their own
// copies and the shared secret store, never the holder.

#include "Common/U_BackgroundTask.h"
#include "online/U_TokenStore.h"
#include "platform/U_SettingsStore.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class TOAuthData;
class TSecretStore;

class TTokenKeeper {
public:
  TTokenKeeper(QObject* context, TSettingsStore& store, TOAuthData& holder, const QString& serviceName,
               std::shared_ptr<TSecretStore> secrets);
  // Stops the tasks and waits for them, within a bound.
  ~TTokenKeeper();
  TTokenKeeper(const TTokenKeeper&) = delete;
  TTokenKeeper& operator=(const TTokenKeeper&) = delete;

  // The holder takes the stored tokens when they arrive, unless a sign-in came first.
  // done, when given, runs after that.
  void Load(std::function<void()> done = {});
  // The holder's tokens as they are now; done(kept) runs when they are written, kept false
  // when neither the keyring nor the settings file could take them.
  void Save(std::function<void(bool kept)> done = {});
  // The same for tokens copied from the holder elsewhere (an upload's thread goes on using
  // the holder). Writes land in the order they were asked for: one asked later wins.
  void Save(const TOAuthData& tokens, std::function<void(bool kept)> done = {});
  // At close: no password window any more, the tasks stopped, then what changed since the
  // last read or write is written. False when it could not be kept.
  bool SaveAtClose();

  TSecretStore& Secrets() { return *fSecrets; }

private:
  TSettingsStore fStore;  // a copy naming the same file: the tasks take their own
  TOAuthData& fHolder;
  const QString fServiceName;
  const std::shared_ptr<TSecretStore> fSecrets;
  std::optional<TStoredTokens> fKept;  // what the store holds, as far as this run knows
  // Writes run one at a time, and one that a newer write overtook is left out.
  struct TWriteOrder {
    std::mutex Lock;
    std::atomic<unsigned> Latest{0};
  };
  const std::shared_ptr<TWriteOrder> fWriteOrder = std::make_shared<TWriteOrder>();
  TBackgroundTasks fTasks;             // last: goes first
};
