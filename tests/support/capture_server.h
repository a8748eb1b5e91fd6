#pragma once
// A one-shot HTTP/1.1 server on 127.0.0.1 that answers each request with the
// exact bytes it received, for checking what goes over the wire.

#include <atomic>
#include <string>
#include <thread>

namespace vantory::testing {

class CaptureServer {
 public:
  CaptureServer();
  ~CaptureServer();
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

 private:
  void serve();
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vantory::testing
