#pragma once

#include "platform/Clipboard.h"

#include <functional>

// An in-memory clipboard. Every write counts as a change; copyFromOtherProgram() stands
// for another client taking the clipboard. Formats listed in unreadableTypes are offered
// but yield nothing when read.
class FakeClipboard : public Clipboard {
    Q_OBJECT
public:
    using Clipboard::Clipboard;

    QList<Item> items() override;
    void writeItems(const QList<Item>& items) override;
    void writeText(const QString& text) override;
    qint64 changeCount() const override { return m_changeCount; }
    // A read of the owner's contents made ahead is still receiving, while this is set.
    bool readUnderWay = false;
    bool preparedReadUnderWay() const override { return readUnderWay; }

    void copyFromOtherProgram(const QList<Item>& items);
    // The plain text of the first item, or a null string.
    QString text() const;

    QList<Item> contents;
    QStringList unreadableTypes;
    int reads = 0;
    int writes = 0;
    // When each write happened, by the given clock.
    QList<qint64> writeTimesMs;
    std::function<qint64()> clock;

private:
    void changedNow();
    qint64 m_changeCount = 0;
};
