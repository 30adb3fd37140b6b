// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vazez/vazez_watch.h"

#include "core/async/detached.h"
#include "core/prefs/preferences.h"
#include "features/vazez/vazez_card.h"

#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace dadav {

namespace {

// Holds the rules behind the live watch: which addresses may be opened, how the bookmark bar is
// named, edited and stored, and how a captured frame becomes price lines. Bookmarks are an ordered
// list, and loading and renaming both go through putVazezBookmark, which keeps labels unique.
// VazezLiveCheck awaits identification and then pricing, storing each result in its state and
// emitting changed() so that a view can redraw. It may be destroyed while a request is pending, so
// its run checks for that after each await.
const QString kWhatnotHost = QStringLiteral("whatnot.com");
const QString kEbayHost = QStringLiteral("ebay.com");
const QString kAmazonHost = QStringLiteral("amazon.com");

// The dot in front of the site keeps lookalikes out: "m.ebay.com" matches "ebay.com",
// "notebay.com" does not. Hosts must come in lower case.
bool isSiteHost(const QString& host, const QString& site) {
    return host == site || host.endsWith(QLatin1Char('.') + site);
}

bool hasBand(const std::optional<PriceBand>& band) {
    return hasBandData(band);
}

// Call this after hasBand has held, because without a range the median is read directly. A range
// wins over the median: 1000 to 1500 with median 1234.5 gives "$1,000–$1,500".
QString bandText(const PriceBand& band) {
    if (band.isRange())
        return vazezMoney(*band.low) + QStringLiteral("\u2013") + vazezMoney(*band.high);
    return vazezMoney(*band.median);
}

} // namespace

const VazezBookmarks& vazezDefaultBookmarks() {
    static const VazezBookmarks defaults{
        {QStringLiteral("Whatnot"), QStringLiteral("https://www.whatnot.com/")},
        {QStringLiteral("eBay"), QStringLiteral("https://www.ebay.com/")},
        {QStringLiteral("Amazon"), QStringLiteral("https://www.amazon.com/")},
    };
    return defaults;
}

