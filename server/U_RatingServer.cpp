/*
 * An HTTP rating server: it reads its command-line options, answers GET requests whose query
 * parameters it checks strictly, stores votes, album information and signed usage events through a
 * TRatingDatabase, returns per-picture counters as JSON, and serves the files of an update folder.
 * TImpl owns the httplib server, the database and the settings that request threads share, each
 * guarded by its own lock. Checkers throw TBadRequest, which Answer turns into a 400 "error:"
 * body, while database failures are logged and answered with 500. The calls go in order: Open the
 * database, Bind, then Listen or Start; Stop, also run by the destructor, ends serving.
 */
#include "U_RatingServer.h"

#include "U_RatingDatabase.h"

#include <httplib.h>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <shared_mutex>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

namespace {

// Requests carry everything in the address; a body has no use, and nothing large is read.
constexpr size_t kMaxPayload = 16 * 1024;
// A vote is +1 or -1, a star rating, or the step from one user's vote sum on a picture to
// a new star rating; only a thousand votes by one user on one picture reach these bounds.
constexpr int kMinRate = -1000;
constexpr int kMaxRate = 1000;
// The upper bound of --threads, matching the number in its error message.
constexpr int kMaxThreads = 256;
// The update folder holds a control file, a page and its pictures.
constexpr std::uintmax_t kMaxUpdateFileSize = 16 * 1024 * 1024;
// A single file name's length limit as IsUpdateFileName checks it, in bytes.
constexpr size_t kMaxUpdateNameLength = 255;

// MaxLength counts bytes, not characters. Required refuses an absent parameter; AllowEmpty accepts
// one that is present but empty, so a rule with both false lets a parameter be left out but not
// given empty.
struct TFieldRule {
  size_t MaxLength;
  bool Required;
  bool AllowEmpty;
};

// MailField replaces Required and AllowEmpty per call; only the length of 254 is kept from here.
constexpr TFieldRule kMail{254, true, false};
constexpr TFieldRule kPathLike{2048, true, false};
constexpr TFieldRule kOptionalText{2048, false, true};
constexpr TFieldRule kComputer{64, false, true};
constexpr TFieldRule kShortText{64, false, true};
// Six bytes are only a first cut, enough for "-1000"; RateField checks the range.
constexpr TFieldRule kRate{6, true, false};

// Thrown by the parameter checkers and ParseEvent and caught only by Answer, which puts Message
// into the 400 answer's body.
class TBadRequest {
public:
  explicit TBadRequest(std::string message) : Message(std::move(message)) {}
  std::string Message;
};

// Accepts only well-formed UTF-8: a stray continuation byte or a 0xF8 and higher lead byte falls
// through to the final branch, a sequence cut off at the end is refused, and so are overlong
// forms, code points above U+10FFFF and surrogates. For example "\xC0\xAF" decodes to 0x2F, below
// the least 0x80 of a two-byte form, and is refused.
bool IsUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    size_t length;
    char32_t code;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > s.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(s[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by sequence length; the entries for 0 and 1 are never read, as ASCII bytes continue
    // early.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// Tab, newline and DEL count too; bytes from 0x80 up pass, so UTF-8 text outside ASCII is kept.
bool HasControlCharacter(std::string_view s) {
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// The value of one parameter, checked against its rule; throws TBadRequest.
std::string Field(const httplib::Request& request, const char* name, const TFieldRule& rule) {
  // A repeated parameter is refused outright instead of taking one of its values.
  const size_t count = request.get_param_value_count(name);
  if (count > 1) throw TBadRequest(std::string("parameter ") + name + " given more than once");
  if (count == 0) {
    if (rule.Required) throw TBadRequest(std::string("missing parameter ") + name);
    return {};
  }
  std::string value = request.get_param_value(name);
  // The length is checked before the UTF-8 scan, so an overlong value is refused without being
  // scanned; the empty check comes last because an empty value passes the two before it.
  if (value.size() > rule.MaxLength) throw TBadRequest(std::string(name) + " is too long");
  if (!IsUtf8(value)) throw TBadRequest(std::string(name) + " is not UTF-8 text");
  if (HasControlCharacter(value))
    throw TBadRequest(std::string(name) + " holds control characters");
  if (value.empty() && !rule.AllowEmpty) throw TBadRequest(std::string(name) + " is empty");
  return value;
}

// A plausibility check, not a full address grammar: exactly one "@", a local part of 1 to 64
// bytes, a domain of 1 to 253 bytes that neither starts nor ends with ".", and none of the listed
// characters anywhere. "a@b" passes; "a@b." and "a b@c" do not.
bool IsMailAddress(std::string_view s) {
  const size_t at = s.find('@');
  if (at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view local = s.substr(0, at);
  const std::string_view domain = s.substr(at + 1);
  if (local.empty() || local.size() > 64 || domain.empty() || domain.size() > 253) return false;
  if (domain.front() == '.' || domain.back() == '.') return false;
  return s.find_first_of(" \t<>()[]\\,;:\"") == std::string_view::npos;
}

// With allowEmpty the parameter may be absent or empty, and an empty value skips the address
// check; without it the address is required and must pass IsMailAddress.
std::string MailField(const httplib::Request& request, const char* name, bool allowEmpty) {
  TFieldRule rule = kMail;
  rule.Required = !allowEmpty;
  rule.AllowEmpty = allowEmpty;
  std::string value = Field(request, name, rule);
  if (!value.empty() && !IsMailAddress(value))
    throw TBadRequest(std::string(name) + " is not a mail address");
  return value;
}

int RateField(const httplib::Request& request) {
  const std::string text = Field(request, "rate", kRate);
  int rate = 0;
  // from_chars takes no "+" or blanks, and the end check refuses trailing text, so "5x" is
  // refused; "1001" parses but is above kMaxRate and is refused as well.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), rate);
  if (ec != std::errc() || end != text.data() + text.size() || rate < kMinRate ||
      rate > kMaxRate)
    throw TBadRequest("rate must be a whole number from -1000 to 1000");
  return rate;
}

// Ours, beside the protocol's keys: "change=1" makes the rate a change of the user's
// existing vote on the picture instead of a new vote. Absent or "0": a new vote.
bool ChangeField(const httplib::Request& request) {
  // At most one byte, so only "", "0" or "1" can reach the tests below.
  const std::string text = Field(request, "change", TFieldRule{1, false, true});
  if (text.empty() || text == "0") return false;
  if (text == "1") return true;
  throw TBadRequest("change must be 0 or 1");
}

// Ours too: "reqid", the viewer's id of the request, so that a vote sent again after a lost
// answer is stored once. Hexadecimal digits and "-", as a UUID is written.
std::string RequestIdField(const httplib::Request& request) {
  // Only the character set and a 64-byte bound are checked, not the layout of a UUID; an empty id
  // is accepted.
  std::string id = Field(request, "reqid", TFieldRule{64, false, true});
  if (id.find_first_not_of("0123456789abcdefABCDEF-") != std::string::npos)
    throw TBadRequest("reqid is not a request id");
  return id;
}

std::string VersionField(const httplib::Request& request) {
  // Up to 32 bytes of digits and dots, or empty; ".." would pass, as only the characters are
  // checked.
  std::string version = Field(request, "v", TFieldRule{32, false, true});
  if (version.find_first_not_of("0123456789.") != std::string::npos)
    throw TBadRequest("v is not a version number");
  return version;
}

bool IsWebAddressOrEmpty(std::string_view s) {
  const auto startsWith = [s](std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
  };
  return s.empty() || startsWith("http://") || startsWith("https://");
}

// Where an uploaded picture went: a web address, or a path in the upload service's
// storage ("/album/name.jpg", as Dropbox names it). "//host" would be an address without
// its scheme, which is neither.
bool IsWebStorage(std::string_view s) {
  return IsWebAddressOrEmpty(s) || (s.starts_with('/') && !s.starts_with("//"));
}

void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

// No rows give {"pictures":[]}. Group "g" with one row ImgId "pc|/a.jpg", VotesMe 1, VotesAll 3,
// RatesMe 5, RatesAll 12 gives
// {"pictures":[{"pictureName":"g/pc|/a.jpg","votes":{"me":1,"all":3},"rates":{"me":5,"all":12}}]}.
std::string CountersJson(const std::string& group, const std::vector<TPictureCounters>& rows) {
  std::string json = "{\"pictures\":[";
  bool first = true;
  for (const TPictureCounters& row : rows) {
    if (!first) json += ',';
    first = false;
    json += "{\"pictureName\":";
    AppendJsonString(json, group + "/" + row.ImgId);
    json += ",\"votes\":{\"me\":" + std::to_string(row.VotesMe) +
            ",\"all\":" + std::to_string(row.VotesAll) + "}";
    json += ",\"rates\":{\"me\":" + std::to_string(row.RatesMe) +
            ",\"all\":" + std::to_string(row.RatesAll) + "}}";
  }
  json += "]}";
  return json;
}

// One plain path component: "/" is never allowed, and a leading "." refuses ".", ".." and hidden
// files. Otherwise only letters, digits, ".", "-" and "_" pass.
bool IsUpdateFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxUpdateNameLength || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
  });
}

// The extension is what follows the last dot, lowercased, so "page.PHP" is served as HTML; a name
// without a dot, or with an unlisted extension, gets application/octet-stream.
std::string UpdateContentType(std::string_view name) {
  const size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The control file and the page keep the names of their PHP originals.
  if (extension == "htm" || extension == "html" || extension == "php") return "text/html; charset=utf-8";
  if (extension == "txt") return "text/plain; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  return "application/octet-stream";
}

// Lowercase hexadecimal of the MD5 digest, 32 characters; an empty string when OpenSSL reports a
// failure.
std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return hex;
}

// Equal length and equal characters without regard to case, so a signature written in capitals
// matches Md5Hex's lowercase.
bool SameHex(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The text of one usage event field, checked like the votes' fields; throws TBadRequest.
std::string EventText(std::string value, const char* name, const TFieldRule& rule) {
  if (value.size() > rule.MaxLength) throw TBadRequest(std::string(name) + " is too long");
  if (HasControlCharacter(value))
    throw TBadRequest(std::string(name) + " holds control characters");
  if (value.empty() && !rule.AllowEmpty) throw TBadRequest(std::string(name) + " is empty");
  return value;
}

// The fields of a signed event query "cat=C&act=A&lbl=L&val=N[&lng=X]". The viewer puts its
// texts in as they are, so a label may hold "&" or "=": the keys are found in their order,
// the label running up to the last "&val=".
TUsageEvent ParseEvent(const std::string& query) {
  const auto bad = [] { return TBadRequest("the event is not cat, act, lbl, val and lng in order"); };
  if (!query.starts_with("cat=")) throw bad();
  const size_t act = query.find("&act=", 4);
  if (act == std::string::npos) throw bad();
  const size_t lbl = query.find("&lbl=", act + 5);
  if (lbl == std::string::npos) throw bad();
  // The last "&val=" ends the label, and it must lie at or after the label's start. For
  // "cat=a&act=b&lbl=x&val=1&val=2" the label is "x&val=1" and the number "2".
  const size_t val = query.rfind("&val=");
  if (val == std::string::npos || val < lbl + 5) throw bad();
  std::string number = query.substr(val + 5);
  std::string language;
  // "&lng=" is looked for only after the last "&val=": "val=3&lng=en" gives the number "3" and the
  // language "en".
  if (const size_t lng = number.find("&lng="); lng != std::string::npos) {
    language = number.substr(lng + 5);
    number.resize(lng);
  }
  TUsageEvent event;
  event.Category = EventText(query.substr(4, act - 4), "cat", kShortText);
  event.Action = EventText(query.substr(act + 5, lbl - act - 5), "act", kShortText);
  event.Label = EventText(query.substr(lbl + 5, val - lbl - 5), "lbl", TFieldRule{256, false, true});
  // kShortText allows empty text, so empty categories and actions are refused here.
  if (event.Category.empty() || event.Action.empty()) throw TBadRequest("cat and act must not be empty");
  // Value is int32_t, so a number outside its range makes from_chars fail and is refused; negative
  // numbers pass.
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), event.Value);
  if (number.empty() || ec != std::errc() || end != number.data() + number.size())
    throw TBadRequest("val must be a whole number");
  // Up to 8 ASCII letters and "-", or empty when the query had no "&lng=".
  if (language.size() > 8 || language.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
                                 std::string::npos)
    throw TBadRequest("lng is not a language name");
  event.Language = language;
  return event;
}

