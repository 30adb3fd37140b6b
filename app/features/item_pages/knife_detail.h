// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the item detail shows and does, without widgets: the pager's ids, the page's texts, the
// menu's entries, the specification rows, the sale's disposition, the gallery's images, and the
// actions that reach the repository (refresh, delete, move, share link, receipt address).

#include "data/item_spec_field.h"
#include "data/knife.h"
#include "data/valuation_confidence.h"
#include "features/vault/vault_mutation.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace dadav {

class ProviderContainer;
class VaultRepository;

inline const QString kDetailLoadFailure = QStringLiteral("Couldn't load this piece.");
inline const QString kVaultRefreshFailure =
    QStringLiteral("Some information couldn\u2019t refresh. Check your connection and try again.");
inline const QString kDetailDeleteExpired =
    QStringLiteral("Couldn't delete \u2014 your session may have expired. Sign in again and retry.");
inline const QString kDetailValueDisclaimer =
    QStringLiteral("Estimate for information only \u2014 not an appraisal.");
inline const QString kDetailImportedPhotoNotice = QStringLiteral(
    "Heads up: viewers won\u2019t see the imported product photo \u2014 legal requirements mean we can "
    "only show photos you took yourself.");
inline const QString kDetailNoReceiptApp = QStringLiteral("No app could open the receipt.");
inline const QString kCollectionMarker = QStringLiteral("__collection__");
// The steel every detail radar is drawn against.
inline const QString kReferenceSteelKey = QStringLiteral("s30v");

// "/vault/<id>", the item detail (opened with the listed ids as its siblings).
[[nodiscard]] QString vaultItemLocation(const QString& itemId);

// The ids the pager walks and the page it opens on: the sibling list as given when it holds the
// item (order and repeats kept; the item's first place), else the item alone.
struct DetailPagerStart {
    QStringList ids;
    int index = 0;
    friend bool operator==(const DetailPagerStart&, const DetailPagerStart&) = default;
};
[[nodiscard]] DetailPagerStart detailPagerStart(const QString& id,
                                                const std::optional<QStringList>& siblings);
// "5 of 12"; none for a single page.
[[nodiscard]] std::optional<QString> detailPageTitle(const DetailPagerStart& pager);

// Whether the member's queue of offline writes holds an entry for the item.
[[nodiscard]] bool detailPending(const std::vector<VaultMutation>& queue, const QString& id);

// "#12 · BENCHMADE", or the brand in capitals without an inventory number.
[[nodiscard]] QString detailEyebrow(const Knife& item);

// The valuation confidence shown under the value, when the value is set and not the member's own.
struct DetailConfidence {
    ConfidenceLevel level = ConfidenceLevel::Low;
    QString badge;   // "MEDIUM · 75%"
    QString reasons; // "5 sold comps · exact match"
    friend bool operator==(const DetailConfidence&, const DetailConfidence&) = default;
};
[[nodiscard]] std::optional<DetailConfidence> detailConfidence(const Knife& item);
[[nodiscard]] quint32 confidenceColor(ConfidenceLevel level); // 0xAARRGGBB

// The value card's headline figure: the estimate in US dollars, the currency valuations are kept in.
[[nodiscard]] QString detailValueHeadline(const Knife& item);
// "Shipping $20", "Tax $8", "MSRP / MAP $250", each only when set, in the purchase currency.
[[nodiscard]] QStringList detailCostTexts(const Knife& item);

// The overflow menu, built each time it opens.
struct DetailMenuEntry {
    QString value;
    QString label;
    friend bool operator==(const DetailMenuEntry&, const DetailMenuEntry&) = default;
};
[[nodiscard]] std::vector<DetailMenuEntry> detailMenuEntries(const Knife& item,
                                                             const std::optional<QString>& memberId);
[[nodiscard]] QString detailDeleteText(const Knife& item);

// The specification rows of the page's table, by category.
[[nodiscard]] std::vector<SpecRow> detailSpecRows(const Knife& item);

// The sale of a sold item as its card shows it.
struct DetailDisposition {
    QString soldFor;
    QString realized;     // "—", or "+$130" above 0
    int realizedSign = 0; // 1, -1, or 0 when zero or unknown
    QStringList details;  // "Date …", "Via …", "To …", "Costs …", "Net …", "Held …d"
    std::optional<QString> note;
    std::optional<QString> soldNotes;
    friend bool operator==(const DetailDisposition&, const DetailDisposition&) = default;
};
[[nodiscard]] DetailDisposition detailDisposition(const Knife& item);

// The gallery's images: the cover first when set, then the photos; repeats and empty texts dropped.
[[nodiscard]] QStringList detailGalleryImages(const std::optional<QString>& cover,
                                              const std::vector<QString>& photos);

// A signed address of the receipt at `path` in the private bucket "receipts", valid 300 seconds; a
// storage failure arrives as a runtime_error carrying the storage's message.
QCoro::Task<QUrl> signedReceiptUrl(VaultRepository& repository, QString path);
// The one write of a rating column ("rating_price", "rating_value", "rating_quality" with 1 to 5 or
// null, "ratings_public" with a bool), then the item and the list read again.
QCoro::Task<void> saveKnifeRating(ProviderContainer& container, QString id, QString column, Json value);
// The backend's address, for isShareSafeImageUrl.
[[nodiscard]] QUrl backendOrigin(const VaultRepository& repository);

} // namespace dadav
