/*
 * Takes the first-run window through sign-in, registration and e-mail confirmation against a fake
 * cloud server and a fake keyring. A test opens the auth step, fills the fields, submits and waits
 * until the view is idle, then compares four places: the view's state, the visible error label,
 * the session and the requests the server received. Answers come from the server's accounts or
 * from one scripted in advance, which has to be set before the submit it is meant for. Session,
 * server and keyring are shared by the windows a test opens one after another, so what an earlier
 * window left in them can reach a later one.
 */
#include "SetupViewFixture.h"
#include "support/Heartbeat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

using Step = SetupView::SetupStep;
using Response = FakeCloudServer::Response;

class SetupViewCloudTest : public SetupViewFixture {
protected:
    // Builds a new view and leaves its first step through the primary button. The assertion ends
    // only this helper, not the test that called it.
    void openAuth()
    {
        makeView();
        QTest::mouseClick(primary(), Qt::LeftButton);
        ASSERT_EQ(step(), Step::auth);
    }

    void type(const QString& field, const QString& text)
    {
        auto* edit = child<QLineEdit>(field);
        ASSERT_TRUE(edit) << field.toStdString();
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    void fillForm(const QString& email, const QString& password)
    {
        // keyClicks cannot type every character; the field's edit signal is what counts.
        auto* emailEdit = child<QLineEdit>(QStringLiteral("authEmailField"));
        auto* passwordEdit = child<QLineEdit>(QStringLiteral("authPasswordField"));
        ASSERT_TRUE(emailEdit && passwordEdit);
        // QLineEdit::setText() emits textChanged but not textEdited, so the signal that stands for
        // a user's edit is sent by hand after it.
        emailEdit->setText(email);
        Q_EMIT emailEdit->textEdited(email);
        passwordEdit->setText(password);
        Q_EMIT passwordEdit->textEdited(password);
    }

    void submit() { QTest::mouseClick(child<QPushButton>(QStringLiteral("submitAuth")), Qt::LeftButton); }

    // True at once when nothing is running, so it has to follow the action it waits for. It covers
    // sign-in and code check alike, because both flags must be down.
    bool waitIdle()
    {
        return waitFor([this] { return !view->state().isAuthenticating && !view->state().isVerifyingCode; });
    }

    // Without a request the result is an empty object, so a comparison with an expected value
    // fails instead of last() being called on an empty list.
    QJsonObject lastBody(const QByteArray& path) const
    {
        const auto requests = server.requestsTo("POST", path);
        return requests.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests.last().body).object();
    }

    // Each call starts at cell 0 and gives one digit to each cell: "65432" goes to cells 0 to 4
    // and leaves cell 5 alone. A cell that is missing or disabled ends the typing.
    void typeCode(const QString& digits)
    {
        for (int i = 0; i < digits.size(); ++i) {
            auto* cell = child<QLineEdit>(QStringLiteral("codeCell_%1").arg(i));
            ASSERT_TRUE(cell);
            ASSERT_TRUE(cell->isEnabled()) << "cell " << i;
            QTest::keyClicks(cell, digits.mid(i, 1));
        }
    }

    // Returns the text of the first error label visible within the view and skips hidden ones; an
    // empty string means that no error is shown.
    QString errorText() const
    {
        for (QLabel* label : SetupViewTestAccess::stepWidget(*view)->findChildren<QLabel*>(QStringLiteral("errorText")))
            if (label->isVisibleTo(view.get()))
                return label->text();
        return QString();
    }
};

TEST_F(SetupViewCloudTest, LoginGoesStraightToThePermissions)
{
    openAuth();
    fillForm(QStringLiteral("  anna@example.ru\t"), QStringLiteral("correct horse"));
    submit();
    // The flag is up as soon as submit() returns, before the event loop could have delivered an
    // answer.
    EXPECT_TRUE(view->state().isAuthenticating);
    EXPECT_FALSE(child<QLineEdit>(QStringLiteral("authEmailField"))->isEnabled());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::permissions);
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
    // The address was typed with blanks and a tab around it; the request carries it trimmed.
    EXPECT_EQ(lastBody("/auth/login").value(QStringLiteral("email")).toString(), QStringLiteral("anna@example.ru"));
    EXPECT_EQ(view->state().authEmail, QStringLiteral("  anna@example.ru\t")) << "the field keeps what was typed";
    EXPECT_TRUE(server.requestsTo("POST", "/auth/verify-email").isEmpty());
}