// Every refusal, ours and the library's, has a plain-text body starting with "error: ".
void Refuse(httplib::Response& response, int status, const std::string& message) {
  response.status = status;
  response.set_content("error: " + message, "text/plain; charset=utf-8");
}

// When XDG_DATA_HOME is unset or relative and HOME is unset too, the result is "/.local/share".
std::string HomeDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // The base directory specification ignores relative paths here.
  if (data != nullptr && data[0] == '/') return data;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/share";
}

// "[::1]:8470" gives host "::1" and port 8470; without brackets exactly one colon is allowed, so
// "::1:80" is refused. An empty host or port, as in "[::1]:" or ":80", is refused; port 0 is
// accepted and lets Bind pick one.
bool ParseListen(const std::string& text, TRatingServerOptions& options, std::string& error) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "--listen needs HOST:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || text.find(':') != colon) {
      error = "--listen needs HOST:PORT";
      return false;
    }
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  int number = -1;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (host.empty() || port.empty() || ec != std::errc() || end != port.data() + port.size() ||
      number < 0 || number > 65535) {
    error = "--listen needs HOST:PORT with a port from 0 to 65535";
    return false;
  }
  options.Host = host;
  options.Port = number;
  return true;
}

}  // namespace

// The salt of usage event signatures until SetStats replaces it; the usage text calls it the
// viewer's own.
std::string DefaultEventSalt() { return "Vk7-tessix.Ev3nts_20"; }

