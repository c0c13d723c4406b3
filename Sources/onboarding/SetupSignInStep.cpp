/*
 * Builds the sign-in page in one of two shapes, chosen by whether the session is signed in: a lone
 * header, or tabs, two fields, an error line and a submit button. The form keeps no state of its
 * own apart from a note of whether a request was running. Typing and clicks go to SetupView, and
 * updaters registered through flow.onRefresh copy the view's state back into the widgets on its
 * next redraw. The widgets are therefore made without their changing texts and colours, which the
 * first run of the updaters fills in.
 */
#include "onboarding/SetupSignInStep.h"

#include "ui/ActivitySpinner.h"
#include "ui/CappedColumnLayout.h"
#include "ui/FocusRingButton.h"
#include "ui/SymbolIcons.h"
#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "cloud/CloudSession.h"
#include "onboarding/SetupCard.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

namespace {

QString emailPlaceholder()
{
    return QStringLiteral("you@example.com");
}

} // namespace

// The shape is fixed for the life of the returned widget. SetupView::refresh() compares the
// sign-in state with the one it built for and calls this again when it changes, so no updater here
// has to swap the form for the header.
QWidget* SetupSignInStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* content = new QWidget(&view);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);

    if (view.isSignedIn()) {
        const auto& user = view.cloudSession().user();
        // Being signed in does not guarantee a user record: a dash stands in for the address when
        // there is none.
        const QString email = user ? user->email : QStringLiteral("—");
        column->addWidget(
            SetupChrome::brandStepHero(QStringLiteral("checkmark.seal"), QStringLiteral("Готов, "),
                                       QStringLiteral("Ты залогинен как ") + email +
                                           QStringLiteral(". Можно идти дальше — следующим шагом разрешения."),
                                       QStringLiteral("погнали"), content));
        // This branch registers no updater, so the header keeps the address it was built with
        // until the step is rebuilt.
        return SetupChrome::centredColumn(content, &view);
    }
    column->addWidget(SetupChrome::brandStepHero(
        QStringLiteral("person.crop.circle"), QStringLiteral("Войди в "),
        QStringLiteral("ЗербКорвел распознаёт голос на наших серверах — никакие ключи API тебе подключать не нужно. "
                       "Войди существующим аккаунтом или зарегистрируйся за 10 секунд."),
        QStringLiteral("ЗербКорвел"), content));

    auto* form = new QWidget(content);
    form->setObjectName(QStringLiteral("authForm"));
    form->setMinimumWidth(380);
    auto* formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(14);

    auto* tabs = new SetupCard(T::paper2(), T::hair(), 12, form);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(5, 5, 5, 5);
    tabRow->setSpacing(5);
    // The titles are narrow literals with Cyrillic in them and must be read as UTF-8; the object
    // names are plain ASCII, for which Latin-1 is enough.
    for (const auto& [tab, title, name] :
         {std::tuple{SetupView::AuthTab::login, "Вход", "loginTab"},
          std::tuple{SetupView::AuthTab::registration, "Регистрация", "registerTab"}}) {
        auto* button = new FocusRingButton(QString::fromUtf8(title), tabs);
        button->setRingRadius(9);
        button->setObjectName(QString::fromLatin1(name));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        // A structured binding cannot be captured by a lambda before C++20, so the tab is copied
        // into an ordinary variable for the two lambdas below.
        const SetupView::AuthTab buttonTab = tab;
        QObject::connect(button, &QPushButton::clicked, &view, [&view, buttonTab] { view.selectAuthTab(buttonTab); });
        // The selected look follows view.state().authTab and not the click, so a tab changed from
        // elsewhere is drawn correctly too. The unselected tab keeps a transparent border of the
        // same width, which stops the title from shifting when the selection moves.
        flow.onRefresh([&view, button, buttonTab] {
            const bool selected = view.state().authTab == buttonTab;
            button->setFont(T::Typography::body(13, selected ? QFont::DemiBold : QFont::Normal));
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 9px; "
                               "padding: 9px 0; }")
                    .arg(selected ? T::ink().name() : T::warm().name(),
                         selected ? T::paper().name() : QStringLiteral("transparent"),
                         selected ? T::hair().name() : QStringLiteral("transparent")));
        });
        tabRow->addWidget(button, 1);
    }
    formColumn->addWidget(tabs);

    // Makes a caption over a line edit and returns both: the box goes into the form's layout, the
    // edit is needed for its connections and updater. The object name matters outside this step as
    // well, since SetupView::wipePassword() finds the password field by it.
    const auto field = [form](const QString& caption, bool secure, const QString& objectName) {
        auto* box = new QWidget(form);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(6);
        QLabel* label = ThemeLabel::plain(caption.toUpper(), T::Typography::mono(9.5), T::muted(), box);
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
        label->setFont(font);
        boxColumn->addWidget(label);
        auto* edit = new QLineEdit(box);
        edit->setObjectName(objectName);
        edit->setFont(T::Typography::body(14));
        edit->setFrame(false);
        if (secure)
            edit->setEchoMode(QLineEdit::Password);
        // Focused, the field wears the ring (2 px, its padding 1 px less, so the text stays).
        edit->setStyleSheet(
            QStringLiteral("QLineEdit { color: %1; background: %2; border: 1px solid %3; "
                           "border-radius: 10px; padding: 11px 13px; } "
                           "QLineEdit:focus { border: 2px solid %4; padding: 10px 12px; }")
                .arg(T::ink().name(), T::paper().name(), T::hair().name(), T::focusRing().name(QColor::HexArgb)));
        boxColumn->addWidget(edit);
        return std::pair{box, edit};
    };
    auto [emailBox, emailEdit] = field(QStringLiteral("Email"), false, QStringLiteral("authEmailField"));
    emailEdit->setPlaceholderText(emailPlaceholder());
    auto [passwordBox, passwordEdit] = field(QStringLiteral("Пароль"), true, QStringLiteral("authPasswordField"));
    // textEdited is sent for the user's typing but not for setText(), so the updater below can
    // write into the fields without its text coming back to the view as an edit.
    QObject::connect(emailEdit, &QLineEdit::textEdited, &view, &SetupView::setAuthEmail);
    QObject::connect(passwordEdit, &QLineEdit::textEdited, &view, &SetupView::setAuthPassword);
    // The flag has to outlive build() and keep its value from one refresh to the next, so the
    // updater shares ownership of it; it goes away together with the updater.
    auto wasAuthenticating = std::make_shared<bool>(false);
    flow.onRefresh([&view, emailEdit = emailEdit, passwordEdit = passwordEdit, wasAuthenticating] {
        // Written only when different: setText() moves the cursor to the end and drops the undo
        // history, which would disturb someone correcting the middle of the text at every redraw.
        if (emailEdit->text() != view.state().authEmail)
            emailEdit->setText(view.state().authEmail);
        if (passwordEdit->text() != view.state().authPassword)
            passwordEdit->setText(view.state().authPassword);
        passwordEdit->setPlaceholderText(view.state().authTab == SetupView::AuthTab::registration
                                             ? QStringLiteral("минимум 8 символов")
                                             : QStringLiteral("пароль"));
        // The fields are locked while a request runs, so their text cannot drift from what was
        // submitted.
        emailEdit->setEnabled(!view.state().isAuthenticating);
        passwordEdit->setEnabled(!view.state().isAuthenticating);
        // The fields gave the focus away while they were disabled: a refused attempt hands
        // it back to the password, the field to correct, rather than leaving it on "Назад".
        const bool refused = *wasAuthenticating && !view.state().isAuthenticating && view.state().authError;
        *wasAuthenticating = view.state().isAuthenticating;
        // True for a single refresh per attempt. With the flag at true, a state of "not
        // authenticating, with an error" gives the focus back and leaves the flag at false; the
        // next refresh sees false and does not pull the focus away from wherever the user has
        // gone.
        if (refused) {
            passwordEdit->setFocus(Qt::OtherFocusReason);
            passwordEdit->selectAll();
        }
    });
    auto* fields = new QVBoxLayout;
    fields->setSpacing(10);
    fields->addWidget(emailBox);
    fields->addWidget(passwordBox);
    // The error line is given a function and not a text, so it can ask for the error of the moment
    // instead of the one at build time.
    fields->addWidget(flow.errorLine([&view] { return view.state().authError; }, form));
    formColumn->addLayout(fields);

    // Made without a title, which depends on the selected tab and is set by the updater below.
    auto* submit = new FocusRingButton(QString(), form);
    submit->setRingRadius(10);
    submit->setObjectName(QStringLiteral("submitAuth"));
    submit->setCursor(Qt::PointingHandCursor);
    submit->setFont(T::Typography::body(13.5, QFont::DemiBold));
    submit->setLayoutDirection(Qt::RightToLeft); // the arrow after the title
    QObject::connect(submit, &QPushButton::clicked, &view, &SetupView::submitAuth);
    ActivitySpinner* submitSpinner = ActivitySpinner::onButton(submit, 12, false);
    submitSpinner->setObjectName(QStringLiteral("submitAuthSpinner"));
    submitSpinner->setColor(T::paper());
    // Redraws the whole button from the state: title, spinner, arrow, style and whether it can be
    // pressed. The arrow and the style sheet are made anew since their colours depend on whether a
    // request is running.
    flow.onRefresh([&view, submit, submitSpinner] {
        const QString title = view.state().authTab == SetupView::AuthTab::login ? QStringLiteral("Войти")
                                                                                : QStringLiteral("Зарегистрироваться");
        submit->setText(title);
        // While the request is in flight a spinner stands before the title.
        submitSpinner->setVisible(view.state().isAuthenticating);
        // Placed again after the title was set, since its spot before the title depends on the
        // title's width.
        submitSpinner->place();
        const QColor label = QColor::fromRgbF(0.961f, 0.937f, 0.878f, view.state().isAuthenticating ? 0.7f : 1.0f);
        const QColor fill = T::withOpacity(T::ink(), view.state().isAuthenticating ? 0.7 : 1.0);
        // A plain button fades as a whole while it cannot be pressed: fill, title and arrow
        // alike, so a button waiting for its fields does not read as the dark call to press.
        // During a request the button is disabled too, but it reads as the 0.7 of a press
        // under way, not as a button that cannot be pressed.
        const bool inFlight = view.state().isAuthenticating;
        // While a request runs the colour comes back unchanged, already at 0.7, so the disabled
        // style equals the normal one and the button is not faded twice. Otherwise the disabled
        // style gets the theme's disabled opacity.
        const auto faded = [inFlight](const QColor& c) { return inFlight ? c : T::withOpacity(c, T::disabledOpacity); };
        QIcon arrow = SymbolIcons::icon(QStringLiteral("arrow.right"), 14, label);
        // Without its own disabled pixmaps the icon would be greyed by the style and no longer
        // match the faded title. One is made for plain and one for double-density screens.
        for (const qreal ratio : {1.0, 2.0})
            arrow.addPixmap(
                QPixmap::fromImage(SymbolIcons::image(QStringLiteral("arrow.right"), 14, faded(label), ratio)),
                QIcon::Disabled);
        submit->setIcon(arrow);
        // The colours are written with their alpha channel; the plain name() used for the tabs
        // drops it, and the fading would be lost.
        submit->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; "
                                             "border-radius: 10px; padding: 11px 0; }"
                                             "QPushButton:disabled { color: %3; background: %4; }")
                                  .arg(label.name(QColor::HexArgb), fill.name(QColor::HexArgb),
                                       faded(label).name(QColor::HexArgb), faded(fill).name(QColor::HexArgb)));
        // The view decides whether the form may be sent. When it may not, the button takes the
        // disabled colours set just above.
        submit->setEnabled(view.isSubmitAuthEnabled());
    });
    formColumn->addWidget(submit);
    // At most 440 wide, centred under the header.
    column->addWidget(CappedColumnLayout::wrap(form, 440, Qt::AlignHCenter, content));
    // The cap above applies to the form alone; the header shares the column but keeps its own
    // width.
    return SetupChrome::centredColumn(content, &view);
}
