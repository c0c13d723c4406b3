/*
 * Builds a fixed-size settings sheet with a sidebar of section rows and a scrolling content pane.
 * A row click or a new presentation leads to select(), which marks the row, sets the header texts
 * and replaces the section body with a fresh one from makeSection(). The sections work on the
 * shared AppState, its user defaults and the environment's session, sign-out and URL opener. Both
 * panes must be built before the first select(), which writes to labels and a layout they create.
 * Closing only sets a flag on AppState; the sheet does not hide itself.
 */
#include "settingssheet/BrandSettingsSheet.h"

#include "platform/AppName.h"
#include "app/AppState.h"
#include "ui/BrandMark.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ThemeScrollBar.h"
#include "ui/ZerbKorvelTheme.h"
#include "settingssheet/AccountSection.h"
#include "settingssheet/GeneralSection.h"
#include "settingssheet/PlaceholderSection.h"
#include "settingssheet/PlansSection.h"
#include "settingssheet/PrivacySection.h"
#include "settingssheet/SettingsSheetSidebar.h"
#include "settingssheet/SettingsSidebarRow.h"
#include "settingssheet/SheetCloseButton.h"
#include "settingssheet/SystemSection.h"
#include "settingssheet/ZerbCodingSection.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {

constexpr int sheetWidth = 940;
constexpr int sheetHeight = 640;
constexpr int sidebarWidth = 232;

// Takes the font by value, so the caller's copy is unchanged. The spacing is in pixels, and a
// negative one, as for the section title, draws the letters together.
QFont spaced(QFont font, qreal spacing)
{
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QLabel* caption(const QString& text)
{
    return ThemeLabel::plain(text.toUpper(), spaced(T::Typography::mono(10), 2), T::muted());
}

} // namespace

BrandSettingsSheet::BrandSettingsSheet(AppState& appState, QWidget* parent)
    : BrandSettingsSheet(appState, SettingsSheetEnvironment::application(), parent)
{
}

BrandSettingsSheet::BrandSettingsSheet(AppState& appState, SettingsSheetEnvironment environment, QWidget* parent)
    : QWidget(parent), m_appState(appState), m_environment(std::move(environment))
{
    setObjectName(QStringLiteral("settingsSheet"));
    setFixedSize(sheetWidth, sheetHeight);
    // It takes Escape for every control in it, but is no stop of its own in the Tab chain.
    setFocusPolicy(Qt::ClickFocus);
    // A plain child widget shows its parent through; with this on, Qt fills it with the palette's
    // Window colour set below.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    pal.setColor(QPalette::WindowText, T::ink());
    pal.setColor(QPalette::Highlight, T::accent());
    setPalette(pal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar());
    // The stretch gives the content what the fixed sidebar leaves: 940 − 232 = 708 pixels.
    row->addWidget(buildContent(), 1);

    // Every presentation starts afresh on the first section.
    connect(&m_appState, &AppState::showSettingsSheetChanged, this, [this](bool shown) {
        // Only showing resets the sheet; hiding leaves the section as it was. The sheet takes the
        // focus itself so that Escape reaches keyPressEvent() before the user has clicked a
        // control.
        if (shown) {
            select(SettingsSection::general);
            setFocus(Qt::OtherFocusReason);
        }
    });
    // The first section is also built here, so the body and header are filled even before the
    // sheet is first presented.
    select(SettingsSection::general);
}

QString BrandSettingsSheet::versionString(const BundleInfo& info)
{
    const QVariant value = info.value(QStringLiteral("CFBundleShortVersionString"));
    // The type is checked because toString() would also convert a number: a value stored as the
    // integer 2 gives the fallback, not "2".
    if (value.isValid() && value.typeId() == QMetaType::QString)
        return value.toString();
    return QStringLiteral("1.0");
}

