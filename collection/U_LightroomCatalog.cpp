#include "collection/U_LightroomCatalog.h"

#include "Common/U_DateTime.h"
#include "Common/U_DebugLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sqlite3.h>
#include <chrono>
#include <limits>
#include <thread>

namespace {

// A prepared statement that is finalized on every way out, with its columns found by name.
class TStatement {
public:
  TStatement(sqlite3* db, const char* sql) { fRc = sqlite3_prepare_v2(db, sql, -1, &fStmt, nullptr); }
  ~TStatement() { sqlite3_finalize(fStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  bool Prepared() const { return fRc == SQLITE_OK && fStmt; }
  sqlite3_stmt* Handle() const { return fStmt; }
  int Column(const char* name) const {
    for (int i = 0, n = sqlite3_column_count(fStmt); i < n; ++i)
      if (sqlite3_stricmp(sqlite3_column_name(fStmt, i), name) == 0) return i;
    return -1;
  }

private:
  sqlite3_stmt* fStmt = nullptr;
  int fRc = SQLITE_OK;
};

QString ColumnText(sqlite3_stmt* stmt, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
  return text ? QString::fromUtf8(text, sqlite3_column_bytes(stmt, col)) : QString();
}

qint64 ColumnInt(sqlite3_stmt* stmt, int col) { return sqlite3_column_int64(stmt, col); }

// The rating is read as text: an integer text gives its value, anything else 0. A whole
// number stored as a real ("3.0") counts as that number, since some tools write it so.
int32_t RatingFromText(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok);
  if (ok) return value;
  const double real = text.toDouble(&ok);
  // The range test comes first: it also turns away NaN, which no integer cast may see.
  if (ok && real >= std::numeric_limits<int32_t>::min() &&
      real <= std::numeric_limits<int32_t>::max() &&
      real == static_cast<double>(static_cast<int32_t>(real)))
    return static_cast<int32_t>(real);
  return 0;
}

// Lightroom stores capture times as ISO 8601 local times, "2019-06-01T12:34:56.78". Accepted:
// a date "year-month-day", a time "hour:minute" or "hour:minute:second" with an optional
// fraction of the second, or a date and a time separated by "T" or blanks. A zone suffix
// ("Z", "+02:00") is ignored: the time as written is the time the camera showed. The time
// alone gives only the fraction of the day. Anything else, or an impossible date or time,
// gives 0.
double ParseCaptureTime(const QString& text) {
  static const QRegularExpression re(QStringLiteral(
      R"(^\s*(?:(\d{1,4})-(\d{1,2})-(\d{1,2}))?)"
      R"((T|\s+)?)"
      R"((?:(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,9}))?)?(?:Z|[+-]\d{2}:?\d{2})?)?\s*$)"));
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return 0;
  const bool hasDate = m.capturedLength(1) > 0;
  const bool hasTime = m.capturedLength(5) > 0;
  const bool hasSeparator = m.capturedLength(4) > 0;
  if (!hasDate && !hasTime) return 0;
  // A date and a time need their separator; a "T" needs both of them around it.
  if (hasDate && hasTime ? !hasSeparator : m.captured(4) == QLatin1String("T")) return 0;

  QDate date(1899, 12, 30);
  if (hasDate) {
    date = QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return 0;
  }
  QTime time(0, 0);
  if (hasTime) {
    int ms = 0;
    if (m.capturedLength(8) > 0) ms = m.captured(8).left(3).leftJustified(3, QLatin1Char('0')).toInt();
    time = QTime(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt(), ms);
    if (!time.isValid()) return 0;
  }
  return DateTimeToDays(date, time);
}

int BindValue(sqlite3_stmt* stmt, int index, const QVariant& value) {
  if (value.isNull()) return sqlite3_bind_null(stmt, index);
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
      return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
      return sqlite3_bind_double(stmt, index, value.toDouble());
    default: {
      const QByteArray utf8 = value.toString().toUtf8();
      return sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                               SQLITE_TRANSIENT);
    }
  }
}

}  // namespace

ELrCatalogError::ELrCatalogError(const QString& message)
    : std::runtime_error(message.toStdString()), fMessage(message) {}

TLrRootFolderItem* TLrRootFolderCollection::Add(qint64 AId, const QString& AAbsolutePath,
                                                const QString& AName,
                                                const QString& ARelativePathFromCatalog) {
  return Append(std::make_unique<TLrRootFolderItem>(AId, AAbsolutePath, AName,
                                                    ARelativePathFromCatalog), AId);
}

TLrFolderItem* TLrFolderCollection::Add(qint64 AId, const QString& APathFromRoot,
                                        qint64 ARootFolder) {
  return Append(std::make_unique<TLrFolderItem>(AId, APathFromRoot, ARootFolder), AId);
}

