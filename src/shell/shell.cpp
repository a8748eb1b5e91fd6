#include "shell/shell.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/json_depth.h"
#include "app/method_table.h"
#include "app/worker_pool.h"
#include "diagnostics/log.h"
#include "shell/assets.h"
#include "shell/bridge_script.h"

namespace vantory::shell {

namespace {

using app::Json;

constexpr const char* kScheme = "app";
constexpr const char* kStartURL = "app://localhost/";

// ---- Running code on the GTK main loop from a worker thread.

void onMainLoop(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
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

  // From here on every operation fails at once, and an open file dialog is
  // dismissed, so that calls waiting on the window can finish while it closes.
  void close() {
    closed_ = true;
    if (dialog_) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog_));
  }

  std::expected<std::optional<std::string>, std::string> openFile(const std::string& title,
                                                                  const app::FileFilter& filter) override {
    using Result = std::expected<std::optional<std::string>, std::string>;
    return onMainLoopAndWait<Result>([&]() -> Result {
      if (closed_) return std::unexpected("the window is closing");
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN,
                                                                 "_Open", "_Cancel");
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& p : filter.patterns) gtk_file_filter_add_pattern(f, p.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
      dialog_ = dialog;
      gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog));
      dialog_ = nullptr;
      std::optional<std::string> path;
      if (response == GTK_RESPONSE_ACCEPT && !closed_) {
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
      if (closed_) return std::unexpected("open browser: the window is closing");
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
    onMainLoop([this] {
      if (!closed_) gtk_window_present(window_);
    });
  }

 private:
  GtkWindow* window_;
  std::atomic<bool> closed_{false};
  GtkFileChooserNative* dialog_ = nullptr;  // main loop only
};

// ---- Answers to the page.

void replyWithText(WebKitScriptMessageReply* reply, JSCContext* ctx, const char* data, std::size_t size) {
  GBytes* bytes = g_bytes_new(data, size);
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
    return app::jsonText(Json(std::move(reply.text)));
  std::string marked;
  marked.reserve(reply.text.size() + 1);
  marked.push_back(kStringReplyMark);
  marked += reply.text;
  return marked;
}

// The end of the chunk that starts at `start`, never inside a UTF-8 sequence.
std::size_t chunkEnd(const std::string& text, std::size_t start) {
  std::size_t end = std::min(text.size(), start + kReplyChunkBytes);
  while (end < text.size() && end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::string stringProperty(JSCValue* object, const char* name) {
  JSCValue* value = jsc_value_object_get_property(object, name);
  std::string out;
  if (jsc_value_is_string(value)) {
    gchar* text = jsc_value_to_string(value);
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  return out;
}

std::string dataPath(const char* base, const char* leaf) {
  gchar* p = g_build_filename(base, "Vantory", leaf, nullptr);
  std::string out(p);
  g_free(p);
  return out;
}

}  // namespace

// ---- The shell.

class Shell::Impl {
 public:
  Impl(app::App& app, Options options) : app_(app), options_(options) {}

  std::expected<void, std::string> run();

 private:
  // Bridge: calls from the page, each run on the worker pool.
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply);
  void handleHelper(const std::string& method, const std::string& argsText, WebKitScriptMessageReply* reply,
                    JSCContext* ctx);
  void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text);
  void answerChunk(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& args);

  // Embedded files through app://localhost/.
  static void serveAsset(WebKitURISchemeRequest* request, gpointer self);

  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void buildView();
  void buildWindow();
  void shutdown();

  app::App& app_;
  const Options options_;
  app::CallPool pool_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<GtkWindowOps> ops_;

  // Answers too long for one reply, by token, until their last piece is fetched.
  std::mutex chunksMu_;
  std::map<std::string, std::shared_ptr<const std::string>> chunks_;
  std::atomic<unsigned long long> nextToken_{1};
};

gboolean Shell::Impl::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
  static_cast<Impl*>(self)->handleMessage(value, reply);
  return TRUE;
}

