#pragma once

#include <QUrl>
#include <QWidget>

#include <functional>

class AccountSignOut;
class CloudSession;
class QLabel;
class SignOutButton;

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
