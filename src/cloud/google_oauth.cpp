#include "cloud/google_oauth.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "cloud/client.h"
#include "cloud/http_call.h"
#include "common/json_fields.h"
#include "common/quote.h"

namespace vantory::cloud {

namespace {

std::string base64url(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  for (char& ch : out) {
    if (ch == '+') ch = '-';
    else if (ch == '/') ch = '_';
  }
  return out;
}

// application/x-www-form-urlencoded escaping: unreserved characters stay, blanks become '+'.
std::string formEscape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out.push_back(static_cast<char>(ch));
    } else if (ch == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[ch >> 4]);
      out.push_back(hex[ch & 15]);
    }
  }
  return out;
}

std::string formEncode(const std::map<std::string, std::string>& values) {
  std::string out;
  for (const auto& [k, v] : values) {  // std::map keeps them sorted by name
    if (!out.empty()) out.push_back('&');
    out += formEscape(k) + "=" + formEscape(v);
  }
  return out;
}

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(ch);
    }
  }
  return out;
}

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// The single result of the callback server: only the first offer counts.
struct ResultSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<CallbackResult> result;

  void offer(CallbackResult r) {
    {
      std::lock_guard lock(mu);
      if (result) return;
      result = std::move(r);
    }
    cv.notify_all();
  }
};

}  // namespace

GoogleEndpoints googleEndpoints() {
  return {envOr("VANTORY_GOOGLE_AUTH_URL", kGoogleAuthURL), envOr("VANTORY_GOOGLE_TOKEN_URL", kGoogleTokenURL)};
}

CallbackResult evaluateCallback(const std::function<std::optional<std::string>(const std::string&)>& param,
                                const std::string& expectedState) {
  auto state = param("state");
  if (!state || *state != expectedState) return {"", "sign-in response did not match this request"};
  std::string error = param("error").value_or("");
  if (error == "access_denied") return {"", kErrSignInCancelled};
  if (!error.empty()) return {"", "Google returned " + quote(error)};
  std::string code = param("code").value_or("");
  if (!code.empty()) return {code, std::nullopt};
  return {"", "Google did not return an authorization code"};
}

std::string callbackPage(const std::optional<std::string>& failure) {
  std::string heading = failure ? "Sign-in failed" : "You're signed in";
  std::string colour = failure ? "#e03e3e" : "#16a35a";
  std::string paragraph = failure ? htmlEscape(*failure) + " \xE2\x80\x94 return to Vantory and try again."
                                  : "You can close this tab and return to Vantory.";
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Vantory</title>"
         "<style>"
         "html,body{height:100%;margin:0}"
         "body{display:flex;align-items:center;justify-content:center;background:#f3f6fa;color:#0f1b2d;"
         "font-family:-apple-system,BlinkMacSystemFont,\"Segoe UI\",system-ui,Inter,sans-serif}"
         ".card{background:#fff;border:1px solid #dce3ec;border-radius:14px;"
         "box-shadow:0 8px 30px rgba(15,27,45,.08);padding:36px 44px;max-width:420px;text-align:center}"
         "h1{font-size:20px;margin:0 0 10px;color:" +
         colour +
         "}"
         "p{font-size:14px;margin:0;color:#4a5b73;line-height:1.5}"
         "</style></head><body><div class=\"card\"><h1>" +
         heading + "</h1><p>" + paragraph + "</p></div></body></html>\n";
}

std::expected<std::string, std::string> randomToken() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::unexpected("secure random source failed");
  return base64url(bytes, sizeof bytes);
}

std::string pkceChallenge(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return base64url(digest, sizeof digest);
}

std::string authorizationURL(const std::string& endpoint, const std::string& clientID, const std::string& challenge,
                             const std::string& redirectURI, const std::string& state) {
  return endpoint + "?" +
         formEncode({{"client_id", clientID},
                     {"code_challenge", challenge},
                     {"code_challenge_method", "S256"},
                     {"prompt", "select_account"},
                     {"redirect_uri", redirectURI},
                     {"response_type", "code"},
                     {"scope", "openid email profile"},
                     {"state", state}});
}

