// The JavaScriptCore host of `vantory run`: two contexts on two virtual
// machines (the runner's and the scripts' sandbox, so a script cannot reach the
// runner's objects), a GLib main loop for timers and finished requests, and
// the host functions the bundle calls (runner/cli/host.ts declares them).
// Everything JavaScript runs on the main thread; HTTP runs on worker threads
// and comes back through the main loop.

#include <fcntl.h>
#include <glib-unix.h>
#include <jsc/jsc.h>
#include <openssl/rand.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/read_file.h"
#include "httpclient/httpclient.h"
#include "runner/bundle.h"
#include "runner/runner.h"

namespace vantory::runner {
namespace {

// JavaScriptCore stops a script that keeps one call busy this long (an endless loop).
constexpr guint kWatchdogMs = 10'000;

std::string errnoText(int error) { return std::strerror(error); }

// Writes through a temporary file in the same directory and a rename, so a
// report is either the old one or the whole new one.
std::expected<void, std::string> writeAtomically(const std::string& path, const std::string& text) {
  // mkstemp replaces the six X characters in place, so a report.json is first written under a name
  // like report.json.a1B2c3. Appending to the full path keeps both names in one directory, and so
  // on one filesystem, which rename needs.
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return std::unexpected(path + ": " + errnoText(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    // write may take fewer bytes than asked: with 100 bytes and a first result of 60, the next
    // round starts at offset 60 with 40 left. A call interrupted by a signal is repeated. Empty
    // text skips the loop and gives an empty file.
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Kept at once, because close and unlink may change errno before the message is built.
      int error = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected(path + ": " + errnoText(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file with mode 0600, which would leave the finished report readable by its
  // owner alone.
  fchmod(fd, 0644);
  // The bytes must reach the disk before the rename gives them the final name, or a crash could
  // leave that name on a file without its contents.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(path + ": " + errnoText(error));
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return std::unexpected(path + ": " + errnoText(error));
  }
  return {};
}

// Looks for an exact path match and returns a pointer into the static table, or null when there is
// none. Entries with a null path are passed over. loadEntry uses it as a presence check,
// compileModule to get at the source.
const EmbeddedFile* findBundleFile(std::string_view path) {
  for (std::size_t i = 0; i < kBundleFileCount; ++i) {
    if (kBundleFiles[i].path && path == kBundleFiles[i].path) return &kBundleFiles[i];
  }
  return nullptr;
}

// Loads the bundle's CommonJS files into a context: each file is evaluated as a
// function of (exports, require, module) the first time something requires it.
constexpr const char* kModuleLoader = R"JS((function (host, entry) {
  const cache = new Map();
  const resolve = (dir, id) => {
    if (!id.startsWith(".")) throw new Error("the bundle requires an unknown module: " + id);
    const out = [];
    for (const part of (dir + id).split("/")) {
      if (part === "..") out.pop();
      else if (part !== "." && part !== "") out.push(part);
    }
    return "/" + out.join("/");
  };
  const load = (path) => {
    const cached = cache.get(path);
    if (cached) return cached.exports;
    const module = { exports: {} };
    cache.set(path, module);
    const dir = path.slice(0, path.lastIndexOf("/") + 1);
    host.compileModule(path).call(module.exports, module.exports, (id) => load(resolve(dir, id)), module);
    return module.exports;
  };
  load(entry);
}))JS";

class Host;

// Keeps a JavaScript function alive after the host call that received it, since argument values
// are borrowed from the call. One object stands for one reference, so copying is forbidden: a copy
// would release it twice. Code that needs several holders shares it through a shared_ptr.
struct FunctionRef {
  JSCValue* fn = nullptr;
  explicit FunctionRef(JSCValue* value) : fn(JSC_VALUE(g_object_ref(value))) {}
  ~FunctionRef() { g_object_unref(fn); }
  FunctionRef(const FunctionRef&) = delete;
  FunctionRef& operator=(const FunctionRef&) = delete;
};

// One pending setTimer call, owned by the host's timers_ map. GLib holds the raw pointer as its
// callback data, so the source must be removed, or be the one now firing, before the object is
// freed.
struct Timer {
  Host* host;
  guint id = 0;
  std::unique_ptr<FunctionRef> fire;
};

// Work handed to the main loop. The host keeps a list of what is queued, so that
// what is still queued when it ends is removed rather than run for a host that is gone.
struct Scheduled {
  explicit Scheduled(Host* owner) : host(owner) {}
  // Virtual because ~Host deletes queued work through this base, and a Finished must then release
  // its callback and its result text.
  virtual ~Scheduled() = default;
  Host* host;
};

// An answer on its way to a JavaScript callback, made by a request's worker thread or by
// finishScript. Scheduled has to stay its first base: schedule() hands GLib a Scheduled pointer,
// and the callback casts that untyped address straight back to Finished.
struct Finished : Scheduled {
  Finished(Host* owner, std::shared_ptr<FunctionRef> callback, std::uint64_t serial)
      : Scheduled(owner), done(std::move(callback)), worker(serial) {}
  std::shared_ptr<FunctionRef> done;
  std::expected<std::string, std::string> result;
  std::uint64_t worker = 0;
};

// A script start waiting for the main loop. It carries the id alone; the input text and the
// callback wait in scriptInputs_ and scriptCallbacks_ under the same id.
struct Pending : Scheduled {
  Pending(Host* owner, int script) : Scheduled(owner), id(script) {}
  int id;
};

// Owns both contexts and all work in progress for one run. Host functions take work from
// JavaScript, and results return as idle callbacks or timers on the loop that run() drives until
// exit or an interrupt. GLib and the JavaScript functions hold plain pointers to this object, so
// it cannot move and must outlast them.
class Host {
 public:
  Host() {
    // A null context means GLib's default one, the same that g_idle_add, g_timeout_add and
    // g_unix_signal_add attach to. A loop on another context would not run their callbacks.
    loop_ = g_main_loop_new(nullptr, FALSE);
    // One virtual machine each: promise jobs are queued per machine, so a script's jobs never
    // run inside a runner call, and a stopped script cannot take the runner's pending jobs with it.
    runnerVm_ = jsc_virtual_machine_new();
    sandboxVm_ = jsc_virtual_machine_new();
    runner_ = jsc_context_new_with_virtual_machine(runnerVm_);
    sandbox_ = jsc_context_new_with_virtual_machine(sandboxVm_);
  }

