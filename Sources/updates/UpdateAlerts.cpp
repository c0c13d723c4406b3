#include "updates/UpdateAlerts.h"
#include "ui/ZerbKorvelTheme.h"

#include "platform/Logging.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QFontMetrics>
#include <QSpacerItem>
#include <QPalette>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace ReleaseNotesRenderer {

namespace {

struct LineStyle {
    QFont font;
    QTextBlockFormat block;
};

QTextBlockFormat paragraphFormat(bool bullet)
{
    QTextBlockFormat format;
    format.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    format.setBottomMargin(bullet ? 4 : 6);
    if (bullet) {
        // Wrapped lines of a bullet start under its text, not under the bullet.
        format.setLeftMargin(16);
        format.setTextIndent(-16);
    }
    return format;
}

void appendRun(QTextCursor& cursor, const QString& text, const QFont& font, const QColor& colour)
{
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(colour);
    // Plain text only: the run is inserted as characters, whatever they look like.
    cursor.insertText(text, format);
}

// One line's content with its "**" bold spans; an unmatched "**" stays literal.
void appendInline(QTextCursor& cursor, const QString& content, const QFont& font, const QColor& colour)
{
    QFont bold = font;
    bold.setBold(true);
    const QString marker = QStringLiteral("**");
    qsizetype position = 0;
    while (true) {
        const qsizetype open = content.indexOf(marker, position);
        if (open < 0) {
            appendRun(cursor, content.mid(position), font, colour);
            return;
        }
        appendRun(cursor, content.mid(position, open - position), font, colour);
        const qsizetype close = content.indexOf(marker, open + 2);
        if (close < 0) {
            appendRun(cursor, content.mid(open), font, colour);
            return;
        }
        appendRun(cursor, content.mid(open + 2, close - open - 2), bold, colour);
        position = close + 2;
    }
}

bool isSpaceSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimBlanks(const QString& line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && isSpaceSeparator(line.at(start)))
        ++start;
    while (end > start && isSpaceSeparator(line.at(end - 1)))
        --end;
    return line.mid(start, end - start);
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        if (isNewline(c)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    return lines;
}

} // namespace

void render(QTextDocument* document, const QString& text, const QFont& baseFont)
{
    document->clear();
    const QColor colour = QApplication::palette().color(QPalette::Text);
    namespace Type = ZerbKorvelTheme::Typography;
    const qreal size = Type::pixels(baseFont);
    QFont plain = Type::withPixels(baseFont, size);
    QFont heading2 = plain;
    heading2.setBold(true);
    Type::setPixels(heading2, size + 3);
    QFont heading3 = plain;
    heading3.setBold(true);
    Type::setPixels(heading3, size + 1);

    QTextCursor cursor(document);
    const QStringList lines = splitLines(text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const QString trimmed = trimBlanks(line);
        QFont font = plain;
        bool bullet = false;
        QString content = line;
        if (trimmed.startsWith(QStringLiteral("### "))) {
            font = heading3;
            content = trimmed.mid(4);
        } else if (trimmed.startsWith(QStringLiteral("## "))) {
            font = heading2;
            content = trimmed.mid(3);
        } else if (trimmed.startsWith(QStringLiteral("- "))) {
            bullet = true;
            content = QStringLiteral("• ") + trimmed.mid(2);
        }
        if (i == 0)
            cursor.setBlockFormat(paragraphFormat(bullet));
        else
            cursor.insertBlock(paragraphFormat(bullet));
        appendInline(cursor, content, font, colour);
    }
    // Every line, the last one included, ends with a line break.
    cursor.insertBlock(QTextBlockFormat());
}

bool isOpenableURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace ReleaseNotesRenderer

QWidget* MessageBoxUpdateAlerts::releaseNotesView(const QString& text)
{
    auto* view = new QTextEdit;
    view->setObjectName(QString::fromLatin1(notesViewName));
    view->setFixedSize(520, 280);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setAcceptRichText(false);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->document()->setDocumentMargin(10);
    ReleaseNotesRenderer::render(view->document(), text, QApplication::font());
    // The view's own cursor was carried along to the end by the rendering: it opens at
    // the start of the notes, not scrolled to their last line.
    view->moveCursor(QTextCursor::Start);
    return view;
}

namespace {
// Room the title bar keeps for the window's icon and buttons, about three of them.
constexpr int titleBarButtons = 160;
} // namespace

int MessageBoxUpdateAlerts::run(const UpdateAlert& alert)
{
    QMessageBox box(alert.style == UpdateAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    alert.title, alert.title, QMessageBox::NoButton, QApplication::activeWindow());
    // In the app's cream whatever window it opens over (the settings window, or none).
    box.setPalette(ZerbKorvelTheme::lightPalette());
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(alert.informativeText);
    // The box's text format does not reach the informative label, which would guess rich
    // text and open links of any scheme: it carries feed and server text, so it is plain.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    // The app's own icon where the desktop knows it; else the box keeps its standard one,
    // never an empty block where an icon would go.
    QIcon appIcon = QApplication::windowIcon();
    if (appIcon.isNull() && !QGuiApplication::desktopFileName().isEmpty())
        appIcon = QIcon::fromTheme(QGuiApplication::desktopFileName());
    if (const QPixmap pixmap = appIcon.pixmap(64, 64); !pixmap.isNull())
        box.setIconPixmap(pixmap);
    box.setWindowModality(Qt::ApplicationModal);
    // The box is as wide as its texts, often narrower than the title the window manager
    // shows ("<title> — <app>") beside its buttons: widened, the title is read whole.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const QString shownTitle = alert.title + QStringLiteral(" — ") + QGuiApplication::applicationDisplayName();
        const int titleWidth = QFontMetrics(QApplication::font()).horizontalAdvance(shownTitle) + titleBarButtons;
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    QList<QAbstractButton*> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i)
        buttons.append(box.addButton(alert.buttons.at(i), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.first()));
    if (alert.notes) {
        // The notes stand under the texts, beside the icon's column, and the buttons move
        // down below them.
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        auto* buttonBox = box.findChild<QDialogButtonBox*>();
        auto* texts = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        const int at = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
        const int textsAt = grid && texts ? grid->indexOf(texts) : -1;
        QWidget* notes = releaseNotesView(*alert.notes);
        if (at >= 0 && textsAt >= 0) {
            int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
            int textRow = 0, textColumn = 0, textRowSpan = 0, textColumnSpan = 0;
            grid->getItemPosition(textsAt, &textRow, &textColumn, &textRowSpan, &textColumnSpan);
            grid->removeWidget(buttonBox);
            grid->addWidget(notes, row, textColumn, 1, std::max(1, column + columnSpan - textColumn));
            grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
        } else if (grid) {
            grid->addWidget(notes, grid->rowCount(), 0, 1, grid->columnCount());
        }
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

void MessageBoxUpdateAlerts::openURL(const QUrl& url)
{
    if (!ReleaseNotesRenderer::isOpenableURL(url)) {
        qCWarning(lcApp, "Not opening an address that is not http or https");
        return;
    }
    QDesktopServices::openUrl(url);
}
