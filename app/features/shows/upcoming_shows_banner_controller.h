// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "features/shows/shows_records.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace dadav {

class ProviderContainer;

// The shows dismissed on this device, for every member who signs in on it; never pruned.
inline const QString kDismissedShowBannersKey = QStringLiteral("dismissed_show_banners");

// Whole days from today's local midnight to the start day's, 0 to 30.
[[nodiscard]] int showBannerDays(const LocalDate& today, const LocalDate& start);
// "is in 12 days — 3 exhibitors listed", "is today — 1 exhibitor listed".
[[nodiscard]] QString showBannerLine(int days, std::int64_t exhibitors);

struct ShowBannerView {
    Show show;
    QString line;
    // Further shows not dismissed, behind "+N".
    int more = 0;
};

// The vault's reminder of the next show with exhibitors: the first upcoming show not dismissed on
// this device. Nothing while the list first loads, reloads for another member, or failed; a refresh
// keeps the list it had.
class UpcomingShowsBannerController final : public QObject {
    Q_OBJECT
public:
    explicit UpcomingShowsBannerController(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] std::optional<ShowBannerView> view() const;
    [[nodiscard]] const QStringList& dismissed() const { return m_dismissed; }
    // Hides the shown show at once and stores the whole set.
    void dismiss();

Q_SIGNALS:
    void changed();

private:
    ProviderContainer& m_container;
    QStringList m_dismissed;
    bool m_loaded = false;
    // Whose list the provider's value is.
    std::optional<QString> m_valueMember;
};

} // namespace dadav
