#pragma once
// The command-line runner's script bundle (frontend/dist-cli), compiled into the
// binary at build time like the UI files: one table of files by absolute path.

#include <cstddef>

namespace vantory::runner {

struct EmbeddedFile {
  const char* path;  // "/runner.js", "/sandbox.js", "/chunks/lodash-abc.js", ...
  const unsigned char* begin;
  const unsigned char* end;
};

extern const EmbeddedFile kBundleFiles[];
extern const std::size_t kBundleFileCount;

}  // namespace vantory::runner