TEST_F(SetupViewCloudTest, AWrongPasswordShowsTheServiceMessageAndAnEditClearsIt)
{
    openAuth();
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("wrong"));
    submit();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::auth);
    EXPECT_EQ(view->state().authError, QStringLiteral("Неверный email или пароль"));
    EXPECT_EQ(errorText(), QStringLiteral("Неверный email или пароль"));
    EXPECT_TRUE(child<QLineEdit>(QStringLiteral("authPasswordField"))->isEnabled());
    // Real key clicks emit textEdited, so a single character is enough to take the error away
    // without a new request.
    QTest::keyClicks(child<QLineEdit>(QStringLiteral("authPasswordField")), QStringLiteral("x"));
    EXPECT_EQ(view->state().authError, std::nullopt);

    // A tab press, also on the tab already selected, clears it too.
    submit();
    ASSERT_TRUE(waitIdle());
    // The password is still wrong after the added character, so the error is back and the tab
    // press has something to clear.
    ASSERT_TRUE(view->state().authError);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("loginTab")), Qt::LeftButton);
    EXPECT_EQ(view->state().authError, std::nullopt);
}

TEST_F(SetupViewCloudTest, ServerTextIsShownAsPlainText)
{
    openAuth();
    // The script replaces one answer to this path; the markup in its message has to come through
    // untouched.
    server.scriptNext("POST", "/auth/login", Response::error(400, "odd", "<b>bold</b> <a href='x'>link</a>"));
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("pw"));
    submit();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(errorText(), QStringLiteral("<b>bold</b> <a href='x'>link</a>"));
    // text() returns the raw string whatever the format, so the comparison above cannot tell
    // whether markup is rendered. The format itself is checked, on hidden error labels too.
    for (QLabel* label : SetupViewTestAccess::stepWidget(*view)->findChildren<QLabel*>(QStringLiteral("errorText")))
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(SetupViewCloudTest, TheRegistrationPasswordRuleCountsCharacters)
{
    openAuth();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("registerTab")), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("authPasswordField"))->placeholderText(),
              QStringLiteral("минимум 8 символов"));
    EXPECT_EQ(child<QPushButton>(QStringLiteral("submitAuth"))->text(), QStringLiteral("Зарегистрироваться"));

    // Seven characters, though many more code units, are refused without a request.
    fillForm(QStringLiteral("new@example.ru"), QString::fromUtf16(u"\U0001F600").repeated(7));
    // U+1F600 takes two UTF-16 units, so seven of them have a QString size of 14. A rule based on
    // size() would let them through.
    submit();
    // Read without waiting: the length rule answers inside the submit itself.
    EXPECT_EQ(view->state().authError, QStringLiteral("Пароль должен быть минимум 8 символов"));
    EXPECT_TRUE(server.requestsTo("POST", "/auth/register").isEmpty());

    // Eight emoji are eight characters.
    fillForm(QStringLiteral("new@example.ru"), QString::fromUtf16(u"\U0001F600").repeated(8));
    submit();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(server.requestsTo("POST", "/auth/register").size(), 1);
    EXPECT_EQ(step(), Step::verifyCode);

    // The login tab has no length rule.
    SetupViewTestAccess::setStep(*view, Step::auth);
    // The form may still be on the register tab from before, so the login tab is chosen
    // explicitly.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("loginTab")), Qt::LeftButton);
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("x"));
    submit();
    ASSERT_TRUE(waitIdle());
    // Only the sending matters here: a one-character password reaches the server, whatever the
    // server says to it.
    EXPECT_EQ(server.requestsTo("POST", "/auth/login").size(), 1);
}

