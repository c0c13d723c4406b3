/*
 * A missing key and a value of another type both give none; nothing is converted.
 */
#include "platform/BundleInfo.h"

std::optional<QString> BundleInfo::stringValue(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}
