#pragma once

#include "cloud/SubscriptionInfo.h"

#include <QDateTime>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class CloudSession;
class QVBoxLayout;

// The "Тариф" section, display only: the current plan with this month's use, the renewal
// of a paid subscription, the table of all plans and a link to the pricing page.
class PlansSection : public QWidget {
    Q_OBJECT
public:
    struct PlanCard {
        QString key;
        QString title;
        QString priceLabel;
        QStringList bullets;
    };

    PlansSection(CloudSession* session, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    // The fixed table of plans, in display order.
    static QList<PlanCard> plans();
    // The renewal block is shown for an ACTIVE subscription to a plan other than "FREE"
    // (both compared exactly) with a period end.
    static bool showsRenewal(const std::optional<SubscriptionInfo>& subscription);
    // The renewal block's main line.
    static QString renewalLine(const QString& planKey, const QDateTime& end, bool cancelled);

private:
    void rebuild();
    QWidget* currentPlanCard();
    QWidget* autoChargeBlock(const QString& planKey, const QDateTime& end, bool cancelled);
    QWidget* planRow(const PlanCard& plan, bool current);

    CloudSession* m_session;
    std::function<void(const QUrl&)> m_openURL;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout;
};
