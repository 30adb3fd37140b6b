// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/wishlist/wishlist_item_editor.h"

#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "data/edc_category.h"
#include "data/item_spec_field.h"
#include "features/wishlist/wishlist_repository.h"
#include "util/format.h"

#include <QPointer>

#include <cmath>

namespace dadav {

namespace {

// Moves a wanted item between its stored form, the editable texts and a backend write. Seeding
// fills the texts from an item, a draft is merged into them, and collecting turns them back into
// an item that saving hands to the repository. Values without a text travel in m_base, while spec
// rows live twice: as JSON in specValues and as editable text in m_specTexts. A form opened on an
// existing item has to load successfully before save or remove will do anything.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A stored price as the field shows it: a whole amount keeps one decimal ("150.0").
QString priceText(const std::optional<double>& price) {
    if (!price)
        return {};
    // Only whole amounts below 1e15 get the fixed one-decimal form; larger ones use the general
    // format below.
    if (std::trunc(*price) == *price && std::abs(*price) < 1e15)
        return QString::number(*price, 'f', 1);
    return QString::number(*price, 'g', 17);
}

// The text a spec row shows for a stored value. Null gives an empty row, while booleans, arrays
// and objects show their JSON text, so true becomes "true".
QString specValueText(const Json& value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Tested before is_number, which is also true for integers: the 15-digit format below would
    // round a 16-digit integer.
    if (value.is_number_integer())
        return QString::number(value.get<qint64>());
    if (value.is_number())
        return QString::number(value.get<double>(), 'g', 15);
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

} // namespace

QString wishlistPhotoExtension(const QString& fileName) {
    // Cuts Windows folders away, so the dot in "C:\dir.png\photo.jpeg" is not taken for the file's
    // own. Forward slashes need no cut: an ending such as "png/file" can't equal "png".
    const QString name = fileName.section(QLatin1Char('\\'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Without the dot test a file named just "png" would match, since mid(0) is the whole name.
    if (dot >= 0 && name.mid(dot + 1).toLower() == u"png")
        return QStringLiteral("png");
    return QStringLiteral("jpg");
}

WishlistItemEditorController::WishlistItemEditorController(QString listId, std::optional<QString> itemId,
                                                           std::shared_ptr<WishlistRepository> repository,
                                                           std::shared_ptr<Haptics> haptics,
                                                           std::function<void()> listsChanged,
                                                           QObject* parent)
    : QObject(parent)
    , m_listId(std::move(listId))
    , m_itemId(std::move(itemId))
    , m_repository(std::move(repository))
    , m_haptics(std::move(haptics))
    , m_listsChanged(std::move(listsChanged)) {
    // An edit counts as loading from construction on, so canWrite() is false even before load() is
    // called. A new item can be written at once.
    m_loading = m_itemId.has_value();
}

// Does nothing when no Haptics was given. The task runs detached, so save() and remove() go on
// without awaiting it.
void WishlistItemEditorController::errorHaptic() {
    if (m_haptics)
        runDetached(m_haptics->error(), QStringLiteral("wishlist editor"));
}

// Emits nothing itself: load() and save() set the error together with their flags and then emit
// changed() once.
void WishlistItemEditorController::setError(std::optional<QString> error) {
    m_error = std::move(error);
}

// The reference points into the hash and an insert may move entries, so don't keep it while asking
// for another key.
QString& WishlistItemEditorController::specText(const QString& key) {
    return m_specTexts[key];
}

// Leaves the texts and spec values alone, so going from knife to pen and back loses nothing.
// collect() and cleanedSpecs() apply the category when the item is built.
void WishlistItemEditorController::setCategory(const QString& key) {
    category = key;
    Q_EMIT changed();
}

// Replaces what the form holds, including texts the item lacks, which become empty.
void WishlistItemEditorController::seed(const WishlistItem& item) {
    m_base = item;
    // Only an item with an id is a stored one. Its target is what the backend holds, and save()
    // compares against it to decide whether the alert call is needed.
    if (item.id)
        m_loadedTarget = item.targetPrice;
    category = item.category;
    coverUrl = item.coverImageUrl;
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    texts.brand = text(item.brand);
    texts.model = text(item.model);
    texts.variant = text(item.variant);
    texts.steel = text(item.bladeSteel);
    texts.bladeShape = text(item.bladeShape);
    texts.grind = text(item.bladeGrind);
    texts.lockType = text(item.lockType);
    texts.material = text(item.handleMaterial);
    texts.notes = text(item.notes);
    texts.bladeLength = lengthMmToInput(item.bladeLengthMm);
    texts.target = priceText(item.targetPrice);
    texts.retail = priceText(item.retailPrice);
    hydrateSpecs(item.specs);
}

void WishlistItemEditorController::applyDraft(const Json& draft, bool overwrite) {
    // Parsed before any field is touched, so a draft of the wrong shape throws and leaves the form
    // as it was.
    const WishlistItem from = WishlistItem::fromJson(draft);
    const auto fill = [overwrite](QString& field, const QString& value) {
        if (value.isEmpty())
            return;
        // A text of only blanks counts as a gap and is filled even without `overwrite`.
        if (overwrite || field.trimmed().isEmpty())
            field = value;
    };
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QString()); };
    fill(texts.brand, text(from.brand));
    fill(texts.model, text(from.model));
    fill(texts.variant, text(from.variant));
    fill(texts.steel, text(from.bladeSteel));
    fill(texts.bladeShape, text(from.bladeShape));
    fill(texts.grind, text(from.bladeGrind));
    fill(texts.lockType, text(from.lockType));
    fill(texts.material, text(from.handleMaterial));
    fill(texts.bladeLength, lengthMmToInput(from.bladeLengthMm));
    if (from.retailPrice) {
        // The number as the draft wrote it: 288 stays "288", 99.5 is "99.5".
        const auto raw = draft.find("retail_price");
        fill(texts.retail, QString::fromStdString(raw->dump()));
    }
    // The hidden fields: the draft's over the member's with `overwrite`, else only into gaps.
    const auto pick = [overwrite](const auto& current, const auto& given) {
        const bool has = current.has_value();
        if (overwrite)
            return given.has_value() ? given : current;
        return has ? current : given;
    };
    // Starts from an empty item, so a hidden field not copied below is lost when a draft is
    // applied. A new one has to be added here, in seed's base by way of WishlistItem, and in
    // collect().
    WishlistItem base;
    base.bladeThicknessMm = pick(m_base.bladeThicknessMm, from.bladeThicknessMm);
    base.weightG = pick(m_base.weightG, from.weightG);
    base.bladeFinish = pick(m_base.bladeFinish, from.bladeFinish);
    base.bladeColor = pick(m_base.bladeColor, from.bladeColor);
    base.scaleColor = pick(m_base.scaleColor, from.scaleColor);
    base.damascusPattern = pick(m_base.damascusPattern, from.damascusPattern);
    base.pocketClip = pick(m_base.pocketClip, from.pocketClip);
    base.bearings = pick(m_base.bearings, from.bearings);
    base.opener = pick(m_base.opener, from.opener);
    // The member's own link wins even with `overwrite`.
    base.sourceUrl = m_base.sourceUrl ? m_base.sourceUrl : from.sourceUrl;
    base.specs = specValues;
    m_base = std::move(base);
    // Also ignores `overwrite`. An empty URL counts as no cover on either side.
    if ((!coverUrl || coverUrl->isEmpty()) && from.coverImageUrl && !from.coverImageUrl->isEmpty())
        coverUrl = from.coverImageUrl;
    if (m_haptics)
        m_haptics->mediumImpact();
    Q_EMIT changed();
}

bool WishlistItemEditorController::draftHasCover(const Json& draft) {
    if (!draft.is_object())
        return false;
    const auto found = draft.find("cover_image_url");
    // The type is tested before get<std::string>(), which throws on null or a number.
    return found != draft.end() && found->is_string() && !found->get<std::string>().empty();
}

// Fills the row texts of all categories, not just the chosen one, so the rows are ready after a
// switch. Keys without a stored value are reset to empty, which clears text left from an earlier
// seed.
void WishlistItemEditorController::hydrateSpecs(const Json& specs) {
    specValues = specs.is_object() ? specs : Json::object();
    for (const EdcCategory& edc : edcCategories()) {
        for (const ItemSpecField& field : specFieldsFor(edc.key)) {
            // Toggles have no text; cleanedSpecs() reads them straight from specValues.
            if (field.kind == ItemSpecFieldType::Toggle)
                continue;
            const std::string key = field.key.toString().toStdString();
            const auto found = specValues.find(key);
            specText(field.key.toString()) = found == specValues.end() ? QString() : specValueText(*found);
        }
    }
}

QCoro::Task<void> WishlistItemEditorController::load() {
    if (!m_itemId)
        co_return;
    // The form may be closed while the read is under way; the pointer then turns null and the
    // coroutine ends without touching members.
    QPointer<WishlistItemEditorController> self(this);
    m_loading = true;
    setError(std::nullopt);
    Q_EMIT changed();
    std::optional<WishlistItem> item;
    std::optional<QString> failure;
    try {
        item = co_await m_repository->getItem(*m_itemId);
    } catch (...) {
        logUiError(QStringLiteral("Load wishlist item failed"), std::current_exception());
        // Kept in a local, because the controller may be gone by now and is only checked after the
        // handler.
        failure = failureText(std::current_exception());
    }
    if (!self)
        co_return;
    // A failed read leaves the texts and the flag untouched. The flag is never cleared again, so
    // after one good read a failed reload still leaves the form writable with the values it has.
    if (item) {
        seed(*item);
        m_seededFromStored = true;
    }
    setError(failure);
    m_loading = false;
    Q_EMIT changed();
}

std::optional<double> WishlistItemEditorController::num(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Builds the specs to write in two passes: first the stored keys no category knows, then the
// fields of the chosen category. A flashlight's max_lumens is thus left out while the category is
// knife, yet stays in the form.
Json WishlistItemEditorController::cleanedSpecs() const {
    Json out = Json::object();
    const QSet<QString>& known = allItemSpecKeys();
    if (specValues.is_object()) {
        for (const auto& [key, value] : specValues.items()) {
            // Known keys are skipped even when they belong to the chosen category, as the second
            // pass writes them from the edited texts and not from the older stored value.
            if (known.contains(QString::fromStdString(key)) || value.is_null())
                continue;
            if (value.is_string() && QString::fromStdString(value.get<std::string>()).trimmed().isEmpty())
                continue;
            out[key] = value;
        }
    }
    for (const ItemSpecField& field : specFieldsFor(category)) {
        const std::string key = field.key.toString().toStdString();
        if (field.kind == ItemSpecFieldType::Toggle) {
            const auto found = specValues.find(key);
            // A toggle is always written: a missing key or a value other than true becomes false.
            out[key] = found != specValues.end() && *found == true;
            continue;
        }
        const QString text = specTextOf(field.key.toString()).trimmed();
        if (text.isEmpty())
            continue;
        if (field.kind == ItemSpecFieldType::Number) {
            bool whole = false;
            // Integers are tried first so that "12" is stored as 12 and not 12.0. "3.5" goes on to
            // the decimal parse, as does a whole number too large for 64 bits.
            const qlonglong integer = text.toLongLong(&whole);
            if (whole) {
                if (integer >= 0)
                    out[key] = integer;
                // Leaves here for a negative integer too, so "-4" is dropped and doesn't reach the
                // decimal parse.
                continue;
            }
            bool ok = false;
            const double decimal = text.toDouble(&ok);
            if (ok && std::isfinite(decimal) && decimal >= 0)
                out[key] = decimal;
            continue;
        }
        out[key] = text.toStdString();
    }
    return out;
}

// Reads the form without changing it. Blank optional texts become none, while brand and model go
// in exactly as typed, even when empty.
WishlistItem WishlistItemEditorController::collect() const {
    const bool knife = category == u"knife";
    WishlistItem item;
    item.category = category;
    item.brand = texts.brand;
    item.model = texts.model;
    item.variant = trimmedOrNone(texts.variant);
    item.bladeShape = trimmedOrNone(texts.bladeShape);
    item.bladeGrind = trimmedOrNone(texts.grind);
    item.lockType = trimmedOrNone(texts.lockType);
    item.handleMaterial = trimmedOrNone(texts.material);
    item.notes = trimmedOrNone(texts.notes);
    // Steel, finish, color and damascus pattern are written for a knife only; shape, grind and
    // length are kept for every category.
    item.bladeSteel = knife ? trimmedOrNone(texts.steel) : std::nullopt;
    item.bladeLengthMm = lengthInputToMm(texts.bladeLength);
    item.targetPrice = num(texts.target);
    item.retailPrice = num(texts.retail);
    item.coverImageUrl = coverUrl;
    item.bladeThicknessMm = m_base.bladeThicknessMm;
    item.weightG = m_base.weightG;
    item.scaleColor = m_base.scaleColor;
    item.pocketClip = m_base.pocketClip;
    item.bearings = m_base.bearings;
    item.opener = m_base.opener;
    item.sourceUrl = m_base.sourceUrl;
    if (knife) {
        item.bladeFinish = m_base.bladeFinish;
        item.bladeColor = m_base.bladeColor;
        item.damascusPattern = m_base.damascusPattern;
    }
    item.specs = cleanedSpecs();
    item.alertsEnabled = false;
    return item;
}

QCoro::Task<bool> WishlistItemEditorController::save() {
    if (!canWrite())
        co_return false;
    QPointer<WishlistItemEditorController> self(this);
    if (m_haptics)
        m_haptics->heavyImpact();
    m_saving = true;
    setError(std::nullopt);
    Q_EMIT changed();
    // Taken before the first await, so typing during the request can't change what is being sent.
    const WishlistItem item = collect();
    bool saved = false;
    bool alertFailed = false;
    std::optional<QString> failure;
    try {
        if (!m_itemId) {
            co_await m_repository->insertItem(m_listId, item);
        } else {
            Json write = item.toWrite();
            // An update never carries the target: it goes through its own alert call below. An
            // insert sends it along with the other fields.
            write.erase("target_price");
            co_await m_repository->updateItem(*m_itemId, std::move(write));
            saved = true;
            // Compares optionals, so clearing a loaded 120 counts as a change and sends none,
            // while an untouched "120.0" parses back to 120 and sends nothing.
            if (item.targetPrice != m_loadedTarget) {
                // Has its own handler so that a failed alert call doesn't count as a failed save:
                // the fields are already stored and the lists still need refreshing.
                try {
                    co_await m_repository->setAlertTarget(*m_itemId, item.targetPrice);
                } catch (...) {
                    logUiError(QStringLiteral("Wishlist alert target update failed"),
                               std::current_exception());
                    alertFailed = true;
                }
            }
        }
        saved = true;
    } catch (...) {
        logUiError(QStringLiteral("Save wishlist item failed"), std::current_exception());
        failure = failureText(std::current_exception());
    }
    if (saved && m_listsChanged)
        m_listsChanged();
    if (alertFailed || failure)
        errorHaptic();
    if (!self)
        co_return false;
    m_saving = false;
    if (alertFailed) {
        // The fields are stored; the target the form now holds is what the item has on the next open.
        setError(kAlertTargetFailed);
    } else if (failure) {
        setError(failure);
    }
    Q_EMIT changed();
    // A failed alert call answers false although the fields were stored, which keeps the screen
    // open with the message.
    co_return saved && !alertFailed;
}

QCoro::Task<bool> WishlistItemEditorController::remove() {
    if (!m_itemId || !canWrite())
        co_return false;
    QPointer<WishlistItemEditorController> self(this);
    // Shares the flag with save(), so canWrite() refuses a second removal or a save meanwhile.
    m_saving = true;
    Q_EMIT changed();
    bool removed = false;
    try {
        co_await m_repository->deleteItem(*m_itemId);
        removed = true;
    } catch (...) {
        logUiError(QStringLiteral("Remove wishlist item failed"), std::current_exception());
    }
    if (removed && m_listsChanged)
        m_listsChanged();
    if (!removed)
        errorHaptic();
    if (!self)
        co_return false;
    m_saving = false;
    Q_EMIT changed();
    co_return removed;
}

// Uses the same flag as save() and remove(), which blocks both during an upload. The caller has to
// pass false when the upload ends, failed or not, or the form stays locked.
void WishlistItemEditorController::setUploading(bool uploading) {
    m_saving = uploading;
    Q_EMIT changed();
}

// Replaces the cover unconditionally, unlike applyDraft(), which only fills a missing one.
void WishlistItemEditorController::setCover(const QString& url) {
    coverUrl = url;
    Q_EMIT changed();
}

} // namespace dadav
