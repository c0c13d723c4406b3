#pragma once

#include <QFile>
#include <QString>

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
