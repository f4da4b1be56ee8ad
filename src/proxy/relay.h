// The handler procedure shared by both provider routes: check and parse
// the call, forward it, relay the answer (whole, or line by line for a
// stream), then count it and report its usage.
#pragma once

#include <memory>

#include "proxy/counter.h"
#include "proxy/providers.h"
#include "proxy/task_threads.h"
#include "proxy/telemetry.h"
#include "state/session_map.h"
#include "transport/http_exchange.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace veze::proxy {

// What every call of one proxy shares.
struct CallContext {
  CallContext(const std::filesystem::path& dataDir, std::shared_ptr<state::SessionMapper> mapper,
              Reporter callReporter)
      : counter(dataDir),
        sessionMapper(std::move(mapper)),
        reporter(std::move(callReporter)),
        reports(kTaskThreadLinger, transport::closeIdleConnections) {}

  CallCounter counter;
  std::shared_ptr<state::SessionMapper> sessionMapper;
  Reporter reporter;
  // Once no report has run for a while, the engine connections they kept
  // are closed rather than left to the engine's idle limit.
  TaskThreads reports;
};

void handleProviderCall(const Provider& provider, const std::shared_ptr<CallContext>& context,
                        const httplib::Request& request, httplib::Response& response);

// Answers `status` with `message` and a line feed as plain text.
void answerPlain(httplib::Response& response, int status, std::string_view message);

}  // namespace veze::proxy
