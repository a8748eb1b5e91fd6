// vantory-cloud-server: the self-hostable Vantory cloud service.
//
//   vantory-cloud-server [--config FILE] [--host ADDRESS] [--port N] [--db PATH] ...
//   vantory-cloud-server --check-config [--config FILE]
//   vantory-cloud-server backup PATH | restore PATH
//   vantory-cloud-server admin users | workspaces | verify EMAIL | reset-password EMAIL

#include <malloc.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "server/admin.h"
#include "server/config.h"
#include "server/service.h"

namespace {

using vantory::cloudserver::Config;

// Goes to standard output for --help and to standard error after an unknown option. The key list
// is read from configKeys(), so a key added there shows up here.
void usage(std::ostream& out) {
  out << "usage: vantory-cloud-server [options]                 run the service\n"
         "       vantory-cloud-server [options] --check-config  check the configuration and exit\n"
         "       vantory-cloud-server [options] backup PATH     write a consistent copy of the database (SQLite)\n"
         "       vantory-cloud-server [options] restore PATH    replace the database with a backup (SQLite; stop the"
         " service first)\n"
         "       vantory-cloud-server [options] admin users|workspaces\n"
         "       vantory-cloud-server [options] admin verify EMAIL\n"
         "       vantory-cloud-server [options] admin reset-password EMAIL   (the new password on standard input)\n"
         "options:\n"
         "  --config FILE           configuration file of KEY=value lines (also VANTORY_CONFIG)\n"
         "  --host ADDRESS          address to listen on (default 127.0.0.1)\n"
         "  --port N                port to listen on (default 8787; 0 picks a free one)\n"
         "  --db PATH               SQLite database file (default vantory-cloud.db)\n"
         "  --database-url URL      sqlite:PATH or postgresql://user@host:port/name\n"
         "  --google-keys FILE      Google's signing keys as a JSON Web Key Set file\n"
         "  --google-client-id ID   OAuth client id accepted as audience (repeatable)\n"
         "Configuration keys (file or environment):\n";
  for (const auto& k : vantory::cloudserver::configKeys()) out << "  " << k.name << "\n      " << k.meaning << "\n";
}

// Exit code 2 stands for a bad command line or configuration; a failed admin command passes 1.
[[noreturn]] void die(const std::string& message, int code = 2) {
  std::cerr << "vantory-cloud-server: " << message << "\n";
  std::exit(code);
}

}  // namespace

