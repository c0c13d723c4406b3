#pragma once

// Marks a stage of the program's start in the debug log, on the monotonic clock, so
// that a measurement from outside can take the start apart. Costs one disabled check
// when the debug log is off.
void logStartStage(const char* stage);