  // The order matters. Requests are cancelled so the joins don't wait for them to run their
  // course, and the joins come before the queue is emptied because each worker's last act is to
  // add to it. Callbacks are dropped while their contexts still exist, then the contexts, then the
  // machines.
  ~Host() {
    cancelAll();
    for (auto& [serial, worker] : workers_) worker.join();
    // Answers and script starts still queued belong to this host only.
    for (Scheduled* work : scheduled_) {
      // The source goes before the object it points to. After the joins no other thread touches
      // scheduled_, so the lock isn't taken here.
      g_source_remove_by_user_data(work);
      delete work;
    }
    scheduled_.clear();
    for (auto& [id, timer] : timers_) g_source_remove(id);
    timers_.clear();
    scriptCallbacks_.clear();
    if (abort_) g_object_unref(abort_);
    if (runScript_) g_object_unref(runScript_);
    g_object_unref(sandbox_);
    g_object_unref(runner_);
    g_object_unref(sandboxVm_);
    g_object_unref(runnerVm_);
    g_main_loop_unref(loop_);
  }

  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  int run(const Options& options) {
    installHost(runner_);
    installHost(sandbox_);
    // The sandbox comes first, and a failure there skips the runner. At that point runScript_ and
    // abort_ are still null, which is why the destructor tests them.
    if (!loadEntry(sandbox_, "/sandbox.js") || !loadEntry(runner_, "/runner.js")) return 2;
    runScript_ = jsc_context_get_value(sandbox_, "vantoryRunScript");
    abort_ = jsc_context_get_value(runner_, "vantoryAbort");
    JSCValue* start = jsc_context_get_value(runner_, "vantoryRun");
    // A missing global comes back as an undefined value, not as null, so the test is whether it is
    // a function. vantoryAbort isn't required: onInterrupt copes without it.
    if (!jsc_value_is_function(start) || !jsc_value_is_function(runScript_)) {
      g_object_unref(start);
      std::fputs("vantory run: the script bundle is incomplete\n", stderr);
      return 2;
    }
    std::string json = optionsJson(options);
    JSCValue* ignored = jsc_value_function_call(start, G_TYPE_STRING, json.c_str(), G_TYPE_NONE);
    g_object_unref(ignored);
    g_object_unref(start);
    reportException(runner_);

    guint interrupt = g_unix_signal_add(SIGINT, &Host::onInterrupt, this);
    // The bundle may already have called exit during the start call. Quitting a loop that isn't
    // running yet has no lasting effect, so entering it then would wait for a second exit; the
    // status decides instead.
    if (exitStatus_ < 0) g_main_loop_run(loop_);
    g_source_remove(interrupt);
    // A status still below zero, whether never set or passed to exit that way, is reported as 2.
    return exitStatus_ < 0 ? 2 : exitStatus_;
  }

