#pragma once

typedef struct _XDisplay Display;

// Xlib ends the process after an I/O error, in its process-wide handler and then in the
// display's exit handler. For the displays adopted here both return, and their owner
// closes the broken connection and opens a new one; other connections keep the handler
// they had.
namespace X11IoErrors {
// From now on an I/O error on `display` sets *ioErrorFlag instead of ending the process.
void adopt(Display* display, bool* ioErrorFlag);
// Called once `display` is closed.
void release(Display* display);
} // namespace X11IoErrors
