#pragma once
// What GetCrashReports answers: crash reports written since the previous start,
// newest first, and the folder that holds them.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantory::app {

struct CrashReports {
  std::string folder;
  std::vector<std::string> reports;
};

inline void to_json(nlohmann::json& j, const CrashReports& value) {
  j = {{"folder", value.folder}, {"reports", value.reports}};
}

}  // namespace vantory::app