std::optional<QUrl> vazezNormalizedWebUrl(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    static const QRegularExpression scheme(QStringLiteral("^[a-zA-Z][a-zA-Z\\d+.-]*://"));
    if (!scheme.match(trimmed).hasMatch())
        trimmed = QStringLiteral("https://") + trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString s = url.scheme().toLower();
    if ((s != QStringLiteral("http") && s != QStringLiteral("https")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString vazezBookmarkLabel(const QUrl& address) {
    QString host = address.host().toLower();
    const qsizetype www = host.indexOf(QStringLiteral("www."));
    if (www >= 0)
        host.remove(www, 4);
    if (isSiteHost(host, kEbayHost))
        return QStringLiteral("eBay");
    if (isSiteHost(host, kWhatnotHost))
        return QStringLiteral("Whatnot");
    if (isSiteHost(host, kAmazonHost))
        return QStringLiteral("Amazon");
    QString first = host.section(QLatin1Char('.'), 0, 0);
    // An address without a host ends here with an empty label, before the first character is
    // touched.
    if (first.isEmpty())
        return host;
    first[0] = first[0].toUpper();
    return first;
}

void putVazezBookmark(VazezBookmarks& bookmarks, const QString& label, const QString& address) {
    for (auto& [existing, url] : bookmarks)
        if (existing == label) {
            url = address;
            return;
        }
    bookmarks.emplace_back(label, address);
}

bool renameVazezBookmark(VazezBookmarks& bookmarks, const QString& from, const QString& to) {
    if (to.isEmpty() || to == from)
        return false;
    // Rebuilding through putVazezBookmark does the merging: a second entry that arrives under a
    // label already present overwrites the address there and adds nothing. True says the new name
    // was usable, not that `from` was found.
    VazezBookmarks renamed;
    for (const auto& [label, url] : bookmarks)
        putVazezBookmark(renamed, label == from ? to : label, url);
    bookmarks = std::move(renamed);
    return true;
}

void removeVazezBookmark(VazezBookmarks& bookmarks, const QString& label) {
    std::erase_if(bookmarks, [&](const auto& entry) { return entry.first == label; });
}

void saveVazezBookmarks(Preferences& preferences, const VazezBookmarks& bookmarks) {
    QStringList entries;
    for (const auto& [label, url] : bookmarks)
        entries << label + QLatin1Char('|') + url;
    preferences.setStringList(kVazezBookmarksKey, entries);
}

VazezBookmarks loadVazezBookmarks(Preferences& preferences) {
    const std::optional<QStringList> stored = preferences.getStringList(kVazezBookmarksKey);
    if (!stored) {
        // Setting the flag now means that a list saved later without Amazon is taken as the user's
        // choice and not seeded again.
        preferences.setBool(kVazezAmazonSeededKey, true);
        return vazezDefaultBookmarks();
    }
    VazezBookmarks bookmarks;
    for (const QString& entry : *stored) {
        const qsizetype bar = entry.indexOf(QLatin1Char('|'));
        // A position of -1 (no bar) or 0 (empty label) drops the entry. The split is at the first
        // bar, so an address may contain more of them, and a repeated label keeps its first place
        // with the last address.
        if (bar > 0)
            putVazezBookmark(bookmarks, entry.left(bar), entry.mid(bar + 1));
    }
    // An unset flag differs from true just as false does, so lists stored before any seeding come
    // through here once.
    if (preferences.getBool(kVazezAmazonSeededKey) != true) {
        // Looks at the host and not the label, so a bookmark called "Deals" on smile.amazon.com
        // counts as Amazon.
        const bool hasAmazon = std::any_of(bookmarks.begin(), bookmarks.end(), [](const auto& entry) {
            return isSiteHost(QUrl(entry.second).host().toLower(), kAmazonHost);
        });
        // Taking the address from back() relies on Amazon being the last of the defaults, as
        // vazezWatchStart relies on Whatnot being the first.
        if (!hasAmazon)
            putVazezBookmark(bookmarks, QStringLiteral("Amazon"), vazezDefaultBookmarks().back().second);
        saveVazezBookmarks(preferences, bookmarks);
        preferences.setBool(kVazezAmazonSeededKey, true);
    }
    return bookmarks;
}

QUrl vazezWatchStart(const std::optional<QString>& url) {
    if (url)
        if (const std::optional<QUrl> given = vazezNormalizedWebUrl(*url))
            return *given;
    return QUrl(vazezDefaultBookmarks().front().second);
}

QString VazezLiveCheckState::nameToConfirm() const {
    if (!identity)
        return {};
    return identity->identified ? identity->title() : identity->suggestedTitle();
}

// Without a market band, the sheet explains the gap: asking price if there is one, the server's
// message if any, then the no-sold note and the extension link. With a market band, the message is
// not shown. Retail comes last in both cases.
std::vector<VazezLiveLine> vazezLiveLines(const VazezQuote& quote, const QString& extensionLabel) {
    using Kind = VazezLiveLine::Kind;
    std::vector<VazezLiveLine> lines;
    if (hasBand(quote.market)) {
        lines.push_back({Kind::Headline, QStringLiteral("Market ") + bandText(*quote.market)});
        if (quote.soldFromMemberEbay())
            lines.push_back({Kind::Note, vazez_watch_text::kMemberEbay});
    } else {
        if (hasBand(quote.asking))
            lines.push_back({Kind::Headline, QStringLiteral("Asking ") + bandText(*quote.asking) +
                                                 QStringLiteral(" on eBay")});
        if (quote.message)
            lines.push_back({Kind::Note, *quote.message});
        lines.push_back({Kind::Note, vazez_watch_text::kNoSold});
        lines.push_back({Kind::ExtensionLink, extensionLabel});
    }
    if (hasBand(quote.retail))
        lines.push_back({Kind::Retail, QStringLiteral("Retail ") + bandText(*quote.retail)});
    return lines;
}

VazezLiveCheck::VazezLiveCheck(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services)) {}

QCoro::Task<void> VazezLiveCheck::run(QByteArray jpeg, std::optional<QString> hint) {
    QPointer<VazezLiveCheck> self(this);
    // Copied out of m_services, and captured by value below, so that the refresh can still run
    // once this object is gone.
    const auto refresh = m_services.refreshCredits;
    const auto refreshDetached = [refresh] {
        if (refresh)
            runDetached(refresh(), QStringLiteral("vazez live credits"));
    };
    bool failed = false;
    try {
        auto identifying = m_services.identify(std::move(jpeg), std::move(hint));
        const VazezIdentity identity = co_await std::move(identifying);
        // The refresh comes before the check on `self`, because an answered request may have cost
        // credits even if the sheet has closed meanwhile. Past that check, members may be used
        // again.
        refreshDetached();
        if (!self)
            co_return;
        m_state.identity = identity;
        if (!identity.identified) {
            if (m_services.errorHaptic)
                m_services.errorHaptic();
            // The server's own reason wins; the fixed texts fill in when it gave none.
            m_state.message = identity.reason.value_or(identity.isEdc ? vazez_watch_text::kEdcUnpinned
                                                                      : vazez_watch_text::kNoKnife);
            Q_EMIT changed();
            co_return;
        }
        m_state.status = QStringLiteral("Pricing ") + identity.title() + QStringLiteral("\u2026");
        Q_EMIT changed();
        auto pricing = m_services.price(identity.title());
        const VazezQuote quote = co_await std::move(pricing);
        refreshDetached();
        if (!self)
            co_return;
        if (m_services.heavyHaptic)
            m_services.heavyHaptic();
        m_state.quote = quote;
        Q_EMIT changed();
    } catch (...) {
        // Covers both requests. If pricing fails, the identity stored earlier stays, so
        // nameToConfirm still offers its title; if the object is gone, the failure is dropped.
        failed = true;
    }
    if (failed && self) {
        m_state.message = vazez_watch_text::kCheckFailed;
        Q_EMIT changed();
    }
}

} // namespace dadav
