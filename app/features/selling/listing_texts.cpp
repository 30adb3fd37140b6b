// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/selling/listing_texts.h"

#include "data/pretty.h"
#include "data/vocabulary_names.h"
#include "util/format.h"

#include <nlohmann/json.hpp>

#include <QStringList>

namespace dadav {

namespace {

// Turns one knife and the seller's choices into a title and body for a chosen venue, and builds
// the JSON patch of its case listing fields. buildListing first has piecesOf work out name, price,
// condition, specs and terms, then hands them to the one template that matches the platform key.
// Templates pass their blocks to joinBlocks, which drops empty ones, so a missing value leaves no
// gap; the case template makes one paragraph and cuts it instead. No state changes between calls,
// and the patch is independent of the texts.
const QString kDash = QStringLiteral(" \u2014 ");

// Pieces every template uses, worked out once per call.
struct ListingPieces {
    QString name;
    // Stays empty for the case note; elsewhere it holds an amount or "PM me", so a template can
    // place it without a check.
    QString price;
    QString condition;
    QStringList specs;
    // Holds at least the trades line, because piecesOf adds one whether or not trades are welcome.
    QStringList terms;
    QString notes;
};

// Blank parts are skipped so that joining leaves no double space: brand "Spyderco", model "Para 3"
// and a variant of two spaces give "Spyderco Para 3". An item with none of the three gives an
// empty name.
QString itemName(const Knife& knife) {
    QStringList parts;
    for (const QString& part : {knife.brand, knife.model, knife.variant.value_or(QString())}) {
        if (!part.trimmed().isEmpty())
            parts.append(part);
    }
    return parts.join(u' ').trimmed();
}

// A condition outside the table falls back to its readable label, so "shelf_queen" becomes "Shelf
// Queen". None or an empty string gives an empty line, which the templates leave out.
QString conditionLine(const std::optional<QString>& condition) {
    if (!condition || condition->isEmpty())
        return {};
    static const QHash<QString, QString> lines{
        {QStringLiteral("mint"), QStringLiteral("Mint \u2014 unused, as new")},
        {QStringLiteral("like_new"), QStringLiteral("Like new \u2014 carried lightly, no wear")},
        {QStringLiteral("excellent"), QStringLiteral("Excellent \u2014 no signs of use, factory edge")},
        {QStringLiteral("very_good"),
         QStringLiteral("Very good \u2014 light signs of use, faint marks at most")},
        {QStringLiteral("user"), QStringLiteral("User \u2014 normal carry wear")},
        {QStringLiteral("beater"), QStringLiteral("Beater \u2014 heavy use, works fine")},
        {QStringLiteral("damaged"), QStringLiteral("Damaged \u2014 see photos, priced accordingly")},
        {QStringLiteral("project"), QStringLiteral("Project \u2014 needs work")},
    };
    return lines.value(*condition, pretty(condition));
}

// Measured and free values stay as written; stored snake-case words become labels.
QString specValue(const QString& value) {
    // One digit or quote mark anywhere keeps the whole value: 3.5" and "CPM S30V" pass unchanged,
    // while "full_flat" becomes "Full Flat".
    for (const QChar c : value) {
        if (c.isDigit() || c == u'"' || c == u'\'')
            return value;
    }
    return pretty(value);
}

QStringList specLines(const Knife& knife) {
    // Calls the formatter only for a value that is present, so a missing measurement stays none
    // and loses its row instead of being printed.
    const auto measured = [](std::optional<double> value, QString (*format)(std::optional<double>)) {
        return value ? std::optional<QString>(format(value)) : std::nullopt;
    };
    // The order here is the order of lines in the listing. Steel and handle go through their
    // vocabulary names first, the measurements through unit formatters, and the other rows hold
    // the stored word.
    const std::pair<const char*, std::optional<QString>> rows[] = {
        {"Steel", itemValueName(u"blade_steel", knife.bladeSteel)},
        {"Blade length", measured(knife.bladeLengthMm, lengthIn)},
        {"Blade stock", measured(knife.bladeThicknessMm, stockIn)},
        {"Grind", knife.bladeGrind},
        {"Blade shape", knife.bladeShape},
        {"Finish", knife.bladeFinish},
        {"Handle", itemValueName(u"handle_material", knife.handleMaterial.value_or(QString()))},
        {"Scales", knife.scaleColor},
        {"Lock", knife.lockType},
        {"Opener", knife.opener},
        {"Bearings", knife.bearings},
        {"Weight", measured(knife.weightG, weightOz)},
    };
    QStringList lines;
    for (const auto& [label, value] : rows) {
        // Blank counts as missing, so a handle material of three spaces produces no "Handle:"
        // line.
        if (value && !value->trimmed().isEmpty())
            lines.append(QString::fromLatin1(label) + QStringLiteral(": ") + specValue(*value));
    }
    return lines;
}

// Only the pieces the venue's template places: the case note has no price, and neither it nor the
// Whatnot text has spec lines.
ListingPieces piecesOf(const Knife& knife, const ListingOptions& options, bool withPrice, bool withSpecs) {
    // Pieces not asked for stay empty. Whatnot, Facebook and the case note take shipping straight
    // from the options, because they set it in a sentence and don't use the labelled terms.
    ListingPieces pieces;
    pieces.name = itemName(knife);
    // Only a missing price gives "PM me"; a price of 0 is a present value and goes through money.
    if (withPrice)
        pieces.price = options.price
                           ? money(options.price, options.currency, currencyFractionDigits(options.currency))
                           : QStringLiteral("PM me");
    pieces.condition = conditionLine(knife.condition);
    if (withSpecs)
        pieces.specs = specLines(knife);
    if (const QString shipping = options.shipping.trimmed(); !shipping.isEmpty())
        pieces.terms.append(QStringLiteral("Shipping: ") + shipping);
    if (const QString payment = options.payment.trimmed(); !payment.isEmpty())
        pieces.terms.append(QStringLiteral("Payment: ") + payment);
    pieces.terms.append(options.trades ? QStringLiteral("Trades: open to offers.")
                                       : QStringLiteral("Trades: no thanks, sale only."));
    pieces.notes = options.notes.trimmed();
    return pieces;
}

// Non-empty blocks with one blank line between them.
QString joinBlocks(const QStringList& blocks) {
    // Templates rely on this to drop optional parts, so they can list each block without testing
    // it. The final trim also removes a space left at the front when the name is empty, as in "
    // for sale.".
    QStringList kept;
    for (const QString& block : blocks) {
        if (!block.isEmpty())
            kept.append(block);
    }
    return kept.join(QStringLiteral("\n\n")).trimmed();
}

// An empty value drops its label too, which lets joinBlocks remove the whole block instead of
// leaving a bare "Condition: ".
QString labelled(const QString& label, const QString& value) {
    return value.isEmpty() ? QString() : label + value;
}

// An empty list stays empty, so no lone bullet appears when there are no specs.
QStringList prefixed(const QStringList& lines, const QString& prefix) {
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines)
        out.append(prefix + line);
    return out;
}

// The title tag follows the trades choice, the same flag that words the trades line in the terms,
// so the two agree.
GeneratedListing forum(const ListingPieces& p, const ListingOptions& options) {
    return {(options.trades ? QStringLiteral("[FS/FT] ") : QStringLiteral("[FS] ")) + p.name + kDash +
                p.price,
            joinBlocks({QStringLiteral("Up for sale: ") + p.name + u'.',
                        labelled(QStringLiteral("Condition: "), p.condition), p.specs.join(u'\n'),
                        QStringLiteral("Asking ") + p.price + u'.', p.terms.join(u'\n'), p.notes,
                        QStringLiteral("Photos are of the actual knife. Happy to take more on request.")})};
}

// Same pieces as the forum text, with Markdown marks for bold labels and "- " before each spec and
// term.
GeneratedListing swap(const ListingPieces& p, const ListingOptions& options) {
    return {(options.trades ? QStringLiteral("[WTS/WTT] ") : QStringLiteral("[WTS] ")) + p.name + kDash +
                p.price,
            joinBlocks({QStringLiteral("**") + p.name + QStringLiteral("**"),
                        labelled(QStringLiteral("**Condition:** "), p.condition),
                        prefixed(p.specs, QStringLiteral("- ")).join(u'\n'),
                        QStringLiteral("**Price:** ") + p.price,
                        prefixed(p.terms, QStringLiteral("- ")).join(u'\n'), p.notes,
                        QStringLiteral("_Timestamp photo included per sub rules._")})};
}

GeneratedListing whatnot(const Knife& knife, const ListingPieces& p, const ListingOptions& options) {
    // Uses the stored values and not the vocabulary names of the spec lines, so the result reads
    // "S30V / g10". With one of them blank, the other stands without a slash.
    QStringList materials;
    for (const QString& material : {knife.bladeSteel, knife.handleMaterial.value_or(QString())}) {
        if (!material.trimmed().isEmpty())
            materials.append(material);
    }
    const QString shipping = options.shipping.trimmed();
    return {p.name + kDash + p.price,
            joinBlocks({p.name, materials.join(QStringLiteral(" / ")), p.condition,
                        p.price + QStringLiteral(". ") +
                            (shipping.isEmpty() ? QStringLiteral("Ships fast") : shipping) + u'.',
                        p.notes})};
}

GeneratedListing facebook(const ListingPieces& p, const ListingOptions& options) {
    // Shipping follows the price in one block and gets no full stop of its own. The trim around
    // that block removes the space after "Asking PM me. " when no shipping was typed.
    return {p.name + kDash + p.price,
            joinBlocks({p.name + QStringLiteral(" for sale."),
                        labelled(QStringLiteral("Condition: "), p.condition), p.specs.join(u'\n'),
                        QString(QStringLiteral("Asking ") + p.price + QStringLiteral(". ") +
                                options.shipping.trimmed())
                            .trimmed(),
                        p.notes, QStringLiteral("Message me if you'd like more photos.")})};
}

GeneratedListing caseParagraph(const ListingPieces& p, const ListingOptions& options) {
    // Parts become sentences in a single paragraph. Notes come last, so the cut at the limit
    // shortens them before it reaches condition, trades or shipping. The title is the bare name
    // and isn't cut.
    QStringList parts;
    if (!p.condition.isEmpty())
        parts.append(p.condition);
    if (options.trades)
        parts.append(QStringLiteral("Open to trades."));
    if (const QString shipping = options.shipping.trimmed(); !shipping.isEmpty())
        parts.append(shipping + u'.');
    if (!p.notes.isEmpty())
        parts.append(p.notes);
    return {p.name, cutAtCodePoint(parts.join(u' '), kCaseTextLimit)};
}

GeneratedListing plain(const ListingPieces& p) {
    return {p.name + kDash + p.price,
            joinBlocks({p.name, labelled(QStringLiteral("Condition: "), p.condition), p.specs.join(u'\n'),
                        QStringLiteral("Asking ") + p.price + u'.', p.terms.join(u'\n'), p.notes})};
}

} // namespace

