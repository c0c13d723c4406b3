#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

class QTextDocument;
class QWidget;

// One modal alert of the updater: its texts and buttons, and the release notes shown
// under the texts when it has any.
struct UpdateAlert {
    enum class Style { warning, informational };
    Style style = Style::informational;
    QString title;
    QString informativeText;
    QStringList buttons;
    std::optional<QString> notes;

    bool operator==(const UpdateAlert&) const = default;
};

// Shows the updater's alerts and opens its links. The real one runs application-modal
// message boxes; tests hand in a scripted one.
class UpdateAlerts {
public:
    virtual ~UpdateAlerts() = default;
    // Shows the alert until a button is clicked; the clicked button's index, or -1 when
    // the alert was closed otherwise.
    virtual int run(const UpdateAlert& alert) = 0;
    // Hands an http or https address to the desktop; anything else is refused.
    virtual void openURL(const QUrl& url) = 0;
};

class MessageBoxUpdateAlerts final : public UpdateAlerts {
public:
    int run(const UpdateAlert& alert) override;
    void openURL(const QUrl& url) override;

    // The notes view: a read-only, selectable text view 520 × 280 with the rendered notes.
    static QWidget* releaseNotesView(const QString& text);
    // Object name of the notes view inside the alert.
    static constexpr const char* notesViewName = "releaseNotesView";
};

// Renders release notes (outside text) into a document as text runs, never as markup:
// "## " and "### " headings, "- " bullets and "**" bold spans; everything else verbatim.
namespace ReleaseNotesRenderer {
void render(QTextDocument* document, const QString& text, const QFont& baseFont);
// Only http and https addresses may be handed to the desktop.
bool isOpenableURL(const QUrl& url);
} // namespace ReleaseNotesRenderer