 private:
  // ---- set-up ----

  using Variadic = JSCValue* (*)(GPtrArray*, gpointer);

  // Binds a static method as a JavaScript function, with this Host as its user data. The binding
  // doesn't own the Host, hence the null destroy callback. The method receives its arguments as
  // one array and must return a value the engine takes over.
  void define(JSCContext* context, JSCValue* object, const char* name, Variadic fn) {
    JSCValue* value = jsc_value_new_function_variadic(context, name, G_CALLBACK(fn), this, nullptr, JSC_TYPE_VALUE);
    jsc_value_object_set_property(object, name, value);
    g_object_unref(value);
  }

  // Must run before loadEntry on the same context, because loadEntry reads the vantoryHost global
  // set here and passes it to the module loader.
  void installHost(JSCContext* context) {
    JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
    define(context, object, "readFile", &Host::readFile);
    define(context, object, "writeFile", &Host::writeFile);
    define(context, object, "makeDirectory", &Host::makeDirectory);
    define(context, object, "send", &Host::send);
    define(context, object, "cancel", &Host::cancel);
    define(context, object, "setTimer", &Host::setTimer);
    define(context, object, "clearTimer", &Host::clearTimer);
    define(context, object, "write", &Host::write);
    define(context, object, "isTerminal", &Host::isTerminal);
    define(context, object, "terminalColumns", &Host::terminalColumns);
    define(context, object, "randomHex", &Host::randomHex);
    define(context, object, "hostName", &Host::hostName);
    define(context, object, "environmentVariable", &Host::environmentVariable);
    define(context, object, "runScript", &Host::runScript);
    define(context, object, "scriptDone", &Host::scriptDone);
    define(context, object, "exit", &Host::exit);
    define(context, object, "compileModule", &Host::compileModule);
    jsc_context_set_value(context, "vantoryHost", object);
    g_object_unref(object);
  }

  bool loadEntry(JSCContext* context, const char* entry) {
    if (!findBundleFile(entry)) {
      std::fprintf(stderr, "vantory run: this build has no script bundle (%s); build the UI first\n", entry);
      return false;
    }
    // The loader source is a parenthesised function expression, so evaluating it runs nothing yet
    // and yields the function. Calling it with the host object and the entry path then loads that
    // file and, through require, the files it depends on.
    JSCValue* loader = jsc_context_evaluate(context, kModuleLoader, -1);
    JSCValue* host = jsc_context_get_value(context, "vantoryHost");
    JSCValue* ignored = jsc_value_function_call(loader, JSC_TYPE_VALUE, host, G_TYPE_STRING, entry, G_TYPE_NONE);
    g_object_unref(ignored);
    g_object_unref(host);
    g_object_unref(loader);
    return !reportException(context);
  }

  // ---- helpers ----

  static Host* self(gpointer data) { return static_cast<Host*>(data); }
  // There is a current context only while JavaScript is calling a host function. Code started by
  // the main loop, such as deliver, must take the context from the callback it is about to call.
  static JSCContext* current() { return jsc_context_get_current(); }
  static JSCValue* undefined() { return jsc_value_new_undefined(current()); }

  // The value is borrowed from the argument array, and null means the caller passed fewer
  // arguments. Anything needed after the call returns goes into a FunctionRef.
  static JSCValue* arg(GPtrArray* args, guint i) {
    return i < args->len ? JSC_VALUE(g_ptr_array_index(args, i)) : nullptr;
  }

  // Missing, undefined and null arguments all become the empty string, rather than the words
  // "undefined" or "null". A conversion that yields no string does too.
  static std::string text(GPtrArray* args, guint i) {
    JSCValue* value = arg(args, i);
    if (!value || jsc_value_is_undefined(value) || jsc_value_is_null(value)) return "";
    char* s = jsc_value_to_string(value);
    std::string out = s ? s : "";
    g_free(s);
    return out;
  }

