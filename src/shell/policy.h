#pragma once
// The window's rules for what the page may load and where it may go, kept
// apart from GTK so they can be tested as plain functions.

#include <string>
#include <string_view>
#include <vector>

namespace vantory::shell {

// The app's own page. Its main frame never leaves it.
inline constexpr std::string_view kAppPrefix = "app://localhost/";

bool isAppURI(std::string_view uri);

enum class Navigation {
  kAllow,          // the app's own files, and the empty documents frames start with
  kOpenInBrowser,  // an http(s) link the user clicked: the default browser shows it
  kRefuse,         // anything else
};

// userClickedLink: a link activated by the user's own click (not by a script).
Navigation decideNavigation(std::string_view uri, bool userClickedLink);

// The Content-Security-Policy the scheme handler sends with an embedded file.
// The page may run only its own scripts and workers and connect only to its own
// files; the in-page sender is never used in the window (the backend sends).
// Images may come from anywhere so that a response preview may show remote
// images when the user allows it: a preview document inherits this policy and
// narrows it with its own. Script files carry the policy of the workers they
// start (a policy on a module script the page imports has no effect): no
// network, no nested workers, no code from elsewhere.
std::string contentSecurityPolicyFor(std::string_view path);

// The local files among a dropped text/uri-list; links and other URIs are not files.
std::vector<std::string> localPathsOf(const std::string& uriList);

}  // namespace vantory::shell
