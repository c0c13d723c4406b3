/*
 * Builds one column: a header, then three rows produced by the same local function, each from its
 * texts, a callable that reads the grant and a callable that asks for it. What depends on a grant
 * is not set while building: each row hands the flow a refresh callback, and that callback colours
 * the tile, picks the glyph and chooses between badge and button. A button press just calls the
 * view, so the row changes when the flow next runs its callbacks. Those callbacks hold raw
 * pointers to the row's widgets and references to the view, which must therefore still exist
 * whenever the flow refreshes.
 */
#include "onboarding/SetupPermissionListStep.h"

#include "app/AppState.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/KeyboardFocus.h"
#include "ui/ZerbKorvelTheme.h"
#include "onboarding/SetupCard.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {
// Keeps a wrapped label at least as tall as its lines at the width it got: the rows of the
// step take their texts' heights from their size hints, which guess a wider line.
class WrappedHeight final : public QObject {
public:
    // The label is both the parent and the watched object, so the filter is deleted with it and
    // needs no owner elsewhere.
    explicit WrappedHeight(QLabel* label) : QObject(label), m_label(label) { label->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_label && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            // The height is asked for at the width the layout really gave. Raising the minimum can
            // resize the label and bring this filter back in, but the needed height depends on the
            // width, so the second pass finds it equal to the minimum and stops. A result of zero
            // or less leaves the minimum untouched.
            const int needed = m_label->heightForWidth(m_label->width());
            if (needed > 0 && m_label->minimumHeight() != needed)
                m_label->setMinimumHeight(needed);
        }
        // The event is observed, not consumed: the label still handles its own resize and show.
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel* m_label;
};
} // namespace

