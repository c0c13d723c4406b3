#pragma once

#include <QString>
#include <QUrl>

class CloudSession;
class Scheduler;

// What the main window's views need from outside the state object: the account figures,
// the clipboard, the browser and the user's name. The application uses this class as it
// is; tests derive from it to watch what the views hand over. Main thread only.
class MainWindowEnvironment {
public:
    virtual ~MainWindowEnvironment() = default;

    // The account service whose plan figures the sidebar shows; none before start-up has
    // configured the process-wide one (the card then shows the signed-out figures).
    virtual CloudSession* cloudSession() const;
    // Replaces the clipboard's contents with one plain string.
    virtual void copyText(const QString& text);
    // Hands a web page to the desktop; anything but http or https is refused (false).
    bool openWebPage(const QUrl& url);
    // Delays of the views (the copied badge's hide).
    virtual Scheduler& scheduler();
    // The user's full name from the account database; the login name when the account
    // has none, as every account has a name to be greeted by.
    virtual QString fullUserName() const;
    // That rule on an account's GECOS field and login name.
    static QString fullUserNameOf(const QString& gecos, const QString& loginName);

    // The product site's root page (from ZK_SITE_URL, else the built-in address), the
    // pricing section on it, and the public repository with its issue tracker.
    static QUrl siteURL();
    static QUrl pricingURL();
    static QUrl repositoryURL();
    static QUrl issuesURL();

protected:
    virtual void openURL(const QUrl& url);
};
