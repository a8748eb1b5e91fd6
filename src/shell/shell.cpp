#include "shell/shell.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <pwd.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/json_depth.h"
#include "app/method_table.h"
#include "app/worker_pool.h"
#include "diagnostics/log.h"
#include "shell/assets.h"
#include "shell/bridge_script.h"
#include "shell/policy.h"

namespace vantory::shell {

namespace {

using app::Json;

constexpr const char* kScheme = "app";
constexpr const char* kStartURL = "app://localhost/";
constexpr const char* kApplicationId = "dev.vantory.Vantory";
// Above 40 % of it the web process drops caches and collects garbage, above 60 % everything it can.
constexpr guint kWebProcessMemoryLimitMiB = 400;
// Answers from this size are followed by a trim of the heap.
constexpr std::size_t kTrimAfterBytes = 512 * 1024;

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
  GtkWindowOps(GtkWindow* window, bool automation) : window_(window), automation_(automation) {}

  // From here on every operation fails at once, and an open file dialog is
  // dismissed, so that calls waiting on the window can finish while it closes.
  void close() {
    closed_ = true;
    if (dialog_) gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog_));
  }

  std::expected<std::optional<std::string>, std::string> openFile(const std::string& title,
                                                                  const app::FileFilter& filter) override {
    using Result = std::expected<std::optional<std::string>, std::string>;
    if (auto path = automationAnswer("VANTORY_AUTOMATION_OPEN_PATH")) return *path;
    return onMainLoopAndWait<Result>([&]() -> Result {
      if (closed_) return std::unexpected("the window is closing");
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
      GtkFileFilter* f = gtk_file_filter_new();
      gtk_file_filter_set_name(f, filter.name.c_str());
      for (const auto& p : filter.patterns) gtk_file_filter_add_pattern(f, p.c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
      return runChooser(dialog);
    });
  }

  std::expected<std::optional<std::string>, std::string> selectFolder(const std::string& title) override {
    using Result = std::expected<std::optional<std::string>, std::string>;
    if (auto path = automationAnswer("VANTORY_AUTOMATION_FOLDER_PATH")) return *path;
    return onMainLoopAndWait<Result>([&]() -> Result {
      if (closed_) return std::unexpected("the window is closing");
      GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
          title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Open", "_Cancel");
      return runChooser(dialog);
    });
  }

  std::expected<std::optional<std::string>, std::string> saveFile(const std::string& title,
                                                                  const std::string& suggestedName) override {
    using Result = std::expected<std::optional<std::string>, std::string>;
    if (auto path = automationAnswer("VANTORY_AUTOMATION_SAVE_PATH")) return *path;
    return onMainLoopAndWait<Result>([&]() -> Result {
      if (closed_) return std::unexpected("the window is closing");
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(title.c_str(), window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), suggestedName.c_str());
      return runChooser(dialog);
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

  std::optional<std::string> takeOpenedFile() override {
    std::lock_guard lock(openedMu_);
    if (opened_.empty()) return std::nullopt;
    std::string path = std::move(opened_.front());
    opened_.pop_front();
    return path;
  }

  // Called for the user's own gestures only: a drop on the window, a file named
  // on the command line of this or a later launch.
  void addOpenedFile(std::string path) {
    std::lock_guard lock(openedMu_);
    opened_.push_back(std::move(path));
  }

 private:
  // Under automation (the desktop end-to-end tests) no one can answer a file
  // dialog: the path comes from the environment, as the user would have chosen it.
  std::optional<std::optional<std::string>> automationAnswer(const char* variable) const {
    if (!automation_) return std::nullopt;
    const char* path = std::getenv(variable);
    if (!path) return std::nullopt;
    // An empty path is the user cancelling.
    return *path ? std::optional<std::string>(path) : std::optional<std::string>();
  }

  GtkWindow* window_;
  bool automation_;
  std::atomic<bool> closed_{false};
  // Runs a file dialog to its end (main loop only) and takes it down: the path
  // chosen, or nothing when cancelled or when the window closed meanwhile.
  std::optional<std::string> runChooser(GtkFileChooserNative* dialog) {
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
  }

  GtkFileChooserNative* dialog_ = nullptr;  // main loop only
  std::mutex openedMu_;
  std::deque<std::string> opened_;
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
  if (reply.hasAttachment()) {
    // The attachment's own buffer takes the header in front: no second copy of a big body.
    std::string header;
    header.push_back(kAttachedReplyMark);
    header += reply.attachmentKey;
    header.push_back(kAttachedReplyMark);
    header += reply.text;
    header.push_back(kAttachedReplyMark);
    reply.attachment.insert(0, header);
    return std::move(reply.attachment);
  }
  if (!reply.isString) return std::move(reply.text);
  if (!g_utf8_validate_len(reply.text.data(), reply.text.size(), nullptr))
    return app::jsonText(Json(std::move(reply.text)));
  std::string marked;
  marked.reserve(reply.text.size() + 1);
  marked.push_back(kStringReplyMark);
  marked += reply.text;
  return marked;
}

// The end of the chunk of at most `size` bytes that starts at `start`, never inside a UTF-8 sequence.
std::size_t chunkEnd(const std::string& text, std::size_t start, std::size_t size) {
  std::size_t end = std::min(text.size(), start + size);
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

std::string applicationId(const std::string& configDir, const std::string& defaultConfigDir) {
  if (configDir == defaultConfigDir) return kApplicationId;
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, configDir.c_str(), -1);
  std::string id = std::string(kApplicationId) + ".Profile_" + std::string(digest).substr(0, 16);
  g_free(digest);
  return id;
}

class Shell::Impl {
 public:
  Impl(app::App& app, Options options) : app_(app), options_(options) {}

  std::expected<void, std::string> run(int argc, char** argv);

 private:
  // Bridge: calls from the page, each run on the worker pool.
  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);
  void handleMessage(JSCValue* value, WebKitScriptMessageReply* reply);
  void handleHelper(const std::string& method, const std::string& argsText, WebKitScriptMessageReply* reply,
                    JSCContext* ctx);
  void answer(WebKitScriptMessageReply* reply, JSCContext* ctx, std::shared_ptr<const std::string> text);
  // Gives the heap's free pages back a little after a large answer went out.
  void trimHeapSoon();
  void answerChunk(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& args);

  // Embedded files through app://localhost/.
  static void serveAsset(WebKitURISchemeRequest* request, gpointer self);

  // Where the page may go.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  void openInBrowser(const std::string& uri);

  // Files dropped on the window from elsewhere are imported; links do nothing.
  static gboolean onDragMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void onDragLeave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer self);
  static gboolean onDragDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                 guint info, guint time, gpointer self);
  bool isOurDrag(GtkWidget* widget, GdkDragContext* context) const;

  // The application: one window per data directory.
  static void onActivate(GApplication*, gpointer self);
  static void onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self);
  void ensureWindow();
  void openFiles(const std::vector<std::string>& paths);

  static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

  void buildView();
  void buildWindow();
  void shutdown();

  app::App& app_;
  const Options options_;
  app::CallPool pool_;
  GtkApplication* application_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<GtkWindowOps> ops_;
  bool windowClosed_ = false;
  GdkDragContext* ourDrag_ = nullptr;  // the external drag the window is taking, if any

  // Answers too long for one reply, by token, until their last piece is fetched.
  struct Chunked {
    std::shared_ptr<const std::string> text;
    std::size_t size = 0;  // of each piece
  };
  std::mutex chunksMu_;
  std::map<std::string, Chunked> chunks_;
  std::atomic<unsigned long long> nextToken_{1};
  guint trimSource_ = 0;  // the pending trim, main loop only
};

