#pragma once

// Ends whatever a test process started once the test process itself ends, however it
// ends (a crash, SIGKILL, the test command's time limit): programs left running would
// keep the test's output pipe open, so that the run waits for them and shows a bare
// timeout instead of the crash, and hold the display, ports and selections the next
// tests need. A watcher process forked at start waits on a pipe that only the test
// process holds; when it closes, the watcher kills every process that carries this test
// process's mark in its environment (children, and programs they detached), and says so.
namespace DescendantReaper {

// The environment variable holding the mark; children inherit it.
inline constexpr const char* markVariable = "ZK_TEST_PROCESS";

// Call first in main(), before any thread starts.
void start();

} // namespace DescendantReaper
