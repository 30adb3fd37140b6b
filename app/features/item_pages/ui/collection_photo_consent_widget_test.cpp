// SPDX-License-Identifier: GPL-3.0-or-later
// The publication-permission dialog offscreen: what it shows for an eligible cover, the rights box
// after switching on, Save waiting for the tick, a tap outside that does not close it, Escape that
// does, and the gallery shot.
#include "features/item_pages/ui/collection_photo_consent.h"

#include "core/media/media_providers.h"
#include "core/platform/connectivity_providers.h"
#include "core/state/provider_container.h"
#include "features/item_pages/collection_photo_consent_controller.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_screen_test_overrides.h"
#include "testing/gallery.h"
#include "testing/run_task.h"
#include "testing/scripted_backend.h"
#include "testing/widget_test.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace dadav {
namespace {

using namespace Qt::StringLiterals;

// Drives the permission dialog as a member would, from opening to Escape, with a signed-in member,
// a working connection and an empty outbox supplied by overrides. The fixture's container must
// outlive the dialog's pending work, so the destructor drains events before the members are
// destroyed. One test walks through the states in order, each click building on the state before
// it.
class PhotoConsentDialogTest : public test::WidgetTest {
protected:
    ~PhotoConsentDialogTest() override { test::drainEvents(); }
    ProviderContainer container{std::vector<Override>{
        test::overrideSignedInMember([](Ref&) { return std::optional<QString>(test::kScriptedMember); }),
        overrideWithValue(isOnlineProvider, true),
        overrideWith(
            vaultOutboxProvider,
            [](Ref&) -> QCoro::Task<std::vector<VaultMutation>> { co_return std::vector<VaultMutation>{}; }),
        overrideWithValue(memberMediaProjectProvider, QUrl(u"https://proj.example.co"_s)),
    }};
};

TEST_F(PhotoConsentDialogTest, SwitchingOnAsksForTheRightsBeforeSaving) {
    auto root = std::make_unique<QWidget>();
    root->resize(1280, 800);
    QWidget& window = show(std::move(root));
    Knife item;
    item.id = u"k1"_s;
    item.userId = test::kScriptedMember;
    item.brand = u"Benchmade"_s;
    item.model = u"Bugout"_s;
    item.updatedAt = u"2026-03-01T10:00:00Z"_s;
    // The cover's host equals the overridden media project and its folder is the signed-in
    // member's id, who also owns the item. The dialog is expected to treat such a cover as
    // eligible.
    item.coverImageUrl = u"https://proj.example.co/storage/v1/object/public/knife-covers/"_s +
                         test::kScriptedMember + u"/c.jpg"_s;
    // Turns true only after the awaited dialog completes, so it shows whether the dialog is open
    // or closed.
    bool closed = false;
    auto task = [&]() -> QCoro::Task<void> {
        co_await showCollectionPhotoConsent(&window, container, item);
        closed = true;
    }();
    ASSERT_TRUE(waitFor([&] { return find(u"photo-consent-switch"_s).isVisible(); }));
    EXPECT_EQ(find<QLabel>(u"consentItem"_s).text(), u"Benchmade Bugout"_s);
    EXPECT_FALSE(find(u"consentNotEligible"_s).isVisible());
    EXPECT_FALSE(find(u"photo-consent-license"_s).isVisible());
    // Nothing has been changed yet, so there is nothing to save.
    EXPECT_FALSE(find<QPushButton>(u"consentSave"_s).isEnabled());

    click(u"photo-consent-switch"_s);
    ASSERT_TRUE(waitFor([&] { return find(u"photo-consent-license"_s).isVisible(); }));
    // Switching on reveals the declaration but does not enable Save by itself; the tick below does
    // that.
    EXPECT_FALSE(find<QPushButton>(u"consentSave"_s).isEnabled());
    click(u"photo-consent-license"_s);
    EXPECT_TRUE(find<QPushButton>(u"consentSave"_s).isEnabled());
    EXPECT_TRUE(test::renderGalleryShot(window, u"collection_photo_consent"_s));

    // A tap on the scrim leaves the dialog open; Escape closes it.
    QTest::mouseClick(&find(u"dialogScrim"_s), Qt::LeftButton, {}, QPoint(5, 5));
    // Gives a wrongly triggered close time to reach the flag; without it the next check could pass
    // too early.
    test::drainEvents();
    EXPECT_FALSE(closed);
    // The key goes to the focused widget, as real input does, and reaches the dialog if that
    // widget leaves it unhandled.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return closed; }));
}

} // namespace
} // namespace dadav