void Shell::Impl::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* ctx = jsc_value_get_context(value);
  if (!jsc_value_is_object(value)) {
    webkit_script_message_reply_return_error_message(reply, "bridge messages need a method name");
    return;
  }
  std::string method = stringProperty(value, "method");
  if (method.empty()) {
    webkit_script_message_reply_return_error_message(reply, "bridge messages need a method name");
    return;
  }
  // The arguments stay text here: a saved workspace can be megabytes of JSON,
  // decoded on the call's worker so that it never holds up the window.
  std::string argsText = stringProperty(value, "args");
  if (method.starts_with("__")) {
    handleHelper(method, argsText, reply, ctx);
    return;
  }

  const auto& table = app::MethodTable::standard();
  // An unknown name is answered at once, so any lane does.
  app::Lane lane = table.lane(method).value_or(app::Lane::kControl);
  webkit_script_message_reply_ref(reply);
  g_object_ref(ctx);
  auto job = [this, reply, ctx, method = std::move(method), argsText = std::move(argsText)] {
    app::ReplyResult result;
    if (auto args = app::parseArgumentText(argsText); !args) result = std::unexpected(args.error());
    else result = app::MethodTable::standard().callReply(app_, method, *args);
    if (!result) diagnostics::logBridgeFailure(method, result.error());
    auto text = std::make_shared<std::string>();
    std::string error;
    if (result) *text = replyText(std::move(*result));
    else error = std::move(result.error());
    onMainLoop([this, reply, ctx, text, error = std::move(error), ok = result.has_value()] {
      if (ok) answer(reply, ctx, *text);
      else webkit_script_message_reply_return_error_message(reply, error.c_str());
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  };
  if (!pool_.trySubmit(lane, std::move(job))) {
    webkit_script_message_reply_return_error_message(reply, "too many calls are waiting; try again");
    webkit_script_message_reply_unref(reply);
    g_object_unref(ctx);
  }
}

// The page's own helpers (chunks, clipboard) are small and answered on the main loop.
void Shell::Impl::handleHelper(const std::string& method, const std::string& argsText,
                               WebKitScriptMessageReply* reply, JSCContext* ctx) {
  Json args = app::parseArgumentText(argsText).value_or(Json());
  if (!args.is_array()) {
    webkit_script_message_reply_return_error_message(reply, "arguments must be a JSON array");
    return;
  }
  if (method == "__chunk") {
    answerChunk(reply, ctx, args);
  } else if (method == "__clipboard") {
    if (args.size() != 1 || !args[0].is_string()) {
      webkit_script_message_reply_return_error_message(reply, "clipboard text must be a string");
      return;
    }
    const auto& clip = args[0].get_ref<const std::string&>();
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clip.c_str(), static_cast<gint>(clip.size()));
    replyWithText(reply, ctx, "true", 4);
  } else {
    webkit_script_message_reply_return_error_message(reply, ("unknown method " + method).c_str());
  }
}

void Shell::Impl::answer(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
  if (text.size() <= kReplyChunkBytes) {
    replyWithText(reply, ctx, text.data(), text.size());
    return;
  }
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = chunkEnd(text, at)) ++count;
  std::string token = std::to_string(nextToken_++);
  {
    std::lock_guard lock(chunksMu_);
    chunks_[token] = std::make_shared<const std::string>(text);
  }
  std::string manifest = std::string(kChunkedPrefix) + token + ":" + std::to_string(count);
  replyWithText(reply, ctx, manifest.data(), manifest.size());
}