std::string DefaultDatabasePath() {
  return HomeDataFolder() + "/Zemaworks/VelkoraRatingServer/ratings.sqlite";
}

std::string RatingServerUsage() {
  return "Usage: velkora-rating-server [--listen HOST:PORT] [--db PATH|URL] [--threads N] "
         "[--update-dir DIR] [--stats on|off] [--stats-salt TEXT] [--verbose]\n"
         "  --listen HOST:PORT  address to serve on (default 127.0.0.1:8470; port 0 picks one)\n"
         "  --db PATH|URL       SQLite database file (default " +
         DefaultDatabasePath() +
         "),\n"
         "                      or a PostgreSQL database shared by several servers:\n"
         "                      postgresql://[USER@]HOST[:PORT]/DBNAME[?OPTIONS] (a password\n"
         "                      is best kept in ~/.pgpass or PGPASSWORD, not on the command line)\n"
         "  --threads N         requests served at the same time (default 16)\n"
         "  --update-dir DIR    serve the files of DIR under /update/ (the update check)\n"
         "  --stats on|off      collect the viewers' usage events (default on; off answers\n"
         "                      STOP, so that viewers stop sending for their run)\n"
         "  --stats-salt TEXT   salt of the usage events' signatures (default the viewer's)\n"
         "  --verbose           one line per request on standard error\n"
         "  --help              show this help and exit\n"
         "  --version           show the version and exit\n";
}