TEST_F(SetupViewCloudTest, TheSubmitButtonIgnoresSpacesButNotLineBreaks)
{
    openAuth();
    auto* submitButton = child<QPushButton>(QStringLiteral("submitAuth"));
    fillForm(QStringLiteral(" \t "), QStringLiteral("pw"));
    // Spaces and tabs alone count as an empty address, so the button stays off.
    EXPECT_FALSE(submitButton->isEnabled());
    fillForm(QStringLiteral("\n\n"), QStringLiteral("pw"));
    // A line break counts as content for the button, yet the submit that follows starts nothing
    // and sets no error: the two apply different rules to blank text.
    EXPECT_TRUE(submitButton->isEnabled());
    submit();
    EXPECT_FALSE(view->state().isAuthenticating);
    EXPECT_EQ(view->state().authError, std::nullopt);
    fillForm(QStringLiteral("anna@example.ru"), QString());
    EXPECT_FALSE(submitButton->isEnabled());
    // Gives a request sent by mistake time to reach the server before the list is found empty.
    spinFor(20);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Walks one address through registration, a refused code and an accepted one: 654321 is turned
// down and 123456 signs the user in.
TEST_F(SetupViewCloudTest, RegistrationThenAWrongAndARightCode)
{
    openAuth();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("registerTab")), Qt::LeftButton);
    fillForm(QStringLiteral("new@example.ru"), QStringLiteral("long enough"));
    submit();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(step(), Step::verifyCode);
    EXPECT_EQ(session->pendingVerificationEmail(), QStringLiteral("new@example.ru"));
    EXPECT_EQ(view->state().focusedCodeIndex, 0);
    EXPECT_EQ(view->state().authError, std::nullopt);
    EXPECT_EQ(primary()->text(), QStringLiteral("Введи код выше"));
    EXPECT_FALSE(primary()->isEnabled());
    auto* subtitle = SetupViewTestAccess::stepWidget(*view)->findChild<QLabel*>(QStringLiteral("heroSubtitle"));
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral("new@example.ru")));

    typeCode(QStringLiteral("65432"));
    // Five digits fill cells 0 to 4 and move the focus to index 5; nothing is sent until the sixth
    // digit is there.
    EXPECT_EQ(view->state().focusedCodeIndex, 5);
    typeCode(QStringLiteral("654321"));
    // (the first five cells took their digit again; the sixth sends)
    EXPECT_TRUE(view->state().isVerifyingCode);
    // The cells are locked while the code is being checked, so the digits cannot change under the
    // request.
    EXPECT_FALSE(child<QLineEdit>(QStringLiteral("codeCell_0"))->isEnabled());
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::verifyCode);
    EXPECT_TRUE(view->state().verifyError);
    // A refused code empties all six cells and puts the focus back on the first, ready for another
    // try.
    EXPECT_EQ(view->state().codeDigits, QStringList(6, QString()));
    EXPECT_EQ(view->state().focusedCodeIndex, 0);
    // The error line (its mark and text together) stands centred under the cells.
    {
        // Pending layout work has to run first, or the positions read below would be those from
        // before the error line appeared.
        QCoreApplication::processEvents();
        QWidget* stepWidget = SetupViewTestAccess::stepWidget(*view);
        auto* message = stepWidget->findChild<QLabel*>(QStringLiteral("errorText"));
        ASSERT_NE(message, nullptr);
        QWidget* line = message->parentWidget();
        ASSERT_TRUE(line->isVisibleTo(view.get()));
        const QWidget* first = child<QLineEdit>(QStringLiteral("codeCell_0"));
        const QWidget* last = child<QLineEdit>(QStringLiteral("codeCell_5"));
        // Both edges are mapped into the view's coordinates before they are averaged: cells
        // reaching from x = 100 to x = 400 have their centre at 250.
        const int cellsCentre =
            (first->mapTo(view.get(), QPoint(0, 0)).x() + last->mapTo(view.get(), QPoint(last->width(), 0)).x()) / 2;
        // What is drawn: from the mark's left edge to the end of the text.
        const QLabel* mark = nullptr;
        // The mark is told from the message by its pixmap, since the text label has none.
        for (const QLabel* l : line->findChildren<QLabel*>())
            if (!l->pixmap().isNull())
                mark = l;
        ASSERT_NE(mark, nullptr);
        const int drawnLeft = mark->mapTo(view.get(), QPoint(0, 0)).x();
        // The label may be wider than its text, so the measured text width is used, capped at the
        // label's width for text that does not fit.
        const int textWidth =
            std::min(message->width(), QFontMetrics(message->font()).horizontalAdvance(message->text()));
        const int drawnRight = message->mapTo(view.get(), QPoint(textWidth, 0)).x();
        // The tolerance of 3 pixels leaves room for the two integer halvings and for rounding in
        // the text width.
        EXPECT_NEAR((drawnLeft + drawnRight) / 2, cellsCentre, 3) << drawnLeft << "–" << drawnRight;
    }
    // Exactly one request: the five digits typed earlier sent nothing, and the full code was sent
    // once.
    ASSERT_EQ(server.requestsTo("POST", "/auth/verify-email").size(), 1);
    EXPECT_EQ(lastBody("/auth/verify-email").value(QStringLiteral("code")).toString(), QStringLiteral("654321"));

    // The next single edit removes the error line.
    typeCode(QStringLiteral("1"));
    EXPECT_EQ(view->state().verifyError, std::nullopt);
    // A pasted code with a space fills all cells and sends.
    auto* cell = child<QLineEdit>(QStringLiteral("codeCell_1"));
    // The paste goes into the second cell but is spread from the first. With the space dropped,
    // "123 456" gives the six digits 123456.
    cell->setText(QStringLiteral("123 456"));
    Q_EMIT cell->textEdited(QStringLiteral("123 456"));
    // With the code complete no cell holds the focus, which is an empty optional and not index 6.
    EXPECT_EQ(view->state().focusedCodeIndex, std::nullopt);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::permissions);
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
    EXPECT_EQ(session->pendingVerificationEmail(), std::nullopt);
}

