// SPDX-License-Identifier: GPL-3.0-or-later
// The two entry gates without a backend: what they show, their keys, and the gallery shots.
#include "features/profile/ui/banned_screen.h"
#include "features/profile/ui/welcome_screen.h"

#include "testing/gallery.h"
#include "testing/scripted_backend.h"
#include "testing/temp_dir.h"
#include "testing/widget_test.h"
#include "testing/window_container.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace dadav {
namespace {

// Shows the welcome and the suspended screen over a scripted backend and checks their texts,
// button keys and accessible names. No button is pressed, so what is checked is each screen as it
// first appears. Each test ends by rendering a gallery shot of its screen.
class EntryGatesTest : public test::WidgetTest {
protected:
    TempDir dir;
    test::ScriptedBackend backend;
    // The initializer uses backend and dir, so this member has to stay declared after both. That
    // order also destroys the container before them.
    std::unique_ptr<ProviderContainer> container = test::windowContainer(backend, dir).container();

    // Hidden labels are included, so a match proves that the text exists in the screen, not that
    // it can be seen.
    [[nodiscard]] QStringList texts() const {
        QStringList out;
        for (const QLabel* label : root().findChildren<QLabel*>())
            out.append(label->text());
        return out;
    }
};

TEST_F(EntryGatesTest, WelcomeShowsTheTermsAndItsControls) {
    auto& screen = show(std::make_unique<WelcomeScreen>(*container, QStringLiteral("/case/42")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Before you enter the vault")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("welcome_accept_button")).text(),
              QStringLiteral("I agree — enter DADAV"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("welcome_terms_link")).accessibleName(),
              QStringLiteral("Terms"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("welcome_privacy_link")).accessibleName(),
              QStringLiteral("Privacy"));
    // The progress widget can be found by its key from the start, but has to stay hidden while
    // nothing is being accepted.
    EXPECT_FALSE(find(QStringLiteral("welcome_accept_progress")).isVisible());
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("profile_welcome")));
}

TEST_F(EntryGatesTest, BannedShowsTheSuspensionAndItsTwoWaysOut) {
    auto& screen = show(std::make_unique<BannedScreen>(*container));
    EXPECT_TRUE(texts().contains(QStringLiteral("Account suspended")));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("banned_message_button")).text(),
              QStringLiteral("Message DADAV"));
    EXPECT_EQ(find<QPushButton>(QStringLiteral("banned_sign_out_button")).text(), QStringLiteral("Sign out"));
    EXPECT_TRUE(test::renderGalleryShot(screen, QStringLiteral("profile_banned")));
}

} // namespace
} // namespace dadav
