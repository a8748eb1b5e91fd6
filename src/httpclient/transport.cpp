#include "httpclient/transport.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "common/large_buffer.h"
#include "common/quote.h"
#include "common/text.h"

namespace vantory::httpclient {

namespace {

constexpr std::size_t kIdleSessionsPerPool = 16;

// ---- Sessions: (multi, easy) pairs. Connections live in a multi handle's
// cache, so a session taken from a pool reuses the previous exchange's
// kept-alive connection. Each TLS configuration has its own pool: a connection
// made without verification never serves a verified exchange.

struct Session {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Session() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Session() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

class Pool {
 public:
  std::unique_ptr<Session> take() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        auto s = std::move(idle_.back());
        idle_.pop_back();
        return s;
      }
    }
    return std::make_unique<Session>();
  }
  void give(std::unique_ptr<Session> s) {
    std::lock_guard lock(mu_);
    if (idle_.size() < kIdleSessionsPerPool) idle_.push_back(std::move(s));
  }

 private:
  std::mutex mu_;
  std::vector<std::unique_ptr<Session>> idle_;
};

class Pools {
 public:
  Pools() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  Pool& forTls(bool verify, const std::string& caFile) {
    std::lock_guard lock(mu_);
    auto& pool = pools_[std::string(verify ? "v:" : "i:") + caFile];
    if (!pool) pool = std::make_unique<Pool>();
    return *pool;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Pool>> pools_;
};

Pools& pools() {
  static Pools p;
  return p;
}

// ---- Files sent from disk: read while sending, never held whole.

// One open file of an exchange. Its size is taken when it is opened and
// announced up front; a file that then shrinks ends the exchange with a message
// saying so, and one that grows sends only the announced bytes.
class FileSource {
 public:
  FileSource() = default;
  ~FileSource() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Empty on success, else the message for the user.
  [[nodiscard]] std::string open(const std::string& path) {
    path_ = path;
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return failure(errno);
    if (!S_ISREG(st.st_mode)) return "cannot read file " + quote(path) + ": not a regular file";
    size_ = static_cast<std::int64_t>(st.st_size);
    return {};
  }

  [[nodiscard]] std::int64_t size() const { return size_; }
  [[nodiscard]] std::string fileName() const { return std::filesystem::path(path_).filename().string(); }
  // Set when the file could not be read to its announced end.
  [[nodiscard]] const std::string& error() const { return error_; }

  static size_t read(char* buffer, size_t size, size_t n, void* user) {
    auto* self = static_cast<FileSource*>(user);
    std::int64_t want = std::min<std::int64_t>(static_cast<std::int64_t>(size * n), self->size_ - self->offset_);
    if (want <= 0) return 0;
    for (;;) {
      ssize_t got = ::pread(self->fd_, buffer, static_cast<size_t>(want), self->offset_);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        self->error_ = self->failure(errno);
        return CURL_READFUNC_ABORT;
      }
      if (got == 0) {
        self->error_ = "cannot read file " + quote(self->path_) + ": it became shorter while it was sent (" +
                       std::to_string(self->offset_) + " of " + std::to_string(self->size_) + " bytes)";
        return CURL_READFUNC_ABORT;
      }
      self->offset_ += got;
      return static_cast<size_t>(got);
    }
  }

  // libcurl rewinds when it must send the body again (a connection that closed under it).
  static int seek(void* user, curl_off_t offset, int origin) {
    auto* self = static_cast<FileSource*>(user);
    if (origin != SEEK_SET || offset < 0 || offset > self->size_) return CURL_SEEKFUNC_CANTSEEK;
    self->offset_ = offset;
    return CURL_SEEKFUNC_OK;
  }

 private:
  [[nodiscard]] std::string failure(int error) const {
    return "cannot read file " + quote(path_) + ": " + asciiLower(std::strerror(error));
  }

  int fd_ = -1;
  std::string path_;
  std::int64_t size_ = 0;
  std::int64_t offset_ = 0;
  std::string error_;
};

using FileSources = std::vector<std::unique_ptr<FileSource>>;

bool isMultipart(const Exchange& x) {
  return (x.formFields && !x.formFields->empty()) || (x.formFiles && !x.formFiles->empty());
}

// Opens every file of the exchange up front, so a missing one fails before anything is sent.
std::string openFiles(const Exchange& x, FileSources& files) {
  auto add = [&](const std::string& path) {
    auto file = std::make_unique<FileSource>();
    std::string error = file->open(path);
    files.push_back(std::move(file));
    return error;
  };
  if (x.method == "HEAD") return {};
  if (isMultipart(x)) {
    if (x.formFiles)
      for (const auto& f : *x.formFiles)
        if (auto error = add(f.value); !error.empty()) return error;
    return {};
  }
  return x.bodyFile.empty() ? std::string() : add(x.bodyFile);
}

