// Bounded waiting for tests that start servers and background work.
#pragma once

#include <functional>

namespace veze::test {

// Polls `done` every 25 ms for up to ten seconds; its last answer.
bool eventually(const std::function<bool()>& done);

// A loopback port that was free a moment ago.
int freeLoopbackPort();

}  // namespace veze::test
