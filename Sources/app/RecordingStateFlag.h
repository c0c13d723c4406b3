#pragma once

#include <QString>

class BundleInfo;

// The file "is-recording" in "<data folder>/<bundle name>/", present exactly while a
// recording runs and holding its start time (seconds since 1970, plain decimal). No part
// of the application reads it; it is there for other programs. The file work runs on a
// serial worker of its own, in the order of the changes; every file error is ignored.
namespace RecordingStateFlag {

// Any thread; returns at once. With true, the current time is taken now, on the calling
// thread, and the file is then written atomically (0600); with false it is removed. The
// file's place (path()) is taken now too.
void write(bool isRecording);

// The flag file's location for this build, and for any information list: the bundle
// name when it is a string, else "ZerbKorvel".
QString path();
QString path(const BundleInfo& info);

// A time in seconds as the file holds it: the fewest digits that read back as the same
// double, never in exponent form, and always at least one digit after the point.
QString formatTimestamp(double secondsSince1970);

// Blocks until every file operation queued so far has run (for orderly shutdown and tests).
void waitForPendingWrites();

} // namespace RecordingStateFlag
