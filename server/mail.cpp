/*
 * Builds plain-text messages and hands them over in one of two ways, chosen by whether smtpUrl is
 * empty. With a URL, send() puts the composed message on a queue guarded by mu_, and one worker
 * thread takes messages off it in order and talks to the SMTP server, so delivery errors reach the
 * log callback and not the caller. Without a URL no thread is started, and send() writes the file
 * itself and returns the failure.
 */
#include "server/mail.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace vantory::cloudserver {

namespace {

// The text says +0000 because gmtime_r fills in UTC. Day and month names come from strftime and so
// follow the process locale; mail needs the English ones of the C locale.
std::string rfc2822Date() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

// The bare address inside "Name <address>", or the text itself.
std::string addressOf(const std::string& from) {
  // "Vantory <vantory@localhost>" gives "vantory@localhost". The search for '>' starts at the '<',
  // so a '>' earlier in the name is not taken for the end.
  auto open = from.find('<');
  auto close = from.find('>', open == std::string::npos ? 0 : open);
  if (open != std::string::npos && close != std::string::npos) return from.substr(open + 1, close - open - 1);
  return from;
}

}  // namespace

// The worker starts in the constructor's body, once the mutex, queue and flag it uses are
// constructed.
Mailer::Mailer(MailOptions options, std::function<void(const std::string&)> log)
    : options_(std::move(options)), log_(std::move(log)) {
  if (!options_.smtpUrl.empty()) worker_ = std::thread([this] { run(); });
}

// The flag is set under mu_, so the worker cannot test it, find it false and fall asleep after the
// notification has passed. In directory mode there is no thread to join.
Mailer::~Mailer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

// `to` and `subject` are pasted into header lines as they are, so neither may contain a line
// break.
std::string Mailer::compose(const std::string& to, const std::string& subject, const std::string& text) const {
  unsigned char id[12];
  randombytes_buf(id, sizeof id);
  char hex[sizeof id * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, id, sizeof id);
  std::string body;
  for (char c : text) {
    // SMTP lines end in CR LF, so the text must come with bare "\n": a "\r\n" in it would turn
    // into "\r\r\n".
    if (c == '\n')
      body += "\r\n";
    else
      body += c;
  }
  return "Date: " + rfc2822Date() + "\r\nFrom: " + options_.from + "\r\nTo: " + to + "\r\nSubject: " + subject +
         "\r\nMessage-ID: <" + hex +
         "@vantory>\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
         body;
}

Result<void> Mailer::send(const std::string& to, const std::string& subject, const std::string& text) {
  std::string message = compose(to, subject, text);
  if (!options_.smtpUrl.empty()) {
    {
      std::lock_guard lock(mu_);
      // Bounds the memory taken while the SMTP server is slow or unreachable.
      if (queue_.size() >= 10'000) return internal("mail queue is full");
      queue_.emplace_back(to, std::move(message));
    }
    wake_.notify_one();
    return {};
  }
  // One file per message, written under a temporary name and renamed, so a
  // reader never sees half a message.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(options_.directory, ec);
  ::chmod(options_.directory.c_str(), 0700);
  static std::atomic<unsigned> sequence{0};
  // Time, process id and a counter shared by the whole process make the name unique, even for two
  // messages in the same microsecond.
  const auto stamp =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const std::string name =
      std::to_string(stamp) + "-" + std::to_string(::getpid()) + "-" + std::to_string(sequence++) + ".eml";
  const fs::path final = fs::path(options_.directory) / name;
  const fs::path temp = fs::path(options_.directory) / ("." + name + ".tmp");
  // O_EXCL makes an existing file an error instead of overwriting it.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return internal("write mail " + temp.string() + ": " + std::strerror(errno));
  bool ok = ::write(fd, message.data(), message.size()) == static_cast<ssize_t>(message.size());
  // Flushed before the rename, so the final name does not appear ahead of the data.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), final.c_str()) != 0) {
    ::unlink(temp.c_str());
    return internal("write mail " + final.string() + ": " + std::strerror(errno));
  }
  return {};
}

Result<void> Mailer::deliverSmtp(const std::string& to, const std::string& message) {
  CURL* curl = curl_easy_init();
  if (!curl) return internal("smtp: curl_easy_init failed");
  struct Reader {
    const std::string* text;
    std::size_t offset = 0;
  } reader{&message};
  // libcurl copies string options but not this list, so it must live until the transfer has ended.
  curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
  const std::string from = "<" + addressOf(options_.from) + ">";
  curl_easy_setopt(curl, CURLOPT_URL, options_.smtpUrl.c_str());
  if (!options_.smtpUser.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, options_.smtpUser.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, options_.smtpPassword.c_str());
  }
  // Credentials and codes never cross the network in the clear.
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for its timeouts, which would not work in a process with many
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
  curl_easy_setopt(
      curl, CURLOPT_READFUNCTION, +[](char* buf, size_t size, size_t n, void* p) -> size_t {
        auto* r = static_cast<Reader*>(p);
        // With a 250-byte message and room for 100 bytes, the calls copy 100, 100 and 50 bytes;
        // the next copies 0, which tells libcurl that the message is complete.
        std::size_t take = std::min(size * n, r->text->size() - r->offset);
        std::memcpy(buf, r->text->data() + r->offset, take);
        r->offset += take;
        return take;
      });
  CURLcode rc = curl_easy_perform(curl);
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return internal(std::string("smtp: ") + curl_easy_strerror(rc));
  return {};
}

void Mailer::run() {
  for (;;) {
    std::pair<std::string, std::string> next;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // The thread ends only on an empty queue, so mail already queued at shutdown is still tried.
      if (queue_.empty()) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    // A few tries with growing pauses; a lost code can be asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto r = deliverSmtp(next.first, next.second);
      if (r) break;
      if (log_) log_("mail to " + next.first + ": " + r.error().detail);
      std::unique_lock lock(mu_);
      // The pauses are 5, 10 and 20 seconds (5 << 0, 1, 2). A stop request cuts a pause short and
      // ends the thread, whatever is still queued.
      if (wake_.wait_for(lock, std::chrono::seconds(5 << attempt), [&] { return stopping_; })) return;
    }
  }
}

}  // namespace vantory::cloudserver
