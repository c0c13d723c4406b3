#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The floating recording overlay's manager. This build keeps the overlay's state and
// its button callbacks; the panel itself is not drawn yet, so there is nothing on
// screen to fade.
class RecordingOverlayManager : public QObject {
    Q_OBJECT
public:
    explicit RecordingOverlayManager(QObject* parent = nullptr);

    // Run by the overlay's stop button and by a click on its update-available pill.
    std::function<void()> onStopButtonPressed;
    std::function<void()> onUpdateOverlayPressed;

    // Clears the edit-mode flag and the update version on the main thread, then removes
    // the panel (none is shown in this build).
    void dismiss();

    bool isEditMode() const { return m_isEditMode; }
    void setEditMode(bool editMode) { m_isEditMode = editMode; }
    std::optional<QString> updateVersion() const { return m_updateVersion; }
    void setUpdateVersion(std::optional<QString> version) { m_updateVersion = std::move(version); }

    // The buttons, for the panel and for tests.
    void pressStopButton();
    void pressUpdatePill();

private:
    bool m_isEditMode = false;
    std::optional<QString> m_updateVersion;
};
