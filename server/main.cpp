// vantory-cloud-server: the self-hostable Vantory cloud service.
//
//   vantory-cloud-server [--host 127.0.0.1] [--port 8787] [--db vantory-cloud.db]
//                        [--google-keys FILE --google-client-id ID ...]

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "server/service.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: vantory-cloud-server [options]\n"
         "  --host ADDRESS          address to listen on (default 127.0.0.1)\n"
         "  --port N                port to listen on (default 8787; 0 picks a free one)\n"
         "  --db PATH               SQLite database file (default vantory-cloud.db)\n"
         "  --google-keys FILE      Google's signing keys as a JSON Web Key Set file\n"
         "  --google-client-id ID   OAuth client id accepted as audience (repeatable)\n"
         "Google sign-in is enabled when --google-keys and at least one --google-client-id are given.\n";
}

}  // namespace

int main(int argc, char** argv) {
  vantory::cloudserver::ServiceOptions options;
  std::string host = "127.0.0.1";
  int port = 8787;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "vantory-cloud-server: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      usage(std::cout);
      return 0;
    } else if (arg == "--host") {
      host = value();
    } else if (arg == "--port") {
      std::string v = value();
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (!end || *end || p < 0 || p > 65535) {
        std::cerr << "vantory-cloud-server: invalid port " << v << "\n";
        return 2;
      }
      port = static_cast<int>(p);
    } else if (arg == "--db") {
      options.databasePath = value();
    } else if (arg == "--google-keys") {
      options.googleKeysFile = value();
    } else if (arg == "--google-client-id") {
      options.googleClientIDs.push_back(value());
    } else {
      std::cerr << "vantory-cloud-server: unknown option " << arg << "\n";
      usage(std::cerr);
      return 2;
    }
  }

  // Block the stop signals in every thread; one thread waits for them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  auto running = vantory::cloudserver::RunningService::start(options, host, port);
  if (!running) {
    std::cerr << "vantory-cloud-server: " << running.error() << "\n";
    return 1;
  }
  std::cout << "Vantory cloud service listening on " << (*running)->url() << std::endl;
  int sig = 0;
  sigwait(&stopSignals, &sig);
  running->reset();  // stops the listener and closes the database
  return 0;
}
