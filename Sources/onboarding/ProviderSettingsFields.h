#pragma once

#include <QWidget>

#include <array>

class AppState;
class BoundText;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The provider form: base address, the five model identifiers, the transcription
// language, a separate transcription address and key, and live streaming. Typed text is
// written to AppState only when its field is committed (Return, or the field losing the
// keyboard focus), trimmed, with the trimmed text put back into the field; the picker and
// the toggle write at once. The base address, transcription address and key are texts
// of the host, which fills them; the five model drafts are the form's own and are
// reloaded from AppState each time the form is shown. No frame of its own.
class ProviderSettingsFields final : public QWidget {
    Q_OBJECT
public:
    enum class Row {
        apiBaseURL,
        postProcessingModel,
        postProcessingFallbackModel,
        contextModel,
        transcriptionModel,
        transcriptionAPIURL,
        transcriptionAPIKey,
        realtimeStreamingModel,
    };
    static constexpr int rowCount = 8;

    ProviderSettingsFields(AppState& appState, BoundText& apiBaseURLInput, BoundText& transcriptionAPIURLInput,
                           BoundText& transcriptionAPIKeyInput, bool showsModelDescription, QWidget* parent = nullptr);

    QLineEdit* field(Row row) const { return m_rows[int(row)].field; }
    QPushButton* button(Row row) const { return m_rows[int(row)].button; }
    QComboBox* languagePicker() const { return m_languagePicker; }
    QCheckBox* streamingToggle() const { return m_streamingToggle; }
    // The hint under the base-address row (present only with showsModelDescription).
    QLabel* modelDescription() const { return m_modelDescription; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowWidgets {
        QLineEdit* field = nullptr;
        QPushButton* button = nullptr;
    };

    QWidget* makeRow(Row row, const QString& placeholder, bool monospaced, const QString& buttonTitle);
    void commit(Row row);
    void pressButton(Row row);
    void updateButtonVisibility(Row row);
    void loadDrafts();
    void followModel(Row row, const QString& value);
    BoundText* hostText(Row row) const;
    QString storedValue(Row row) const;
    void assign(Row row, const QString& value);

    AppState& m_appState;
    BoundText& m_apiBaseURLInput;
    BoundText& m_transcriptionAPIURLInput;
    BoundText& m_transcriptionAPIKeyInput;
    std::array<RowWidgets, rowCount> m_rows;
    QComboBox* m_languagePicker = nullptr;
    QCheckBox* m_streamingToggle = nullptr;
    QLabel* m_modelDescription = nullptr;
};
