// SPDX-License-Identifier: GPL-3.0-or-later
// The stage at several window sizes: its factor, where the canvas shows, the bands' colour, and the
// gallery shots.
#include "desktop/presentation/ui/desktop_presentation_stage.h"

#include "core/theme/theme.h"
#include "testing/gallery.h"
#include "testing/widget_test.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// A canvas-filling child in the card colour with a cyan edge, so that the canvas's extent shows.
std::unique_ptr<QWidget> sampleView() {
    auto view = std::make_unique<QWidget>();
    view->setObjectName(QStringLiteral("sampleView"));
    // Has Qt paint the background of this plain widget from the style sheet set next.
    view->setAttribute(Qt::WA_StyledBackground);
    // The selector goes by the object name, so it has to match the one set above; it also keeps
    // the border off the label inside.
    view->setStyleSheet(
        QStringLiteral("#sampleView { background: %1; border: 4px solid %2; }")
            .arg(theme::color(theme::Role::Surface).name(), theme::color(theme::Role::Accent).name()));
    auto* layout = new QVBoxLayout(view.get());
    auto* label = new QLabel(QStringLiteral("1280 × 720"), view.get());
    label->setObjectName(QStringLiteral("sampleText"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::uiFont(64, QFont::Bold));
    layout->addWidget(label);
    return view;
}

class DesktopPresentationStageTest : public test::WidgetTest {
protected:
    // Created and shown on first use, then kept for the whole test, so successive sizes act on the
    // same stage. The fixture takes over the widget, and m_stage only observes it.
    DesktopPresentationStage& stage() {
        if (!m_stage)
            m_stage = &show(std::make_unique<DesktopPresentationStage>(sampleView()));
        return *m_stage;
    }
    void resizeTo(QSize size) {
        stage().resize(size);
        // The new size may take effect only after events have run, so this waits for it. The
        // viewport can equal the whole stage because the stage has no frame and no scroll bars. A
        // fatal failure leaves only this helper, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return stage().isVisible() && stage().viewport()->size() == size; }));
    }

private:
    DesktopPresentationStage* m_stage = nullptr;
};

TEST_F(DesktopPresentationStageTest, TheCanvasKeepsItsShapeScaledToFitAndCentred) {
    struct Case {
        QSize window;
        qreal scale;
        QRectF shown;
    };
    // The factor is the smaller of width / 1280 and height / 720. For 1920 by 1200 that is
    // min(1.5, 1.67) = 1.5: the canvas shows as 1920 by 1080 and the 120 rows left over are split
    // into 60 above and 60 below. For 1000 by 1000 it is 0.78125, giving a height of 562.5 and a
    // top of (1000 - 562.5) / 2 = 218.75.
    const Case cases[] = {
        {{1280, 720}, 1.0, {0, 0, 1280, 720}},
        {{1920, 1200}, 1.5, {0, 60, 1920, 1080}},  // bands above and below
        {{1280, 800}, 1.0, {0, 40, 1280, 720}},    // the reference window
        {{2560, 1080}, 1.5, {320, 0, 1920, 1080}}, // bands on the sides
        {{640, 720}, 0.5, {0, 180, 640, 360}},     // narrower than the canvas
        {{1000, 1000}, 0.78125, {0, 218.75, 1000, 562.5}},
        {{3840, 2160}, 3.0, {0, 0, 3840, 2160}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        resizeTo(c.window);
        EXPECT_DOUBLE_EQ(stage().canvasScale(), c.scale);
        // canvasScale reads only the horizontal factor, so the vertical one is compared
        // separately.
        EXPECT_DOUBLE_EQ(stage().transform().m22(), c.scale) << "scaled unevenly";
        const QRectF shown = stage().canvasRect();
        // The view places the canvas on whole pixels.
        EXPECT_NEAR(shown.left(), c.shown.left(), 1.0);
        EXPECT_NEAR(shown.top(), c.shown.top(), 1.0);
        // The size follows from the factor alone, so it gets a much tighter tolerance than the
        // position.
        EXPECT_NEAR(shown.width(), c.shown.width(), 0.01);
        EXPECT_NEAR(shown.height(), c.shown.height(), 0.01);
    }
    // Only the view's transform scales, so the layout inside the canvas is computed for 1280 by
    // 720 at each window size.
    EXPECT_EQ(stage().canvas().size(), QSize(1280, 720)) << "the canvas itself never changes size";
}

TEST_F(DesktopPresentationStageTest, TheBandsShowThePageColourAndTheCanvasTheView) {
    const QColor page = theme::color(theme::Role::Background);
    const QColor view = theme::color(theme::Role::Surface);
    struct Probe {
        QPoint at;
        QColor expected;
    };
    struct Case {
        QSize window;
        std::vector<Probe> probes;
    };
    // At 1920 by 1200 the bands are rows 0 to 59 and 1140 to 1199; at 2560 by 1080 they are
    // columns 0 to 319 and 2240 to 2559. The probes for the view keep clear of its edge, 4 units
    // scaled to 6 pixels, and of the text in the middle.
    const Case cases[] = {
        {{1920, 1200}, {{{960, 20}, page}, {{960, 1180}, page}, {{960, 300}, view}, {{100, 600}, view}}},
        {{2560, 1080}, {{{100, 540}, page}, {{2460, 540}, page}, {{500, 300}, view}, {{2200, 800}, view}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.window.width()).arg(c.window.height()).toStdString());
        resizeTo(c.window);
        const QImage shot = stage().grab().toImage();
        // The probes are positions in the window read as image pixels, which works only if the
        // shot has one pixel per unit.
        ASSERT_EQ(shot.size(), c.window);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(QStringLiteral("at %1,%2").arg(probe.at.x()).arg(probe.at.y()).toStdString());
            EXPECT_EQ(shot.pixelColor(probe.at).name(), probe.expected.name());
        }
        const QString file = test::galleryFile(
            QStringLiteral("presentation_stage_%1x%2").arg(c.window.width()).arg(c.window.height()));
        // QImage::save creates no directories, so the folder has to exist first.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        EXPECT_TRUE(shot.save(file, "PNG"));
    }
}

TEST_F(DesktopPresentationStageTest, TheCanvasFollowsTheStagesLocale) {
    QWidget page;
    page.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Declared after the page, the stage is destroyed first and leaves the page's list of children
    // before the page would delete it.
    const DesktopPresentationStage onPage(sampleView(), &page);
    EXPECT_EQ(onPage.canvas().locale(), page.locale());
    // The first expectation covers the copy made in the constructor; this change reaches the
    // canvas only through the stage's changeEvent.
    page.setLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(onPage.canvas().locale(), QLocale(QLocale::German, QLocale::Germany));
}

TEST_F(DesktopPresentationStageTest, GalleryShot) {
    EXPECT_TRUE(test::renderGalleryShot(stage(), QStringLiteral("presentation_stage")));
}

} // namespace
} // namespace dadav
