// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/vazez/vazez_records.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dadav {

class Preferences;

namespace vazez_watch_text {
inline const QString kTitle = QStringLiteral("Watch \u00B7 Vazez");
inline const QString kReload = QStringLiteral("Reload");
inline const QString kAddWebsite = QStringLiteral("Add website");
inline const QString kCheck = QStringLiteral("Check prices \u00B7 3 cr");
inline const QString kChecking = QStringLiteral("Checking\u2026");
inline const QString kUrl = QStringLiteral("URL");
inline const QString kUrlHint = QStringLiteral("whatnot.com or https://\u2026");
inline const QString kInvalidUrl = QStringLiteral("Enter a valid web address");
inline const QString kSavedNote =
    QStringLiteral("Saved to this bar. Long-press a shortcut to rename or delete it.");
inline const QString kCancel = QStringLiteral("Cancel");
inline const QString kAddOpen = QStringLiteral("Add & open");
inline const QString kDelete = QStringLiteral("Delete");
inline const QString kRenameTitle = QStringLiteral("Rename bookmark");
inline const QString kSave = QStringLiteral("Save");
inline const QString kGrabFailed = QStringLiteral("Couldn't grab the stream \u2014 try again in a second.");
inline const QString kReading = QStringLiteral("Reading the frame\u2026");
inline const QString kEdcUnpinned = QStringLiteral(
    "Looks like a knife, but I can't pin the model \u2014 try when it's held closer to the camera.");
inline const QString kNoKnife =
    QStringLiteral("Couldn't read a knife in that frame. Try again when the lot is on screen.");
inline const QString kCheckFailed = QStringLiteral("Check failed \u2014 check your connection and credits.");
inline const QString kConfirmName = QStringLiteral("Confirm or correct name");
inline const QString kBackToStream = QStringLiteral("Back to the stream");
inline const QString kMemberEbay = QStringLiteral("Sold (your eBay session)");
inline const QString kNoSold = QStringLiteral("No sold prices \u2014 use Vazez + eBay sign-in on a computer");
} // namespace vazez_watch_text

inline const QString kVazezBookmarksKey = QStringLiteral("vazez_watch_bookmarks");
inline const QString kVazezAmazonSeededKey = QStringLiteral("vazez_watch_amazon_seeded");
// What the watch's view says it is, so that the sites serve their phone pages.
inline const QString kVazezWatchUserAgent = QStringLiteral(
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.5 Mobile/15E148 Safari/604.1");
inline constexpr int kVazezWatchJpegQuality = 82;

// The bar's bookmarks in order: label (unique) and address.
using VazezBookmarks = std::vector<std::pair<QString, QString>>;

// Whatnot, eBay and Amazon.
[[nodiscard]] const VazezBookmarks& vazezDefaultBookmarks();
// An address typed or handed in, as the view may open it: http or https with a host, "https://" in
// front when no scheme was typed; none otherwise.
[[nodiscard]] std::optional<QUrl> vazezNormalizedWebUrl(const QString& text);
// The label a new bookmark of `address` gets: the site's name for the three known ones, else the
// host's first part with a capital initial.
[[nodiscard]] QString vazezBookmarkLabel(const QUrl& address);
// The bar as stored, read once; seeds Amazon the first time a stored list lacks it (and writes the
// list back). No stored list: the defaults, and only the seeded flag is written.
[[nodiscard]] VazezBookmarks loadVazezBookmarks(Preferences& preferences);
void saveVazezBookmarks(Preferences& preferences, const VazezBookmarks& bookmarks);
// `address` under `label`: an existing label keeps its place, a new one goes to the end.
void putVazezBookmark(VazezBookmarks& bookmarks, const QString& label, const QString& address);
// The old label replaced in place; onto another bookmark's label the two merge at the earlier
// place with the later one's address. An empty or unchanged name changes nothing (false).
bool renameVazezBookmark(VazezBookmarks& bookmarks, const QString& from, const QString& to);
void removeVazezBookmark(VazezBookmarks& bookmarks, const QString& label);
// The start page: the route's `url` when it normalises, else the first default.
[[nodiscard]] QUrl vazezWatchStart(const std::optional<QString>& url);

// What the result sheet shows, and its run: identify the frame (platform "mobile-live"), then price.
struct VazezLiveCheckState {
    QString status = vazez_watch_text::kReading;
    std::optional<VazezIdentity> identity;
    std::optional<VazezQuote> quote;
    std::optional<QString> message;
    // The name "Confirm or correct name" prices: the title when identified, else the suggestion.
    [[nodiscard]] QString nameToConfirm() const;
};

// The price lines of a quote: market or asking, the notes, retail. Texts only; the sheet styles them.
struct VazezLiveLine {
    enum class Kind { Headline, Note, ExtensionLink, Retail };
    Kind kind = Kind::Note;
    QString text;
};
[[nodiscard]] std::vector<VazezLiveLine> vazezLiveLines(const VazezQuote& quote,
                                                        const QString& extensionLabel);

class VazezLiveCheck final : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::function<QCoro::Task<VazezIdentity>(QByteArray jpeg, std::optional<QString> hint)> identify;
        std::function<QCoro::Task<VazezQuote>(QString title)> price;
        std::function<QCoro::Task<void>()> refreshCredits;
        std::function<void()> errorHaptic;
        std::function<void()> heavyHaptic;
    };
    explicit VazezLiveCheck(Services services, QObject* parent = nullptr);
    [[nodiscard]] const VazezLiveCheckState& state() const { return m_state; }
    QCoro::Task<void> run(QByteArray jpeg, std::optional<QString> hint);

Q_SIGNALS:
    void changed();

private:
    Services m_services;
    VazezLiveCheckState m_state;
};

} // namespace dadav
