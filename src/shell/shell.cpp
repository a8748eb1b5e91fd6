#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/method_table.h"
#include "diagnostics/log.h"
#include "shell/assets.h"
#include "shell/bridge_script.h"

namespace vantory::shell {

namespace {

using app::Json;

constexpr const char* kScheme = "app";
constexpr const char* kStartURL = "app://localhost/";

// ---- Running code on the GTK main loop from a worker thread.

template <typename F>
void onMainLoop(F&& fn) {
  auto* boxed = new std::function<void()>(std::forward<F>(fn));
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(data));
        (*f)();
        return G_SOURCE_REMOVE;
      },
      boxed);
}

// Runs fn on the main loop and waits for its result; direct when already there.
template <typename R>
R onMainLoopAndWait(std::function<R()> fn) {
  if (g_main_context_is_owner(g_main_context_default())) return fn();
  std::promise<R> done;
  auto result = done.get_future();
  onMainLoop([&] { done.set_value(fn()); });
  return result.get();
}

// ---- The window operations bound methods may ask for.

class GtkWindowOps final : public app::WindowOps {
 public:
  explicit GtkWindowOps(GtkWindow* window) : window_(window) {}

  std::expected<std::optional<std::string>, std::string> openFile(const std::string& title,
                                                                  const app::FileFilter& filter) override {
    using Result = std::expected<std::optional<std::string>, std::string>;
    return onMainLoopAndWait<Result>([&]() -> Result {
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                                 "_Open", "_Cancel");
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& p : filter.patterns) gtk_file_filter_add_pattern(f, p.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
      gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
      std::optional<std::string> path;
      if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
          path = name;
          g_free(name);
        }
      }
      g_object_unref(dialog);
      return path;
    });
  }

  std::expected<void, std::string> openURL(const std::string& url) override {
    using Result = std::expected<void, std::string>;
    return onMainLoopAndWait<Result>([&]() -> Result {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no browser is available";
        g_clear_error(&error);
        return std::unexpected("open browser: " + message);
      }
      return {};
    });
  }

  void present() override {
    onMainLoop([w = window_] { gtk_window_present(w); });
  }

 private:
  GtkWindow* window_;
};

// ---- Bridge: calls from the page, each run on a thread of its own.

struct Shell {
  app::App* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::unique_ptr<GtkWindowOps> ops;
  bool automation = false;

  std::atomic<int> activeCalls{0};
  std::mutex chunksMu;
  std::map<std::string, std::shared_ptr<const std::string>> chunks;  // token -> whole reply
  std::atomic<unsigned long long> nextToken{1};
};

Shell* gShell = nullptr;

void replyWithText(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// What the page receives for a call's answer. A string result goes as it is
// behind a mark, unless it is not UTF-8 (a damaged file): then as JSON text,
// whose encoder replaces the bad bytes.
std::string replyText(app::Reply reply) {
  if (!reply.isString) return std::move(reply.text);
  if (!g_utf8_validate_len(reply.text.data(), reply.text.size(), nullptr))
    return Json(std::move(reply.text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string marked;
  marked.reserve(reply.text.size() + 1);
  marked.push_back(kStringReplyMark);
  marked += reply.text;
  return marked;
}

// Splits at or before `limit` without cutting a UTF-8 sequence.
std::size_t chunkEnd(const std::string& text, std::size_t start) {
  std::size_t end = std::min(text.size(), start + kReplyChunkBytes);
  while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, std::shared_ptr<std::string> text) {
  if (text->size() <= kReplyChunkBytes) {
    replyWithText(reply, ctx, *text);
    return;
  }
  std::size_t count = 0;
  for (std::size_t at = 0; at < text->size(); at = chunkEnd(*text, at)) ++count;
  std::string token = std::to_string(gShell->nextToken++);
  {
    std::lock_guard lock(gShell->chunksMu);
    gShell->chunks[token] = text;
  }
  std::string manifest = std::string(kChunkedPrefix) + token + ":" + std::to_string(count);
  JSCValue* value = jsc_value_new_string(ctx, manifest.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

// Serves one piece of a chunked reply; the last piece releases the whole text.
void answerChunk(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& args) {
  std::shared_ptr<const std::string> text;
  std::string token = args.size() == 2 && args[0].is_string() ? args[0].get<std::string>() : "";
  long long index = args.size() == 2 && args[1].is_number_integer() ? args[1].get<long long>() : -1;
  {
    std::lock_guard lock(gShell->chunksMu);
    auto it = gShell->chunks.find(token);
    if (it != gShell->chunks.end()) text = it->second;
  }
  if (!text || index < 0) {
    webkit_script_message_reply_return_error_message(reply, "unknown reply chunk");
    return;
  }
  std::size_t start = 0;
  for (long long i = 0; i < index && start < text->size(); ++i) start = chunkEnd(*text, start);
  std::size_t end = chunkEnd(*text, start);
  if (end >= text->size()) {
    std::lock_guard lock(gShell->chunksMu);
    gShell->chunks.erase(token);
  }
  // The text outlives this call through `text`; JSC copies the bytes.
  GBytes* bytes = g_bytes_new(text->data() + start, end - start);
  JSCValue* value = jsc_value_new_string_from_bytes(ctx, bytes);
  g_bytes_unref(bytes);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  JSCContext* ctx = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge messages must be JSON text");
    return TRUE;
  }
  gchar* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  // The page's own helpers (chunks, clipboard) are small and answered here; every
  // bound method is decoded on its own thread, since a saved workspace can be
  // megabytes of JSON that would otherwise hold up the window.
  if (text.starts_with("{\"method\":\"__")) {
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("method") ||
        !message["method"].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "bridge messages need a method name");
      return TRUE;
    }
    std::string method = message["method"].get<std::string>();
    Json args = message.contains("args") ? message["args"] : Json::array();
    if (method == "__chunk") {
      answerChunk(reply, ctx, args);
      return TRUE;
    }
    if (method == "__clipboard") {
      if (!args.is_array() || args.size() != 1 || !args[0].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "clipboard text must be a string");
        return TRUE;
      }
      std::string clip = args[0].get<std::string>();
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clip.c_str(), static_cast<gint>(clip.size()));
      replyWithText(reply, ctx, "true");
      return TRUE;
    }
  }

  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  gShell->activeCalls++;
  std::thread([text = std::move(text), reply, ctx]() mutable {
    app::ReplyResult result;
    std::string method = "(none)";
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("method") ||
        !message["method"].is_string()) {
      result = std::unexpected("bridge messages need a method name");
    } else {
      Json args = message.contains("args") ? message["args"] : Json::array();
      method = message["method"].get<std::string>();
      result = app::MethodTable::standard().callReply(*gShell->app, method, args);
    }
    if (!result) diagnostics::logBridgeFailure(method, result.error());
    auto answerText = std::make_shared<std::string>();
    std::string error;
    if (result) *answerText = replyText(std::move(*result));
    else error = result.error();
    onMainLoop([reply, ctx, answerText, error = std::move(error), ok = result.has_value()] {
      if (ok) answer(reply, ctx, answerText);
      else webkit_script_message_reply_return_error_message(reply, error.c_str());
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
      gShell->activeCalls--;
    });
  }).detach();
  return TRUE;
}