  static double number(GPtrArray* args, guint i) {
    JSCValue* value = arg(args, i);
    return value ? jsc_value_to_double(value) : 0;
  }

  // Leaves an exception on the calling context, which JavaScript sees once the host function
  // returns. The undefined value is there because the callback must return something; callers
  // return it at once.
  static JSCValue* fail(const std::string& message) {
    jsc_context_throw(current(), message.c_str());
    return undefined();
  }

  // A JavaScript string of UTF-8 text that may be large; the bytes are copied once.
  static JSCValue* stringIn(JSCContext* context, const std::string& value) {
    GBytes* bytes = g_bytes_new(value.data(), value.size());
    JSCValue* out = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return out;
  }
  static JSCValue* string(const std::string& value) { return stringIn(current(), value); }

  // Prints an exception left on a context; true when there was one. In the sandbox, the
  // engine's watchdog stopping an endless loop ends the script that was running.
  bool reportException(JSCContext* context) {
    // Calls into the sandbox made through call(), for timers and request answers, end here as
    // well, so a loop in such a callback also finishes the active script. The exception is cleared
    // so that a later check doesn't report it again.
    JSCException* exception = jsc_context_get_exception(context);
    if (!exception) return false;
    const char* message = jsc_exception_get_message(exception);
    if (context == sandbox_ && message && std::strstr(message, "execution terminated")) {
      jsc_context_clear_exception(context);
      finishScript(activeScript_, std::nullopt);
      return true;
    }
    char* report = jsc_exception_report(exception);
    std::fprintf(stderr, "vantory run: %s\n", report ? report : "script error");
    g_free(report);
    jsc_context_clear_exception(context);
    return true;
  }

  // Calls a JavaScript function from the main loop and reports what it throws, so one failing
  // callback doesn't leave an exception on the context. The values stay owned by the caller; the
  // array holds bare pointers and frees nothing but itself.
  void call(JSCValue* fn, const std::vector<JSCValue*>& values) {
    JSCContext* context = jsc_value_get_context(fn);
    GPtrArray* array = g_ptr_array_new();
    for (JSCValue* v : values) g_ptr_array_add(array, v);
    JSCValue* result = jsc_value_function_callv(fn, array->len, reinterpret_cast<JSCValue**>(array->pdata));
    g_ptr_array_free(array, TRUE);
    g_object_unref(result);
    reportException(context);
  }

  // Only signals the tokens. Each worker removes its own entry when its send returns, and its
  // answer still travels through the queue.
  void cancelAll() {
    std::lock_guard lock(mu_);
    for (auto& [id, token] : inFlight_) token->cancel();
  }

  // Queues fn(work) on the main loop; callable from any thread.
  void schedule(GSourceFunc fn, Scheduled* work) {
    std::lock_guard lock(mu_);
    // Recorded before the source is added: the main loop may run the callback immediately, and its
    // unschedule() has to find the entry.
    scheduled_.insert(work);
    g_idle_add(fn, work);
  }

  // Each queued callback calls this before its object is freed. An entry left behind would be
  // deleted a second time by ~Host.
  void unschedule(Scheduled* work) {
    std::lock_guard lock(mu_);
    scheduled_.erase(work);
  }

  // ---- host functions ----

  static JSCValue* readFile(GPtrArray* args, gpointer) {
    std::string path = text(args, 0);
    auto bytes = readRegularFile(path);
    if (!bytes) return fail(path + ": " + bytes.error());
    // GLib's check also fails on a zero byte, so a file containing one is refused here too.
    if (!g_utf8_validate_len(bytes->data(), bytes->size(), nullptr)) return fail(path + ": not UTF-8 text");
    return string(*bytes);
  }

  static JSCValue* writeFile(GPtrArray* args, gpointer) {
    auto written = writeAtomically(text(args, 0), text(args, 1));
    if (!written) return fail(written.error());
    return undefined();
  }

  static JSCValue* makeDirectory(GPtrArray* args, gpointer) {
    std::string path = text(args, 0);
    std::error_code error;
    std::filesystem::create_directories(path, error);
    // A directory that already exists is not an error, so the call can be repeated.
    if (error) return fail(path + ": " + error.message());
    return undefined();
  }