// Both "--name=value" and "--name value" are read. A repeated option overwrites the earlier value,
// and options parsed before an error or "--help" stay set in options. "--verbose=x" and
// "--version=x" fall through to the unknown argument error.
TArgsResult ParseRatingServerArgs(const std::vector<std::string>& args,
                                  TRatingServerOptions& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const size_t equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // Takes the "=" value, or else consumes the next argument by advancing i, so it is not read
    // again as an option.
    const auto take = [&]() -> std::optional<std::string> {
      if (value) return value;
      if (i + 1 < args.size()) return args[++i];
      error = name + " needs a value";
      return std::nullopt;
    };
    if (name == "--help" || name == "-h") return TArgsResult::Help;
    if (name == "--version" && !value) return TArgsResult::Version;
    if (name == "--verbose" && !value) {
      options.Verbose = true;
    } else if (name == "--listen") {
      const auto text = take();
      if (!text || !ParseListen(*text, options, error)) return TArgsResult::Error;
    } else if (name == "--db") {
      const auto text = take();
      if (!text) return TArgsResult::Error;
      if (text->empty()) {
        error = "--db needs a file path or a postgresql:// address";
        return TArgsResult::Error;
      }
      options.DatabasePath = *text;
    } else if (name == "--update-dir") {
      const auto text = take();
      if (!text) return TArgsResult::Error;
      if (text->empty()) {
        error = "--update-dir needs a folder";
        return TArgsResult::Error;
      }
      options.UpdateDir = *text;
    } else if (name == "--stats") {
      const auto text = take();
      if (!text) return TArgsResult::Error;
      if (*text != "on" && *text != "off") {
        error = "--stats needs on or off";
        return TArgsResult::Error;
      }
      options.StatsCollection = *text == "on";
    } else if (name == "--stats-salt") {
      const auto text = take();
      if (!text) return TArgsResult::Error;
      if (text->empty() || HasControlCharacter(*text)) {
        error = "--stats-salt needs a text without control characters";
        return TArgsResult::Error;
      }
      options.StatsSalt = *text;
    } else if (name == "--threads") {
      const auto text = take();
      if (!text) return TArgsResult::Error;
      int n = 0;
      const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
      if (ec != std::errc() || end != text->data() + text->size() || n < 1 || n > kMaxThreads) {
        error = "--threads needs a number from 1 to 256";
        return TArgsResult::Error;
      }
      options.Threads = n;
    } else {
      error = "unknown argument: " + args[i];
      return TArgsResult::Error;
    }
  }
  return TArgsResult::Run;
}