// ---- Callbacks.

// Room beyond a large body's Base64 for the answer's other members (headers, cookies).
constexpr std::size_t kAnswerRoomBytes = 256 * 1024;

struct Sink {
  Received* received;
  std::size_t maxBody;
  std::size_t lengthHint = 0;  // from Content-Length, to size the body buffer once
  bool overCap = false;
};

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  Received& r = *sink->received;
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new response begins (after a 1xx interim response or a redirect): forget the previous one.
    r.headers.clear();
    sink->lengthHint = 0;
    auto sp = line.find(' ');
    std::string_view rest = sp == std::string_view::npos ? "" : trim(line.substr(sp + 1), kBlankOrLineEnd);
    auto sp2 = rest.find(' ');
    r.reason = sp2 == std::string_view::npos ? "" : std::string(trim(rest.substr(sp2 + 1), kBlankOrLineEnd));
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  std::string key = canonicalHeaderKey(std::string(trim(line.substr(0, colon), kBlankOrLineEnd)));
  std::string value(trim(line.substr(colon + 1), kBlankOrLineEnd));
  if (key == "Content-Length")
    sink->lengthHint = std::min<std::size_t>(std::strtoull(value.c_str(), nullptr, 10), sink->maxBody + 1);
  r.headers.push_back({std::move(key), std::move(value)});
  return size * n;
}

// Room for at least `needed` bytes of body. A large body is read into the
// buffer that later becomes the call's answer (escaped or Base64-encoded in
// place), so it is reserved once, with room for that, instead of doubling: a
// doubling copies and holds the old buffer beside the new one. Reserved pages
// that are never written cost no memory.
void growBodyBuffer(Sink& sink, std::size_t needed) {
  std::string& body = sink.received->body;
  const std::size_t cap = sink.maxBody + 1;
  std::size_t want = std::min(std::max({sink.lengthHint, needed, 2 * body.capacity()}), cap);
  if (want >= kLargeBufferBytes) {
    if (sink.lengthHint < needed) want = cap;  // length unknown: the cap, once
    want += want / 3 + kAnswerRoomBytes;
  }
  reserveLarge(body, want);
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::string& body = sink->received->body;
  size_t len = size * n;
  // Keep one byte past the cap so that a longer body is detectable, then stop.
  size_t room = sink->maxBody + 1 - body.size();
  if (body.size() + std::min(len, room) > body.capacity()) growBodyBuffer(*sink, body.size() + std::min(len, room));
  if (len > room) {
    body.append(data, room);
    sink->overCap = true;
    return 0;
  }
  body.append(data, len);
  if (body.size() > sink->maxBody) {
    sink->overCap = true;
    return 0;
  }
  return len;
}

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

bool hasHeader(const std::vector<KeyValue>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const KeyValue& kv) { return equalsIgnoringAsciiCase(kv.key, name); });
}

// Proxies come from the standard variables (libcurl reads them), but loopback
// never goes through one. CURLOPT_NOPROXY replaces NO_PROXY, so it carries it on.
std::string noProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* v = std::getenv(name); v && *v) list += std::string(",") + v;
  }
  return list;
}

Failure failureOf(CURLcode code) {
  switch (code) {
    case CURLE_OK:
      return Failure::kNone;
    case CURLE_OPERATION_TIMEDOUT:
      return Failure::kTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
      return Failure::kResolve;
    case CURLE_COULDNT_CONNECT:
      return Failure::kConnect;
    default:
      return Failure::kOther;
  }
}

long curlHttpVersion(HttpVersion version) {
  switch (version) {
    case HttpVersion::kHttp11:
      return CURL_HTTP_VERSION_1_1;
    case HttpVersion::kHttp2:
      return CURL_HTTP_VERSION_2_0;
    case HttpVersion::kDefault:
      break;
  }
  return CURL_HTTP_VERSION_2TLS;
}

// The form files as parts named by their field, each with the file's base name
// and streamed from disk by libcurl's read callback.
void addFileParts(curl_mime* mime, const Exchange& x, const FileSources& files) {
  if (!x.formFiles) return;
  for (std::size_t i = 0; i < x.formFiles->size() && i < files.size(); ++i) {
    FileSource& file = *files[i];
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, (*x.formFiles)[i].key.c_str());
    curl_mime_filename(part, file.fileName().c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data_cb(part, file.size(), FileSource::read, FileSource::seek, nullptr, &file);
  }
}

