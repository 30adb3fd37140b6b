// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/market/market_rules.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace dadav {

namespace {

// One row's sort key, read once per call: the comparator runs n log n times.
struct SortKey {
    // Only the field that the chosen sort reads is filled and the other two keep their defaults,
    // so the flags passed to sortedBy must name that same field.
    std::optional<double> median;
    double number = 0;
    QString text;
};

// Ascending by `key`, reversed when descending, except that a missing median goes last either way.
template <typename Row>
std::vector<Row> sortedBy(std::vector<std::pair<SortKey, const Row*>>& keyed, bool byMedian, bool byText,
                          bool ascending) {
    // Stable, so rows with equal keys keep their input order in both directions: descending swaps
    // the operands of each comparison instead of reversing the finished list.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& l, const auto& r) {
        const SortKey& a = l.first;
        const SortKey& b = r.first;
        if (byMedian) {
            // Settled before the direction is looked at, which keeps a missing median last either
            // way. Two missing medians give false both ways and so count as equal, as a strict
            // weak ordering needs.
            if (!a.median || !b.median)
                return a.median.has_value() && !b.median.has_value();
            return ascending ? *a.median < *b.median : *b.median < *a.median;
        }
        if (byText)
            return ascending ? a.text < b.text : b.text < a.text;
        return ascending ? a.number < b.number : b.number < a.number;
    });
    std::vector<Row> out;
    out.reserve(keyed.size());
    // The entries point into the caller's rows, so copying here gives the result rows of its own.
    // Those source rows must stay alive and unmoved until this loop ends.
    for (const auto& entry : keyed)
        out.push_back(*entry.second);
    return out;
}

// The steadiness class as its rank (Steady 0 ... Unrated 3), without making its label.
int steadinessClass(std::optional<double> median, std::optional<double> stddev) {
    // Empty without a positive median or without a standard deviation, and both cases share the
    // last rank.
    const auto cv = coeffVar(median, stddev);
    if (!cv)
        return 3;
    // Both limits belong to the class above them: 18 over 100 is 0.18 and gives 1, and 35 over 100
    // is 0.35 and gives 2.
    return *cv < 0.18 ? 0 : *cv >= 0.35 ? 2 : 1;
}

const QString& classLabel(int rank) {
    // The order must match the ranks from steadinessClass, since the rank is used directly as the
    // index and has to be 0 to 3. Pointing at the shared labels lets the function return a
    // reference without a copy.
    static const QString* const labels[] = {&kSteady, &kModerate, &kVolatile, &kUnrated};
    return *labels[rank];
}

} // namespace

QString wholeDollars(double amount) {
    // Rounding has to come before the cast, which only drops the fraction: 129.5 would otherwise
    // read 129 instead of 130. The rounded amount must fit a long long.
    return QString::number(static_cast<long long>(std::round(amount)));
}

QString marketMoney(std::optional<double> amount) {
    // The sign follows the dollar mark, so -2.5 becomes "$-3".
    return amount ? u'$' + wholeDollars(*amount) : QStringLiteral("\u2014");
}

QString steadinessLabel(std::optional<double> median, std::optional<double> stddev) {
    return classLabel(steadinessClass(median, stddev));
}

int steadinessRank(const QString& label) {
    // The way back from classLabel: an exact, case-sensitive match, so any other spelling ends up
    // as 3.
    if (label == kSteady)
        return 0;
    if (label == kModerate)
        return 1;
    if (label == kVolatile)
        return 2;
    return 3;
}

std::uint32_t steadinessColour(const QString& label) {
    if (label == kSteady)
        return market_colour::kGreen;
    if (label == kModerate)
        return market_colour::kAmber;
    if (label == kVolatile)
        return market_colour::kRed;
    return market_colour::kGrey;
}

std::optional<double> coeffVar(std::optional<double> median, std::optional<double> stddev) {
    // The median test keeps zero and negative values out of the division below. A standard
    // deviation of 0 is accepted and gives 0, the steadiest result.
    if (!median || *median <= 0 || !stddev)
        return std::nullopt;
    return *stddev / *median;
}

