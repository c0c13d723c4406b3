#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// A prompt text as it must reach the model provider, kept byte for byte (no line feed at
// the end) under tests/processing/prompts/: the code's copy is compared whole against
// it, so a changed letter fails even where the length stays the same.
inline QString keptPromptText(const char* fileName)
{
    QFile file(QStringLiteral(ZK_PROMPT_TEXTS_DIR "/") + QString::fromLatin1(fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the kept prompt " << fileName;
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Equal texts; otherwise the first line that differs, both ways.
inline ::testing::AssertionResult sameAsKept(const QString& actual, const char* fileName)
{
    const QString kept = keptPromptText(fileName);
    if (actual == kept)
        return ::testing::AssertionSuccess();
    const QStringList a = actual.split(QLatin1Char('\n'));
    const QStringList k = kept.split(QLatin1Char('\n'));
    qsizetype line = 0;
    while (line < a.size() && line < k.size() && a[line] == k[line])
        ++line;
    return ::testing::AssertionFailure() << "differs from " << fileName << " at line " << line + 1 << "\n  code: \""
                                         << (line < a.size() ? a[line].toStdString() : "<end>") << "\"\n  kept: \""
                                         << (line < k.size() ? k[line].toStdString() : "<end>") << "\"";
}
