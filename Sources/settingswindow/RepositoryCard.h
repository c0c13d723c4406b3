#pragma once

#include <QFrame>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class RemoteImageLoader;
class SettingsLinks;

// The product repository's public numbers as the General page shows them.
struct RepositoryMetadata {
    struct Stargazer {
        qint64 id = 0;
        QString login;
        QUrl htmlUrl;
        QUrl avatarThumbnailUrl;
    };
    std::optional<qint64> starCount;   // none until a fetch succeeded
    QList<Stargazer> recentStargazers; // newest first
    bool isLoading = false;
};

// The card about the product's repository in the General page's header: its name as a
// link, the star count, a "Star" button and, once known, the newest stargazers. Avatars
// come from `images` (none: placeholders only); an image that does not load leaves its
// grey placeholder.
class RepositoryCard final : public QFrame {
    Q_OBJECT
public:
    static QUrl repositoryURL();
    static QString repositoryFullName();
    // The owner's avatar on the service's avatar host, without a size.
    static QUrl ownerAvatarURL();

    RepositoryCard(SettingsLinks& links, RemoteImageLoader* images = nullptr, const QUrl& ownerAvatar = {},
                   QWidget* parent = nullptr);

    void setMetadata(const RepositoryMetadata& metadata);
    const RepositoryMetadata& metadata() const { return m_metadata; }

    // The badge's count: n grouped as the locale does, then "star" for 1 and "stars" otherwise.
    static QString starCountText(qint64 count, const QLocale& locale = QLocale());

    // For tests: what the badge shows now.
    bool showsSpinner() const;
    std::optional<QString> countText() const;
    QWidget* stargazerStrip() const { return m_strip; }
    // The avatar buttons in the strip's order; the owner's avatar.
    QList<QAbstractButton*> stargazerAvatars() const;
    QAbstractButton* ownerAvatar() const { return m_owner; }
    // Whether an avatar button shows a loaded image (otherwise its placeholder).
    static bool showsImage(const QAbstractButton* avatar);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void rebuildAvatars();

    SettingsLinks& m_links;
    RemoteImageLoader* m_images;
    QAbstractButton* m_owner = nullptr;
    RepositoryMetadata m_metadata;
    QWidget* m_spinner = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_avatars = nullptr;
};
