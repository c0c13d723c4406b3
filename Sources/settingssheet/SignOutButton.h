#pragma once

#include <QAbstractButton>

class ActivitySpinner;

// The sign-out capsule: spinner and "Выходим…" while signing out, dimmed unless signed in.
class SignOutButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SignOutButton(QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    void setDimmed(bool dimmed);
    qreal drawnOpacity() const { return m_dimmed ? 0.4 : 1.0; }
    // The turning spinner before "Выходим…", shown while busy.
    ActivitySpinner* spinner() const { return m_spinner; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Where the label starts: the spinner and the text are centred together.
    qreal contentLeft() const;
    void placeSpinner();

    ActivitySpinner* m_spinner;
    bool m_busy = false;
    bool m_dimmed = false;
};