// The whole body from a file, announced with its length and read while sending.
void setUpBodyFile(CURL* e, FileSource& file) {
  curl_easy_setopt(e, CURLOPT_POST, 1L);
  curl_easy_setopt(e, CURLOPT_READFUNCTION, FileSource::read);
  curl_easy_setopt(e, CURLOPT_READDATA, &file);
  curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, FileSource::seek);
  curl_easy_setopt(e, CURLOPT_SEEKDATA, &file);
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(file.size()));
  // Larger reads than the 64 KiB default: fewer calls for big uploads.
  curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
}

// The version and timers libcurl kept of the finished exchange.
void readTimes(CURL* e, Received& r) {
  curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &r.httpVersion);
  auto read = [&](CURLINFO info, std::int64_t& out) {
    curl_off_t v = 0;
    if (curl_easy_getinfo(e, info, &v) == CURLE_OK) out = static_cast<std::int64_t>(v);
  };
  read(CURLINFO_REDIRECT_TIME_T, r.times.redirect);
  read(CURLINFO_NAMELOOKUP_TIME_T, r.times.nameLookup);
  read(CURLINFO_CONNECT_TIME_T, r.times.connect);
  read(CURLINFO_APPCONNECT_TIME_T, r.times.appConnect);
  read(CURLINFO_STARTTRANSFER_TIME_T, r.times.startTransfer);
  read(CURLINFO_TOTAL_TIME_T, r.times.total);
}

// A file that could not be read to its end explains the failure better than libcurl's "aborted by callback".
std::string fileError(const FileSources& files) {
  for (const auto& f : files)
    if (!f->error().empty()) return f->error();
  return {};
}

// Sets up the easy handle for one exchange; the returned lists must outlive the transfer.
struct Attachments {
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  std::unique_ptr<curl_mime, MimeDeleter> mime;
  std::string noProxy;
  FileSources files;  // opened before set-up, in the order of the form files
};

// Digest and AWS Signature v4 as libcurl implements them. The easy handle was
// reset, so an exchange without credentials carries none from the last one.
void setCredentials(CURL* e, const Credentials* c) {
  if (!c || c->scheme == Credentials::Scheme::kNone) return;
  curl_easy_setopt(e, CURLOPT_USERNAME, c->user.c_str());
  curl_easy_setopt(e, CURLOPT_PASSWORD, c->password.c_str());
  switch (c->scheme) {
    case Credentials::Scheme::kDigest:
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_DIGEST);
      break;
    case Credentials::Scheme::kAwsSigV4:
      curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_AWS_SIGV4);
      curl_easy_setopt(e, CURLOPT_AWS_SIGV4, c->awsProvider.c_str());
      break;
    case Credentials::Scheme::kNone:
      break;
  }
}

void setUp(CURL* e, const Exchange& x, Sink& sink, char* errbuf, Attachments& keep) {
  curl_easy_reset(e);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(e, CURLOPT_URL, x.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, curlHttpVersion(x.httpVersion));
  curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 100L * 1024);
  keep.noProxy = noProxyList();
  curl_easy_setopt(e, CURLOPT_NOPROXY, keep.noProxy.c_str());

  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, x.verifyTls ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, x.verifyTls ? 2L : 0L);
  if (!x.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, x.caFile.c_str());

  if (x.followRedirects) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  } else {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(x.timeout.count()));

  switch (x.decoding) {
    case ContentDecoding::kNone:
      curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
      break;
    case ContentDecoding::kGzip:
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip");
      break;
    case ContentDecoding::kAll:
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
      break;
  }

  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

  const bool multipart = isMultipart(x);
  const std::string& m = x.method;
  if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (multipart) {
    keep.mime.reset(curl_mime_init(e));
    if (x.formFields)
      for (const auto& f : *x.formFields) {
        curl_mimepart* part = curl_mime_addpart(keep.mime.get());
        curl_mime_name(part, f.key.c_str());
        curl_mime_data(part, f.value.data(), f.value.size());
      }
    addFileParts(keep.mime.get(), x, keep.files);
    curl_easy_setopt(e, CURLOPT_MIME_OPTIONS, static_cast<long>(CURLMIMEOPT_FORMESCAPE));
    curl_easy_setopt(e, CURLOPT_MIMEPOST, keep.mime.get());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (!keep.files.empty()) {
    setUpBodyFile(e, *keep.files.front());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (!x.body.empty()) {
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, x.body.data());
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m == "POST" || m == "PUT" || m == "PATCH") {
    // An empty body is still announced with Content-Length: 0; without it some servers answer 411.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  } else if (m != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
  }

  auto append = [&](const std::string& line) {
    keep.headers.reset(curl_slist_append(keep.headers.release(), line.c_str()));
  };
  for (const auto& h : x.headers) {
    // libcurl writes the multipart Content-Type with its boundary itself.
    if (multipart && equalsIgnoringAsciiCase(h.key, "Content-Type")) continue;
    // "Name;" is libcurl's way to send a header with an empty value.
    append(h.value.empty() ? h.key + ";" : h.key + ": " + h.value);
  }
  // libcurl's own: "Expect: 100-continue" makes larger uploads wait, and a body
  // would otherwise go out as application/x-www-form-urlencoded.
  if (!hasHeader(x.headers, "Expect")) append("Expect:");
  if (!hasHeader(x.headers, "Content-Type") && !multipart) append("Content-Type:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, keep.headers.get());
  setCredentials(e, x.credentials);
}

}  // namespace

