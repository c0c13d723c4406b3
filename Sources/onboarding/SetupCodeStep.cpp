/*
 * Builds the page for typing the e-mail code. The widgets are made once; afterwards the redraws
 * registered with onRefresh copy the view's state into them, while edits and clicks go the other
 * way, into SetupView's methods. No digits, focus or cooldown are stored here. The redraws hold
 * plain pointers to this page's widgets, so they must not run once the page is destroyed.
 */
#include "onboarding/SetupCodeStep.h"

#include "ui/ThemeLabel.h"
#include "ui/ZerbKorvelTheme.h"
#include "cloud/CloudSession.h"
#include "onboarding/SetupChrome.h"
#include "onboarding/SetupFlowStep.h"
#include "onboarding/SetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace T = ZerbKorvelTheme;

QWidget* SetupCodeStep::build(SetupFlowStep& flow)
{
    SetupView& view = flow.view();
    auto* content = new QWidget(&view);
    content->setMaximumWidth(440);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    const auto& pending = view.cloudSession().pendingVerificationEmail();
    QWidget* hero = SetupChrome::brandStepHero(QStringLiteral("envelope.badge"), QStringLiteral("Введи "),
                                               QStringLiteral("Прислали 6-значный код на ") +
                                                   pending.value_or(QStringLiteral("твой email")) +
                                                   QStringLiteral(". Загляни в почту — там письмо от ЗербКорвел."),
                                               QStringLiteral("код"), content);
    column->addWidget(hero);
    // The hero was built with the address known at that moment; this redraw follows later changes
    // of it, with the same fallback words when there is none. The sentence stands here twice, so a
    // change of wording belongs in both places.
    if (auto* subtitle = hero->findChild<QLabel*>(QStringLiteral("heroSubtitle"))) {
        flow.onRefresh([&view, subtitle] {
            const QString text = QStringLiteral("Прислали 6-значный код на ") +
                                 view.cloudSession().pendingVerificationEmail().value_or(QStringLiteral("твой email")) +
                                 QStringLiteral(". Загляни в почту — там письмо от ЗербКорвел.");
            if (subtitle->text() != text)
                subtitle->setText(text);
        });
    }

    auto* cells = new QHBoxLayout;
    cells->setSpacing(8);
    for (int i = 0; i < 6; ++i) {
        auto* cell = new QLineEdit(content);
        // The focus redraw below finds a cell by this name, codeCell_0 to codeCell_5, so the
        // number must stay the cell's index in the state.
        cell->setObjectName(QStringLiteral("codeCell_%1").arg(i));
        cell->setFixedSize(50, 60);
        cell->setAlignment(Qt::AlignCenter);
        cell->setFont(T::Typography::mono(26));
        cell->setFrame(false);
        // textEdited fires for the user's edits but not for setText, so the redraw below can write
        // a cell without calling codeCellEdited again. The cell sets no maximum length, so the
        // text passed on may be longer than one digit.
        QObject::connect(cell, &QLineEdit::textEdited, &view,
                         [&view, i](const QString& text) { view.codeCellEdited(i, text); });
        // A click into a cell moves the focus state there.
        cell->installEventFilter(&view);
        flow.onRefresh([&view, cell, i] {
            const QString value = view.state().codeDigits.value(i);
            // Writing only a differing value matters while the user types, as setText moves the
            // cursor to the end and drops the selection and undo history.
            if (cell->text() != value)
                cell->setText(value);
            // An empty focusedCodeIndex equals no index, so then no cell gets the thicker accent
            // border.
            const bool focused = view.state().focusedCodeIndex == i;
            cell->setStyleSheet(
                QStringLiteral("QLineEdit { color: %1; background: %2; border: %3px solid %4; "
                               "border-radius: 10px; }")
                    .arg(T::ink().name(),
                         value.isEmpty() ? T::paper().name() : QColor::fromRgbF(0.98f, 0.965f, 0.929f).name(),
                         focused ? QStringLiteral("1.5") : QStringLiteral("1"),
                         focused ? T::terracottaDeep().name() : T::hair().name()));
            // The cells take no input while a code is being verified.
            cell->setEnabled(!view.state().isVerifyingCode);
        });
        cells->addWidget(cell);
    }
    // Equal stretches on both sides centre the cells, which take 6 * 50 + 5 * 8 = 340 of the
    // content's 440 pixels at most.
    cells->insertStretch(0, 1);
    cells->addStretch(1);
    column->addSpacing(6);
    column->addLayout(cells);
    // This points at the optional that flow refers to, not at flow itself, so the redraw can go on
    // using it after the build is over.
    std::optional<int>* appliedFocus = &flow.appliedCodeFocus();
    // Moves the keyboard focus only when the state's index differs from the one last applied;
    // otherwise each refresh would pull the focus back into a cell. It is registered after the
    // cells' own redraws, so that, run in that order, a cell is enabled again before it is asked
    // to take the focus, which a disabled widget cannot do.
    flow.onRefresh([&view, content, appliedFocus] {
        if (view.state().focusedCodeIndex == *appliedFocus)
            return;
        *appliedFocus = view.state().focusedCodeIndex;
        // The empty value has been recorded by now, so an index going from 2 to none and back to 2
        // counts as a change and focuses cell 2 again.
        if (!view.state().focusedCodeIndex)
            return;
        if (auto* cell =
                content->findChild<QLineEdit*>(QStringLiteral("codeCell_%1").arg(*view.state().focusedCodeIndex)))
            cell->setFocus(Qt::OtherFocusReason);
    });
    // The error line stands centred under the cells, as the column's other parts do.
    column->addWidget(flow.errorLine([&view] { return view.state().verifyError; }, content, true));

    auto* links = new QVBoxLayout;
    links->setSpacing(8);
    QPushButton* resend = SetupChrome::flatButton(
        QStringLiteral("Прислать код ещё раз"), T::Typography::body(12.5, QFont::Medium), T::terracottaDeep(), content);
    resend->setObjectName(QStringLiteral("resendCode"));
    // Starting from the button's own font keeps the size and weight given above and adds only the
    // underline.
    QFont underlined = resend->font();
    underlined.setUnderline(true);
    resend->setFont(underlined);
    QObject::connect(resend, &QPushButton::clicked, &view, &SetupView::resendCode);
    QLabel* countdown = ThemeLabel::plain(QString(), T::Typography::body(12.5), T::muted(), content);
    countdown->setObjectName(QStringLiteral("resendCountdown"));
    // Link and countdown take turns in the same place: a cooldown of 30 hides the link and shows
    // the countdown with 30, and at 0 the link returns. Both are set in one redraw, so they do not
    // show together.
    flow.onRefresh([&view, resend, countdown] {
        const bool linkShown = view.state().resendCooldown < 1;
        resend->setVisible(linkShown);
        countdown->setVisible(!linkShown);
        countdown->setText(QStringLiteral("Прислать ещё раз через ") + QString::number(view.state().resendCooldown) +
                           QStringLiteral("с"));
    });
    links->addWidget(resend, 0, Qt::AlignHCenter);
    links->addWidget(countdown, 0, Qt::AlignHCenter);
    QPushButton* change =
        SetupChrome::flatButton(QStringLiteral("Изменить email"), T::Typography::body(11.5), T::muted(), content);
    change->setObjectName(QStringLiteral("changeEmail"));
    // Leaving this step is up to the view; the button only passes the click on and changes nothing
    // on the page.
    QObject::connect(change, &QPushButton::clicked, &view, &SetupView::changeEmail);
    links->addWidget(change, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addLayout(links);
    return SetupChrome::centredColumn(content, &view);
}