// The state that the library's request threads share. Database is only read once serving starts;
// UpdateFolder is read under a shared lock on every update request and written under an exclusive
// one; the statistics settings are copied out under StatsLock on each event.
struct TRatingServer::TImpl {
  std::unique_ptr<TRatingDatabase> Database;  // set once, before serving
  httplib::Server Http;
  std::thread Thread;
  int Port = -1;
  // Recorded by the socket options callback during binding, so that Bind can listen again on it
  // with a longer backlog.
  socket_t ListenSocket = -1;
  std::function<void(const std::string&)> Logger;
  mutable std::shared_mutex UpdateLock;
  std::filesystem::path UpdateFolder;  // canonical; empty: none
  mutable std::mutex StatsLock;  // the two below; an operator may change them while serving
  bool StatsCollection = true;
  std::string StatsSalt = DefaultEventSalt();

  TImpl() {
    Http.set_payload_max_length(kMaxPayload);
    // A short answer goes out at once. Without this, Nagle's algorithm holds it back until
    // the client's delayed acknowledgement of the previous one: some 40 ms for each
    // request after the first on a kept-alive connection, as a proxy in front keeps them.
    Http.set_tcp_nodelay(true);
    // Routes are regular expressions over the path, for GET only. Each handler is wrapped in
    // Answer except the update route, whose handler throws no TBadRequest and answers its failures
    // itself.
    Http.Get(R"(/rate2\.php)", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(r, [&] { Rate(q, r); });
    });
    Http.Get(R"(/v2/velkora_retriever\.php)",
             [this](const httplib::Request& q, httplib::Response& r) {
               Answer(r, [&] { Retrieve(q, r); });
             });
    Http.Get(R"(/setalbuminfo\.php)", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(r, [&] { AlbumInfo(q, r); });
    });
    Http.Get(R"(/update/(.*))", [this](const httplib::Request& q, httplib::Response& r) {
      UpdateFile(q.matches[1].str(), r);
    });
    Http.Get(R"(/generateEvent\.php)", [this](const httplib::Request& q, httplib::Response& r) {
      Answer(r, [&] { UsageEvent(q, r); });
    });
    // Refusals of the library itself (unknown path, method, oversized request) speak the
    // same "error:" language as ours.
    const httplib::Server::HandlerWithResponse libraryRefusal =
        [](const httplib::Request&, httplib::Response& r) {
          // A body already written means the handler answered itself, so it is left alone; only an
          // empty body gets our "error:" text, with "not found" for 404 and "status N" otherwise.
          if (!r.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
          Refuse(r, r.status,
                 r.status == 404 ? "not found" : "status " + std::to_string(r.status));
          return httplib::Server::HandlerResponse::Handled;
        };
    Http.set_error_handler(libraryRefusal);
    Http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
          // Any exception other than TBadRequest, which Answer has already caught, ends as a 500
          // with no detail.
          Refuse(r, 500, "internal error");
        });
    Http.set_logger([this](const httplib::Request& q, const httplib::Response& r) {
      // The path only: the query holds the voter's mail address.
      if (Logger) Logger(q.method + " " + q.path + " " + std::to_string(r.status));
    });
  }

  // Only TBadRequest is caught here, which becomes a 400; anything else goes on to the library's
  // exception handler.
  template <typename F>
  static void Answer(httplib::Response& response, F&& handler) {
    try {
      handler();
    } catch (const TBadRequest& bad) {
      Refuse(response, 400, bad.Message);
    }
  }

  // Every field is read and checked before the cross-field checks. With computerid "pc1", imgid
  // "pc1|/a.jpg" passes, while "pc1|" and "pc10|/a" are refused. As computerid cannot hold "|",
  // the first "|" of imgid always ends the computer part; an empty computerid needs an imgid
  // starting with "|".
  void Rate(const httplib::Request& request, httplib::Response& response) {
    TVote vote;
    vote.UserId = MailField(request, "userid", false);
    vote.ImgId = Field(request, "imgid", kPathLike);
    vote.ComputerId = Field(request, "computerid", kComputer);
    vote.GroupId = Field(request, "groupid", kPathLike);
    vote.WebStorage = Field(request, "webstorage", kOptionalText);
    vote.Rate = RateField(request);
    vote.From = Field(request, "from", kShortText);
    vote.Version = VersionField(request);
    vote.Change = ChangeField(request);
    vote.RequestId = RequestIdField(request);
    if (vote.ComputerId.find_first_of("/|") != std::string::npos)
      throw TBadRequest("computerid holds \"/\" or \"|\"");
    // A picture id is the computer identifier, "|" and a path on that computer.
    if (!vote.ImgId.starts_with(vote.ComputerId + "|") ||
        vote.ImgId.size() == vote.ComputerId.size() + 1)
      throw TBadRequest("imgid is not computerid, \"|\" and a path");
    if (!IsWebStorage(vote.WebStorage))
      throw TBadRequest("webstorage is neither a web address nor a storage path");

    // The database's detail goes only to the log; the client is told nothing beyond the failure.
    std::string error;
    if (!Database->AddVote(vote, error)) {
      Log("vote not stored: " + error);
      Refuse(response, 500, "the vote could not be stored");
      return;
    }
    response.set_content("success", "text/plain; charset=utf-8");
  }

  void Retrieve(const httplib::Request& request, httplib::Response& response) {
    // The viewer asks before its user has given an address; such a user has no own votes.
    const std::string who = MailField(request, "who", true);
    const std::string group = Field(request, "what", kPathLike);
    VersionField(request);
    std::vector<TPictureCounters> rows;
    std::string error;
    if (!Database->GroupCounters(who, group, rows, error)) {
      Log("counters not read: " + error);
      Refuse(response, 500, "the counters could not be read");
      return;
    }
    response.set_content(CountersJson(group, rows), "application/json; charset=utf-8");
  }

  // Type is required and non-empty; exturl and description may be empty or absent.
  void AlbumInfo(const httplib::Request& request, httplib::Response& response) {
    TAlbumInfo album;
    album.GroupName = Field(request, "groupname", kPathLike);
    album.Type = Field(request, "type", TFieldRule{32, true, false});
    album.ExtUrl = Field(request, "exturl", kOptionalText);
    album.Description = Field(request, "description", TFieldRule{1024, false, true});
    if (!IsWebAddressOrEmpty(album.ExtUrl)) throw TBadRequest("exturl is not a web address");
    std::string error;
    if (!Database->SetAlbumInfo(album, error)) {
      Log("album information not stored: " + error);
      Refuse(response, 500, "the album information could not be stored");
      return;
    }
    response.set_content("success", "text/plain; charset=utf-8");
  }

  // The folder is copied under the shared lock and the lock released at once, so SetUpdateFolder
  // may replace it while a file is being read.
  void UpdateFile(const std::string& name, httplib::Response& response) const {
    std::filesystem::path folder;
    {
      const std::shared_lock guard(UpdateLock);
      folder = UpdateFolder;
    }
    if (folder.empty() || !IsUpdateFileName(name)) {
      Refuse(response, 404, "not found");
      return;
    }
    // The name is one plain component; a symbolic link must still lead to a file that
    // lies directly in the folder.
    std::error_code ec;
    // canonical resolves symbolic links, so a link "a.png" that points to "../other" yields a
    // parent other than the folder and is refused. Every failure answers the same 404, so no
    // answer tells a missing file from a refused one.
    const std::filesystem::path file = std::filesystem::canonical(folder / name, ec);
    if (ec || file.parent_path() != folder || !std::filesystem::is_regular_file(file, ec)) {
      Refuse(response, 404, "not found");
      return;
    }
    // The size is checked before the read, so the whole file is held in memory only up to 16 MiB;
    // ec from file_size is tested together with the stream.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || size > kMaxUpdateFileSize || !in) {
      Refuse(response, 404, "not found");
      return;
    }
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    response.set_header("Cache-Control", "no-cache");
    response.set_content(std::move(body), UpdateContentType(name));
  }

  // The settings are copied under the lock first. Collection off answers "STOP"; a missing or
  // wrong signature answers "KO" with the default status; a stored event answers "OK". For
  // "?cat=a&act=b&lbl=c&val=1&sig=H", the text before the last "&sig=" is decoded and H must equal
  // Md5Hex of that text followed by the salt.
  void UsageEvent(const httplib::Request& request, httplib::Response& response) {
    const auto answer = [&response](const char* word) { response.set_content(word, "text/plain; charset=utf-8"); };
    bool collect;
    std::string salt;
    {
      const std::lock_guard guard(StatsLock);
      collect = StatsCollection;
      salt = StatsSalt;
    }
    if (!collect) return answer("STOP");
    // The signature covers the query as the viewer wrote it, before it was encoded: the raw
    // query decoded, without turning "+" into blanks as form fields would.
    const size_t question = request.target.find('?');
    // A target without "?" gives an empty raw query, which has no "&sig=" and is answered "KO".
    const std::string raw = question == std::string::npos ? std::string() : request.target.substr(question + 1);
    const size_t sig = raw.rfind("&sig=");
    if (sig == std::string::npos) return answer("KO");
    const std::string query = httplib::detail::decode_url(raw.substr(0, sig), false);
    // Decoding can produce any bytes, so the UTF-8 test is made here; a failure is a 400 through
    // Answer.
    if (!IsUtf8(query)) throw TBadRequest("the event is not UTF-8 text");
    if (!SameHex(httplib::detail::decode_url(raw.substr(sig + 5), false), Md5Hex(query + salt)))
      return answer("KO");
    const TUsageEvent event = ParseEvent(query);
    std::string error;
    if (!Database->AddUsageEvent(event, error)) {
      Log("usage event not stored: " + error);
      Refuse(response, 500, "the usage event could not be stored");
      return;
    }
    answer("OK");
  }

  void Log(const std::string& line) const {
    if (Logger) Logger(line);
  }
};

