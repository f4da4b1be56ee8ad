// Flushes a hook leaves until its AI tool has the answer. The tool waits
// for the hook process to exit, yet the wait for the disk that makes a
// spool record survive a power loss changes nothing the answer or any
// reader depends on: the record itself is written before the answer. A
// hook defers such flushes while it answers, then hands them to a detached
// helper and exits. Where no helper can take them, and in every other
// process, the flushes happen at once.
#pragma once

#include <filesystem>

namespace veze::delivery {

// From here on, flushAfterAnswer queues its files: this process answers a
// tool.
void deferUntilAnswered();

// Whether flushAfterAnswer queues its files rather than flushing them.
bool deferringUntilAnswered();

// Flushes `file` and its folder's entry for it to the disk now, or queues
// the flush while this process defers. A file gone by the time of the
// flush stays gone.
void flushAfterAnswer(const std::filesystem::path& file);

// The last call of a process: ends the deferral and hands the queued
// flushes to a detached helper, or makes them here when none can be
// started.
void finishAfterAnswer();

}  // namespace veze::delivery
