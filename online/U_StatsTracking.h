#pragma once
// Usage statistics: the handful of events the program reports to a statistics script
// (how it was launched, uploads and their outcome, share buttons, two tool buttons).
//
// Events are queued on the user-interface thread and each flush hands the queue to one
// short-lived sender task, which sends one signed GET per event to
// <base>/generateEvent.php. Nothing is sent while no base address is configured. The
// sender gives up for the rest of the run when the server answers "STOP" or "KO", or
// after six failed sends. Nothing about statistics is ever shown to the user.
//
// Threads: SetStatsServer, SetStatsCategory, QueueEvent, FlushEvents, SendEventNow and the
// shut-down belong to the user-interface thread; senders only read the configuration and
// touch the stopped flag and the failure count, which are atomic.

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

class TStatsEvent {
public:
  TStatsEvent();  // now, empty texts, value 0

  QDateTime tTime;  // when it happened (local); kept here, never sent
  QString sCategory;
  QString sAction;
  QString sLabel;  // may be empty
  int32_t iValue = 0;
};

// The events of one flush, in order of arrival.
class TStatsList {
public:
  void AddEvent(const QString& category, const QString& action, const QString& label, int32_t value);
  int Count() const { return static_cast<int>(fItems.size()); }
  bool IsEmpty() const { return fItems.empty(); }
  const TStatsEvent& operator[](int index) const { return fItems.at(static_cast<size_t>(index)); }

private:
  std::vector<TStatsEvent> fItems;
};

// How one sender talks to the server: its time-outs and the token that aborts a request
// in flight (set for the senders of a flush, so that the program's end never waits for a
// silent server).
struct TStatsHttpClient {
  std::chrono::milliseconds ConnectTimeout{10000};
  std::chrono::milliseconds ReadTimeout{10000};  // any stretch without a byte arriving
  // Unset (zero): no bound on the whole request beyond the two above.
  std::chrono::milliseconds TotalTimeout{0};
  std::stop_token Stop;
};

// The sender of one flush: owns its list and its client, and sends every event in order
// on a background task. Results are not looked at; nothing is retried or kept.
class TStatsThread {
public:
  explicit TStatsThread(TStatsList list);
  const TStatsList& StatsList() const { return FStatsList; }
  void Execute(std::stop_token stop);

private:
  TStatsList FStatsList;
  TStatsHttpClient FIdHttp;
};

// Where events go: the base address of the statistics script (empty: nothing is sent) and
// the salt of the signature, which the server must share.
void SetStatsServer(const QString& baseUrl, const QString& salt);
void SetStatsCategory(const QString& category);
QString StatsCategory();
// The language sent as lng: at start the two-letter ISO 639 name of the default locale.
// Empty leaves the parameter out.
void SetStatsLanguage(const QString& language);
QString StatsLanguage();
// The two-letter ISO 639 name of locale's language; empty when it has none.
QString LanguageOfLocale(const QLocale& locale);

// The query the signature covers, the signature over it and salt, and the address sent.
QString StatsQuery(const QString& category, const QString& action, const QString& label, int32_t value,
                   const QString& language);
QString StatsSignature(const QString& query, const QString& salt);
QByteArray StatsAddress(const QString& baseUrl, const QString& query, const QString& signature);

// Sends one event with client. True when the server answered exactly "OK". Does nothing
// (false) without a client, without a base address or once sending has stopped; a failed
// request counts towards the six that stop it, a "STOP" or "KO" stops it at once.
bool SendEvent(const TStatsHttpClient* client, const QString& category, const QString& action,
               const QString& label, int32_t value);

// Queues an event with the current category for the next flush.
void QueueEvent(const QString& action, const QString& label = {}, int32_t value = 0);
// Hands the queued events to a new sender; with none queued, starts nothing.
void FlushEvents();
// Sends one event at once on the calling thread: half a second to connect, a tenth of a
// second for the answer.
void SendEventNow(const QString& action, const QString& label = {}, int32_t value = 0);

// Called with every event that is queued or sent at once (on the calling thread), before
// anything goes out; an empty function removes the observer.
void SetStatsObserver(std::function<void(const TStatsEvent&)> observer);

bool StatsStopped();
int StatsFailures();
// Senders started since the program began.
int StatsSendersStarted();
// Clears the stopped flag and the failure count, as at the start of a run.
void ResetStatsSending();
// Waits until the senders started so far have ended; false when some still ran after
// timeoutMs.
bool WaitForStatsSenders(int timeoutMs);
// At the end of the program: the queue is dropped unsent, running senders are told to
// stop (a request in flight is aborted) and waited for at most waitMs. False when some
// were still running then; they are let go.
bool ShutDownStatsSenders(int waitMs);
