// Interrupt and termination notifications for the long-lived daemon.
#pragma once

#include <memory>
#include <stop_token>

namespace veze::platform {

// While alive, turns an interrupt or termination request (SIGINT and
// SIGTERM; on Windows the console's Ctrl+C, Ctrl+Break, close, log-off and
// shut-down events) into a stop request on the source it was given,
// instead of ending the process. One at a time per process.
class TerminationNotice {
 public:
  explicit TerminationNotice(std::stop_source source);
  ~TerminationNotice();
  TerminationNotice(const TerminationNotice&) = delete;
  TerminationNotice& operator=(const TerminationNotice&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace veze::platform
