#pragma once
// The service's configuration: one file of KEY=value lines whose keys are the
// environment variables of the same name (so the file also serves as a
// systemd EnvironmentFile). Defaults, then the file, then the environment,
// then command-line options; later ones win.

#include <map>
#include <string>
#include <vector>

#include "server/result.h"
#include "server/service.h"

namespace vantory::cloudserver {

struct Config {
  std::string host = "127.0.0.1";
  int port = 8787;
  std::string accessLog = "stderr";  // stderr, stdout, off, or a file path
  ServiceOptions service;
};

struct ConfigKey {
  const char* name;
  const char* meaning;
};

// Every key the service reads, in the order the README lists them.
[[nodiscard]] const std::vector<ConfigKey>& configKeys();

// Reads KEY=value lines (blank lines and # comments skipped; values may be quoted).
[[nodiscard]] Result<std::map<std::string, std::string>> readConfigFile(const std::string& path);

// Applies the values to `config`; unknown keys and bad values are errors naming the key.
[[nodiscard]] Result<void> applyConfig(Config& config, const std::map<std::string, std::string>& values);

// The VANTORY_* variables of the environment that are configuration keys.
[[nodiscard]] std::map<std::string, std::string> configFromEnvironment();

// Problems a running service would meet with this configuration (unreadable
// files, a mail directory it cannot write, ...), one message each.
[[nodiscard]] std::vector<std::string> checkConfig(const Config& config);

}  // namespace vantory::cloudserver
