// The realtime transcription socket's messages: each line of the input is one frame (a
// first byte 'b' makes it a binary frame), decoded as the service reads its events.
#include "FuzzSupport.h"

#include "processing/RealtimeServerEvent.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

void check(const QByteArray& frame, bool binary)
{
    QByteArray text = frame;
    if (binary) {
        const std::optional<QByteArray> decoded = RealtimeServerEvent::textOfBinaryFrame(frame);
        if (!decoded)
            return;
        // Valid UTF-8 passes through unchanged.
        FUZZ_CHECK(*decoded == frame);
        text = *decoded;
    }
    const RealtimeServerEvent event = RealtimeServerEvent::decode(text);
    const QJsonDocument document = QJsonDocument::fromJson(text);
    const bool typed = document.isObject() && document.object().value(QLatin1String("type")).isString();
    // Only an object with a text type counts as an event.
    FUZZ_CHECK((event.kind == RealtimeServerEvent::Kind::ignored) == !typed);
    if (event.kind == RealtimeServerEvent::Kind::error) {
        FUZZ_CHECK(!event.errorCode.isNull() && !event.errorMessage.isNull());
        FUZZ_CHECK(!event.text);
    } else {
        FUZZ_CHECK(event.errorCode.isEmpty() && event.errorMessage.isEmpty());
    }
    if (event.kind != RealtimeServerEvent::Kind::delta && event.kind != RealtimeServerEvent::Kind::completed)
        FUZZ_CHECK(!event.text);
    if (event.text)
        (void)event.text->trimmed();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::silenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    for (const QByteArray& line : input.split('\n')) {
        const bool binary = line.startsWith('b');
        check(binary ? line.mid(1) : line, binary);
    }
    return 0;
}
