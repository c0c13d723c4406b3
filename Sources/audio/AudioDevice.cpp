/*
 * Filters the source's capture devices in one pass, then sorts what is left for display.
 */
#include "audio/AudioDevice.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

QList<AudioDevice> AudioDevice::availableInputDevices(const AudioInputDevices& source)
{
    QList<AudioDevice> out;
    QSet<QString> seen;
    for (const AudioInputDevices::Device& d : source.captureDevices()) {
        const QString uid = d.uid.trimmed();
        const QString name = d.name.trimmed();
        // Compared after trimming, so "mic1" and " mic1 " count as one device.
        if (uid.isEmpty() || name.isEmpty() || seen.contains(uid))
            continue;
        seen.insert(uid);
        out.append(AudioDevice{uid, uid, name});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so names that compare equal, like "USB Mic" and "usb mic", stay in source order.
    std::stable_sort(out.begin(), out.end(),
                     [&](const AudioDevice& a, const AudioDevice& b) { return collator.compare(a.name, b.name) < 0; });
    return out;
}