std::expected<std::string, std::string> GoogleOAuth::SignIn(const Context::Ptr& ctx, const OpenURL& open) const {
  auto verifier = randomToken();
  if (!verifier) return std::unexpected(verifier.error());
  auto state = randomToken();
  if (!state) return std::unexpected(state.error());
  const std::string challenge = pkceChallenge(*verifier);

  auto server = std::make_shared<httplib::Server>();
  auto slot = std::make_shared<ResultSlot>();
  server->set_read_timeout(10, 0);
  server->set_keep_alive_max_count(1);
  const std::string expected = *state;
  auto handler = [slot, expected](const httplib::Request& req, httplib::Response& res) {
    auto param = [&](const std::string& name) -> std::optional<std::string> {
      if (!req.has_param(name)) return std::nullopt;
      return req.get_param_value(name);
    };
    CallbackResult r = evaluateCallback(param, expected);
    res.status = 200;
    res.set_content(callbackPage(r.err), "text/html; charset=utf-8");
    slot->offer(std::move(r));
  };
  server->Get("/callback", handler);
  server->Post("/callback", handler);
  server->Put("/callback", handler);
  server->Patch("/callback", handler);
  server->Delete("/callback", handler);
  server->Options("/callback", handler);

  errno = 0;
  int port = server->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    return std::unexpected(std::string("start sign-in listener: listen tcp 127.0.0.1:0: ") +
                           (errno ? std::strerror(errno) : "cannot bind"));
  }
  auto stopped = std::make_shared<std::promise<void>>();
  auto stoppedFuture = stopped->get_future();
  std::thread([server, stopped] {
    server->listen_after_bind();
    stopped->set_value();
  }).detach();
  // stop() only reaches a server that is already running.
  while (!server->is_running() && stoppedFuture.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  // On every way out: stop accepting, and wait at most 2 seconds for the last
  // page to be written. The thread owns the server, so it may outlive us.
  struct Shutdown {
    std::shared_ptr<httplib::Server> server;
    std::future<void>& done;
    ~Shutdown() {
      server->stop();
      done.wait_for(std::chrono::seconds(2));
    }
  } shutdown{server, stoppedFuture};

  const std::string redirectURI = "http://127.0.0.1:" + std::to_string(port) + "/callback";
  if (auto opened = open(authorizationURL(authURL, clientID, challenge, redirectURI, *state)); !opened)
    return std::unexpected("open browser: " + opened.error());

  std::optional<CallbackResult> result;
  {
    ctx->onCancel([slot] {
      std::lock_guard lock(slot->mu);
      slot->cv.notify_all();
    });
    std::unique_lock lock(slot->mu);
    auto deadline = ctx->deadline();
    while (!slot->result && !ctx->done()) {
      if (deadline) {
        slot->cv.wait_until(lock, *deadline);
      } else {
        slot->cv.wait(lock);
      }
    }
    result = slot->result;
  }
  if (!result) {
    if (ctx->state() == Context::State::Cancelled) return std::unexpected(kErrSignInCancelled);
    return std::unexpected("sign-in timed out; try again");
  }
  if (result->err) return std::unexpected(*result->err);
  return exchange(ctx, result->code, *verifier, redirectURI);
}

std::expected<std::string, std::string> GoogleOAuth::exchange(const Context::Ptr& ctx, const std::string& code,
                                                              const std::string& verifier,
                                                              const std::string& redirectURI) const {
  detail::HttpCall call;
  call.method = "POST";
  call.url = tokenURL;
  call.timeout = timeout;
  call.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json", "Expect:"};
  call.body = formEncode({{"code", code},
                          {"client_id", clientID},
                          {"client_secret", clientSecret},
                          {"redirect_uri", redirectURI},
                          {"grant_type", "authorization_code"},
                          {"code_verifier", verifier}});
  auto reply = detail::perform(ctx, call);
  if (!reply) return std::unexpected("contact Google: " + reply.error());

  std::string idToken, error, description;
  auto read = [&]() -> Result<void> {
    auto j = nlohmann::json::parse(reply->body, nullptr, false);
    if (j.is_discarded()) return std::unexpected("the answer is not JSON");
    VANTORY_TRY(JsonFields fields, JsonFields::of(j, JsonFields::Wording::kCannotRead));
    VANTORY_TRY_VOID(fields.read("id_token", idToken));
    VANTORY_TRY_VOID(fields.read("error", error));
    VANTORY_TRY_VOID(fields.read("error_description", description));
    return {};
  }();
  if (!read) return std::unexpected(withContext("read Google token response", read.error()));
  if (reply->status == 200 && !idToken.empty()) return idToken;
  return std::unexpected("Google token exchange failed: " + error + " " + description);
}

}  // namespace vantory::cloud