TLrFileItem* TLrFileCollection::Add(qint64 AIdLocal, const QString& AIdGlobal,
                                    const QString& ABaseName, const QString& AExtension,
                                    const QString& AOrgFilename, qint64 AFolder) {
  std::unique_ptr<TLrFileItem> item(new TLrFileItem(fCatalog));
  item->FIdLocal = AIdLocal;
  item->FIdGlobal = AIdGlobal;
  item->FBaseName = ABaseName;
  item->FExtension = AExtension;
  item->FOriginalFilename = AOrgFilename;
  item->FFolder = AFolder;
  fCatalog->ReadImageRecord(*item);
  return Append(std::move(item), AIdLocal);
}

QString TLrFileItem::GetFullName() const {
  return fCatalog->GetFolder(FFolder) + FBaseName + QLatin1Char('.') + FExtension;
}

bool TLrFileItem::SetRating(int32_t value) {
  if (value < 0 || value > 5) return true;
  if (!fCatalog->ExecSQL(QStringLiteral("UPDATE Adobe_images SET rating = ? WHERE rootFile = ?"),
                         {value, FIdLocal}))
    return false;
  FRating = value;
  return true;
}

TLightroomCatalog::TLightroomCatalog(const QString& catalogFile, const TLrCatalogOptions& options)
    : FCatalogFile(catalogFile), fOptions(options) {
  if (!QFileInfo(catalogFile).isFile())
    throw ELrCatalogError(QStringLiteral("File not found \"%1\"").arg(catalogFile));
  const int flags = options.Writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
  const int rc = sqlite3_open_v2(QFile::encodeName(catalogFile).constData(), &FDatabase, flags,
                                 nullptr);
  if (rc != SQLITE_OK) {
    const QString message = FDatabase ? QString::fromUtf8(sqlite3_errmsg(FDatabase))
                                      : QString::fromUtf8(sqlite3_errstr(rc));
    sqlite3_close_v2(FDatabase);
    FDatabase = nullptr;
    throw ELrCatalogError(
        QStringLiteral("Failed to open database \"%1\" : %2").arg(catalogFile, message));
  }
  sqlite3_busy_handler(FDatabase, &TLightroomCatalog::BusyHandler, this);
  LoadCatalog();
}

std::unique_ptr<TLightroomCatalog> TLightroomCatalog::Open(const QString& catalogFile,
                                                           QString* error,
                                                           const TLrCatalogOptions& options) {
  try {
    return std::make_unique<TLightroomCatalog>(catalogFile, options);
  } catch (const ELrCatalogError& e) {
    if (error) *error = e.Message();
    return nullptr;
  }
}

TLightroomCatalog::~TLightroomCatalog() {
  sqlite3_finalize(fImageQuery);
  sqlite3_close_v2(FDatabase);
}

// Waits in short steps instead of SQLite's own busy timeout so that cancelling a rating
// sync ends a wait for Lightroom's lock at once.
int TLightroomCatalog::BusyHandler(void* self, int count) {
  using namespace std::chrono_literals;
  constexpr auto step = 10ms;
  const auto* catalog = static_cast<const TLightroomCatalog*>(self);
  if (catalog->Aborted() || count * step.count() >= catalog->fOptions.BusyTimeoutMs) return 0;
  std::this_thread::sleep_for(step);
  return catalog->Aborted() ? 0 : 1;
}

bool TLightroomCatalog::Aborted() const {
  return fOptions.Abort && fOptions.Abort->load(std::memory_order_relaxed);
}

QString TLightroomCatalog::GetRootFolder(qint64 AId) const {
  const TLrRootFolderItem* root = FRootFolders.FindById(AId);
  return root ? root->AbsolutePath() : QString();
}

QString TLightroomCatalog::GetFolder(qint64 AId) const {
  const TLrFolderItem* folder = FFolders.FindById(AId);
  return folder ? GetRootFolder(folder->RootFolder()) + folder->PathFromRoot() : QString();
}

bool TLightroomCatalog::ExecSQL(const QString& sql, const QVariantList& params) {
  TStatement stmt(FDatabase, sql.toUtf8().constData());
  int rc = stmt.Prepared() ? SQLITE_OK : SQLITE_ERROR;
  for (int i = 0; rc == SQLITE_OK && i < params.size(); ++i)
    rc = BindValue(stmt.Handle(), i + 1, params[i]);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt.Handle())) == SQLITE_ROW) {}
  }
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return true;
  fLastError = QString::fromUtf8(sqlite3_errmsg(FDatabase));
  DebugLog(QStringLiteral("Catalog %1: %2").arg(FCatalogFile, fLastError));
  return false;
}