QWidget* SetupPermissionListStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* content = new QWidget(&view);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("checkmark.shield"), QStringLiteral("Дай "),
        QStringLiteral("ЗербКорвел работает в любом приложении — для этого нужны три системных разрешения. На Linux "
                       "их дают сеанс X11 и звуковой сервер."),
        QStringLiteral("разрешения"), content));

    // This layout has no parent until it is added to the column at the end, so each row is given
    // `content` as its parent explicitly.
    auto* rows = new QVBoxLayout;
    rows->setSpacing(10);
    // Makes one row and appends it to `rows`. The callables arrive by value because they are
    // stored in button connections and refresh callbacks that run long after this function has
    // returned. Leaving `note` out gives an empty function, and the row then gets no note label at
    // all.
    const auto permissionRow = [&flow, &view, content, rows](
                                   const QString& name, const QString& icon, const QString& title,
                                   const QString& subtitle, std::function<bool()> granted, const QString& actionTitle,
                                   std::function<void()> action, std::function<std::optional<QString>()> note = {}) {
        auto* row = new SetupCard(T::surfaceTop(), T::hair(), 12, content);
        row->setObjectName(name);
        row->setMaximumWidth(480);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->setSpacing(14);
        // Created without a fill; the refresh callback gives the tile its colours.
        auto* tile = new SetupCard(QColor(), QColor(0, 0, 0, 0), 10, row);
        tile->setFixedSize(36, 36);
        auto* tileLayout = new QGridLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        auto* glyph = new QLabel(tile);
        glyph->setFixedSize(16, 16);
        tileLayout->addWidget(glyph, 0, 0, Qt::AlignCenter);
        layout->addWidget(tile);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        for (QLabel* label : {ThemeLabel::plain(title, T::Typography::display(14, QFont::Medium), T::ink(), row),
                              ThemeLabel::plain(subtitle, T::Typography::body(12), T::warm(), row)}) {
            label->setWordWrap(true);
            texts->addWidget(label);
        }
        QLabel* noteLabel = nullptr;
        if (note) {
            noteLabel = ThemeLabel::plain(QString(), T::Typography::body(12), T::terracottaDeep(), row);
            noteLabel->setObjectName(QStringLiteral("permissionNote"));
            noteLabel->setWordWrap(true);
            // Not stored because the constructor ties it to the label.
            new WrappedHeight(noteLabel);
            texts->addWidget(noteLabel);
            // Without a note the label is hidden and takes no room in the row. Its old text stays
            // in place unseen, and the text is set again only when it differs, which spares a new
            // layout on every refresh.
            flow.onRefresh([noteLabel, note] {
                const std::optional<QString> text = note();
                noteLabel->setVisible(text.has_value());
                if (text && noteLabel->text() != *text)
                    noteLabel->setText(*text);
            });
        }
        // The stretch gives the texts all the spare width, which keeps the badge or button at the
        // right edge.
        layout->addLayout(texts, 1);
        layout->addSpacing(8);
        QFont badgeFont = T::Typography::mono(10);
        badgeFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
        QLabel* badge = ThemeLabel::plain(QStringLiteral("ВЫДАНО"), badgeFont, T::moss(), row);
        badge->setObjectName(QStringLiteral("grantedBadge"));
        badge->setAlignment(Qt::AlignCenter);
        // A capsule: 8 x 3 around the text inside a 1-px border, its ends half its height round.
        const int badgeHeight = QFontMetrics(badgeFont).height() + 2 * 3 + 2;
        // Fixed so that the radius below really is half the height: a font 13 px high gives 13 + 6
        // + 2 = 21 px and a radius of 10.
        badge->setFixedHeight(badgeHeight);
        // The first call fills %1 to %3 together; the number then goes to the lowest place left,
        // %4.
        badge->setStyleSheet(QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: %4px; "
                                            "padding: 0px 8px; color: %3; }")
                                 .arg(T::withOpacity(T::moss(), 0.1).name(QColor::HexArgb),
                                      T::withOpacity(T::moss(), 0.3).name(QColor::HexArgb), T::moss().name())
                                 .arg(badgeHeight / 2));
        layout->addWidget(badge);
        auto* button = new QPushButton(actionTitle, row);
        button->setObjectName(QStringLiteral("requestButton"));
        button->setFont(T::Typography::body(12, QFont::Medium));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                             "border-radius: 14px; padding: 7px 12px; }")
                                  .arg(T::terracottaDeep().name(),
                                       T::withOpacity(T::terracotta(), 0.1).name(QColor::HexArgb),
                                       T::withOpacity(T::terracotta(), 0.3).name(QColor::HexArgb)));
        // Return presses it once Tab is on it, as Space does.
        KeyboardFocus::makeFocusable(*button);
        QObject::connect(button, &QPushButton::clicked, &view, std::move(action));
        layout->addWidget(button);
        // The grant is read once per refresh, so tile, glyph, badge and button agree even if it
        // changes meanwhile, and exactly one of badge and button is shown.
        flow.onRefresh([tile, glyph, badge, button, icon, granted = std::move(granted)] {
            const bool isGranted = granted();
            tile->setColors(isGranted ? T::withOpacity(T::moss(), 0.14) : T::withOpacity(T::terracotta(), 0.1),
                            QColor(0, 0, 0, 0));
            glyph->setPixmap(QPixmap::fromImage(SymbolIcons::image(isGranted ? QStringLiteral("checkmark") : icon, 16,
                                                                   isGranted ? T::moss() : T::terracottaDeep())));
            badge->setVisible(isGranted);
            button->setVisible(!isGranted);
        });
        rows->addWidget(row);
    };
    // The one row with a note. A granted microphone suppresses the note even if the state still
    // holds a text.
    permissionRow(
        QStringLiteral("microphoneRow"), QStringLiteral("mic.fill"), QStringLiteral("Микрофон"),
        QStringLiteral("Записывать голос для распознавания"), [&view] { return view.state().micPermissionGranted; },
        QStringLiteral("Разрешить"), [&view] { view.requestMicPermission(); },
        [&view] { return view.state().micPermissionGranted ? std::nullopt : view.state().micPermissionNote; });
    permissionRow(
        QStringLiteral("accessibilityRow"), QStringLiteral("cursorarrow.click.2"),
        QStringLiteral("Ввод клавиш (XTest)"), QStringLiteral("Вставлять распознанный текст под курсор"),
        [&view] { return view.state().accessibilityGranted; }, QStringLiteral("Открыть настройки"),
        [&view] { view.openAccessibilitySettings(); });
    // This grant is queried from the permission requests on each refresh, where the other two rows
    // read flags in the view's state.
    permissionRow(
        QStringLiteral("screenRecordingRow"), QStringLiteral("rectangle.on.rectangle"), QStringLiteral("Запись экрана"),
        QStringLiteral("Видеть имя активного приложения для контекста"),
        [&view] { return view.appState().permissionRequests().hasScreenRecordingPermission(); },
        QStringLiteral("Разрешить"), [&view] { view.requestScreenRecording(); });
    column->addLayout(rows);
    return SetupChrome::centredColumn(content, &view);
}
