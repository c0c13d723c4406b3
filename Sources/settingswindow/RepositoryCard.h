#pragma once

#include <QFrame>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <optional>

class QHBoxLayout;
class QLabel;
class QProgressBar;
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
// link, the star count, a "Star" button and, once known, the newest stargazers.
class RepositoryCard final : public QFrame {
    Q_OBJECT
public:
    static QUrl repositoryURL();
    static QString repositoryFullName();

    RepositoryCard(SettingsLinks& links, QWidget* parent = nullptr);

    void setMetadata(const RepositoryMetadata& metadata);
    const RepositoryMetadata& metadata() const { return m_metadata; }

    // The badge's count: n grouped as the locale does, then "star" for 1 and "stars" otherwise.
    static QString starCountText(qint64 count, const QLocale& locale = QLocale());

    // For tests: what the badge shows now.
    bool showsSpinner() const;
    std::optional<QString> countText() const;
    QWidget* stargazerStrip() const { return m_strip; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    SettingsLinks& m_links;
    RepositoryMetadata m_metadata;
    QWidget* m_spinner = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_strip = nullptr;
    QHBoxLayout* m_avatars = nullptr;
};
