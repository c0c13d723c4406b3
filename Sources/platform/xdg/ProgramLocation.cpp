/*
 * Sorts the program into one of three kinds by what lies beside its executable, once, in the
 * constructor, and derives the data folder from that.
 */
#include "platform/xdg/ProgramLocation.h"

#include <QDir>
#include <QFileInfo>

ProgramLocation::ProgramLocation(const QString& executablePath)
    : m_executable(QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()))
{
    const QString folder = QFileInfo(m_executable).absolutePath();
    // Tested first, so a build folder that also holds a VERSION file stays a build tree.
    if (QFileInfo(folder + QStringLiteral("/CMakeFiles")).isDir()) {
        m_kind = Kind::buildTree;
        m_dataFolder = QDir::cleanPath(folder + QStringLiteral("/../share"));
    } else if (QFileInfo(folder + QStringLiteral("/VERSION")).isFile()) {
        m_kind = Kind::releaseCopy;
        m_dataFolder = folder + QStringLiteral("/share");
    } else {
        m_kind = Kind::installed;
        m_dataFolder = QDir::cleanPath(folder + QStringLiteral("/../share"));
    }
}
