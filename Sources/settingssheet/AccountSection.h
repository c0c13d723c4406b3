#pragma once

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>

#include <functional>

class AccountSignOut;
class ActivitySpinner;
class CloudSession;
class QLabel;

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

// The "Аккаунт" section: who is signed in, the plan and its use this period, links to
// the account page, and sign-out. Everything shown is read from the cloud session.
class AccountSection : public QWidget {
    Q_OBJECT
public:
    AccountSection(CloudSession* session, AccountSignOut* signOut, std::function<void(const QUrl&)> openURL,
                   QWidget* parent = nullptr);

private:
    void refresh();
    void requestSignOut();
    void openAccountPage();

    CloudSession* m_session;
    AccountSignOut* m_signOut;
    std::function<void(const QUrl&)> m_openURL;
    QLabel* m_name;
    QLabel* m_email;
    QLabel* m_plan;
    QLabel* m_usage;
    SignOutButton* m_signOutButton;
};
