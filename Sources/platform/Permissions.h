#pragma once

#include <QObject>

// The permissions the dictation needs, with their Linux meaning:
//  - accessibility: an X display with the XTest and XInput2 extensions (synthetic keys,
//    global key events);
//  - screen capture: the X server hands out window images.
// Every call is synchronous, never prompts, and runs on the main thread.
class Permissions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool isAccessibilityTrusted() = 0;
    virtual bool screenCapturePreflight() = 0;
};
