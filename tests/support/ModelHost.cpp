/*
 * Sets up a loopback server whose single route answers according to the Reply held at that moment,
 * and points an environment variable at the server's origin. A test calls serve() to change the
 * next answer. When several flags are set, drop wins over stall, and stall over chunked.
 */
#include "tests/support/ModelHost.h"

#include <algorithm>

namespace drav::test {

ModelHost::ModelHost()
    : server(
          [this](httplib::Server& s) {
              s.Get(R"(/models/(.*))", [this](const httplib::Request&, httplib::Response& res) {
                  // A copy taken under the lock, so a later serve() cannot change an answer under
                  // way. The providers below copy the body again because they run after this
                  // handler has returned.
                  const Reply reply = current();
                  res.status = reply.status;
                  if (reply.drop) {
                      res.set_content_provider(
                          reply.body.size(), "application/octet-stream",
                          [body = reply.body](size_t offset, size_t, httplib::DataSink& sink) {
                              // The full length is announced but only half is sent. For 10 bytes
                              // the first call writes 5, and the second, at offset 5, returns
                              // false, which ends the connection.
                              return offset == 0 && sink.write(body.data(), body.size() / 2);
                          });
                  } else if (reply.stall) {
                      res.set_content_provider(
                          reply.body.size(), "application/octet-stream",
                          [this, body = reply.body](size_t offset, size_t,
                                                    httplib::DataSink& sink) {
                              if (offset == 0) return sink.write(body.data(), body.size() / 2);
                              // Ends early when the server stops, so its destructor need not sit
                              // out the minute.
                              server.waitUnlessStopping(std::chrono::seconds(60));
                              return false;
                          });
                  } else if (reply.chunked) {
                      res.set_chunked_content_provider(
                          "application/octet-stream",
                          [body = reply.body](size_t offset, httplib::DataSink& sink) {
                              // Without a length the end must be signalled by done(). A body of
                              // 5000 bytes goes out as 4096, then 904, then this.
                              if (offset >= body.size()) {
                                  sink.done();
                                  return true;
                              }
                              return sink.write(body.data() + offset,
                                                std::min<size_t>(4096, body.size() - offset));
                          });
                  } else {
                      res.set_content(reply.body, "application/octet-stream");
                  }
              });
          },
          LoopbackServer::Transport::http, std::chrono::seconds(10)),
      webHost("DRAV_WEB_HOST", server.origin()) {}

}  // namespace drav::test
