// HttpRequest against a real HTTP server on 127.0.0.1, and against sockets that refuse or
// never answer.

#include "Common/U_AppInfo.h"
#include "Common/U_HttpRequest.h"
#include "Common/U_HttpRequestInternal.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

// Debian ships cpp-httplib as a compiled library whose classes change shape with these
// switches; its pkg-config flags set them, so they also say that the library is linked.
#if defined(CPPHTTPLIB_OPENSSL_SUPPORT)

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct SeenRequest {
  std::string method;
  std::string target;  // path and query
  std::string body;
  httplib::Headers headers;
};

// A TCP socket on 127.0.0.1 that is bound, and listening or not. Unbound ports could be
// taken by someone else between finding and using them; holding the socket prevents that.
class LocalSocket {
public:
  explicit LocalSocket(bool listening) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && ::listen(fd_, 4) != 0) ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~LocalSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  int Port() const { return port_; }
  int Fd() const { return fd_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

class HttpRequestTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // Whatever proxy the machine uses, these requests stay on this machine.
    qputenv("no_proxy", "127.0.0.1,localhost");
    qputenv("NO_PROXY", "127.0.0.1,localhost");

    server_ = new httplib::Server;
    server_->set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
      ++requestCount_;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    const auto record = [](const httplib::Request& request, httplib::Response& response) {
      {
        const std::lock_guard guard(seenLock_);
        seen_ = SeenRequest{request.method, request.target, request.body, request.headers};
      }
      response.set_content("echo:" + request.path, "text/plain");
    };
    server_->Get("/echo", record);
    server_->Post("/echo", record);
    server_->Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      response.set_content("body of " + std::string(request.matches[1]), "text/plain");
    });
    server_->Get("/large", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(LargeBody(), "application/octet-stream");
    });
    // Answers "too many requests" with the Retry-After header given as ?v=...
    server_->Get("/wait", [](const httplib::Request& request, httplib::Response& response) {
      response.status = 429;
      if (request.has_param("v")) response.set_header("Retry-After", request.get_param_value("v"));
    });
    server_->Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/echo", 302);
    });
    server_->Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/loop", 302);
    });
    // Any other path ("/aaaa...") still counts as a request and answers 404.

    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = new std::thread([] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  static void TearDownTestSuite() {
    server_->stop();
    thread_->join();
    delete thread_;
    delete server_;
  }

  void SetUp() override {
    ASSERT_GT(port_, 0);
    ASSERT_TRUE(server_->is_running());
    const std::lock_guard guard(seenLock_);
    seen_.reset();
  }

  static QByteArray Url(const QByteArray& path) {
    return "http://127.0.0.1:" + QByteArray::number(port_) + path;
  }
  static std::optional<SeenRequest> Seen() {
    const std::lock_guard guard(seenLock_);
    return seen_;
  }
  static std::string LargeBody() {
    std::string body(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    return body;
  }
  static std::string Header(const SeenRequest& request, const std::string& name) {
    const auto found = request.headers.find(name);
    return found == request.headers.end() ? std::string("<absent>") : found->second;
  }

  static inline httplib::Server* server_ = nullptr;
  static inline std::thread* thread_ = nullptr;
  static inline int port_ = 0;
  static inline std::atomic<int> requestCount_{0};
  static inline std::mutex seenLock_;
  static inline std::optional<SeenRequest> seen_;
};

const std::string kFormType = "application/x-www-form-urlencoded; charset=\"utf-8\"";

TEST_F(HttpRequestTest, GetSendsBothHeadersAndNoBody) {
  QByteArray response = "left over from an earlier call";
  int status = 0;
  ASSERT_TRUE(HttpRequest(Url("/echo?a=1&b=two"), response, status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(response, "echo:/echo");

  const auto request = Seen();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "GET");
  EXPECT_EQ(request->target, "/echo?a=1&b=two");
  EXPECT_EQ(Header(*request, "User-Agent"), UserAgent().toStdString());
  EXPECT_EQ(Header(*request, "Content-Type"), kFormType);
  EXPECT_EQ(request->body, "");
  EXPECT_EQ(Header(*request, "Content-Length"), "<absent>");
  EXPECT_EQ(Header(*request, "Transfer-Encoding"), "<absent>");
}

TEST_F(HttpRequestTest, PostSendsTheWholeBodyAtOnce) {
  // Over 1 KiB, where curl would otherwise wait for "100 Continue"; a zero byte inside
  // shows that the body is not taken as a C string.
  QByteArray body = "rating=5&file=";
  body.append('\0');
  body.append(QByteArray(2000, 'x'));
  QByteArray response;
  int status = 0;
  ASSERT_TRUE(HttpRequest(Url("/echo"), response, status, body));
  EXPECT_EQ(status, 200);

  const auto request = Seen();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->body, body.toStdString());
  EXPECT_EQ(Header(*request, "Content-Type"), kFormType);
  EXPECT_EQ(Header(*request, "User-Agent"), UserAgent().toStdString());
  EXPECT_EQ(Header(*request, "Expect"), "<absent>");
}

TEST_F(HttpRequestTest, AnyStatusIsAnAnswerWithItsBody) {
  struct Case {
    const char* path;
    int status;
    const char* body;
  };
  for (const Case& c : {Case{"/status/404", 404, "body of 404"},
                        Case{"/status/500", 500, "body of 500"},
                        Case{"/status/201", 201, "body of 201"}}) {
    SCOPED_TRACE(c.path);
    QByteArray response;
    int status = 0;
    EXPECT_TRUE(HttpRequest(Url(c.path), response, status));
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(response, c.body);
  }
}

TEST_F(HttpRequestTest, RetryAfterInSecondsOrAsADate) {
  const QByteArray inAMinute = QUrl::toPercentEncoding(
      QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::RFC2822Date).replace("+0000", "GMT"));
  struct Case {
    QByteArray query;
    int low, high;  // the seconds read lie between them
  };
  const Case cases[] = {
      {"?v=120", 120, 120},
      {"?v=0", 0, 0},
      {"?v=" + inAMinute, 55, 61},
      {"?v=Wed%2C%2021%20Oct%202015%2007%3A28%3A00%20GMT", 0, 0},  // already past
      {"?v=soon", -1, -1},
      {"?v=-5", -1, -1},
      {"", -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    THttpCall call;
    call.Url = Url("/wait" + c.query);
    const THttpReply reply = HttpCall(call);
    ASSERT_TRUE(reply.Answered);
    EXPECT_EQ(reply.StatusCode, 429);
    EXPECT_GE(reply.RetryAfter, c.low);
    EXPECT_LE(reply.RetryAfter, c.high);
  }
}

TEST_F(HttpRequestTest, LargeBodyArrivesWhole) {
  QByteArray response;
  int status = 0;
  ASSERT_TRUE(HttpRequest(Url("/large"), response, status));
  EXPECT_EQ(status, 200);
  EXPECT_TRUE(response.toStdString() == LargeBody()) << "received " << response.size() << " bytes";
}

TEST_F(HttpRequestTest, FollowsRedirectsWithinBounds) {
  QByteArray response;
  int status = 0;
  ASSERT_TRUE(HttpRequest(Url("/moved"), response, status));
  EXPECT_EQ(status, 200);
  EXPECT_EQ(response, "echo:/echo");  // only the last answer's body

  // A loop ends after ten redirects, answered by the last redirect itself.
  const int before = requestCount_;
  status = 0;
  EXPECT_TRUE(HttpRequest(Url("/loop"), response, status));
  EXPECT_EQ(requestCount_ - before, 11);
  EXPECT_EQ(status, 302);
}

TEST_F(HttpRequestTest, NoAnswerFromAClosedPort) {
  const LocalSocket closed(false);
  ASSERT_GT(closed.Port(), 0);
  QByteArray response = "stale";
  int status = 1234;
  EXPECT_FALSE(HttpRequest("http://127.0.0.1:" + QByteArray::number(closed.Port()) + "/x",
                           response, status));
  EXPECT_EQ(response, "");
  EXPECT_EQ(status, 1234);
}

TEST_F(HttpRequestTest, SilentServerEndsWithinTheTimeout) {
  // The connection is accepted (by the kernel) but no byte ever comes back.
  const LocalSocket silent(true);
  ASSERT_GT(silent.Port(), 0);
  const QByteArray url = "http://127.0.0.1:" + QByteArray::number(silent.Port()) + "/x";
  // A body sent at the start must not count as progress for the rest of the wait.
  for (const QByteArray& body : {QByteArray(), QByteArray(2000, 'b')}) {
    SCOPED_TRACE(body.isEmpty() ? "GET" : "POST");
    QByteArray response;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HttpRequestWithTimeout(url, response, status, body, std::chrono::seconds(1)));
    // Far from the one second, but well below the 10 seconds of the default.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(status, 0);
  }
}