// The routes and handlers are set up in TImpl's constructor, so they exist before Bind.
TRatingServer::TRatingServer() : fImpl(std::make_unique<TImpl>()) {}

// Stopping joins the thread that Start made; without it a running std::thread member would end the
// program when destroyed.
TRatingServer::~TRatingServer() { Stop(); }

// Only one database per server. On failure Database stays null and OpenRatingDatabase has filled
// error, so Open may be called again.
bool TRatingServer::Open(const std::string& databaseLocation, std::string& error) {
  if (fImpl->Database) {
    error = "the database is already open";
    return false;
  }
  fImpl->Database = OpenRatingDatabase(databaseLocation, error);
  return fImpl->Database != nullptr;
}

// Stored canonical because UpdateFile compares each file's canonical parent with it. A failure
// leaves the previous folder in place; a success takes effect on the next update request.
bool TRatingServer::SetUpdateFolder(const std::string& folder, std::string& error) {
  std::error_code ec;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
  if (ec || !std::filesystem::is_directory(canonical, ec)) {
    error = "not a folder: " + folder;
    return false;
  }
  const std::unique_lock guard(fImpl->UpdateLock);
  fImpl->UpdateFolder = canonical;
  return true;
}

// A thread count below 1 becomes 1. The pool factory is read by the library when listening starts,
// so it must be set here, before Listen or Start.
int TRatingServer::Bind(const std::string& host, int port, int threads) {
  const size_t poolSize = static_cast<size_t>(threads < 1 ? 1 : threads);
  fImpl->Http.new_task_queue = [poolSize] { return new httplib::ThreadPool(poolSize); };
  fImpl->ListenSocket = -1;
  // Address reuse only: the library's default also shares the port, which would let a
  // second server on the same port take half of the requests instead of failing to start.
  fImpl->Http.set_socket_options([impl = fImpl.get()](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->ListenSocket = sock;
  });
  if (port == 0) {
    fImpl->Port = fImpl->Http.bind_to_any_port(host);
  } else {
    fImpl->Port = fImpl->Http.bind_to_port(host, port) ? port : -1;
  }
  // The library listens with a backlog of 5; a burst of viewers connecting at once would
  // then wait for their connection attempts to be repeated a second later.
  if (fImpl->Port > 0 && fImpl->ListenSocket >= 0) ::listen(fImpl->ListenSocket, SOMAXCONN);
  // -1 when binding failed, which makes Listen and Start refuse to serve.
  return fImpl->Port;
}