// Fills the column from the top: logo, two groups of rows, a stretch, the footer. The rows are
// also collected in m_rows, which select() and sidebarRow() search later.
QWidget* BrandSettingsSheet::buildSidebar()
{
    auto* sidebar = new SettingsSheetSidebar;
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto* column = new QVBoxLayout(sidebar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* logo = new QHBoxLayout;
    logo->setContentsMargins(18, 22, 18, 22);
    logo->setSpacing(10);
    logo->addWidget(new BrandMark(26));
    auto* logoText = new QLabel;
    logoText->setTextFormat(Qt::RichText); // our own fixed text, two runs
    logoText->setFont(T::Typography::display(15, QFont::Medium));
    // name() gives a colour as "#rrggbb"; %1 colours the upright run and %2 the italic one.
    logoText->setText(QStringLiteral("<span style=\"color:%1\">Зерб</span><i style=\"color:%2\">Корвел</i>")
                          .arg(T::ink().name(), T::terracottaDeep().name()));
    logo->addWidget(logoText);
    logo->addStretch(1);
    column->addLayout(logo);

    // Capturing by reference is fine here because the lambda is called only within this function.
    // The click handlers made inside it live longer and capture by value.
    auto addGroup = [&](const QString& title, const QList<SettingsSection>& sections, int topPadding) {
        QLabel* label = caption(title);
        label->setContentsMargins(22, topPadding, 22, 8);
        column->addWidget(label);
        auto* group = new QVBoxLayout;
        group->setContentsMargins(12, 0, 12, 0);
        group->setSpacing(2);
        for (SettingsSection section : sections) {
            // select() has not run yet, so the first highlight comes from the initial value of
            // m_selected.
            auto* rowButton = new SettingsSidebarRow(section, section == m_selected);
            // A click on the selected row sets it again and changes nothing: the section
            // stays as it is, an open editor in it included.
            connect(rowButton, &QAbstractButton::clicked, this, [this, section] {
                if (section != m_selected)
                    select(section);
            });
            m_rows.append(rowButton);
            group->addWidget(rowButton);
        }
        column->addLayout(group);
    };
    addGroup(QStringLiteral("Настройки"), SettingsSections::settingsGroup(), 0);
    // The second caption needs its own distance from the rows above it; the first gets its
    // distance from the logo's bottom margin of 22.
    addGroup(QStringLiteral("Аккаунт"), SettingsSections::accountGroup(), 24);
    // The stretch takes all spare height and so pushes the footer to the bottom edge.
    column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(22, 0, 22, 18);
    // A display name "App" with version "2.1" reads "App v2.1".
    auto* footerText = ThemeLabel::plain(AppName::displayName(m_environment.bundleInfo) + QStringLiteral(" v") +
                                             versionString(m_environment.bundleInfo),
                                         spaced(T::Typography::mono(10), 0.5), T::muted());
    footerText->setObjectName(QStringLiteral("sidebarFooter"));
    footer->addWidget(footerText);
    footer->addStretch(1);
    auto* cloud = new QLabel;
    cloud->setPixmap(QPixmap::fromImage(SymbolIcons::image(QStringLiteral("checkmark.icloud"), 13, T::muted())));
    footer->addWidget(cloud);
    column->addLayout(footer);
    return sidebar;
}

// Builds the frame that stays while sections come and go. The header labels start empty and
// m_bodyLayout starts without a widget; select() fills them.
QWidget* BrandSettingsSheet::buildContent()
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("settingsContent"));
    auto* layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The inner widget follows the viewport's width, so sections must fit or wrap; horizontal
    // scrolling is switched off below.
    m_scroll->setWidgetResizable(true);
    // The controls inside take the focus; the scroll area brings the focused one into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The main window's slim bar: Qt's own, with its arrows, would stand on the sheet's rounded edge.
    ThemeScrollBar::makeSlim(m_scroll->verticalScrollBar());
    auto* inner = new QWidget;
    inner->setAutoFillBackground(true);
    // Starts from the sheet's palette, already set in the constructor, so its text and highlight
    // colours carry over.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, T::paper());
    inner->setPalette(pal);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(40, 36, 40, 26);
    header->setSpacing(8);
    m_eyebrow = ThemeLabel::plain(QString(), spaced(T::Typography::mono(10), 2.2), T::muted());
    m_eyebrow->setObjectName(QStringLiteral("sectionEyebrow"));
    header->addWidget(m_eyebrow);
    m_title = ThemeLabel::plain(QString(), spaced(T::Typography::display(36), -0.6), T::ink());
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    header->addWidget(m_title);
    column->addLayout(header);

    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(40, 0, 40, 40);
    // The stretch passes spare height to the section, so a short one still fills the pane.
    column->addLayout(m_bodyLayout, 1);
    m_scroll->setWidget(inner);
    layout->addWidget(m_scroll);

    // Above the scroll view, so it stays put while the section scrolls.
    auto* closeButton = new SheetCloseButton;
    // Parented directly and kept out of the layout, so no layout places it: resizeEvent() has to.
    closeButton->setParent(m_content);
    closeButton->setObjectName(QStringLiteral("closeSettingsSheet"));
    closeButton->setProperty("layoutCheckOverlays", true); // floats over the section's corner
    connect(closeButton, &QAbstractButton::clicked, this, &BrandSettingsSheet::dismiss);
    m_closeButton = closeButton;
    return m_content;
}

