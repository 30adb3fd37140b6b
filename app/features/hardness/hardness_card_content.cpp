// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/hardness/hardness_card_content.h"

#include "core/json/json_lenient.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace dadav {

namespace {

// A count as received ("3", "3.0"); none for a value that is no number.
std::optional<QString> countAsReceived(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    return toQString(value.dump());
}

// Infinity and NaN count as no number, so callers can compare, sort and format the result without
// checking again.
std::optional<double> numberOf(const Json& value) {
    if (!value.is_number())
        return std::nullopt;
    const double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
}

// Anything but an array gives an empty list.
QStringList textsOf(const Json& list) {
    QStringList out;
    if (list.is_array()) {
        for (const Json& entry : list)
            out << json::lenientText(entry);
    }
    return out;
}

// Statistics need at least three tests: n of 2 hides them, 3 shows them, and an n that is no
// number hides them too.
bool statsShown(const Json& stats) {
    const std::optional<double> n = numberOf(json::lenientMember(stats, "n"));
    return n && *n >= 3;
}

} // namespace

// One decimal at all times, so 61 becomes "61.0" and 61.37 becomes "61.4".
std::optional<QString> hardnessNumber(const Json& value) {
    const std::optional<double> number = numberOf(value);
    if (!number)
        return std::nullopt;
    return QString::number(*number, 'f', 1);
}

// Both ends are needed, or there is no range. A min of 60, a max of 61.5 and an n of 3 give
// "60.0–61.5 HRC · 3 tests".
std::optional<QString> hardnessRange(const Json& hrc) {
    const Json& min = json::lenientMember(hrc, "min");
    const Json& max = json::lenientMember(hrc, "max");
    const std::optional<QString> low = hardnessNumber(min);
    const std::optional<QString> high = hardnessNumber(max);
    if (!low || !high)
        return std::nullopt;
    // Equal ends are written once. numberOf can be read without a check here, because low and high
    // exist only if it gave a value.
    QString text = *numberOf(min) == *numberOf(max) ? *low : *low + u'–' + *high;
    text += QStringLiteral(" HRC");
    const Json& n = json::lenientMember(hrc, "n");
    // A single test, or a count that is no number, adds nothing to the text.
    if (const std::optional<double> count = numberOf(n); count && *count > 1)
        text += QStringLiteral(" · ") + *countAsReceived(n) + QStringLiteral(" tests");
    return text;
}

// Builds the card's texts from the reply in three steps: credit, statistics, then the single
// matches. The credit comes first because without it the content goes back as constructed,
// whatever results the reply holds.
HardnessCardContent hardnessCardContent(const std::optional<Json>& reply, bool makersExpanded) {
    HardnessCardContent content;
    if (!reply)
        return content;
    const Json& credit = json::lenientMember(*reply, "credit");
    if (!credit.is_object())
        return content;
    const QUrl url(json::lenientText(json::lenientMember(credit, "url")), QUrl::StrictMode);
    // The credit link must be a well-formed https address with a host; otherwise no results are
    // shown at all.
    if (!url.isValid() || url.scheme() != u"https" || url.host().isEmpty())
        return content;
    content.creditName = json::lenientText(json::lenientMember(credit, "name"));
    content.creditUrl = url;

    const Json& stats = json::lenientMember(*reply, "stats");
    const bool withStats = statsShown(stats);
    content.caption = withStats ? QStringLiteral("REAL-WORLD TESTED") : QStringLiteral("TESTED HARDNESS");
    if (withStats) {
        const auto median = hardnessNumber(json::lenientMember(stats, "median"));
        const auto min = hardnessNumber(json::lenientMember(stats, "min"));
        const auto max = hardnessNumber(json::lenientMember(stats, "max"));
        // If one of the three figures is missing the summary stays empty, but the caption and the
        // makers still stand.
        if (median && min && max)
            content.summary = QStringLiteral("Median ") + *median + QStringLiteral(" HRC · ") + *min + u'–' +
                              *max + QStringLiteral(" HRC · ") +
                              *countAsReceived(json::lenientMember(stats, "n")) + QStringLiteral(" tests");
        // The median is kept as a number beside the finished line, since sorting needs the value
        // and not the text.
        struct Maker {
            double median;
            QString line;
        };
        QList<Maker> makers;
        const Json& list = json::lenientMember(stats, "makers");
        if (list.is_array()) {
            for (const Json& maker : list) {
                const auto makerMedian = numberOf(json::lenientMember(maker, "median"));
                const auto count = countAsReceived(json::lenientMember(maker, "n"));
                // A maker without a usable median or count is left out, and so isn't counted in
                // the toggle text either.
                if (!makerMedian || !count)
                    continue;
                makers.push_back({*makerMedian, json::lenientText(json::lenientMember(maker, "brand")) +
                                                    QStringLiteral(" · ") +
                                                    *hardnessNumber(json::lenientMember(maker, "median")) +
                                                    QStringLiteral(" HRC · ") + *count +
                                                    QStringLiteral(" tests")});
            }
        }
        // Hardest first; makers with equal medians keep the order of the reply.
        std::stable_sort(makers.begin(), makers.end(),
                         [](const Maker& a, const Maker& b) { return a.median > b.median; });
        const qsizetype shownMakers =
            makersExpanded ? makers.size() : std::min<qsizetype>(makers.size(), kHardnessMakersCollapsed);
        for (qsizetype i = 0; i < shownMakers; ++i)
            content.makers << makers.at(i).line;
        // The toggle appears only when there are more makers than the collapsed list holds. Its
        // number is the full count, not the number hidden.
        if (makers.size() > kHardnessMakersCollapsed)
            content.toggle = makersExpanded ? QStringLiteral("Show fewer makers ▴")
                                            : QStringLiteral("Show all ") + QString::number(makers.size()) +
                                                  QStringLiteral(" makers ▾");
    }

    QStringList descriptions;
    const Json& matches = json::lenientMember(*reply, "matches");
    if (matches.is_array()) {
        for (const Json& match : matches) {
            const std::optional<QString> range = hardnessRange(json::lenientMember(match, "hrc"));
            // A match without a range is dropped together with its notes.
            if (!range)
                continue;
            const QString line =
                *range + QStringLiteral(" · ") + json::lenientText(json::lenientMember(match, "steel"));
            // Notes are kept apart from the methods because only the notes go into the compact
            // list; the full match shows both, notes first.
            const QStringList notes = textsOf(json::lenientMember(match, "notes"));
            content.matches.push_back({line, notes + textsOf(json::lenientMember(match, "method"))});
            descriptions << line;
            for (const QString& note : notes) {
                // Several matches may carry the same note; the compact list holds it once, in
                // order of first appearance.
                if (!content.compactNotes.contains(note))
                    content.compactNotes << note;
            }
        }
    }
    // Matches are joined with semicolons, as in "Tested: 60.0 HRC · A; 61.0 HRC · B" for steels A
    // and B.
    content.compactLine = QStringLiteral("Tested: ") + descriptions.join(QStringLiteral("; "));
    // Either one usable match or enough statistics is reason to show the card.
    content.shown = !content.matches.isEmpty() || withStats;
    return content;
}

} // namespace dadav
