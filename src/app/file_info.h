#pragma once
// A file the user chose through the open-file dialog: what the UI shows of it
// and the path the send reads it from.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace vantory::app {

struct FileInfo {
  std::string path;
  std::string name;  // the base name
  std::int64_t size = 0;
};

inline void to_json(nlohmann::json& j, const FileInfo& file) {
  j = {{"path", file.path}, {"name", file.name}, {"size", file.size}};
}

}  // namespace vantory::app