// Serves one piece of a chunked reply; the last piece releases the whole text.
void Shell::Impl::answerChunk(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& args) {
  std::shared_ptr<const std::string> text;
  std::string token = args.size() == 2 && args[0].is_string() ? args[0].get<std::string>() : "";
  long long index = args.size() == 2 && args[1].is_number_integer() ? args[1].get<long long>() : -1;
  {
    std::lock_guard lock(chunksMu_);
    auto it = chunks_.find(token);
    if (it != chunks_.end()) text = it->second;
  }
  if (!text || index < 0) {
    webkit_script_message_reply_return_error_message(reply, "unknown reply chunk");
    return;
  }
  std::size_t start = 0;
  for (long long i = 0; i < index && start < text->size(); ++i) start = chunkEnd(*text, start);
  std::size_t end = chunkEnd(*text, start);
  if (end >= text->size()) {
    std::lock_guard lock(chunksMu_);
    chunks_.erase(token);
  }
  replyWithText(reply, ctx, text->data() + start, end - start);
}

void Shell::Impl::serveAsset(WebKitURISchemeRequest* request, gpointer) {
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

gboolean Shell::Impl::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self) {
  bool ctrl = (event->state & gtk_accelerator_get_default_mod_mask()) == GDK_CONTROL_MASK;
  if (ctrl && (event->keyval == GDK_KEY_q || event->keyval == GDK_KEY_Q)) {
    gtk_widget_destroy(static_cast<Impl*>(self)->window_);
    return TRUE;
  }
  return FALSE;
}

void Shell::Impl::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "vantory");
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     return static_cast<Impl*>(self)->view_;
                   }),
                   self);
}

void Shell::Impl::buildView() {
  // Local storage lives under the user's data directory so it survives restarts.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", dataPath(g_get_user_data_dir(), "webdata").c_str(), "base-cache-directory",
      dataPath(g_get_user_cache_dir(), "webcache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_sandbox_enabled(context_, TRUE);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kScheme, serveAsset, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(bridgeScript(app::MethodTable::standard().names()).c_str(),
                             WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                             nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, nullptr);

  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", options_.automation ? TRUE : FALSE, "javascript-can-access-clipboard", TRUE,
      "enable-back-forward-navigation-gestures", FALSE, "enable-html5-local-storage", TRUE, "enable-page-cache", FALSE,
      // Compositing through GL costs about 110 MB in the web process (software GL
      // without a GPU) and buys nothing for a page of forms, lists and editors.
      "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                                       "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  GdkRGBA background{243 / 255.0, 246 / 255.0, 250 / 255.0, 1 / 255.0};
  webkit_web_view_set_background_color(view_, &background);
}

void Shell::Impl::buildWindow() {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, "Vantory");
  gtk_window_set_default_size(window, 1440, 900);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  GdkGeometry hints{};
  hints.min_width = 1280;
  hints.min_height = 800;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKeyPress), this);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
  g_signal_connect(view_, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     gtk_widget_destroy(static_cast<Impl*>(self)->window_);
                   }),
                   this);
}

// Quitting cancels what is still running and waits for every call to end. The
// main loop keeps turning meanwhile: finished calls post their answers to it,
// and a call may be waiting for it (a dialog being dismissed).
void Shell::Impl::shutdown() {
  ops_->close();
  app_.cancelEverything();
  while (pool_.pending() > 0) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pool_.close();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  app_.window = nullptr;
}

std::expected<void, std::string> Shell::Impl::run() {
  int argc = 0;
  char** argv = nullptr;
  GError* error = nullptr;
  if (!gtk_init_with_args(&argc, &argv, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "cannot open display";
    g_clear_error(&error);
    return std::unexpected("gtk: " + message);
  }
  buildView();
  buildWindow();

  // The start-up callback: from here on bound methods may use the window.
  ops_ = std::make_unique<GtkWindowOps>(GTK_WINDOW(window_));
  app_.window = ops_.get();

  webkit_web_view_load_uri(view_, kStartURL);
  gtk_widget_show_all(window_);
  gtk_main();

  shutdown();
  g_object_unref(context_);
  return {};
}

Shell::Shell(app::App& app, Options options) : impl_(std::make_unique<Impl>(app, options)) {}

Shell::~Shell() = default;

std::expected<void, std::string> Shell::run() { return impl_->run(); }

}  // namespace vantory::shell
