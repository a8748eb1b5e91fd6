#pragma once
// A one-shot listener on 127.0.0.1 for the browser's redirect at the end of an
// OAuth authorization-code flow (RFC 8252 loopback redirect). Google sign-in
// and the OAuth 2.0 authorization of the user's requests both wait on it.

#include <memory>
#include <string>

#include "cloud/context.h"
#include "cloud/google_oauth.h"
#include "common/result.h"

namespace vantory::cloud {

// How a flow names itself in its pages and messages.
struct RedirectWording {
  std::string provider = "Google";  // "Google returned "x"", "Google did not return an authorization code"
  std::string cancelled;            // when ctx is cancelled or the user denied access
  std::string timedOut;             // when ctx's deadline passes
  // The page the browser shows after the redirect.
  PageWording page;
  // The page's text for a redirect that is not this flow's (no echo of what it carried).
  std::string mismatch = "sign-in response did not match this request";
};

class LoopbackRedirect {
 public:
  // Listens on an ephemeral port of 127.0.0.1 for GET (or any method) /callback.
  [[nodiscard]] static Result<std::unique_ptr<LoopbackRedirect>> start(std::string expectedState,
                                                                       RedirectWording wording);
  ~LoopbackRedirect();
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  // http://127.0.0.1:PORT/callback
  [[nodiscard]] const std::string& redirectUri() const { return redirectUri_; }

  // Waits for the redirect that carries the expected state and returns its
  // authorization code. A request with another state gets an error page and
  // changes nothing: the wait goes on for the real one until ctx ends.
  [[nodiscard]] Result<std::string> awaitCode(const Context::Ptr& ctx);

 private:
  struct Impl;
  explicit LoopbackRedirect(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string redirectUri_;
};

}  // namespace vantory::cloud