CaseListingValues CaseListingValues::of(const Knife& knife) {
    // Filled by position, so the order must match the struct's declaration. Four of the five share
    // one type, and swapping two of those would still compile.
    return {knife.askCurrency, knife.askKind, knife.askNote, knife.askPrice, knife.forSaleAt};
}

QString cutAtCodePoint(const QString& text, int limit) {
    if (text.size() <= limit)
        return text;
    int end = limit;
    // A high surrogate as the last kept unit means its partner lies beyond the cut, so it goes as
    // well. With limit 280 and a pair at indexes 279 and 280, the result has 279 units. The test
    // for end > 0 keeps a limit of 0 from reading index -1.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

GeneratedListing buildListing(const Knife& knife, const QString& platform, const ListingOptions& options) {
    const bool caseNote = platform == u"case";
    // The flags must agree with what each template places: a template that starts to use price or
    // specs needs its flag turned on here, or it will print an empty piece.
    const ListingPieces pieces = piecesOf(knife, options, !caseNote, !caseNote && platform != u"whatnot");
    if (platform == u"bladeforums")
        return forum(pieces, options);
    if (platform == u"reddit_knife_swap")
        return swap(pieces, options);
    if (platform == u"whatnot")
        return whatnot(knife, pieces, options);
    if (platform == u"facebook")
        return facebook(pieces, options);
    if (caseNote)
        return caseParagraph(pieces, options);
    return plain(pieces);
}

Json caseListingPatch(const CaseListingValues& values) {
    // A default-built Json is null, so a none still writes its key. Leaving the key out would not
    // say that the column is to be cleared.
    const auto text = [](const std::optional<QString>& value) {
        return value ? Json(value->toStdString()) : Json();
    };
    Json patch = Json::object();
    patch["for_sale_at"] = text(values.forSaleAt);
    patch["ask_price"] = values.askPrice ? Json(*values.askPrice) : Json();
    patch["ask_currency"] = text(values.askCurrency);
    patch["ask_kind"] = text(values.askKind);
    patch["ask_note"] = text(values.askNote);
    return patch;
}

} // namespace dadav