// A refused registration stays on the form with the session's reason, also after an
// earlier registration left a pending address behind; only a taken registration goes on,
// for the address just registered.
TEST_F(SetupViewCloudTest, ARefusedRegistrationStaysOnTheFormWithItsReason)
{
    enum class Refusal { takenAddress, serverError, noConnection };
    struct Case {
        const char* name;
        Refusal refusal;
        std::optional<QString> expectedError; // none: whatever the session says, not empty
    };
    const Case cases[] = {
        {"taken address", Refusal::takenAddress, QStringLiteral("Этот email уже зарегистрирован")},
        {"server error", Refusal::serverError, std::nullopt},
        {"no connection", Refusal::noConnection, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's window goes first, so the next round starts with a new view on the
        // same session and server.
        view.reset();
        openAuth();
        QTest::mouseClick(child<QPushButton>(QStringLiteral("registerTab")), Qt::LeftButton);

        // An earlier registration, then back to the form.
        fillForm(QStringLiteral("first-%1@example.ru").arg(int(c.refusal)), QStringLiteral("long enough"));
        // The enum value makes the address differ in each round, first-0 to first-2. The server is
        // shared by the rounds, and an address registered before would be refused here already.
        submit();
        ASSERT_TRUE(waitIdle());
        ASSERT_EQ(step(), Step::verifyCode);
        // The form comes back on the register tab: the next submit registers again without another
        // press on the tab.
        QTest::mouseClick(child<QPushButton>(QStringLiteral("changeEmail")), Qt::LeftButton);
        ASSERT_EQ(step(), Step::auth);

        switch (c.refusal) {
        case Refusal::takenAddress:
            // The server already knows this address, so the refusal comes from its own account
            // list and needs no script.
            fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("long enough"));
            break;
        case Refusal::serverError:
            server.scriptNext("POST", "/auth/register", Response::error(500, "boom", "Сервер упал"));
            fillForm(QStringLiteral("second@example.ru"), QStringLiteral("long enough"));
            break;
        case Refusal::noConnection:
            // With the server closed the request gets no HTTP answer at all, so the reason has to
            // come from the session itself.
            server.close();
            fillForm(QStringLiteral("second@example.ru"), QStringLiteral("long enough"));
            break;
        }
        submit();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(step(), Step::auth) << "a refused registration went on to the code step";
        ASSERT_TRUE(session->lastError());
        EXPECT_FALSE(session->lastError()->isEmpty());
        if (c.expectedError) {
            EXPECT_EQ(session->lastError(), c.expectedError);
        }
        // The session's reason is compared in every round, so the state and the label must follow
        // it even where no fixed text is expected.
        EXPECT_EQ(view->state().authError, session->lastError());
        EXPECT_EQ(errorText(), session->lastError().value_or(QString()));
        EXPECT_TRUE(child(QStringLiteral("authForm")));
        if (c.refusal == Refusal::noConnection) {
            // Listens on the base URL's port again, so that the URL handed out earlier stays
            // right.
            ASSERT_TRUE(server.listen(QHostAddress::LocalHost, server.baseURL().port()));
        }
    }
}

