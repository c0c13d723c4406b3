#include "SetupViewFixture.h"

#include "app/ZerbKorvelTheme.h"

#include <QDir>
#include <QImage>

namespace {

using Step = SetupView::SetupStep;
namespace T = ZerbKorvelTheme;

bool near(QColor a, QColor b, int tolerance = 12)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

class SetupViewRenderTest : public SetupViewFixture {
protected:
    QImage render(const QString& name)
    {
        settle();
        const QImage image = view->grab().toImage();
        QDir().mkpath(QStringLiteral(ZK_RENDER_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(ZK_RENDER_DIR "/") + name + QStringLiteral(".png")));
        return image;
    }

    QColor pixelAt(const QImage& image, QWidget* widget, QPoint local) const
    {
        const QPoint p = widget->mapTo(view.get(), local) * image.devicePixelRatio();
        return image.pixelColor(p);
    }

    // The bar as drawn: the primary button's fill and the marked dot of the indicator.
    void checkBar(const QImage& image, Step s)
    {
        QWidget* button = primary();
        const QColor fill = pixelAt(image, button, QPoint(6, button->height() / 2 - 2));
        EXPECT_TRUE(near(fill, button->isEnabled() ? T::ink() : T::muted()))
            << "primary fill " << fill.name().toStdString();
        auto* indicator = child(QStringLiteral("stepIndicator"));
        const int left = (indicator->width() - indicator->sizeHint().width()) / 2;
        int x = left;
        // A long primary title covers the indicator, as the bar lays them over each other.
        const QRect buttonArea(button->mapTo(view.get(), QPoint(0, 0)), button->size());
        for (int i = 0; i < 6; ++i) {
            const bool current = i == int(s);
            const int d = current ? 7 : 5;
            if (buttonArea.contains(indicator->mapTo(view.get(), QPoint(x + d / 2, indicator->height() / 2)))) {
                x += d + 6;
                continue;
            }
            const QColor dot = pixelAt(image, indicator, QPoint(x + d / 2, indicator->height() / 2));
            EXPECT_TRUE(near(dot, current ? T::terracottaDeep() : T::hair(), 20))
                << "dot " << i << " " << dot.name().toStdString() << " at " << x << " in " << indicator->width() << "x"
                << indicator->height() << " hint " << indicator->sizeHint().width();
            x += d + 6;
        }
    }
};

TEST_F(SetupViewRenderTest, EveryStepRendersWithItsBar)
{
    harness.permissions.accessibility = false;
    harness.permissions.microphone = Permissions::MicrophoneAuthorization::authorized;
    makeView();
    for (const Step s : {Step::welcome, Step::auth}) {
        SetupViewTestAccess::setStep(*view, s);
        checkBar(render(QStringLiteral("step%1").arg(int(s))), s);
    }
    bool registered = false;
    session->registerAccount(QStringLiteral("new@example.ru"), QStringLiteral("long enough"),
                             [&registered](CloudResult<void> r) { registered = r.ok(); });
    ASSERT_TRUE(waitFor([&registered] { return registered; }));
    SetupViewTestAccess::setStep(*view, Step::verifyCode);
    ASSERT_EQ(step(), Step::verifyCode);
    checkBar(render(QStringLiteral("step2")), Step::verifyCode);
    for (const Step s : {Step::permissions, Step::shortcut, Step::ready}) {
        SetupViewTestAccess::setStep(*view, s);
        const QImage image = render(QStringLiteral("step%1").arg(int(s)));
        checkBar(image, s);
        if (s == Step::permissions) {
            // Microphone granted: its tile is moss-tinted; accessibility missing: terracotta.
            QWidget* mic = child(QStringLiteral("microphoneRow"));
            QWidget* access = child(QStringLiteral("accessibilityRow"));
            const QColor micTile = pixelAt(image, mic, QPoint(14 + 3, mic->height() / 2));
            const QColor accessTile = pixelAt(image, access, QPoint(14 + 3, access->height() / 2));
            EXPECT_GT(micTile.green() - micTile.red(), accessTile.green() - accessTile.red());
        }
    }
    // Signed in, the auth step's bar offers Continue in ink.
    signIn();
    SetupViewTestAccess::setStep(*view, Step::auth);
    checkBar(render(QStringLiteral("step1_signed_in")), Step::auth);
}

} // namespace