TEST_F(HttpRequestTest, AnswerCutOffInItsBodyIsStillAnAnswer) {
  // Headers and the first tenth of the promised body, then silence until the client
  // gives up and closes.
  const LocalSocket listening(true);
  ASSERT_GT(listening.Port(), 0);
  std::thread server([&listening] {
    const int client = ::accept(listening.Fd(), nullptr, nullptr);
    if (client < 0) return;
    char request[4096];
    (void)::recv(client, request, sizeof request, 0);
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
    (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    while (::recv(client, request, sizeof request, 0) > 0) {
    }
    ::close(client);
  });
  QByteArray response;
  int status = 0;
  EXPECT_TRUE(HttpRequestWithTimeout("http://127.0.0.1:" + QByteArray::number(listening.Port()) + "/x",
                                     response, status, {}, std::chrono::seconds(1)));
  server.join();
  EXPECT_EQ(status, 200);
  EXPECT_EQ(response, "0123456789");
}

TEST_F(HttpRequestTest, RefusesUnusableUrlsWithoutSending) {
  const QByteArray port = QByteArray::number(port_);
  // 63-character labels under .localhost, which curl resolves to 127.0.0.1 itself.
  const QByteArray label(63, 'h');
  const QByteArray host255 = label + '.' + label + '.' + label + '.' + QByteArray(53, 'h') + ".localhost";
  ASSERT_EQ(host255.size(), 255);
  const QByteArray path2047 = '/' + QByteArray(2046, 'p');
  // Counted with its "?". The test's server itself takes a request line of at most about
  // 8 KB, so the longest query sent here stays a little short of the limit.
  const QByteArray query8000 = '?' + QByteArray(7999, 'q');
  const QByteArray query8192 = '?' + QByteArray(8191, 'q');

  struct Case {
    QByteArray url;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"http://" + host255 + ":" + port + "/", true},
      {"http://h" + host255 + ":" + port + "/", false},
      {Url(path2047), true},
      {Url(path2047 + 'p'), false},
      {Url("/echo" + query8000), true},
      {Url("/echo" + query8192 + 'q'), false},
      {"ftp://127.0.0.1:" + port + "/echo", false},
      {"file:///etc/hostname", false},
      {"127.0.0.1:" + port + "/echo", false},
      {"http://", false},
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url.left(80).toStdString());
    const int before = requestCount_;
    QByteArray response = "stale";
    int status = 0;
    EXPECT_EQ(HttpRequest(c.url, response, status), c.sent);
    EXPECT_EQ(requestCount_ - before, c.sent ? 1 : 0);
    if (!c.sent) {
      EXPECT_EQ(response, "");
    }
  }
}

TEST_F(HttpRequestTest, ParallelCallsKeepTheirOwnAnswers) {
  constexpr int kThreads = 4;
  constexpr int kCallsEach = 5;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      const int code = 400 + t;
      for (int i = 0; i < kCallsEach; ++i) {
        QByteArray response;
        int status = 0;
        if (!HttpRequest(Url("/status/" + QByteArray::number(code)), response, status) ||
            status != code || response != "body of " + QByteArray::number(code))
          ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace

#else

TEST(HttpRequestTest, NeedsCppHttplib) {
  GTEST_SKIP() << "cpp-httplib is not linked into the test binary: add it from pkg-config "
                  "(cpp-httplib) to run the HttpRequest tests";
}

#endif