QString compareVerdict(const ModelValue& a, const ModelValue& b) {
    enum class Side { None, A, B };
    // Gives the side with the larger value, or the smaller one when `larger` is false; a missing
    // value or a tie gives None. With 0.1, 0.5 and false, "x > y" is false, equals `larger`, and
    // side A wins.
    const auto pick = [](std::optional<double> x, std::optional<double> y, bool larger) {
        if (!x || !y || *x == *y)
            return Side::None;
        return (*x > *y) == larger ? Side::A : Side::B;
    };
    const Side higher = pick(a.medianPrice(), b.medianPrice(), true);
    // Compares the spread relative to each median, where the smaller value wins. A standard
    // deviation of 20 on 200 (0.1) therefore beats 30 on 60 (0.5).
    const Side steadier =
        pick(coeffVar(a.medianPrice(), a.priceStddev()), coeffVar(b.medianPrice(), b.priceStddev()), false);
    // Anything but A gives b's name, so None has to be ruled out before a call.
    const auto nameOf = [&](Side side) { return side == Side::A ? a.name() : b.name(); };
    if (higher != Side::None && higher == steadier)
        return nameOf(higher) +
               QStringLiteral(" holds value better \u2014 higher median resale and steadier prices.");
    // Also reached when the steadiness is tied or unknown on one side, not only when the other
    // model is steadier.
    if (higher != Side::None)
        return nameOf(higher) +
               QStringLiteral(
                   " commands the higher median resale, though the two trade off on price steadiness.");
    if (steadier == Side::None)
        return QStringLiteral("These two are closely matched on resale value.");
    // A steadier side needs a coefficient for both models and so both medians. With no higher
    // side, those medians are equal here.
    return QStringLiteral("Both sit at a similar median resale, but ") + nameOf(steadier) +
           QStringLiteral(" has held value more steadily.");
}

std::vector<BrandValue> applyBrandControls(const std::vector<BrandValue>& rows, bool ascending,
                                           const QString& query, BrandSort sort,
                                           const QSet<QString>& filter) {
    // A query of blanks only becomes empty here and then excludes nothing.
    const QString q = query.trimmed().toLower();
    // Which classes pass, read once: an empty set passes every class, "Unrated" included.
    bool passes[4];
    // A non-empty filter holding none of the four labels leaves each entry false, so no row is
    // kept.
    for (int rank = 0; rank < 4; ++rank)
        passes[rank] = filter.isEmpty() || filter.contains(classLabel(rank));
    std::vector<std::pair<SortKey, const BrandValue*>> kept;
    kept.reserve(rows.size());
    for (const BrandValue& row : rows) {
        const bool byName = sort == BrandSort::Name;
        // The brand text is fetched only when the query or the name sort uses it; otherwise it
        // stays empty and is not read.
        const QString brand = !q.isEmpty() || byName ? row.brand() : QString();
        if (!q.isEmpty() && !brand.contains(q, Qt::CaseInsensitive))
            continue;
        const std::optional<double> median = row.medianPrice();
        // Worked out for each row that matches the query, whatever the sort, because the class
        // filter needs it. The steadiness sort then reuses it as its key.
        const int steadiness = steadinessClass(median, row.priceStddev());
        if (!passes[steadiness])
            continue;
        SortKey key;
        switch (sort) {
        case BrandSort::Median:
            key.median = median;
            break;
        case BrandSort::Sales:
            key.number = double(row.saleCount());
            break;
        case BrandSort::Models:
            key.number = double(row.modelCount());
            break;
        case BrandSort::Steadiness:
            // Unrated rows have rank 3 and are ordinary numbers here, so unlike missing medians
            // they come first when descending.
            key.number = steadiness;
            break;
        case BrandSort::Name:
            key.text = brand;
            break;
        }
        kept.emplace_back(std::move(key), &row);
    }
    // When both flags are false, sortedBy compares `number`, which covers sales, models and
    // steadiness.
    return sortedBy(kept, sort == BrandSort::Median, sort == BrandSort::Name, ascending);
}

std::vector<ModelValue> applyModelControls(const std::vector<ModelValue>& rows, bool ascending,
                                           const QString& query, ModelSort sort) {
    const QString q = query.trimmed().toLower();
    std::vector<std::pair<SortKey, const ModelValue*>> kept;
    kept.reserve(rows.size());
    for (const ModelValue& row : rows) {
        SortKey key;
        const bool needsName = !q.isEmpty() || sort == ModelSort::Name;
        const QString name = needsName ? row.name() : QString();
        if (!q.isEmpty() && !name.contains(q, Qt::CaseInsensitive))
            continue;
        switch (sort) {
        case ModelSort::Median:
            // A missing median is passed on as missing, not as 0, so that sortedBy can put the row
            // last.
            key.median = row.medianPrice();
            break;
        case ModelSort::Sales:
            key.number = double(row.saleCount());
            break;
        case ModelSort::Name:
            key.text = name;
            break;
        }
        kept.emplace_back(std::move(key), &row);
    }
    return sortedBy(kept, sort == ModelSort::Median, sort == ModelSort::Name, ascending);
}