TEST_F(SetupViewCloudTest, ASecondRegistrationNamesTheNewAddress)
{
    openAuth();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("registerTab")), Qt::LeftButton);
    fillForm(QStringLiteral("first@example.ru"), QStringLiteral("long enough"));
    submit();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(step(), Step::verifyCode);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("changeEmail")), Qt::LeftButton);
    fillForm(QStringLiteral("second@example.ru"), QStringLiteral("long enough"));
    submit();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(step(), Step::verifyCode);
    EXPECT_EQ(session->pendingVerificationEmail(), QStringLiteral("second@example.ru"));
    auto* subtitle = SetupViewTestAccess::stepWidget(*view)->findChild<QLabel*>(QStringLiteral("heroSubtitle"));
    ASSERT_TRUE(subtitle);
    EXPECT_TRUE(subtitle->text().contains(QStringLiteral("second@example.ru")));
    // The subtitle must be built from the new address; the earlier one may not linger in it.
    EXPECT_FALSE(subtitle->text().contains(QStringLiteral("first@example.ru")));
}

// The keyring refuses the tokens the service handed out: the user is not signed in, the
// form says why, and nothing of the session stays behind.
TEST_F(SetupViewCloudTest, ASignInTheKeyringRefusedStaysSignedOutAndSaysSo)
{
    openAuth();
    // The service accepts this password, so the keyring's refusal is the only thing that can stop
    // the sign-in.
    cloudSecrets.refuseChanges = true;
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("correct horse"));
    submit();
    ASSERT_TRUE(waitIdle());
    // A late step change or a profile request would arrive after the view went idle; the extra
    // turns give it time to show.
    spinFor(20);
    EXPECT_EQ(step(), Step::auth);
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
    EXPECT_EQ(view->state().authError, QStringLiteral("Не удалось сохранить вход в связке ключей: refused"));
    EXPECT_EQ(errorText(), QStringLiteral("Не удалось сохранить вход в связке ключей: refused"));
    EXPECT_TRUE(child(QStringLiteral("authForm")));
    EXPECT_FALSE(api->tokens().isAuthenticated());
    EXPECT_TRUE(server.requestsTo("GET", "/me").isEmpty()) << "no profile asked for a session that is not kept";
}

// A keyring waiting on its unlock prompt: the window keeps answering while the sign-in
// waits for it, and the sign-in completes once the keyring took the tokens.
TEST_F(SetupViewCloudTest, ASignInWaitsForAStalledKeyringWithoutFreezing)
{
    openAuth();
    cloudSecrets.stallChanges = true;
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("correct horse"));
    submit();
    // Created after submit(), so its ticks measure how the event loop runs while the sign-in is
    // waiting and not the work of opening the window.
    Heartbeat heartbeat;
    // Waits until four keyring changes are held back, which shows that the service has answered
    // and the sign-in now hangs on the keyring alone.
    ASSERT_TRUE(waitFor([&] { return cloudSecrets.stalledCount() == 4; }));
    // The loop answers a few times while the keyring holds on.
    ASSERT_TRUE(waitFor([&] { return heartbeat.ticks() >= 5; }, 10000)) << heartbeat.describe();
    EXPECT_GE(heartbeat.ticks(), heartbeat.expectedAtLeast()) << heartbeat.describe();
    EXPECT_TRUE(view->state().isAuthenticating) << "done before the keyring answered";
    EXPECT_EQ(step(), Step::auth);
    EXPECT_NE(session->authState(), CloudSession::AuthState::signedIn);

    // Lets the held changes finish; only then may the view go idle and the step move on.
    cloudSecrets.completeStalled();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::permissions);
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedIn);
    EXPECT_TRUE(api->tokens().isAuthenticated());
}

