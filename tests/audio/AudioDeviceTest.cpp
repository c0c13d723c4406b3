/*
 * Feeds tables of raw devices through a fake source into AudioDevice::availableInputDevices and
 * compares the resulting uid and name pairs, order included.
 */
#include "audio/AudioDevice.h"

#include "support/FakeAudioInputDevices.h"

#include <gtest/gtest.h>

namespace {

using Raw = AudioInputDevices::Device;

struct ListCase {
    // Also the suffix of the generated test's name, so gtest needs it unique and made of letters
    // and digits.
    const char* name;
    QList<Raw> devices;
    QList<QPair<QString, QString>> expected; // uid, name
};

class AudioDeviceListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(AudioDeviceListTest, FiltersDeduplicatesAndSorts)
{
    FakeAudioInputDevices source;
    source.devices = GetParam().devices;
    const QList<AudioDevice> list = AudioDevice::availableInputDevices(source);
    QList<QPair<QString, QString>> got;
    for (const AudioDevice& d : list) {
        EXPECT_EQ(d.id, d.uid);
        got.append({d.uid, d.name});
    }
    EXPECT_EQ(got, GetParam().expected);
}

// "mic" and " mic " are duplicates only once trimmed, so trimming has to come before the duplicate
// check. In the last case a case-sensitive sort would put "alpha" behind "Beta" and "Gamma".
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioDeviceListTest,
    ::testing::Values(
        ListCase{"empty", {}, {}}, ListCase{"trimmed", {{" usb-1\n", "Headset \n"}}, {{"usb-1", "Headset"}}},
        ListCase{"blankSkipped", {{"", "Nameless id"}, {"uid-2", " \t"}, {"uid-3", "Kept"}}, {{"uid-3", "Kept"}}},
        ListCase{"firstOfDuplicateWins", {{"mic", "First"}, {" mic ", "Second"}}, {{"mic", "First"}}},
        ListCase{"caseInsensitiveOrder",
                 {{"c", "Gamma"}, {"b", "Beta"}, {"a", "alpha"}},
                 {{"a", "alpha"}, {"b", "Beta"}, {"c", "Gamma"}}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