std::optional<RetentionBadge> retentionChip(std::optional<double> retention) {
    if (!retention)
        return std::nullopt;
    // The text shows the rounded percentage while the limits below test the raw value: 0.849 reads
    // "RESELLS ~85%", not "HOLDS 85%".
    const QString p = wholeDollars(*retention * 100) + u'%';
    if (*retention >= 0.85)
        return RetentionBadge{market_colour::kCyan, QStringLiteral("HOLDS ") + p};
    if (*retention >= 0.60)
        return RetentionBadge{market_colour::kLightGrey, QStringLiteral("RESELLS ~") + p};
    return RetentionBadge{market_colour::kAmber, QStringLiteral("FADES TO ") + p};
}

std::uint32_t dropKindColour(const QString& kind) {
    if (kind == u"restock")
        return market_colour::kAmber;
    if (kind == u"price_drop")
        return market_colour::kGreen;
    return market_colour::kCyan;
}

std::optional<RangeBarGeometry> rangeBarGeometry(std::optional<double> low, std::optional<double> high,
                                                 std::optional<double> q1, std::optional<double> q3,
                                                 std::optional<double> median, double width) {
    // Requiring the highest price to be above the lowest also keeps `span` above zero for the
    // division below.
    if (!low || !high || *high <= *low)
        return std::nullopt;
    const double span = *high - *low;
    // Maps a price to its fraction of the range, held in 0 to 1. For 100 to 300, a price of 150
    // gives 0.25 and 50 gives 0.
    const auto at = [&](double value) { return std::clamp((value - *low) / span, 0.0, 1.0); };
    const double lower = q1.value_or(*low);
    const double upper = q3.value_or(*high);
    const double a = at(lower);
    const double b = at(upper);
    RangeBarGeometry g;
    g.bandX = a * width;
    // At least 2 wide, so that equal quartiles still show, and otherwise no wider than the bar.
    // The outer limit is itself at least 2, so a bar narrower than that still gets a band of 2.
    g.bandWidth = std::min(std::max((b - a) * width, 2.0), std::max(width, 2.0));
    if (median)
        g.markerX = std::max(0.0, std::min(at(*median) * width - 5, width - 10));
    g.lowText = u'$' + wholeDollars(*low);
    // Uses the quartiles before clamping, so the text can name prices outside the range that the
    // band itself cannot show.
    g.midText =
        QStringLiteral("IQR $") + wholeDollars(lower) + QStringLiteral("\u2013$") + wholeDollars(upper);
    g.highText = u'$' + wholeDollars(*high);
    return g;
}

QString typicalRangeText(std::optional<double> p25, std::optional<double> p75) {
    if (!p25 || !p75)
        return QStringLiteral("\u2014");
    return u'$' + wholeDollars(*p25) + QStringLiteral(" \u2013 $") + wholeDollars(*p75);
}

QString watchAddedText(const Json& reply, int chosenChecksPerDay) {
    // A member that is not found, or a reply that is not an object, gives empty text, so the
    // sentence is still built with a gap in that place.
    const auto part = [&reply](const char* key) {
        const Json* value = reply.is_object() ? json::member(reply, key) : nullptr;
        return value ? jsonValueText(*value, QStringLiteral(", ")) : QString();
    };
    const Json* checks = reply.is_object() ? json::member(reply, "checksPerDay") : nullptr;
    // A null count is treated like a missing one, and both fall back to the number the user chose.
    const QString perDay =
        checks && !checks->is_null() ? part("checksPerDay") : QString::number(chosenChecksPerDay);
    return QStringLiteral("Watching \u2014 ") + part("spent") + QStringLiteral(" credits \u00b7 ") + perDay +
           QStringLiteral("\u00d7/day for ") + part("windowDays") + QStringLiteral(" days.");
}

} // namespace dadav
