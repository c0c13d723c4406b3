// A dictation shortcut's stored JSON form.
#include "FuzzSupport.h"

#include "shortcuts/ShortcutBinding.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto decoded = ShortcutBinding::fromJson(fuzz::bytes(data, size));
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().isEmpty());
        return 0;
    }
    const ShortcutBinding& binding = decoded.value();
    // A decoded binding is stored again as it came.
    const auto again = ShortcutBinding::fromJson(binding.toJson());
    FUZZ_CHECK(again && again.value() == binding);

    // What the settings rows and the matcher do with a stored binding.
    (void)binding.id();
    (void)binding.displayName();
    (void)binding.selectionTitle();
    (void)binding.modifierDisplayNames();
    (void)binding.specificityScore();
    (void)binding.requiresExactModifierMatch();
    (void)binding.usesFnKey();
    const ShortcutBinding migrated = binding.normalizedForStorageMigration();
    (void)migrated.id();
    (void)binding.conflicts(binding);
    (void)binding.conflicts(ShortcutBinding::defaultHold());
    (void)binding.conflicts(ShortcutBinding::defaultToggle());
    return 0;
}
