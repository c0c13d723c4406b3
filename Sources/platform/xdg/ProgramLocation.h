#pragma once

#include <QString>

// Where the running program lives, which decides what the desktop may be pointed at and
// where the files that came with it are. Value type; any thread.
//   release copy  a folder holding the program beside its "VERSION" file (an unpacked
//                 release); its desktop files lie in <folder>/share
//   installed     a program under <prefix>/bin (`cmake --install`); <prefix>/share
//   build tree    the program as the build left it (its folder has CMake's "CMakeFiles");
//                 the build may be removed or rebuilt, so the desktop is never pointed
//                 at it
class ProgramLocation {
public:
    enum class Kind { releaseCopy, installed, buildTree };

    // `executablePath` is the running program's absolute path
    // (QCoreApplication::applicationFilePath(), which resolves links).
    explicit ProgramLocation(const QString& executablePath);

    Kind kind() const { return m_kind; }
    const QString& executable() const { return m_executable; }
    // The folder in the freedesktop data layout (applications/, icons/, metainfo/) that
    // came with the program. It may not exist.
    const QString& dataFolder() const { return m_dataFolder; }
    // The program the desktop should start: the executable; empty for a build tree.
    QString launchable() const { return m_kind == Kind::buildTree ? QString() : m_executable; }

private:
    Kind m_kind;
    QString m_executable;
    QString m_dataFolder;
};
