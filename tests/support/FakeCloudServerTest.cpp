// The fake cloud server reads requests as strictly as the service: a client that sends
// the wrong form must fail against it too.
#include "support/FakeCloudServer.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A body part before encoding. Each header is a whole line without its line end, and the headers
// form a list so that a case can drop, change or add one without touching the data.
struct Part {
    QList<QByteArray> headers;
    QByteArray data;
};

// Used both in the Content-Type header that upload() sends and in the body that form() builds; the
// two must agree or the server cannot split the parts. It must not occur inside any part's data.
const QByteArray boundary = "zerbkorvel-0F8E2C1A-7B3D-4E5F-9A6B-1C2D3E4F5A6B";
const QByteArray meta = R"({"audioEncoding":"ogg_opus","languageCode":"ru","contextSummary":"",)"
                        R"("customVocabulary":"","stylePromptModifier":"","audioSecondsActual":1.5})";

// Builds the multipart body by hand, because the cases need faulty forms as well as right ones.
// The CRLF after the data belongs to the next delimiter and is not part of the data. An empty list
// gives the closing delimiter alone.
QByteArray form(const QList<Part>& parts)
{
    QByteArray body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\n";
        for (const QByteArray& header : part.headers)
            body += header + "\r\n";
        body += "\r\n" + part.data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// The length is given because the data holds zero bytes: 4 for "OggS", 2 zeros and 5 for "audio"
// make 11. Without it the array would end at the first zero, after 4 bytes.
const Part filePart{
    {R"(Content-Disposition: form-data; name="file"; filename="dictation.ogg")", "Content-Type: audio/ogg"},
    QByteArray("OggS\0\0audio", 11)};
// Copies `meta` during static initialisation, which runs from top to bottom within a source file,
// so this must stay below it.
const Part metaPart{{R"(Content-Disposition: form-data; name="meta")"}, meta};

class FakeCloudServerStrictness : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() also keeps the test body from running.
        ASSERT_TRUE(server.listen());
        server.addAccount(QStringLiteral("a@b.ru"), QStringLiteral("secret"));
        token = server.issueSession(QStringLiteral("a@b.ru")).first.toUtf8();
    }

    // The status of one POST to `path` (under the API prefix).
    int post(const QByteArray& path, const QByteArray& contentType, const QByteArray& body, bool bearer = false)
    {
        QNetworkRequest request(server.urlFor(QStringLiteral("/api") + QString::fromLatin1(path)));
        if (!contentType.isEmpty())
            request.setRawHeader("Content-Type", contentType);
        if (bearer)
            request.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = network.post(request, body);
        // No event loop runs between post() and this line, so the spy is in place before the reply
        // can finish.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // -1 is no HTTP status, so a timeout fails whatever status a case expects.
        if (!finished.wait(5000))
            return -1;
        // If the connection broke before a status arrived, the attribute is invalid and this gives
        // 0.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        lastBody = reply->readAll();
        reply->deleteLater();
        return status;
    }
    int upload(const QByteArray& body)
    {
        return post("/transcribe", "multipart/form-data; boundary=" + boundary, body, true);
    }

    // Declared before `network` and so destroyed after it: the client side goes away while the
    // server still exists.
    FakeCloudServer server;
    QNetworkAccessManager network;
    QByteArray token;
    QByteArray lastBody;
};

TEST_F(FakeCloudServerStrictness, JSONEndpointsTakeOnlyTheJSONContentType)
{
    const QByteArray login = R"({"email":"a@b.ru","password":"secret"})";
    struct Case {
        const char* contentType;
        int status;
    };
    // The accepted rows show that letter case and a charset parameter do not matter;
    // "application/jsonp" shows that a mere prefix match is not enough.
    for (const Case& c :
         {Case{"application/json", 200}, Case{"application/json; charset=utf-8", 200}, Case{"Application/JSON", 200},
          Case{"text/plain", 415}, Case{"application/x-www-form-urlencoded", 415}, Case{"application/jsonp", 415}}) {
        SCOPED_TRACE(c.contentType);
        EXPECT_EQ(post("/auth/login", c.contentType, login), c.status) << lastBody.toStdString();
    }
    // Every JSON endpoint, and a scripted answer does not hide the fault.
    server.scriptAlways("POST", "/auth/register", FakeCloudServer::Response::json(201, "{}"));
    for (const char* path : {"/auth/register", "/auth/verify-email", "/auth/resend-code", "/auth/login",
                             "/auth/refresh", "/auth/logout"}) {
        SCOPED_TRACE(path);
        // The body lacks every field and no token is sent, so 415 also shows that the content type
        // is judged before either of those.
        EXPECT_EQ(post(path, "text/plain", "{}"), 415);
    }
}

TEST_F(FakeCloudServerStrictness, UploadTakesOnlyTheFilePartThenTheMetaPart)
{
    // Takes the part by value, so the shared constants stay as they are for the other cases.
    const auto withHeaders = [](Part part, QList<QByteArray> headers) {
        part.headers = std::move(headers);
        return part;
    };
    const QByteArray disposition = R"(Content-Disposition: form-data; name="file"; filename="dictation.ogg")";
    struct Case {
        const char* name;
        QList<Part> parts;
        int status;
    };
    // Each refused row departs from the first one in a single point, so a failing row names the
    // rule that was lost.
    const Case cases[] = {
        {"the request as the client makes it", {filePart, metaPart}, 200},
        {"meta first", {metaPart, filePart}, 400},
        {"file part only", {filePart}, 400},
        {"a third part", {filePart, metaPart, metaPart}, 400},
        {"another file name",
         {withHeaders(filePart, {R"(Content-Disposition: form-data; name="file"; filename="dictation.wav")",
                                 "Content-Type: audio/ogg"}),
          metaPart},
         400},
        {"no file name",
         {withHeaders(filePart, {R"(Content-Disposition: form-data; name="file")", "Content-Type: audio/ogg"}),
          metaPart},
         400},
        {"another content type", {withHeaders(filePart, {disposition, "Content-Type: audio/wav"}), metaPart}, 400},
        {"no content type", {withHeaders(filePart, {disposition}), metaPart}, 400},
        {"an extra header on the file part",
         {withHeaders(filePart, {disposition, "Content-Type: audio/ogg", "Content-Transfer-Encoding: binary"}),
          metaPart},
         400},
        {"meta with a content type",
         {filePart,
          withHeaders(metaPart, {R"(Content-Disposition: form-data; name="meta")", "Content-Type: application/json"})},
         400},
        {"meta with a file name",
         {filePart, withHeaders(metaPart, {R"(Content-Disposition: form-data; name="meta"; filename="meta.json")"})},
         400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(upload(form(c.parts)), c.status) << lastBody.toStdString();
        // The error code is checked too, so that a 400 given for some other reason does not pass.
        if (c.status == 400) {
            EXPECT_TRUE(lastBody.contains("expected_multipart")) << lastBody.toStdString();
        }
    }
    // A scripted answer does not hide a wrong form either.
    server.scriptAlways("POST", "/transcribe", FakeCloudServer::Response::json(200, "{}"));
    EXPECT_EQ(upload(form({metaPart, filePart})), 400);
    // With the same script still in place the right order gets 200, so the 400 before it came from
    // the form.
    EXPECT_EQ(upload(form({filePart, metaPart})), 200);
}

} // namespace