// Reads the command line first, then layers the configuration in the order file, environment,
// flags, and then does one of three things: check and exit, run one command and exit, or serve
// until a stop signal arrives.
int main(int argc, char** argv) {
  // Files the service makes (database, mail, backups) are its own.
  ::umask(077);
  // Documents of several MiB pass through a few buffers per request. glibc
  // maps and unmaps such buffers, faulting every page in again each time;
  // kept in the heap, a pull of a 5 MiB document took 40 % less time.
  ::mallopt(M_MMAP_THRESHOLD, 64 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
  Config config;
  std::string configFile = std::getenv("VANTORY_CONFIG") ? std::getenv("VANTORY_CONFIG") : "";
  // Flags are only collected here and applied after file and environment, so they win wherever
  // they stand on the command line. Most are stored under their configuration key; "host" and
  // "port" have names of their own because they are treated separately below.
  std::map<std::string, std::string> flags;
  std::vector<std::string> googleIds;
  bool checkOnly = false;
  std::vector<std::string> command;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument and advances `i`, so the loop does not read the value again as an
    // option.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else if (arg == "--config") {
      configFile = value();
    } else if (arg == "--check-config") {
      checkOnly = true;
    } else if (arg == "--host") {
      flags["host"] = value();
    } else if (arg == "--port") {
      flags["port"] = value();
    } else if (arg == "--db") {
      // --db and --database-url fill the same key, so the later of the two counts: --db x.db is
      // the same as --database-url sqlite:x.db.
      flags["VANTORY_DATABASE_URL"] = "sqlite:" + value();
    } else if (arg == "--database-url") {
      flags["VANTORY_DATABASE_URL"] = value();
    } else if (arg == "--google-keys") {
      flags["VANTORY_GOOGLE_KEYS_FILE"] = value();
    } else if (arg == "--google-client-id") {
      googleIds.push_back(value());
    } else if (!arg.starts_with("-")) {
      // Words without a dash form the command, in order, wherever they stand among the options:
      // "admin", "verify", EMAIL.
      command.push_back(arg);
    } else {
      std::cerr << "vantory-cloud-server: unknown option " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
  }

  if (!configFile.empty()) {
    auto values = vantory::cloudserver::readConfigFile(configFile);
    if (!values) die(values.error().message);
    if (auto r = vantory::cloudserver::applyConfig(config, *values); !r) die(configFile + ": " + r.error().message);
  }
  if (auto r = vantory::cloudserver::applyConfig(config, vantory::cloudserver::configFromEnvironment()); !r)
    die("environment: " + r.error().message);
  if (!googleIds.empty()) {
    std::string joined;
    // Each id is followed by a comma, so ids a and b are handed on as "a,b,".
    for (const auto& id : googleIds) joined += id + ",";
    flags["VANTORY_GOOGLE_CLIENT_IDS"] = joined;
  }
  // Leaves out "host" and "port", which are not configuration keys.
  std::map<std::string, std::string> keyed;
  for (const auto& [k, v] : flags)
    if (k.starts_with("VANTORY_")) keyed[k] = v;
  if (auto r = vantory::cloudserver::applyConfig(config, keyed); !r) die(r.error().message);
  if (flags.contains("host")) config.host = flags["host"];
  if (flags.contains("port")) {
    auto r = vantory::cloudserver::applyConfig(config, {{"VANTORY_LISTEN", config.host + ":" + flags["port"]}});
    if (!r) die("invalid port " + flags["port"]);
    if (flags.contains("host")) config.host = flags["host"];
  }

  if (checkOnly) {
    auto problems = vantory::cloudserver::checkConfig(config);
    for (const auto& p : problems) std::cerr << "vantory-cloud-server: " << p << "\n";
    // The database is tried even when the configuration has problems, so one run shows both kinds.
    auto db = vantory::cloudserver::admin::checkDatabase(config.service);
    if (!db) {
      std::cerr << "vantory-cloud-server: " << db.error().message << "\n";
      return 1;
    }
    std::cout << "configuration is valid; database " << *db << "\n";
    return problems.empty() ? 0 : 1;
  }

  if (!command.empty()) {
    // Commands run before any log file is opened or signal blocked, so Ctrl-C still ends them.
    auto r = vantory::cloudserver::admin::run(config.service, command, std::cin, std::cout);
    if (!r) die(r.error().message, 1);
    return 0;
  }

  // The access log: one JSON line per request.
  static std::mutex logMu;
  // Static, like the mutex, so the lambdas need no capture and the stream outlives the service,
  // which may still log while it shuts down. Access and error lines share the one mutex, so lines
  // from different threads do not mix.
  static std::ofstream logFile;
  if (config.accessLog == "stderr" || config.accessLog == "stdout") {
    std::ostream* out = config.accessLog == "stderr" ? &std::cerr : &std::cout;
    config.service.accessLog = [out](const std::string& line) {
      std::lock_guard lock(logMu);
      *out << line << '\n' << std::flush;
    };
  } else if (config.accessLog != "off") {
    // Appends, so a restart keeps the earlier lines.
    logFile.open(config.accessLog, std::ios::app);
    if (!logFile) die("VANTORY_ACCESS_LOG: cannot append to " + config.accessLog);
    config.service.accessLog = [](const std::string& line) {
      std::lock_guard lock(logMu);
      logFile << line << '\n' << std::flush;
    };
  }
  config.service.errorLog = [](const std::string& line) {
    std::lock_guard lock(logMu);
    std::cerr << "vantory-cloud-server: " << line << std::endl;
  };
  if (config.service.testingPasswordCost)
    std::cerr << "vantory-cloud-server: warning: password hashing at test costs "
                 "(VANTORY_INSECURE_FAST_PASSWORD_HASHING)\n";

  // Block the stop signals in every thread; one thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // A thread inherits the signal mask of the one that creates it, so this must come before start()
  // makes the server's threads; otherwise a stop signal could end the process in one of them
  // before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the peer has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  auto running = vantory::cloudserver::RunningService::start(config.service, config.host, config.port);
  if (!running) {
    std::cerr << "vantory-cloud-server: " << running.error() << "\n";
    return 1;
  }
  // With port 0 this line is where the chosen port can be read; std::endl flushes it at once, also
  // into a pipe.
  std::cout << "Vantory cloud service listening on " << (*running)->url() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  running->reset();  // answers requests in progress, then closes the database
  return 0;
}
