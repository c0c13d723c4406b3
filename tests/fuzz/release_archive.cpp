// A release archive, read by libarchive from memory and unpacked with the updater's
// checks into a scratch folder in memory. Whatever it holds, nothing lands outside that
// folder, no link leads out of the copy, no device, fifo or hard link is made, and no
// more than the size cap is written.
#include "FuzzSupport.h"

#include "updates/ReleaseInstaller.h"

#include <QDirIterator>

#include <sys/stat.h>

namespace {

// Small enough to keep each input quick; the cap's logic is the same at any size.
constexpr qint64 sizeLimit = 4 * 1024 * 1024;

// The scratch folder has "out", where the archive goes, and "outside" beside it, which a
// link could reach with one "..".
void checkTree(const QString& root, const QString& copy)
{
    const QString outside = QDir(root).absoluteFilePath(QStringLiteral("outside"));
    FUZZ_CHECK(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    qint64 total = 0;
    const QString out = QDir(root).absoluteFilePath(QStringLiteral("out"));
    QDirIterator it(out, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        FUZZ_CHECK(::lstat(QFile::encodeName(path).constData(), &st) == 0);
        FUZZ_CHECK(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode));
        FUZZ_CHECK((st.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0 || S_ISLNK(st.st_mode));
        if (S_ISREG(st.st_mode)) {
            FUZZ_CHECK(st.st_nlink == 1);
            total += st.st_size;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link resolves into the copy; one that leads nowhere yet must name a
            // place inside it.
            const QString target = QFileInfo(path).canonicalFilePath();
            const QString named = QFileInfo(path).symLinkTarget();
            FUZZ_CHECK((target.isEmpty() ? named : target).startsWith(copy + QLatin1Char('/')));
        }
    }
    FUZZ_CHECK(total <= sizeLimit);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::clearScratchFolder();
    const QString root = fuzz::scratchFolder();
    QDir(root).mkdir(QStringLiteral("out"));
    QDir(root).mkdir(QStringLiteral("outside"));
    const QString out = root + QStringLiteral("/out");
    const ReleaseInstaller::Outcome unpacked = ReleaseInstaller::unpackMemory(fuzz::bytes(data, size), out, sizeLimit);
    FUZZ_CHECK(unpacked.ok == unpacked.error.isEmpty());
    if (unpacked.ok) {
        FUZZ_CHECK(QFileInfo(unpacked.path).absolutePath() == QFileInfo(out).absoluteFilePath());
        FUZZ_CHECK(QFileInfo(unpacked.path).isDir() && !QFileInfo(unpacked.path).isSymLink());
        checkTree(root, QFileInfo(unpacked.path).canonicalFilePath());
        // What the updater then reads of a copy is never read through a link.
        ReleaseInstaller::notAReleaseCopy(unpacked.path);
    } else {
        // A refused archive may leave pieces in "out" (the caller removes the folder),
        // but never anything outside it.
        checkTree(root, QFileInfo(out).canonicalFilePath());
    }
    return 0;
}
