// Work a hook leaves until its AI tool has the answer. The tool waits for
// the hook process to exit, yet some of the hook's work changes nothing
// the answer or any reader depends on: above all the wait for the disk
// that makes a spool record survive a power loss. A hook defers such steps
// while it answers, then hands them to a detached copy of itself and
// exits. Where no copy can be made, and in every other process, the steps
// run at once.
#pragma once

#include <functional>

namespace veze::delivery {

// From here on, afterAnswer queues its steps: this process answers a tool.
void deferUntilAnswered();

// Whether afterAnswer queues its steps rather than running them.
bool deferringUntilAnswered();

// Runs `step` now, or queues it while this process defers. Queued steps run
// in the order they came.
void afterAnswer(std::function<void()> step);

// The last call of a process: ends the deferral and runs the queued steps.
// When there are any and a detached copy of this process can be made, the
// copy runs them and this process ends at once with `exitStatus`; else they
// run here and the call returns. Every answer must be out, and flushed.
void finishAfterAnswer(int exitStatus);

}  // namespace veze::delivery
