// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/item_pages/knife_detail.h"

#include "core/backend/backend_client.h"
#include "core/backend/backend_errors.h"
#include "core/state/provider_container.h"
#include "data/edc_category.h"
#include "data/pretty.h"
#include "data/steels.h"
#include "features/vault/vault_currency.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "util/format.h"

#include <QSet>

#include <chrono>

namespace dadav {

namespace {

// Turns an item into the texts, rows and choices its detail page shows, and carries out a few of
// the page's backend actions. Most functions are pure: they read a Knife and return a finished
// value, with absent data shown as a dash, left out or returned as none, depending on the place.
// The last functions work through the vault repository, and the two coroutines among them take
// references that must stay valid until the task has finished.
const QString kDetailDot = QStringLiteral(" \u00b7 ");

bool present(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// Only a missing text gets the dash; a text that is set but empty is returned empty.
QString orDash(const std::optional<QString>& text) {
    return text ? *text : kMissingValue;
}

} // namespace

QString vaultItemLocation(const QString& itemId) {
    return QStringLiteral("/vault/") + itemId;
}

// An id missing from the siblings, or a missing list, falls back to a single page, so the index is
// always valid for the ids returned. With siblings a, b, c and id b, the pager opens at index 1.
DetailPagerStart detailPagerStart(const QString& id, const std::optional<QStringList>& siblings) {
    if (siblings) {
        const qsizetype at = siblings->indexOf(id);
        if (at >= 0)
            return {*siblings, static_cast<int>(at)};
    }
    return {QStringList{id}, 0};
}

// The index counts from 0, so index 4 among 12 ids reads "5 of 12".
std::optional<QString> detailPageTitle(const DetailPagerStart& pager) {
    if (pager.ids.size() < 2)
        return std::nullopt;
    return QString::number(pager.index + 1) + QStringLiteral(" of ") + QString::number(pager.ids.size());
}

bool detailPending(const std::vector<VaultMutation>& queue, const QString& id) {
    for (const VaultMutation& entry : queue)
        if (entry.id == id)
            return true;
    return false;
}

// The dot belongs to the number and is added with it, so an item without one starts straight with
// the brand.
QString detailEyebrow(const Knife& item) {
    QString eyebrow;
    if (item.inventoryNo)
        eyebrow = QStringLiteral("#") + QString::number(*item.inventoryNo) + kDetailDot;
    return eyebrow + item.brand.toUpper();
}

// The member's own value gets no score, since it is no estimate. A sample of 5 is scored as an
// exact match; a sample of 0 or a missing one is scored as an AI price, but only the missing one
// is passed on as none.
std::optional<DetailConfidence> detailConfidence(const Knife& item) {
    if (!item.currentValue || item.valueSource == QStringLiteral("user"))
        return std::nullopt;
    const int n = item.valueSampleSize ? static_cast<int>(*item.valueSampleSize) : 0;
    const ConfidenceResult result =
        scoreConfidence(item.valueSampleSize ? std::optional<int>(n) : std::nullopt,
                        n < 1 ? PriceSource::Ai : PriceSource::Exact);
    return DetailConfidence{result.level, result.levelLabel.toUpper() + kDetailDot + result.percent(),
                            result.reasons};
}

quint32 confidenceColor(ConfidenceLevel level) {
    switch (level) {
    case ConfidenceLevel::High:
        return 0xFF49E5A6;
    case ConfidenceLevel::Medium:
        return 0xFFFFAB00;
    case ConfidenceLevel::Low:
        // Low leaves the switch and shares the grey below, which also answers for a value outside
        // the enum.
        break;
    }
    return 0xFF8A909C;
}

QString detailValueHeadline(const Knife& item) {
    // Valuations are stored in US dollars; the purchase currency would mislabel them.
    return money(item.currentValue, QStringLiteral("USD"));
}

QStringList detailCostTexts(const Knife& item) {
    QStringList texts;
    if (item.shippingCost)
        texts << QStringLiteral("Shipping ") + money(item.shippingCost, item.purchaseCurrency);
    if (item.taxPaid)
        texts << QStringLiteral("Tax ") + money(item.taxPaid, item.purchaseCurrency);
    if (item.msrp)
        texts << QStringLiteral("MSRP / MAP ") + money(item.msrp, item.purchaseCurrency);
    return texts;
}

// Share, compare, move and delete are always offered, and the loan and label entries come between
// them when they apply. The value is the entry's key, the label its text.
std::vector<DetailMenuEntry> detailMenuEntries(const Knife& item, const std::optional<QString>& memberId) {
    std::vector<DetailMenuEntry> entries{{QStringLiteral("share"), QStringLiteral("Share link")},
                                         {QStringLiteral("compare"), QStringLiteral("Compare with\u2026")}};
    // A loan needs a signed-in member who owns the item, and a single piece that is not archived,
    // sold or for sale. A quantity of 2 already rules it out.
    const bool loanable = memberId && item.userId == *memberId && !item.isArchived && !item.soldAt &&
                          !item.forSaleAt && item.quantity == 1;
    if (loanable)
        entries.push_back({QStringLiteral("loan"), QStringLiteral("Record a loan")});
    if (item.inventoryNo)
        entries.push_back({QStringLiteral("print-label"), QStringLiteral("Print inventory label")});
    entries.push_back({QStringLiteral("move"), QStringLiteral("Move to sub-vault\u2026")});
    entries.push_back({QStringLiteral("delete"), QStringLiteral("Delete")});
    return entries;
}

QString detailDeleteText(const Knife& item) {
    return item.title() + QStringLiteral(" will move to the recycle bin. You can restore it within 30 days.");
}

// The inventory number comes first for both kinds of item, then the rows of the category, then the
// shared tail. Rows without a value mostly stay with a placeholder; the inventory and reference
// numbers are left out instead.
std::vector<SpecRow> detailSpecRows(const Knife& item) {
    std::vector<SpecRow> rows;
    if (item.inventoryNo)
        rows.push_back(
            {QStringLiteral("Inventory #"), QStringLiteral("#") + QString::number(*item.inventoryNo)});
    // Both branches end with these rows, so they are written once. It appends to rows at the time
    // of the call and has to run after the category's own rows.
    const auto tail = [&] {
        rows.push_back({QStringLiteral("Weight"), weightOz(item.weightG)});
        if (item.category == QStringLiteral("knife")) {
            rows.push_back({QStringLiteral("Year"),
                            item.yearOfMake ? QString::number(*item.yearOfMake) : kMissingValue});
        }
        rows.push_back({QStringLiteral("Condition"), pretty(item.condition)});
        rows.push_back({QStringLiteral("Acquired"), shortDate(item.acquiredDate)});
        if (present(item.referenceNumber))
            rows.push_back({QStringLiteral("Reference #"), *item.referenceNumber});
        rows.push_back({QStringLiteral("Serial"), orDash(item.serialNumber)});
    };
    if (item.category == QStringLiteral("knife")) {
        const Material* material = resolveMaterial(item.handleMaterial);
        rows.push_back({QStringLiteral("Steel"), steelDisplay(item.bladeSteel).value_or(QString())});
        rows.push_back({QStringLiteral("Blade shape"), pretty(item.bladeShape)});
        rows.push_back({QStringLiteral("Grind"), pretty(item.bladeGrind)});
        rows.push_back({QStringLiteral("Blade length"), lengthIn(item.bladeLengthMm)});
        rows.push_back({QStringLiteral("Thickness"), stockIn(item.bladeThicknessMm)});
        rows.push_back({QStringLiteral("Finish"), orDash(item.bladeFinish)});
        rows.push_back({QStringLiteral("Blade color"), pretty(item.bladeColor)});
        rows.push_back({QStringLiteral("Damascus"), pretty(item.damascusPattern)});
        // A recognised material shows its proper name; other text is shown as the member entered
        // it, and a missing one as the dash.
        rows.push_back({QStringLiteral("Handle"), material ? material->name : orDash(item.handleMaterial)});
        rows.push_back({QStringLiteral("Handle length"), lengthIn(item.handleLengthMm)});
        rows.push_back({QStringLiteral("Handle color"), pretty(item.scaleColor)});
        rows.push_back({QStringLiteral("Pocket clip"), pretty(item.pocketClip)});
        rows.push_back({QStringLiteral("Lock"), pretty(item.lockType)});
        rows.push_back({QStringLiteral("Opener"), pretty(item.opener)});
        rows.push_back({QStringLiteral("Bearings"), pretty(item.bearings)});
        tail();
        return rows;
    }
    const EdcCategory& category = edcCategory(item.category);
    rows.push_back({QStringLiteral("Type"), category.label.toString()});
    // The label of this row depends on the category, while the value comes from the same handle
    // material column that a knife uses.
    rows.push_back({category.materialField.toString(), orDash(item.handleMaterial)});
    for (SpecRow& row : specRowsFor(item.category, item.specs))
        rows.push_back(std::move(row));
    tail();
    return rows;
}

// Builds the sale card in two currencies: price, costs and net in the sale's, the realized gain in
// the purchase's. A price of 300 with fees of 20 and shipping of 10 gives costs of 30 and a net of
// 270.
DetailDisposition detailDisposition(const Knife& item) {
    DetailDisposition out;
    // A sale without a currency of its own counts as made in the purchase currency.
    const QString saleCurrency = item.soldCurrency.value_or(item.purchaseCurrency);
    const double costs = item.soldFees.value_or(0) + item.soldShipping.value_or(0);
    // Without a price there is no net, even when fees are recorded; taking the price as 0 would
    // show a made-up loss.
    const std::optional<double> net =
        item.soldPrice ? std::optional<double>(*item.soldPrice - costs) : std::nullopt;
    const std::optional<double> gain = realizedPnl(item);
    out.soldFor = money(item.soldPrice, saleCurrency);
    if (gain) {
        // The sign is kept apart from the text, so it need not be read out of a formatted amount.
        // Zero gives 0 and no plus, the same sign as an unknown gain.
        out.realizedSign = *gain > 0 ? 1 : (*gain < 0 ? -1 : 0);
        out.realized = (*gain > 0 ? QStringLiteral("+") : QString()) + money(gain, item.purchaseCurrency);
    } else {
        out.realized = kMissingValue;
    }
    if (item.soldAt)
        out.details << QStringLiteral("Date ") + *item.soldAt;
    if (item.soldVia)
        out.details << QStringLiteral("Via ") + *item.soldVia;
    if (item.soldTo)
        out.details << QStringLiteral("To ") + *item.soldTo;
    if (costs > 0)
        out.details << QStringLiteral("Costs ") + money(costs, saleCurrency);
    if (net)
        out.details << QStringLiteral("Net ") + money(net, saleCurrency);
    if (const auto days = holdingPeriodDays(item))
        out.details << QStringLiteral("Held ") + QString::number(*days) + QStringLiteral("d");
    // Explains a missing gain only when there is a sale price. With a purchase price on record the
    // note names the two currencies; without one it says the cost basis is missing.
    if (!gain && item.soldPrice) {
        out.note = item.purchasePrice
                       ? QStringLiteral("Bought in ") + item.purchaseCurrency + QStringLiteral(", sold in ") +
                             saleCurrency +
                             QStringLiteral(" \u2014 realized gain shown on the web app, which converts.")
                       : QStringLiteral("No cost basis recorded \u2014 realized gain unavailable.");
    }
    if (item.soldNotes)
        out.soldNotes = *item.soldNotes;
    return out;
}

// The set answers whether an address was seen, and the list keeps the order. Cover A with photos
// B, A and an empty text gives A, B, so a cover that is also among the photos appears once, in
// front.
QStringList detailGalleryImages(const std::optional<QString>& cover, const std::vector<QString>& photos) {
    QStringList images;
    QSet<QString> seen;
    const auto add = [&](const QString& address) {
        if (address.isEmpty() || seen.contains(address))
            return;
        seen.insert(address);
        images << address;
    };
    if (cover)
        add(*cover);
    for (const QString& photo : photos)
        add(photo);
    return images;
}

// The path is taken by value, since the coroutine may outlive the caller's string; the repository
// is a reference the caller has to keep alive.
QCoro::Task<QUrl> signedReceiptUrl(VaultRepository& repository, QString path) {
    const auto backend = repository.services().backend;
    // Only a storage failure is reworded here; other exceptions reach the caller unchanged.
    try {
        co_return co_await backend->storage(QStringLiteral("receipts"))
            .createSignedUrl(path, std::chrono::seconds(300));
    } catch (const StorageException& e) {
        // The storage's own sentence, without the status the exception's text adds.
        throw std::runtime_error(e.message().toStdString());
    }
}

// The id is taken by value because it is needed again after the wait. The column name is used as
// given, so the caller answers for its spelling and for the range of the value.
QCoro::Task<void> saveKnifeRating(ProviderContainer& container, QString id, QString column, Json value) {
    const auto repository = container.read(vaultRepositoryProvider);
    Json changes = Json::object();
    changes[column.toStdString()] = std::move(value);
    // Has to finish before the providers are invalidated, or they could read the old rating again.
    // If it throws, neither is invalidated and the exception goes to the caller.
    co_await repository->update(id, std::move(changes));
    container.invalidate(knifeProvider(id));
    // The list holds the same item, so it would go on showing the old rating if only the item were
    // read again.
    container.invalidate(vaultListProvider);
}

// Gives an empty address when the repository has no backend, so callers have to expect one.
QUrl backendOrigin(const VaultRepository& repository) {
    const auto& backend = repository.services().backend;
    return backend ? backend->config().url : QUrl();
}

} // namespace dadav
