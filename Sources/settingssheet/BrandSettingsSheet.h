#pragma once

#include "settingssheet/SettingsSection.h"
#include "settingssheet/SettingsSheetEnvironment.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class AppState;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SettingsSidebarRow;

// The settings sheet over the main window, 940 × 640: the sidebar of seven sections in
// two groups and the selected section under its eyebrow and title, with a close button.
// Each selection builds the section anew; each presentation starts on "Общие". Closing
// (button or Escape) writes AppState::showSettingsSheet false. Main thread only.
class BrandSettingsSheet : public QWidget {
    Q_OBJECT
public:
    // With the running application's cloud session, sign-out and browser.
    explicit BrandSettingsSheet(AppState& appState, QWidget* parent = nullptr);
    BrandSettingsSheet(AppState& appState, SettingsSheetEnvironment environment, QWidget* parent = nullptr);

    SettingsSection selected() const { return m_selected; }
    void select(SettingsSection section);
    // The view of the selected section.
    QWidget* sectionBody() const { return m_sectionBody; }
    QString eyebrowText() const;
    QString titleText() const;
    SettingsSidebarRow* sidebarRow(SettingsSection section) const;

    // CFBundleShortVersionString when it is a string (empty or not), else "1.0".
    static QString versionString(const BundleInfo& info);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildContent();
    QWidget* makeSection(SettingsSection section);
    // Writes false into the presenter's flag.
    void dismiss();

    AppState& m_appState;
    SettingsSheetEnvironment m_environment;
    SettingsSection m_selected = SettingsSection::general;
    QList<SettingsSidebarRow*> m_rows;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_eyebrow = nullptr;
    QLabel* m_title = nullptr;
    QVBoxLayout* m_bodyLayout = nullptr;
    QWidget* m_sectionBody = nullptr;
    QAbstractButton* m_closeButton = nullptr;
};