// Every step stops the loading at its first error; the rows read until then stay.
void TLightroomCatalog::LoadCatalog() {
  if (LoadRootFolders() && LoadFolders()) LoadFiles();
  if (!fLoadError.isEmpty())
    DebugLog(QStringLiteral("Catalog %1 read in part: %2").arg(FCatalogFile, fLoadError));
}

namespace {

// Runs "SELECT * ... WHERE 1" and hands each row to addRow with the named columns'
// indexes; false, with SQLite's message (or ours for a missing column) in error, when
// the query could not run to its end.
template <size_t N, typename AddRow, typename Abort>
bool ForEachRow(sqlite3* db, const char* sql, const char* const (&columns)[N], QString& error,
                Abort aborted, AddRow addRow) {
  TStatement stmt(db, sql);
  if (!stmt.Prepared()) {
    error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
  }
  int index[N];
  for (size_t i = 0; i < N; ++i) {
    index[i] = stmt.Column(columns[i]);
    if (index[i] < 0) {
      error = QStringLiteral("no such column: %1").arg(QLatin1String(columns[i]));
      return false;
    }
  }
  int rc;
  while ((rc = sqlite3_step(stmt.Handle())) == SQLITE_ROW) {
    if (aborted()) {
      error = QStringLiteral("interrupted");
      return false;
    }
    addRow(stmt.Handle(), index);
  }
  if (rc != SQLITE_DONE) {
    error = QString::fromUtf8(sqlite3_errmsg(db));
    return false;
  }
  return true;
}

}  // namespace

bool TLightroomCatalog::LoadRootFolders() {
  static const char* const columns[] = {"id_local", "absolutePath", "name",
                                        "relativePathFromCatalog"};
  return ForEachRow(FDatabase, "SELECT * FROM AgLibraryRootFolder WHERE 1", columns, fLoadError,
                    [this] { return Aborted(); }, [this](sqlite3_stmt* s, const int* c) {
                      FRootFolders.Add(ColumnInt(s, c[0]), ColumnText(s, c[1]),
                                       ColumnText(s, c[2]), ColumnText(s, c[3]));
                    });
}

bool TLightroomCatalog::LoadFolders() {
  static const char* const columns[] = {"id_local", "pathFromRoot", "rootFolder"};
  return ForEachRow(FDatabase, "SELECT * FROM AgLibraryFolder WHERE 1", columns, fLoadError,
                    [this] { return Aborted(); }, [this](sqlite3_stmt* s, const int* c) {
                      FFolders.Add(ColumnInt(s, c[0]), ColumnText(s, c[1]), ColumnInt(s, c[2]));
                    });
}

bool TLightroomCatalog::LoadFiles() {
  static const char* const columns[] = {"id_local", "id_global", "baseName",
                                        "extension", "folder", "originalFilename"};
  return ForEachRow(FDatabase, "SELECT * FROM AgLibraryFile WHERE 1", columns, fLoadError,
                    [this] { return Aborted(); }, [this](sqlite3_stmt* s, const int* c) {
                      FFiles.Add(ColumnInt(s, c[0]), ColumnText(s, c[1]), ColumnText(s, c[2]),
                                 ColumnText(s, c[3]), ColumnText(s, c[5]), ColumnInt(s, c[4]));
                    });
}

// A failure here leaves the file with what was set so far (nothing): the image record is
// extra information, and a catalog without it still lists its files.
void TLightroomCatalog::ReadImageRecord(TLrFileItem& file) {
  if (!fImageQuery && !fImageQueryFailed) {
    if (sqlite3_prepare_v2(FDatabase,
                           "SELECT id_local, rating, orientation, captureTime FROM Adobe_images "
                           "WHERE rootFile = ?",
                           -1, &fImageQuery, nullptr) != SQLITE_OK) {
      fImageQueryFailed = true;
      DebugLog(QStringLiteral("Catalog %1: no image records: %2")
                   .arg(FCatalogFile, QString::fromUtf8(sqlite3_errmsg(FDatabase))));
      sqlite3_finalize(fImageQuery);
      fImageQuery = nullptr;
    }
  }
  if (!fImageQuery) return;
  sqlite3_bind_int64(fImageQuery, 1, file.FIdLocal);
  if (sqlite3_step(fImageQuery) == SQLITE_ROW) {
    file.FImagesId = ColumnInt(fImageQuery, 0);
    file.FRating = RatingFromText(ColumnText(fImageQuery, 1));
    file.FOrientation = ColumnText(fImageQuery, 2);
    file.FCaptureTime = ParseCaptureTime(ColumnText(fImageQuery, 3));
  }
  sqlite3_reset(fImageQuery);
  sqlite3_clear_bindings(fImageQuery);
}