// Takes effect with the next usage event, as each request copies both values under this lock.
void TRatingServer::SetStats(bool collect, const std::string& salt) {
  const std::lock_guard guard(fImpl->StatsLock);
  fImpl->StatsCollection = collect;
  fImpl->StatsSalt = salt;
}

void TRatingServer::SetLogger(std::function<void(const std::string&)> logger) {
  fImpl->Logger = std::move(logger);
}

// Serves on the calling thread until Stop; refuses without an open database or a successful Bind.
bool TRatingServer::Listen() {
  return fImpl->Database && fImpl->Port > 0 && fImpl->Http.listen_after_bind();
}

// Refuses when there is no database, no bound port, or a thread from an earlier Start. It waits up
// to 500 times 10 ms, five seconds, for the library to report that it runs; on false the thread
// may still exist and is joined by Stop.
bool TRatingServer::Start() {
  if (!fImpl->Database || fImpl->Port <= 0 || fImpl->Thread.joinable()) return false;
  fImpl->Thread = std::thread([this] { fImpl->Http.listen_after_bind(); });
  for (int i = 0; i < 500 && !fImpl->Http.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fImpl->Http.is_running();
}

// Also run by the destructor; the join happens only when Start made a thread, and Listen's caller
// returns on its own once the library stops.
void TRatingServer::Stop() {
  fImpl->Http.stop();
  if (fImpl->Thread.joinable()) fImpl->Thread.join();
}

bool TRatingServer::IsRunning() const { return fImpl->Http.is_running(); }

int TRatingServer::Port() const { return fImpl->Port; }