  static JSCValue* send(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    JSCValue* done = arg(args, 1);
    if (!done || !jsc_value_is_function(done)) return fail("send needs a callback");
    // Parsing without exceptions gives a discarded value for malformed text, which becomes a
    // JavaScript error instead of a C++ exception crossing the engine's frames.
    nlohmann::json json = nlohmann::json::parse(text(args, 0), nullptr, false);
    if (json.is_discarded()) return fail("send needs a request record");
    auto request = httpclient::requestFromJson(json);
    if (!request) return fail(request.error());
    auto token = std::make_shared<httpclient::CancelToken>();
    {
      std::lock_guard lock(host->mu_);
      // Registered before the thread starts, so a cancel issued straight after send returns
      // already finds the token.
      host->inFlight_[request->id] = token;
    }
    auto callback = std::make_shared<FunctionRef>(done);
    // Serials start at 1, which leaves 0 free for answers that have no worker thread.
    std::uint64_t serial = ++host->lastWorker_;
    // The thread ends right after posting its answer; deliver() joins it on the main loop.
    host->workers_[serial] = std::thread([host, token, callback, serial, request = std::move(*request)] {
      auto response = httpclient::send(request, *token);
      auto* finished = new Finished(host, callback, serial);
      if (response)
        finished->result = httpclient::toJsonText(*response);
      else
        finished->result = std::unexpected(response.error());
      {
        std::lock_guard lock(host->mu_);
        host->inFlight_.erase(request.id);
      }
      // Queued, never run here: g_main_context_invoke would run it on this thread once the loop has ended.
      host->schedule(&Host::deliver, finished);
    });
    return undefined();
  }

  static gboolean deliver(gpointer data) {
    // Takes over the queued object, so it is freed on every way out. The callback receives (null,
    // response text) on success and (message, null) on failure.
    std::unique_ptr<Finished> finished(static_cast<Finished*>(data));
    finished->host->unschedule(finished.get());
    JSCContext* context = jsc_value_get_context(finished->done->fn);
    JSCValue* error = finished->result ? jsc_value_new_null(context)
                                       : jsc_value_new_string(context, finished->result.error().c_str());
    JSCValue* body = finished->result ? stringIn(context, *finished->result) : jsc_value_new_null(context);
    if (auto it = finished->host->workers_.find(finished->worker); it != finished->host->workers_.end()) {
      // The worker has already queued this answer, so the wait is short. Joining also ends the
      // worker's own hold on the callback, so the last reference is released on this thread rather
      // than on the worker's.
      it->second.join();
      finished->host->workers_.erase(it);
    }
    finished->host->call(finished->done->fn, {error, body});
    g_object_unref(error);
    g_object_unref(body);
    return G_SOURCE_REMOVE;
  }

  static JSCValue* cancel(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    std::lock_guard lock(host->mu_);
    if (auto it = host->inFlight_.find(text(args, 0)); it != host->inFlight_.end()) it->second->cancel();
    return undefined();
  }

  static JSCValue* setTimer(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    JSCValue* fire = arg(args, 1);
    if (!fire || !jsc_value_is_function(fire)) return fail("setTimer needs a function");
    double ms = std::max(0.0, number(args, 0));
    auto timer = std::make_unique<Timer>();
    timer->host = host;
    timer->fire = std::make_unique<FunctionRef>(fire);
    Timer* raw = timer.get();
    // Delays are cut to whole milliseconds between 0 and 2,000,000,000, which fits a guint: -5
    // gives 0 and 12.9 gives 12. NaN gives 0 as well, because the comparison inside std::max is
    // then false. The id is known only now, and the loop can't fire the timer before this function
    // returns.
    raw->id = g_timeout_add(static_cast<guint>(std::min(ms, 2.0e9)), &Host::onTimer, raw);
    host->timers_[raw->id] = std::move(timer);
    return jsc_value_new_number(current(), raw->id);
  }

  static gboolean onTimer(gpointer data) {
    Timer* timer = static_cast<Timer*>(data);
    Host* host = timer->host;
    // Taken out of the map before the call, so a callback that clears its own timer finds nothing
    // to remove, while owned keeps the function alive until the call is over.
    auto owned = std::move(host->timers_[timer->id]);
    host->timers_.erase(timer->id);
    host->call(owned->fire->fn, {});
    return G_SOURCE_REMOVE;
  }

  static JSCValue* clearTimer(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    auto id = static_cast<guint>(number(args, 0));
    // An id that has fired or was never issued is ignored; g_source_remove must not be given a
    // source that no longer exists.
    if (auto it = host->timers_.find(id); it != host->timers_.end()) {
      g_source_remove(id);
      host->timers_.erase(it);
    }
    return undefined();
  }