gboolean Shell::Impl::onScriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
  static_cast<Impl*>(self)->handleMessage(value, reply);
  return TRUE;
}

void Shell::Impl::handleMessage(JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* ctx = jsc_value_get_context(value);
  // The relay takes calls from the app page's main frame only; the view must
  // still show that page when the call arrives.
  const gchar* shown = webkit_web_view_get_uri(view_);
  if (!shown || !isAppURI(shown)) {
    webkit_script_message_reply_return_error_message(reply, "calls are taken from the app's own page only");
    return;
  }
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
    if (auto args = app::parseArgumentText(argsText); !args)
      result = std::unexpected(args.error());
    else
      result = app::MethodTable::standard().callReply(app_, method, *args);
    if (!result) diagnostics::logBridgeFailure(method, result.error());
    auto text = std::make_shared<std::string>();
    std::string error;
    if (result)
      *text = replyText(std::move(*result));
    else
      error = std::move(result.error());
    onMainLoop([this, reply, ctx, text, error = std::move(error), ok = result.has_value()] {
      if (ok)
        answer(reply, ctx, text);
      else
        webkit_script_message_reply_return_error_message(reply, error.c_str());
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
void Shell::Impl::handleHelper(const std::string& method, const std::string& argsText, WebKitScriptMessageReply* reply,
                               JSCContext* ctx) {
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

void Shell::Impl::answer(WebKitScriptMessageReply* reply, JSCContext* ctx, std::shared_ptr<const std::string> text) {
  if (text->size() >= kTrimAfterBytes) trimHeapSoon();
  // A response body arrives while the user looks at the window: in pieces the
  // page takes between two frames. Other answers (a workspace document the
  // first draw waits for) in as few pieces as can be.
  const bool body = !text->empty() && text->front() == kAttachedReplyMark;
  const std::size_t size = body ? kAttachedChunkBytes : kReplyChunkBytes;
  if (text->size() <= size) {
    replyWithText(reply, ctx, text->data(), text->size());
    return;
  }
  std::size_t count = 0;
  for (std::size_t at = 0; at < text->size(); at = chunkEnd(*text, at, size)) ++count;
  std::string token = std::to_string(nextToken_++);
  {
    std::lock_guard lock(chunksMu_);
    chunks_[token] = {std::move(text), size};
  }
  std::string manifest = std::string(kChunkedPrefix) + token + ":" + std::to_string(count);
  replyWithText(reply, ctx, manifest.data(), manifest.size());
}

// The answers of big responses are freed in worker threads' heaps, which
// malloc keeps for reuse: one that received 300 large bodies held on to tens
// of megabytes. Trimmed once things have been quiet for a moment.
void Shell::Impl::trimHeapSoon() {
  if (trimSource_ != 0) return;
  trimSource_ = g_timeout_add_seconds(
      2,
      +[](gpointer self) -> gboolean {
        static_cast<Impl*>(self)->trimSource_ = 0;
        ::malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      this);
}

// Serves one piece of a chunked reply; the last piece releases the whole text.
void Shell::Impl::answerChunk(WebKitScriptMessageReply* reply, JSCContext* ctx, const Json& args) {
  Chunked chunked;
  std::string token = args.size() == 2 && args[0].is_string() ? args[0].get<std::string>() : "";
  long long index = args.size() == 2 && args[1].is_number_integer() ? args[1].get<long long>() : -1;
  {
    std::lock_guard lock(chunksMu_);
    auto it = chunks_.find(token);
    if (it != chunks_.end()) chunked = it->second;
  }
  const auto& text = chunked.text;
  if (!text || index < 0) {
    webkit_script_message_reply_return_error_message(reply, "unknown reply chunk");
    return;
  }
  std::size_t start = 0;
  for (long long i = 0; i < index && start < text->size(); ++i) start = chunkEnd(*text, start, chunked.size);
  std::size_t end = chunkEnd(*text, start, chunked.size);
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
    stream =
        g_memory_input_stream_new_from_data(asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr);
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
  soup_message_headers_append(headers, "Content-Security-Policy", contentSecurityPolicyFor(path ? path : "/").c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean Shell::Impl::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const gchar* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    // Nothing is ever downloaded, and the main frame shows the app's page only.
    bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response);
    if (!webkit_response_policy_decision_is_mime_type_supported(response) || (mainFrame && !isAppURI(uri ? uri : ""))) {
      webkit_policy_decision_ignore(decision);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  // A script cannot fake the user's own click: is_user_gesture is set by WebKit.
  bool userClickedLink = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action);
  Navigation verdict = decideNavigation(target, userClickedLink);
  // New windows are never opened here: a link for one goes to the browser or nowhere.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && verdict == Navigation::kAllow)
    verdict = Navigation::kRefuse;
  switch (verdict) {
    case Navigation::kAllow:
      webkit_policy_decision_use(decision);
      break;
    case Navigation::kOpenInBrowser:
      webkit_policy_decision_ignore(decision);
      impl->openInBrowser(target);
      break;
    case Navigation::kRefuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

void Shell::Impl::openInBrowser(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) g_clear_error(&error);
}

bool Shell::Impl::isOurDrag(GtkWidget*, GdkDragContext* context) const {
  // Drags that start inside the page (reordering, selected text) stay the page's.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next) {
    gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
    bool uriList = g_strcmp0(name, "text/uri-list") == 0;
    g_free(name);
    if (uriList) return true;
  }
  return false;
}

gboolean Shell::Impl::onDragMotion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (!impl->isOurDrag(widget, context)) return FALSE;
  // The page never sees this drag, so it can neither take it nor navigate to it.
  impl->ourDrag_ = context;
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void Shell::Impl::onDragLeave(GtkWidget* widget, GdkDragContext* context, guint, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (context != impl->ourDrag_) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean Shell::Impl::onDragDrop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (context != impl->ourDrag_ && !impl->isOurDrag(widget, context)) return FALSE;
  impl->ourDrag_ = context;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void Shell::Impl::onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                     guint, guint time, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  if (context != impl->ourDrag_) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  impl->ourDrag_ = nullptr;
  std::vector<std::string> paths;
  if (data && gtk_selection_data_get_length(data) > 0) {
    const guchar* bytes = gtk_selection_data_get_data(data);
    paths = localPathsOf(std::string(reinterpret_cast<const char*>(bytes),
                                     static_cast<std::size_t>(gtk_selection_data_get_length(data))));
  }
  // Links, and anything else that is not a local file, do nothing.
  gtk_drag_finish(context, !paths.empty(), FALSE, time);
  if (!paths.empty()) impl->openFiles(paths);
}

void Shell::Impl::openFiles(const std::vector<std::string>& paths) {
  if (windowClosed_ || paths.empty()) return;
  for (const auto& path : paths) ops_->addOpenedFile(path);
  // The page asks for them itself; the event says nothing but "ask".
  std::string script = std::string("window.dispatchEvent(new Event(\"") + kOpenedFilesEvent + "\"));";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Shell::Impl::onActivate(GApplication*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->ensureWindow();
  gtk_window_present(GTK_WINDOW(impl->window_));
}

void Shell::Impl::onOpen(GApplication*, GFile** files, gint count, const gchar*, gpointer self) {
  auto* impl = static_cast<Impl*>(self);
  impl->ensureWindow();
  std::vector<std::string> paths;
  for (gint i = 0; i < count; ++i) {
    if (gchar* path = g_file_get_path(files[i])) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  impl->openFiles(paths);
  gtk_window_present(GTK_WINDOW(impl->window_));
}

void Shell::Impl::ensureWindow() {
  if (window_) return;
  buildView();
  buildWindow();
  // The start-up callback: from here on bound methods may use the window.
  ops_ = std::make_unique<GtkWindowOps>(GTK_WINDOW(window_), options_.automation);
  app_.window = ops_.get();
  webkit_web_view_load_uri(view_, kStartURL);
  gtk_widget_show_all(window_);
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
  // WebKit judges memory pressure against the machine's RAM, so on a desktop
  // the web process keeps what a run of large responses left behind (caches,
  // uncollected garbage) indefinitely. A limit of our own makes it give that
  // back; the process is never killed for it.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kWebProcessMemoryLimitMiB);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, 0.4);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, 0.6);
  webkit_memory_pressure_settings_set_kill_threshold(pressure, 0);
  webkit_memory_pressure_settings_set_poll_interval(pressure, 5);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                             "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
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

  // The bridge reaches the main frame of the app's own page and nothing else.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const std::string allowPattern = std::string(kAppPrefix) + "*";
  const gchar* const allowList[] = {allowPattern.c_str(), nullptr};
  WebKitUserScript* page = webkit_user_script_new(pageScript(app::MethodTable::standard().names()).c_str(),
                                                  WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr);
  webkit_user_content_manager_add_script(content, page);
  webkit_user_script_unref(page);
  WebKitUserScript* relay =
      webkit_user_script_new_for_world(relayScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowList, nullptr);
  webkit_user_content_manager_add_script(content, relay);
  webkit_user_script_unref(relay);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kMessageHandler, kBridgeWorld);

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
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(onDragMotion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(onDragLeave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(onDragDrop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(onDragDataReceived), this);
}

void Shell::Impl::buildWindow() {
  window_ = gtk_application_window_new(application_);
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
  g_signal_connect(window, "destroy",
                   G_CALLBACK(+[](GtkWidget*, gpointer self) { static_cast<Impl*>(self)->windowClosed_ = true; }),
                   this);
  g_signal_connect(
      view_, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer self) { gtk_widget_destroy(static_cast<Impl*>(self)->window_); }), this);
}

// Quitting cancels what is still running and waits for every call to end. The
// main loop keeps turning meanwhile: finished calls post their answers to it,
// and a call may be waiting for it (a dialog being dismissed).
void Shell::Impl::shutdown() {
  if (trimSource_ != 0) g_source_remove(std::exchange(trimSource_, 0));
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

std::expected<void, std::string> Shell::Impl::run(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return std::unexpected("gtk: cannot open display");

  // The usual data directory is the one under the account's home; $HOME or
  // $XDG_CONFIG_HOME pointing elsewhere makes another profile.
  const passwd* account = getpwuid(getuid());
  std::string usual = std::string(account && account->pw_dir ? account->pw_dir : "") + "/.config/Vantory";
  std::string id = applicationId(std::string(g_get_user_config_dir()) + "/Vantory", usual);
  // Under automation a fresh launch for the same files replaces one still closing.
  auto flags = static_cast<GApplicationFlags>(
      G_APPLICATION_HANDLES_OPEN |
      (options_.automation ? G_APPLICATION_ALLOW_REPLACEMENT | G_APPLICATION_REPLACE : G_APPLICATION_DEFAULT_FLAGS));
  application_ = gtk_application_new(id.c_str(), flags);
  g_signal_connect(application_, "activate", G_CALLBACK(onActivate), this);
  g_signal_connect(application_, "open", G_CALLBACK(onOpen), this);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
    // No session bus: one window per launch is all that can be done.
    g_clear_error(&error);
    g_application_set_flags(G_APPLICATION(application_),
                            static_cast<GApplicationFlags>(G_APPLICATION_HANDLES_OPEN | G_APPLICATION_NON_UNIQUE));
    if (!g_application_register(G_APPLICATION(application_), nullptr, &error)) {
      std::string message = error ? error->message : "cannot register the application";
      g_clear_error(&error);
      g_object_unref(application_);
      return std::unexpected(message);
    }
  }
  // A second launch only forwards its files (or an activation) to the first and ends.
  int status = g_application_run(G_APPLICATION(application_), argc, argv);
  if (window_) {
    // Replaced under automation, the application ends with its window still up.
    if (!windowClosed_) gtk_widget_destroy(window_);
    shutdown();
  }
  if (context_) g_object_unref(context_);
  g_object_unref(application_);
  if (status != 0) return std::unexpected("the application ended with status " + std::to_string(status));
  return {};
}

Shell::Shell(app::App& app, Options options) : impl_(std::make_unique<Impl>(app, options)) {}

Shell::~Shell() = default;

std::expected<void, std::string> Shell::run(int argc, char** argv) { return impl_->run(argc, argv); }

}  // namespace vantory::shell
