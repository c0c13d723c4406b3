#pragma once

// What the run log's tests share: access to the cards' private motion, small helpers for
// the animations, and the state with stored runs with the run log built on it.
#include "FakeAudioPreviewBackend.h"
#include "SettingsWindowFixture.h"
#include "app/AppState.h"
#include "history/PipelineHistoryStore.h"
#include "settingswindow/RunLogEntryView.h"
#include "settingswindow/RunLogView.h"
#include "support/EventLoopWait.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QBuffer>
#include <QEasingCurve>
#include <QFile>
#include <QImage>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <memory>

class RunLogEntryViewTestAccess {
public:
    static QVariantAnimation* expansion(const RunLogEntryView& card) { return card.m_expansion; }
    // The clipped area holding the divider and details; none while collapsed.
    static QWidget* reveal(const RunLogEntryView& card) { return card.m_reveal; }
};

class RunLogViewTestAccess {
public:
    static QList<RunLogEntryView*> leaving(const RunLogView& view) { return view.m_leaving; }
};

using CardAccess = RunLogEntryViewTestAccess;

// Brings an animation to the end it is heading for, as its timer would.
inline void finish(QAbstractAnimation* animation)
{
    animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? animation->totalDuration() : 0);
}

// Every animation under `root` comes to rest, then the layouts follow.
inline void finishMotion(QObject* root)
{
    for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() == QAbstractAnimation::Running)
            finish(animation);
    settle();
}

inline QStringList runningAnimations(const QObject* root)
{
    QStringList names;
    for (const QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>())
        if (animation->state() != QAbstractAnimation::Stopped)
            names.append(animation->objectName());
    return names;
}

// The share of the motion the eased curve has covered after `ms`.
inline qreal eased(int ms)
{
    return QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(ms / 200.0);
}

inline PipelineHistoryItem::Fields run(const QString& cleaned,
                                const QString& status = QStringLiteral("Post-processing succeeded"))
{
    PipelineHistoryItem::Fields f;
    f.timestamp = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 3), Qt::UTC);
    f.rawTranscript = QStringLiteral("raw ") + cleaned;
    f.postProcessedTranscript = cleaned;
    f.postProcessingPrompt = QStringLiteral("Clean this up.");
    f.contextSummary = QStringLiteral("Writing an e-mail.");
    f.contextPrompt = QStringLiteral("Model: m\n\n[System]\nSummarise.");
    f.postProcessingStatus = status;
    f.debugStatus = QStringLiteral("Done");
    return f;
}

// A JPEG data URL of a small two-colour image.
inline QString jpegDataURL(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

// The state over fakes with runs stored before it starts (newest first by timestamp) and
// the run log built on it.
struct RunLogFixture : SettingsWindowFixture {
    FakeAudioPreviewBackend audio;
    std::unique_ptr<RunLogView> view;

    AppState& start(const QList<PipelineHistoryItem::Fields>& runs)
    {
        {
            PipelineHistoryStore store;
            for (const PipelineHistoryItem::Fields& fields : runs)
                EXPECT_TRUE(store.append(PipelineHistoryItem(fields), AppState::maxPipelineHistoryCount).ok());
        }
        AppState& state = make();
        view = std::make_unique<RunLogView>(state, environment(), audio);
        view->resize(760, 900);
        view->show();
        settle();
        return state;
    }
    // A recording in the audio folder.
    QString saveAudio(const QString& name, const QByteArray& bytes = QByteArray("RIFF....WAVEfmt "))
    {
        QFile file(AudioStorage::audioStorageDirectory() + QLatin1Char('/') + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return name;
    }
    RunLogEntryView* card(int index) const
    {
        const QList<RunLogEntryView*> cards = view->entries();
        EXPECT_LT(index, cards.size());
        return index < cards.size() ? cards[index] : nullptr;
    }
};

inline QAbstractButton* button(const QWidget* card, const char* name)
{
    return child<QAbstractButton>(card, QLatin1String(name));
}

inline QString symbolOf(const QWidget* card, const char* name)
{
    return button(card, name)->property("symbol").toString();
}