// Keeps the close button 20 pixels from the top and right edges of the content. With a content
// width of 708 and a button 30 wide, x is 658. raise() keeps it above the scroll area, its
// sibling. The null checks cover a resize that comes before buildContent() has run.
void BrandSettingsSheet::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_closeButton && m_content) {
        m_closeButton->move(m_content->width() - 20 - m_closeButton->width(), 20);
        m_closeButton->raise();
    }
}

// Returns a new view without a parent; select() puts it into the body layout, which gives it one.
// A new section needs a case here as well as a place in a sidebar group.
QWidget* BrandSettingsSheet::makeSection(SettingsSection section)
{
    UserDefaults& defaults = m_appState.userDefaults();
    switch (section) {
    case SettingsSection::general:
        return new GeneralSection(m_appState);
    case SettingsSection::system:
        return new SystemSection(m_appState, defaults);
    case SettingsSection::zerbCoding:
        return new ZerbCodingSection(m_appState, defaults);
    case SettingsSection::account:
        return new AccountSection(m_environment.session, m_environment.signOut, m_environment.openURL);
    case SettingsSection::team:
        return new PlaceholderSection(QStringLiteral("person.2.fill"), QStringLiteral("Скоро"),
                                      QStringLiteral("Командная работа над словарём, общие шорткаты и совместные "
                                                     "snippets — в одном из ближайших релизов."));
    case SettingsSection::plans:
        return new PlansSection(m_environment.session, m_environment.openURL);
    case SettingsSection::privacy:
        return new PrivacySection(defaults);
    }
    // Reached only with a value outside the cases above. An empty widget, not null, keeps the
    // calls that select() makes on the result valid.
    return new QWidget;
}

// Rebuilds the body even when the section is already selected, which a new presentation relies on
// to start afresh. Skipping a repeated choice is left to the sidebar's click handler.
void BrandSettingsSheet::select(SettingsSection section)
{
    m_selected = section;
    // Going through all rows clears the former mark in the same pass that sets the new one.
    for (SettingsSidebarRow* row : m_rows)
        row->setSelected(row->section() == section);
    m_eyebrow->setText(SettingsSections::eyebrow(section).toUpper());
    m_title->setText(SettingsSections::title(section));
    // A new view each time: an open editor or a hover does not survive a change of section.
    if (m_sectionBody) {
        // Taken out and hidden at once, so the old and new bodies never share the pane. Deletion
        // waits for the event loop, because code of the old section may still be on the call
        // stack.
        m_bodyLayout->removeWidget(m_sectionBody);
        m_sectionBody->hide();
        m_sectionBody->deleteLater();
    }
    m_sectionBody = makeSection(section);
    // When a section is rebuilt, the hidden old body keeps the same object name until it is
    // deleted, so sectionBody() is the sure way to the current one.
    m_sectionBody->setObjectName(QStringLiteral("section_") + SettingsSections::rawValue(section));
    m_bodyLayout->addWidget(m_sectionBody);
}

QString BrandSettingsSheet::eyebrowText() const
{
    return m_eyebrow->text();
}

QString BrandSettingsSheet::titleText() const
{
    return m_title->text();
}

// Returns null when the section has no row in the sidebar, so callers must check.
SettingsSidebarRow* BrandSettingsSheet::sidebarRow(SettingsSection section) const
{
    for (SettingsSidebarRow* row : m_rows)
        if (row->section() == section)
            return row;
    return nullptr;
}

// Qt passes a key press that a focused control ignores up to its parents, which is how Escape gets
// here from inside a section. A control that accepts Escape itself keeps the sheet open. Escape
// with a modifier, such as Shift, is not a close.
void BrandSettingsSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BrandSettingsSheet::dismiss()
{
    m_appState.setShowSettingsSheet(false);
}