// A new first-run window starts with an empty form: the failure an earlier window's sign-in
// met is not shown there.
TEST_F(SetupViewCloudTest, ANewFirstRunWindowShowsNoEarlierSignInError)
{
    openAuth();
    server.scriptNext("POST", "/auth/login", Response::error(401, "invalid_credentials"));
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("wrong"));
    submit();
    ASSERT_TRUE(waitFor([this] { return !view->state().isAuthenticating; }));
    ASSERT_EQ(session->lastError(), QStringLiteral("Неверный email или пароль"));
    ASSERT_EQ(errorText(), QStringLiteral("Неверный email или пароль"));

    // The session outlives the window and has just been seen to hold the failure, so the new form
    // could pick it up from there.
    view.reset();
    openAuth();
    EXPECT_EQ(view->state().authError, std::nullopt);
    EXPECT_EQ(errorText(), QString());
}

// A sign-out the keyring would not carry out is told in the first-run window it ends in.
TEST_F(SetupViewCloudTest, TheFirstRunWindowTellsOfASignOutTheKeyringKept)
{
    signIn();
    // Set after signIn(), so the tokens are stored normally and only their removal is refused.
    cloudSecrets.refuseChanges = true;
    bool done = false;
    session->logout([&done] { done = true; });
    ASSERT_TRUE(waitFor([&done] { return done; }));
    EXPECT_EQ(session->authState(), CloudSession::AuthState::signedOut);
    ASSERT_TRUE(session->lastError());
    EXPECT_TRUE(session->lastError()->contains(QStringLiteral("связка ключей не дала удалить данные входа")));
    EXPECT_FALSE(api->tokens().isAuthenticated()) << "the kept tokens still count as a session";

    openAuth();
    // Unlike a failed sign-in of an earlier window, a failed removal at sign-out is carried into
    // the new form.
    EXPECT_EQ(errorText(), *session->lastError());
}

TEST_F(SetupViewCloudTest, AnUnconfirmedLoginLeadsToTheCodeStepWithoutAnError)
{
    server.addAccount(QStringLiteral("late@example.ru"), QStringLiteral("password1"), /*verified=*/false);
    openAuth();
    fillForm(QStringLiteral("late@example.ru"), QStringLiteral("password1"));
    submit();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(step(), Step::verifyCode);
    EXPECT_EQ(view->state().authError, std::nullopt);
    // The pending address is set by the login here; no registration took place in this test.
    EXPECT_EQ(session->pendingVerificationEmail(), QStringLiteral("late@example.ru"));
}

TEST_F(SetupViewCloudTest, ResendStartsTheCountdownAndAFailureKeepsTheLink)
{
    openAuth();
    QTest::mouseClick(child<QPushButton>(QStringLiteral("registerTab")), Qt::LeftButton);
    fillForm(QStringLiteral("new@example.ru"), QStringLiteral("long enough"));
    submit();
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(step(), Step::verifyCode);

    server.scriptNext("POST", "/auth/resend-code", Response::error(429, "too_many", "Подожди немного"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("resendCode")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([this] { return view->state().verifyError.has_value(); }));
    EXPECT_EQ(view->state().verifyError, QStringLiteral("Подожди немного"));
    // A refused resend starts no countdown, so the link stays visible and can be pressed again at
    // once.
    EXPECT_EQ(view->state().resendCooldown, 0);
    EXPECT_TRUE(child<QPushButton>(QStringLiteral("resendCode"))->isVisibleTo(view.get()));

    QTest::mouseClick(child<QPushButton>(QStringLiteral("resendCode")), Qt::LeftButton);
    // The script covered one answer only, so this second request succeeds and starts the countdown
    // at 30.
    ASSERT_TRUE(waitFor([this] { return view->state().resendCooldown == 30; }));
    EXPECT_EQ(server.requestsTo("POST", "/auth/resend-code").size(), 2);
    EXPECT_TRUE(child<QLabel>(QStringLiteral("resendCountdown"))->isVisibleTo(view.get()));

    // Changing the address goes back to the sign-in with the countdown still running.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("changeEmail")), Qt::LeftButton);
    EXPECT_EQ(step(), Step::auth);
    EXPECT_EQ(session->pendingVerificationEmail(), std::nullopt);
    harness.scheduler.advance(2000);
    // Two fake seconds take the countdown from 30 to 28 although the code step has been left, so
    // it does not depend on that step being shown.
    EXPECT_EQ(view->state().resendCooldown, 28);
}

TEST_F(SetupViewCloudTest, AnOutcomeForAViewThatIsGoneIsDropped)
{
    openAuth();
    Response refused = Response::error(401, "invalid_credentials");
    // The delay keeps the answer away long enough for the first window to be closed and a second
    // one opened.
    refused.delayMs = 50;
    server.scriptNext("POST", "/auth/login", refused);
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("wrong"));
    submit();
    // Makes sure that the request is under way when the view goes; otherwise there would be no
    // outcome to drop.
    ASSERT_TRUE(view->state().isAuthenticating);
    view.reset();
    // A new window opens before the answer comes.
    openAuth();
    ASSERT_FALSE(view->state().isAuthenticating);
    // The answer still reaches the session; the window it was meant for is gone (a
    // sanitised build sees any write into it), and the new one is left alone.
    ASSERT_TRUE(waitFor([this] { return session->lastError().has_value(); }));
    EXPECT_EQ(session->lastError(), QStringLiteral("Неверный email или пароль"));
    // An outcome delivered to the wrong window could come a little after the session's error, so
    // the loop runs on before the new view is checked.
    spinFor(20);
    EXPECT_EQ(step(), Step::auth);
    EXPECT_FALSE(view->state().isAuthenticating);
    EXPECT_EQ(view->state().authError, std::nullopt);
}

