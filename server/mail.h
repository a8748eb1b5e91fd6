#pragma once
// Outgoing mail (verification codes). With an SMTP server configured, mail is
// sent in the background through libcurl's SMTP client; without one, each
// message is written as a file into a mail directory that the operator reads
// (and the tests do).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "server/result.h"

namespace vantory::cloudserver {

struct MailOptions {
  std::string smtpUrl;  // smtp://host:587 (STARTTLS required) or smtps://host:465; empty: mail directory
  std::string smtpUser;
  std::string smtpPassword;
  std::string from = "Vantory <vantory@localhost>";
  std::string directory;  // empty: "mail" beside a SQLite database, else "vantory-mail"
};

class Mailer {
 public:
  Mailer(MailOptions options, std::function<void(const std::string&)> log);
  ~Mailer();
  Mailer(const Mailer&) = delete;
  Mailer& operator=(const Mailer&) = delete;

  // `to` must be a checked address. Directory mail is written before this
  // returns; SMTP mail is queued.
  [[nodiscard]] Result<void> send(const std::string& to, const std::string& subject, const std::string& text);

 private:
  [[nodiscard]] std::string compose(const std::string& to, const std::string& subject, const std::string& text) const;
  [[nodiscard]] Result<void> deliverSmtp(const std::string& to, const std::string& message);
  void run();

  MailOptions options_;
  std::function<void(const std::string&)> log_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::pair<std::string, std::string>> queue_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vantory::cloudserver
