#pragma once

#include <QDialog>

class AppState;
class BoundText;
class ProviderSettingsFields;
class QPushButton;

// The provider form of the first-run view in a sheet of its own: a header, the form over
// the view's three provider texts (each field writes AppState when it is committed) and
// "Готово", which only closes the sheet. It stores nothing itself.
class SetupProviderSettingsSheet final : public QDialog {
    Q_OBJECT
public:
    SetupProviderSettingsSheet(AppState& appState, BoundText& apiBaseURLInput, BoundText& transcriptionAPIURLInput,
                               BoundText& transcriptionAPIKeyInput, QWidget* parent = nullptr);

    ProviderSettingsFields* fields() const { return m_fields; }
    QPushButton* doneButton() const { return m_done; }

private:
    ProviderSettingsFields* m_fields = nullptr;
    QPushButton* m_done = nullptr;
};