  static JSCValue* write(GPtrArray* args, gpointer) {
    std::FILE* stream = number(args, 0) == 2 ? stderr : stdout;
    std::string value = text(args, 1);
    std::fwrite(value.data(), 1, value.size(), stream);
    std::fflush(stream);
    return undefined();
  }

  static JSCValue* isTerminal(GPtrArray* args, gpointer) {
    return jsc_value_new_boolean(current(), isatty(number(args, 0) == 2 ? 2 : 1) == 1);
  }

  static JSCValue* terminalColumns(GPtrArray*, gpointer) {
    winsize size{};
    // Falls back to 80 when standard output is no terminal or the terminal reports a width of 0.
    int columns = ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    return jsc_value_new_number(current(), columns);
  }

  static JSCValue* randomHex(GPtrArray* args, gpointer) {
    // The count is in bytes, limited to 65536, and each byte gives two digits: 3 bytes make 6
    // characters, and a byte of 0xAF becomes "af". Zero gives an empty string without asking for
    // random data.
    auto count = static_cast<std::size_t>(std::clamp(number(args, 0), 0.0, 65536.0));
    std::vector<unsigned char> bytes(count);
    if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return fail("no secure random source");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (unsigned char b : bytes) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 15]);
    }
    return string(hex);
  }

  static JSCValue* hostName(GPtrArray*, gpointer) {
    char name[256] = {};
    // One byte less than the buffer is offered, because a truncated name may come back without its
    // terminator; the last byte then stays zero.
    if (gethostname(name, sizeof name - 1) != 0) return string("localhost");
    return string(name);
  }

  static JSCValue* environmentVariable(GPtrArray* args, gpointer) {
    const char* value = std::getenv(text(args, 0).c_str());
    // null means the variable is not set, which the caller can tell apart from one set to an empty
    // string.
    return value ? string(value) : jsc_value_new_null(current());
  }

  // The runner asks for a script run: it starts in the sandbox context from the main loop,
  // as a call of its own, so a script stopped by the watchdog never unwinds the runner.
  static JSCValue* runScript(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    JSCValue* done = arg(args, 2);
    if (!done || !jsc_value_is_function(done)) return fail("runScript needs a callback");
    int id = static_cast<int>(number(args, 0));
    // Stored before the start is queued, since finishScript answers only ids it finds in this map.
    host->scriptCallbacks_[id] = std::make_shared<FunctionRef>(done);
    host->scriptInputs_[id] = text(args, 1);
    host->schedule(&Host::startScript, new Pending(host, id));
    return undefined();
  }

  static gboolean startScript(gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    pending->host->unschedule(pending.get());
    Host* host = pending->host;
    std::string input = std::move(host->scriptInputs_[pending->id]);
    host->scriptInputs_.erase(pending->id);
    // Remembered for reportException, which learns from the engine that a script was stopped but
    // not which one.
    host->activeScript_ = pending->id;
    JSCValue* started = jsc_value_function_call(host->runScript_, G_TYPE_STRING, input.c_str(), G_TYPE_NONE);
    bool returned = started && jsc_value_is_boolean(started) && jsc_value_to_boolean(started);
    if (started) g_object_unref(started);
    bool failed = host->reportException(host->sandbox_);
    // The sandbox must return true to say that the script has started and will answer through
    // scriptDone. Without that and without an exception, the run ends here with a null result.
    // After a watchdog stop, reportException has already queued that answer.
    if (!returned && !failed) host->finishScript(pending->id, std::nullopt);
    return G_SOURCE_REMOVE;
  }

  static JSCValue* scriptDone(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    host->finishScript(static_cast<int>(number(args, 0)), text(args, 1));
    return undefined();
  }

  // Answers the runner's callback from the main loop, outside the sandbox's call.
  void finishScript(int id, std::optional<std::string> output) {
    // The entry is removed on the first answer, so each id is answered at most once: a scriptDone
    // arriving after a watchdog stop is ignored.
    auto it = scriptCallbacks_.find(id);
    if (it == scriptCallbacks_.end()) return;
    auto* finished = new Finished(this, it->second, 0);
    scriptCallbacks_.erase(it);
    if (output)
      finished->result = std::move(*output);
    else
      finished->result = std::unexpected(std::string());
    schedule(
        [](gpointer raw) -> gboolean {
          std::unique_ptr<Finished> done(static_cast<Finished*>(raw));
          done->host->unschedule(done.get());
          JSCContext* context = jsc_value_get_context(done->done->fn);
          JSCValue* value = done->result ? stringIn(context, *done->result) : jsc_value_new_null(context);
          done->host->call(done->done->fn, {value});
          g_object_unref(value);
          return G_SOURCE_REMOVE;
        },
        finished);
  }

  static JSCValue* exit(GPtrArray* args, gpointer data) {
    Host* host = self(data);
    // Set before the loop is told to quit, as run() reads it afterwards, and also before entering
    // the loop if exit comes that early.
    host->exitStatus_ = static_cast<int>(number(args, 0));
    host->cancelAll();
    g_main_loop_quit(host->loop_);
    return undefined();
  }

  static JSCValue* compileModule(GPtrArray* args, gpointer) {
    std::string path = text(args, 0);
    const EmbeddedFile* file = findBundleFile(path);
    if (!file) return fail("the script bundle has no file " + path);
    // The opening shares a line with the file's first line, so line numbers in errors match the
    // bundled file. The closing starts on a new line, so a trailing // comment can't swallow it.
    // The result is a function the module loader calls.
    std::string source = "(function (exports, require, module) {";
    source.append(reinterpret_cast<const char*>(file->begin), static_cast<std::size_t>(file->end - file->begin));
    source.append("\n})");
    std::string uri = "vantory-run://bundle" + path;
    return jsc_context_evaluate_with_source_uri(current(), source.data(), static_cast<gssize>(source.size()),
                                                uri.c_str(), 1);
  }

  // First Ctrl+C: stop the run and write the reports. A second one ends at once.
  static gboolean onInterrupt(gpointer data) {
    Host* host = static_cast<Host*>(data);
    host->cancelAll();
    // GLib dispatches the signal from the main loop, not from the signal handler, which is why
    // JavaScript may be called here. The first interrupt leaves the status to the bundle's own
    // exit call; 130 is set on the second, or when there is no abort function.
    if (host->interrupted_ || !host->abort_ || !jsc_value_is_function(host->abort_)) {
      host->exitStatus_ = 130;
      g_main_loop_quit(host->loop_);
      return G_SOURCE_CONTINUE;
    }
    host->interrupted_ = true;
    host->call(host->abort_, {});
    // The source stays installed because run() removes it by id once the loop ends.
    return G_SOURCE_CONTINUE;
  }

  GMainLoop* loop_ = nullptr;
  JSCVirtualMachine* runnerVm_ = nullptr;
  JSCVirtualMachine* sandboxVm_ = nullptr;
  int activeScript_ = 0;
  JSCContext* runner_ = nullptr;
  JSCContext* sandbox_ = nullptr;
  JSCValue* runScript_ = nullptr;
  JSCValue* abort_ = nullptr;
  std::map<guint, std::unique_ptr<Timer>> timers_;
  std::map<int, std::shared_ptr<FunctionRef>> scriptCallbacks_;
  std::map<int, std::string> scriptInputs_;
  // Guards inFlight_ and scheduled_, the two containers worker threads change. The other members
  // belong to the main thread.
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<httpclient::CancelToken>> inFlight_;
  std::set<Scheduled*> scheduled_;
  std::map<std::uint64_t, std::thread> workers_;
  std::uint64_t lastWorker_ = 0;
  bool interrupted_ = false;
  int exitStatus_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  // Drops argv[0], which is "run" here, and copes with an empty argv.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto options = parseArguments(args);
  if (!options) {
    std::fprintf(stderr, "vantory run: %s\nTry 'vantory run --help'.\n", options.error().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(usage().c_str(), stdout);
    return 0;
  }
  // Options of the engine are settled before the first virtual machine exists.
  static std::once_flag configured;
  // main can be called several times in one process, as the tests do, but the engine's options
  // can't be changed once a virtual machine has been created.
  std::call_once(configured, [] {
    jsc_options_set_uint("watchdog", kWatchdogMs);
    // Scripts here are short and run once per request: the interpreter starts them as fast as
    // the JIT tiers would and keeps the run at about half newman's memory. JSC_useJIT=1 opts in.
    if (!std::getenv("JSC_useJIT")) jsc_options_set_boolean(JSC_OPTIONS_USE_JIT, FALSE);
  });
  Host host;
  return host.run(*options);
}

}  // namespace vantory::runner
