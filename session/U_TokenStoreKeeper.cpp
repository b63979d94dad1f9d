#include "session/U_TokenStoreKeeper.h"

#include "platform/U_SecretStore.h"

TTokenKeeper::TTokenKeeper(QObject* context, TSettingsStore& store, TOAuthData& holder,
                           const QString& serviceName, std::shared_ptr<TSecretStore> secrets)
    : fStore(store), fHolder(holder), fServiceName(serviceName), fSecrets(std::move(secrets)),
      fTasks(context, "Tokens") {}

TTokenKeeper::~TTokenKeeper() {
  fSecrets->StopPrompting();
  fTasks.Cancel();
  fTasks.Wait(TBackgroundTasks::DefaultWaitMs);
}

void TTokenKeeper::Load(std::function<void()> done) {
  fTasks.Run<TStoredTokens>(
      [store = fStore, secrets = fSecrets, name = fServiceName](const TTaskContext&) mutable {
        return ReadTokens(store, *secrets, name, TSecretPrompt::Allowed);
      },
      [this, done = std::move(done)](TStoredTokens tokens) {
        fKept = tokens;
        // A sign-in while the keyring was asking for its password is newer.
        if (!TokensOf(fHolder).SignedIn()) ApplyTokens(tokens, fHolder);
        if (done) done();
      });
}

void TTokenKeeper::Save(std::function<void(bool)> done) { Save(fHolder, std::move(done)); }

void TTokenKeeper::Save(const TOAuthData& holder, std::function<void(bool)> done) {
  const TStoredTokens tokens = TokensOf(holder);
  const unsigned turn = ++fWriteOrder->Latest;
  fTasks.Run<bool>(
      [store = fStore, secrets = fSecrets, name = fServiceName, tokens, order = fWriteOrder,
       turn](const TTaskContext&) mutable {
        const std::lock_guard<std::mutex> one(order->Lock);
        if (order->Latest != turn) return true;  // a newer sign-in or renewal is written instead
        return WriteTokens(store, *secrets, tokens, name, TSecretPrompt::Allowed);
      },
      [this, tokens, turn, done = std::move(done)](bool kept) {
        if (kept && fWriteOrder->Latest == turn) fKept = tokens;
        if (done) done(kept);
      });
}

bool TTokenKeeper::SaveAtClose() {
  fSecrets->StopPrompting();
  fTasks.Cancel();
  // Each of their keyring calls now ends within its time-out; a write below waits for
  // the one still under way anyway.
  fTasks.Wait(TBackgroundTasks::DefaultWaitMs);
  const TStoredTokens now = TokensOf(fHolder);
  // Tokens never read (the window closed before) are not known to have changed: an empty
  // holder must not wipe them.
  if (fKept ? now == *fKept : !now.SignedIn()) return true;
  const std::lock_guard<std::mutex> one(fWriteOrder->Lock);
  ++fWriteOrder->Latest;  // a write still waiting is older
  const bool kept = WriteTokens(fStore, *fSecrets, now, fServiceName);
  if (kept) fKept = now;
  return kept;
}
