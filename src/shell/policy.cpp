/*
 * Judges navigations and picks content policies by plain prefix and suffix tests, and uses GLib to
 * draw local paths from a URI list.
 */
#include "shell/policy.h"

#include <glib.h>

namespace vantory::shell {

bool isAppURI(std::string_view uri) { return uri.starts_with(kAppPrefix); }

Navigation decideNavigation(std::string_view uri, bool userClickedLink) {
  if (isAppURI(uri) || uri == "about:blank" || uri == "about:srcdoc") return Navigation::kAllow;
  if (userClickedLink && (uri.starts_with("http://") || uri.starts_with("https://"))) return Navigation::kOpenInBrowser;
  return Navigation::kRefuse;
}

std::string contentSecurityPolicyFor(std::string_view path) {
  // Without this cut, "/assets/json.worker-x.js?worker" would not end in ".js" and would get the
  // page's policy.
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.ends_with(".js") || path.ends_with(".mjs")) {
    // User scripts compile with the AsyncFunction constructor, hence 'unsafe-eval'.
    return "default-src 'none'; script-src 'self' 'unsafe-eval'; worker-src 'none'";
  }
  return "default-src 'none'; script-src 'self'; worker-src 'self'; connect-src 'self'; "
         "style-src 'self' 'unsafe-inline'; font-src 'self' data:; img-src 'self' data: blob: http: https:; "
         "media-src 'self' data: blob:; frame-src 'self'; child-src 'self'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

std::vector<std::string> localPathsOf(const std::string& uriList) {
  std::vector<std::string> paths;
  gchar** uris = g_uri_list_extract_uris(uriList.c_str());
  for (gchar** uri = uris; uri && *uri; ++uri) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(*uri, &host, nullptr);
    // A file on another machine is a link, not something to open here.
    bool local = host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0;
    if (path && local) paths.emplace_back(path);
    // The vector holds its own copy by now, and g_free accepts null, so both frees also suit a
    // failed conversion.
    g_free(path);
    g_free(host);
  }
  g_strfreev(uris);
  return paths;
}

}  // namespace vantory::shell
