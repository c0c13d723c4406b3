#pragma once

#include <QWidget>

class AppState;
class QLabel;
class SettingsGroupCard;
class SettingsToggle;
class UserDefaults;

// The "Zerb-кодинг" section: two stored switches for dictating into code editors and,
// under "Лаборатория", the style-learning switch with the number of signals collected.
class ZerbCodingSection : public QWidget {
    Q_OBJECT
public:
    ZerbCodingSection(AppState& appState, UserDefaults& defaults, QWidget* parent = nullptr);

    static constexpr const char* variableRecognitionKey = "zerb_coding_variable_recognition";
    static constexpr const char* fileTaggingKey = "zerb_coding_file_tagging";

private:
    void refresh();

    AppState& m_appState;
    UserDefaults& m_defaults;
    SettingsToggle* m_variableRecognition;
    SettingsToggle* m_fileTagging;
    SettingsToggle* m_styleLearning;
    QWidget* m_countDivider;
    QWidget* m_countRow;
    QLabel* m_count;
};
