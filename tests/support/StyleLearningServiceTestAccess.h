#pragma once

#include "processing/StyleLearningService.h"

// Waits for the log's queued writes and names its file.
class StyleLearningServiceTestAccess {
public:
    static void waitUntilIdle(StyleLearningService& s) { s.waitUntilIdle(); }
    static std::optional<QString> storageURL() { return StyleLearningService::storageURL(); }
};