// ---- Embedded files through app://localhost/.

void serveAsset(WebKitURISchemeRequest* request, gpointer) {
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto asset = findAsset(path ? path : "/");
  GInputStream* stream;
  int status = 200;
  const char* type;
  gint64 size;
  static const char kNotFound[] = "not found";
  if (asset) {
    stream = g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
    type = asset->contentType;
    size = static_cast<gint64>(asset->bytes.size());
  } else {
    stream = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    status = 404;
    type = "text/plain; charset=utf-8";
    size = sizeof kNotFound - 1;
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---- Window and keys.

gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
  bool ctrl = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (ctrl && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    gtk_widget_destroy(gShell->window);
    return TRUE;
  }
  return FALSE;
}

WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer) { return gShell->view; }

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vantory");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), nullptr);
}

std::string dataPath(const char* base, const char* leaf) {
  gchar* p = g_build_filename(base, "Vantory", leaf, nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

}  // namespace

std::expected<void, std::string> run(app::App& app, const Options& options) {
  int argc = 0;
  char** argv = nullptr;
  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot open display";
    g_clear_error(&error);
    return std::unexpected("gtk: " + message);
  }

  Shell shell;
  shell.app = &app;
  shell.automation = options.automation;
  gShell = &shell;

  // Local storage lives under the user's data directory so it survives restarts.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataPath(g_get_user_data_dir(), "webdata").c_str(), "base-cache-directory",
      dataPath(g_get_user_cache_dir(), "webcache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, kScheme, serveAsset, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::vector<std::string> methods = app::MethodTable::standard().names();
  WebKitUserScript* script = webkit_user_script_new(
      bridgeScript(methods).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(onScriptMessage), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options.automation ? TRUE : FALSE, "javascript-can-access-clipboard", TRUE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-html5-local-storage", TRUE, "enable-page-cache", FALSE,
      // Compositing through GL costs about 110 MB in the web process (software GL
      // without a GPU) and buys nothing for a page of forms, lists and editors.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  shell.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background{243 / 255.0, 246 / 255.0, 250 / 255.0, 1 / 255.0};
  webkit_web_view_set_background_color(shell.view, &background);

  shell.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(shell.window);
  gtk_window_set_title(window, "Vantory");
  gtk_window_set_default_size(window, 1440, 900);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = 1280;
  hints.min_height = 800;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  g_signal_connect(shell.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) {
                     gtk_widget_destroy(gShell->window);
                   }),
                   nullptr);

  // The start-up callback: from here on bound methods may use the window.
  shell.ops = std::make_unique<GtkWindowOps>(window);
  app.window = shell.ops.get();

  webkit_web_view_load_uri(shell.view, kStartURL);
  gtk_widget_show_all(shell.window);
  gtk_main();

  // Quitting cancels what is still running and gives it a moment to finish.
  app.window = nullptr;
  app.cancelEverything();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (shell.activeCalls > 0 && std::chrono::steady_clock::now() < deadline) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  g_object_unref(context);
  gShell = nullptr;
  return {};
}

}  // namespace vantory::shell
