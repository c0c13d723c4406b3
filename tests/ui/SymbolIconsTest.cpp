#include "ui/SymbolIcons.h"
#include "app/StampedMenuBarIcon.h"
#include "mainwindow/MainTab.h"
#include "platform/AppName.h"

#include <QFile>
#include <QGlyphRun>
#include <QHash>
#include <QSet>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Glyphs the icon font shapes the text into: a ligature it knows is exactly one.
int glyphCount(const QString& text)
{
    QTextLayout layout(text);
    layout.setRawFont(SymbolIcons::font(32));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        glyphs += int(run.glyphIndexes().size());
    return glyphs;
}

int inkedPixels(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) >= 128 ? 1 : 0;
    return inked;
}

TEST(SymbolIcons, EveryNameTheInterfaceUsesDrawsOneGlyph)
{
    ASSERT_TRUE(SymbolIcons::fontAvailable()) << "fonts-material-design-icons-iconfont is missing";
    ASSERT_GE(glyphCount(QStringLiteral("no_such_icon_ligature")), 2) << "the check below tells ligatures apart";
    const QStringList names = SymbolNames::all();
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a name is listed twice";
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString ligature = SymbolIcons::ligature(name);
        ASSERT_FALSE(ligature.isEmpty()) << "missing from the symbol table";
        EXPECT_EQ(glyphCount(ligature), 1) << "the font has no ligature " << ligature.toStdString();
        EXPECT_GE(inkedPixels(SymbolIcons::image(name, 32, Qt::black)), 20) << "draws nothing";
    }
}

// Opens of the given files while it lives, as the kernel reports them.
class FileOpenWatch {
public:
    explicit FileOpenWatch(const QStringList& paths) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        for (const QString& path : paths)
            m_paths.insert(inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN), path);
    }
    ~FileOpenWatch() { ::close(m_fd); }
    QSet<QString> opened()
    {
        QSet<QString> seen;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;
                 at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
                seen.insert(m_paths.value(reinterpret_cast<inotify_event*>(at)->wd));
        return seen;
    }

private:
    int m_fd;
    QHash<int, QString> m_paths;
};

// The icon font is read from the file the app names, not from whichever file of its family
// the font database would pick (the package also installs .woff2 and .woff files, which
// FreeType decompresses into the heap).
TEST(SymbolIcons, GlyphsComeFromTheNamedFontFile)
{
    ASSERT_TRUE(SymbolIcons::fontAvailable()) << "fonts-material-design-icons-iconfont is missing";
    const QString folder =
        QStringLiteral("/usr/share/fonts/%1/material-design-icons-iconfont/MaterialIcons-Regular.%2");
    const QString named = folder.arg(QStringLiteral("truetype"), QStringLiteral("ttf"));
    const QStringList others = {folder.arg(QStringLiteral("woff"), QStringLiteral("woff2")),
                                folder.arg(QStringLiteral("woff"), QStringLiteral("woff"))};
    // Whatever earlier tests loaded goes, so the drawing below loads the font anew.
    SymbolIcons::emptyFontCache();
    FileOpenWatch watch(QStringList(others) << named);
    for (const QString& name : SymbolNames::all())
        EXPECT_GE(inkedPixels(SymbolIcons::image(name, 24, Qt::black)), 10) << name.toStdString();
    const QSet<QString> opened = watch.opened();
    EXPECT_TRUE(opened.contains(named));
    for (const QString& other : others)
        EXPECT_FALSE(opened.contains(other)) << other.toStdString() << " was opened";
}

// At scale 2 a symbol is drawn with four times the pixels, not enlarged from the 1x image;
// its device-independent size stays the one asked for.
TEST(SymbolIcons, ImagesAreDrawnAtTheDevicePixelRatio)
{
    ASSERT_TRUE(SymbolIcons::fontAvailable()) << "fonts-material-design-icons-iconfont is missing";
    struct Case {
        qreal ratio;
        int pixels;
    };
    const int single = inkedPixels(SymbolIcons::image(QStringLiteral("house"), 16, Qt::black, 1));
    ASSERT_GT(single, 10);
    for (const Case c : {Case{1, 16}, Case{1.5, 24}, Case{2, 32}}) {
        SCOPED_TRACE(c.ratio);
        const QImage image = SymbolIcons::image(QStringLiteral("house"), 16, Qt::black, c.ratio);
        EXPECT_EQ(image.size(), QSize(c.pixels, c.pixels));
        EXPECT_DOUBLE_EQ(image.devicePixelRatio(), c.ratio);
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(16, 16));
        EXPECT_NEAR(double(inkedPixels(image)) / single, c.ratio * c.ratio, 0.35 * c.ratio * c.ratio);
    }
    // The icon holds both scales.
    const QIcon icon = SymbolIcons::icon(QStringLiteral("house"), 16, Qt::black);
    EXPECT_EQ(icon.availableSizes().size(), 2);
}

TEST(SymbolIcons, NamesFromTheTablesOfTabsAndTheTrayAreListed)
{
    const QStringList listed = SymbolNames::all();
    QStringList used;
    for (const MainTab tab : MainTabs::allCases())
        used << MainTabs::icon(tab);
    for (const SettingsTab tab : SettingsTabs::allCases())
        used << SettingsTabs::icon(tab);
    for (const bool recording : {false, true})
        for (const bool transcribing : {false, true})
            used << MenuBarLabel::iconName(recording, transcribing);
    for (const QString& name : used)
        EXPECT_TRUE(listed.contains(name)) << name.toStdString() << " is drawn but not listed";
}

} // namespace
