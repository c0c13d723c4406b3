#pragma once

#include <memory>

class PromptGate;

// The gate the keyring's unlock prompt waits for (SecretServiceUnlockPrompt): the
// session's, closed while a paste is on its way. None: the prompt never waits. Any thread.
void setUnlockPromptGate(std::shared_ptr<PromptGate> gate);
