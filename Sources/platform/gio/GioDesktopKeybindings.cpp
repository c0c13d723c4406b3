// GIO's headers use "signals" as a name, which Qt defines as a keyword: include them first.
#include <gio/gio.h>

#include "platform/gio/GioDesktopKeybindings.h"

#include <memory>

namespace {

// Turns a C release function into a deleter type, so the pointers below free their objects on
// every return path.
template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const
    {
        if (p)
            Free(p);
    }
};
// g_object_unref() takes an untyped pointer, so this wrapper supplies the typed signature Deleter
// expects.
void unrefObject(GSettings* s)
{
    g_object_unref(s);
}
using SchemaPtr = std::unique_ptr<GSettingsSchema, Deleter<GSettingsSchema, g_settings_schema_unref>>;
using SettingsPtr = std::unique_ptr<GSettings, Deleter<GSettings, unrefObject>>;
using VariantPtr = std::unique_ptr<GVariant, Deleter<GVariant, g_variant_unref>>;

} // namespace

std::optional<QStringList> GioDesktopKeybindings::accelerators(const QString& schema, const QString& key) const
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return std::nullopt;
    const QByteArray schemaId = schema.toUtf8();
    const QByteArray keyName = key.toUtf8();
    // TRUE also searches the parent schema sources, not just the first one.
    const SchemaPtr found(g_settings_schema_source_lookup(source, schemaId.constData(), TRUE));
    if (!found || !g_settings_schema_has_key(found.get(), keyName.constData()))
        return std::nullopt;
    // The nulls select the default backend and the path fixed by the schema.
    const SettingsPtr settings(g_settings_new_full(found.get(), nullptr, nullptr));
    const VariantPtr value(g_settings_get_value(settings.get(), keyName.constData()));
    if (!value)
        return std::nullopt;
    QStringList out;
    // A key may hold one accelerator or several; a single string becomes a list of one. Other
    // value types give none.
    if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        out << QString::fromUtf8(g_variant_get_string(value.get(), nullptr));
    } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize count = 0;
        // Only the array is allocated here; its strings belong to value. They are copied into
        // QStrings, and g_free() releases the array alone.
        const gchar** items = g_variant_get_strv(value.get(), &count);
        for (gsize i = 0; i < count; ++i)
            out << QString::fromUtf8(items[i]);
        g_free(items);
    } else {
        return std::nullopt;
    }
    return out;
}