TEST_F(SetupViewCloudTest, ASignedInUserSeesTheConfirmationInsteadOfTheForm)
{
    openAuth();
    // Signs in while the auth step is already open, so the step has to replace its form without
    // being entered anew.
    signIn();
    EXPECT_FALSE(child(QStringLiteral("authForm")));
    auto* title = SetupViewTestAccess::stepWidget(*view)->findChild<QLabel*>(QStringLiteral("heroTitle"));
    auto* subtitle = SetupViewTestAccess::stepWidget(*view)->findChild<QLabel*>(QStringLiteral("heroSubtitle"));
    ASSERT_TRUE(title && subtitle);
    EXPECT_TRUE(title->text().contains(QStringLiteral("погнали")));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Ты залогинен как anna@example.ru. Можно идти дальше — следующим шагом "
                                               "разрешения."));
    // The subtitle contains the account's address, so it is shown as plain text and never read as
    // markup.
    EXPECT_EQ(subtitle->textFormat(), Qt::PlainText);
}

} // namespace

TEST_F(SetupViewCloudTest, ASpinnerStandsBeforeTheTitleWhileSigningIn)
{
    openAuth();
    // A refused password keeps the step, so the button is still there afterwards.
    fillForm(QStringLiteral("anna@example.ru"), QStringLiteral("wrong"));
    auto* button = child<QPushButton>(QStringLiteral("submitAuth"));
    auto* spinner = button->findChild<QWidget*>(QStringLiteral("submitAuthSpinner"));
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisibleTo(button));
    submit();
    // The spinner may need one pass of the event loop to appear. The pass is made only when
    // needed, because it could also let the answer in and end the sign-in early.
    if (!spinner->isVisibleTo(button))
        QCoreApplication::processEvents();
    ASSERT_TRUE(view->state().isAuthenticating);
    EXPECT_TRUE(spinner->isVisibleTo(button));
    EXPECT_EQ(button->text(), QStringLiteral("Войти")) << "the title itself stays";
    // Left edge of a centred icon and title with a gap of 4 between them. With a width of 300, a
    // title of 60 and an icon of 16 it is (300 - 60 - 16 - 4) / 2 = 110, and the spinner has to
    // end there or before.
    const int labelLeft =
        (button->width() - button->fontMetrics().horizontalAdvance(button->text()) - button->iconSize().width() - 4) /
        2;
    EXPECT_LE(spinner->geometry().right(), labelLeft) << "the spinner stands before the title";
    EXPECT_GE(spinner->x(), 0);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(step(), Step::auth);
    // The same spinner object is read again, which works only because the refused sign-in kept the
    // step and its button.
    EXPECT_FALSE(spinner->isVisibleTo(button));
}