void CancelToken::cancel() {
  cancelled_.store(true, std::memory_order_release);
  std::lock_guard lock(mu_);
  if (wake_) wake_();
}

bool CancelToken::cancelled() const { return cancelled_.load(std::memory_order_acquire); }

void CancelToken::setWaker(std::function<void()> wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

void CancelToken::clearWaker() {
  std::lock_guard lock(mu_);
  wake_ = nullptr;
}

Received transfer(const Exchange& x, Interrupt& interrupt) {
  Received r;
  if (interrupt.stopRequested()) {
    r.failure = Failure::kInterrupted;
    return r;
  }
  if (x.timeout.count() <= 0) {
    r.failure = Failure::kTimedOut;
    return r;
  }
  Pool& pool = pools().forTls(x.verifyTls, x.caFile);
  auto session = pool.take();
  if (!session->multi || !session->easy) {
    r.failure = Failure::kOther;
    r.error = "cannot create an HTTP handle";
    return r;
  }
  CURL* e = session->easy;
  CURLM* multi = session->multi;
  Sink sink{&r, x.maxBodyBytes};
  char errbuf[CURL_ERROR_SIZE] = {0};
  Attachments keep;
  if (std::string error = openFiles(x, keep.files); !error.empty()) {
    pool.give(std::move(session));
    r.failure = Failure::kOther;
    r.error = std::move(error);
    return r;
  }
  setUp(e, x, sink, errbuf, keep);

  CURLcode code = CURLE_OK;
  curl_multi_add_handle(multi, e);
  interrupt.setWaker([multi] { curl_multi_wakeup(multi); });
  const int pollMs = static_cast<int>(std::max<long long>(1, interrupt.pollInterval().count()));
  int running = 1;
  bool interrupted = false;
  while (running) {
    if (interrupt.stopRequested()) {
      interrupted = true;
      break;
    }
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      code = CURLE_FAILED_INIT;
      std::snprintf(errbuf, sizeof errbuf, "%s", curl_multi_strerror(mc));
      break;
    }
    if (!running) break;
    curl_multi_poll(multi, nullptr, 0, pollMs, nullptr);
  }
  interrupt.clearWaker();
  if (!interrupted) {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
  }
  curl_multi_remove_handle(multi, e);

  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &r.osErrno);
  char* ip = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip) r.primaryIp = ip;
  curl_easy_getinfo(e, CURLINFO_PRIMARY_PORT, &r.primaryPort);
  char* location = nullptr;
  if (curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) r.redirectUrl = location;
  if (code == CURLE_WRITE_ERROR && sink.overCap) code = CURLE_OK;
  readTimes(e, r);

  r.failure = interrupted ? Failure::kInterrupted : failureOf(code);
  if (r.failure != Failure::kNone) {
    r.error = errbuf[0] ? errbuf : curl_easy_strerror(code);
    if (std::string file = fileError(keep.files); !file.empty()) r.error = std::move(file);
    // An interrupted or failed transfer may leave a half-used connection: drop the session.
    return r;
  }
  pool.give(std::move(session));

  r.truncated = r.body.size() > x.maxBodyBytes;
  if (r.truncated) r.body.resize(x.maxBodyBytes);
  if (x.decoding != ContentDecoding::kNone) {
    // The body arrived decoded, so the encoding and length no longer describe it.
    bool decoded = std::any_of(r.headers.begin(), r.headers.end(),
                               [](const KeyValue& kv) { return kv.key == "Content-Encoding" && !kv.value.empty(); });
    if (decoded)
      std::erase_if(r.headers,
                    [](const KeyValue& kv) { return kv.key == "Content-Encoding" || kv.key == "Content-Length"; });
  }
  return r;
}

}  // namespace vantory::httpclient
