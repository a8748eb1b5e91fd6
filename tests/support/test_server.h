#pragma once
// A cpp-httplib server on 127.0.0.1 with an ephemeral port, run on its own
// thread for the life of the object. Tests add their routes before start().

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

namespace vantory::testing {

class TestServer {
 public:
  TestServer();                                                         // plain HTTP
  TestServer(const std::string& certPath, const std::string& keyPath);  // HTTPS
  ~TestServer();

  httplib::Server& server() { return *server_; }
  // Binds, starts serving and waits until the port accepts connections.
  void start();
  int port() const { return port_; }
  std::string url(const std::string& path = "/") const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace vantory::testing
