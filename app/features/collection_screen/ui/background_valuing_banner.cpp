// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/collection_screen/ui/background_valuing_banner.h"

#include "core/async/clock.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/vault/vault_providers.h"
#include "features/vault/vault_repository.h"
#include "shared/icons.h"
#include "shared/in_sight.h"

#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QMargins>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace dadav {

namespace {

// Shows how a background valuation is getting on, driven by one provider flag and a chain of timed
// coroutines. Raising the flag starts the chain: schedule launches wait, which sleeps and then
// runs poll, and poll either settles on Done or Stalled or schedules the next round. The outcome
// is kept in the phase and the remaining count, which redraw turns into visibility, colour and
// text. The tasks run detached, so each coroutine checks a QPointer to the banner after a
// suspension before it touches members again.
const QColor kRunning(0x00, 0xE5, 0xFF);
const QColor kDone(0x49, 0xE5, 0xA6);
const QColor kStalled(0xFF, 0xAB, 0x00);
// With 2.5 s before the first poll and 5 s between polls, 84 polls span at least 2.5 + 83 * 5 =
// 417.5 s, about seven minutes.
constexpr int kMaxPolls = 84;
constexpr int kMaxPollsWithoutProgress = 10;
// The painted panel's inset from the banner's edges; the row sits a further padding inside it.
constexpr QMargins kPanelInset(theme::spacing::md, theme::spacing::md, theme::spacing::md,
                               theme::spacing::xxs);
constexpr QMargins kPanelPadding(theme::spacing::md, theme::spacing::sm, theme::spacing::md,
                                 theme::spacing::sm);

// Idle shares the running colour through the default; redraw keeps the banner hidden in that
// phase.
QColor phaseColour(BackgroundValuingBanner::Phase phase) {
    switch (phase) {
    case BackgroundValuingBanner::Phase::Done:
        return kDone;
    case BackgroundValuingBanner::Phase::Stalled:
        return kStalled;
    default:
        return kRunning;
    }
}

// The leading mark: a turning ring while running, the phase's icon afterwards.
class ValuingMark final : public QWidget {
public:
    explicit ValuingMark(BackgroundValuingBanner& banner)
        : QWidget(&banner)
        , m_banner(banner) {
        setFixedSize(18, 18);
        auto* turn = new QTimer(this);
        // Twelve steps of 30 degrees at 80 ms make one turn in just under a second.
        turn->setInterval(80);
        connect(turn, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
        turn->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = phaseColour(m_banner.phase());
        switch (m_banner.phase()) {
        case BackgroundValuingBanner::Phase::Running:
            painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
            // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the negated start
            // turns the ring clockwise; the 270 degree span leaves a quarter open.
            painter.drawArc(QRectF(2, 2, 14, 14), -m_angle * 16, 270 * 16);
            break;
        case BackgroundValuingBanner::Phase::Done:
            paintIcon(painter, Icon::Check, QRectF(0, 0, 18, 18), colour);
            break;
        case BackgroundValuingBanner::Phase::Stalled: {
            // A pause sign in a circle.
            painter.setPen(QPen(colour, 1.6));
            painter.drawEllipse(QRectF(1, 1, 16, 16));
            painter.fillRect(QRectF(6, 5, 2, 8), colour);
            painter.fillRect(QRectF(10, 5, 2, 8), colour);
            break;
        }
        case BackgroundValuingBanner::Phase::Idle:
            break;
        }
    }

private:
    BackgroundValuingBanner& m_banner;
    int m_angle = 0;
};

} // namespace

BackgroundValuingBanner::BackgroundValuingBanner(ProviderContainer& container, QWidget* parent, Clock* clock)
    : QWidget(parent)
    , m_container(container)
    , m_clock(clock ? *clock : Clock::system()) {
    setObjectName(QStringLiteral("backgroundValuingBanner"));
    // The banner hides itself between runs: its parent hears the vault come and go.
    if (parent)
        m_sight = new InSight(*parent);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPanelInset + kPanelPadding);
    row->setSpacing(theme::spacing::md);
    m_mark = new ValuingMark(*this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("backgroundValuingMessage"));
    m_message->setFont(theme::monoFont(11, QFont::Normal, true));
    m_message->setWordWrap(true);
    row->addWidget(m_mark, 0, Qt::AlignVCenter);
    row->addWidget(m_message, 1);
    bool raised = false;
    // A provider that throws here counts as a lowered flag, and construction goes on.
    try {
        raised = container.read(backgroundValuingProvider);
    } catch (const std::exception&) {
    }
    container.listen(this, backgroundValuingProvider, [this](const auto&, bool now) { flagChanged(now); });
    // Applies the value read above, so a flag that is already up starts the polling. It has to
    // follow the creation of the mark and the label, because redraw writes to both.
    flagChanged(raised);
}

BackgroundValuingBanner::~BackgroundValuingBanner() = default;

// The count is left out until a first poll has answered; after an answer of 12 the running text
// contains " 12 left".
QString BackgroundValuingBanner::message() const {
    switch (m_phase) {
    case Phase::Running:
        return QStringLiteral("Valuing your collection\u2026") +
               (m_remaining ? QStringLiteral(" %1 left").arg(*m_remaining) : QString()) +
               QStringLiteral(" Values fill in as they're priced.");
    case Phase::Done:
        return QStringLiteral("Valuation complete \u2014 your collection is fully valued.");
    case Phase::Stalled:
        return QStringLiteral("Valuation paused") +
               (m_remaining ? QStringLiteral(" with %1 left").arg(*m_remaining) : QString()) +
               QStringLiteral(" \u2014 open a piece and re-value to finish (it may need more credits).");
    case Phase::Idle:
        break;
    }
    return {};
}

// Lowering the flag only hides the banner: a chain under way carries on, and a later raise shows
// whatever phase it has reached.
void BackgroundValuingBanner::flagChanged(bool raised) {
    m_raised = raised;
    if (raised)
        begin();
    redraw();
}

void BackgroundValuingBanner::begin() {
    if (m_started)
        return;
    m_started = true;
    // Set before flagChanged calls redraw, which would hide the banner while the phase is still
    // Idle.
    m_phase = Phase::Running;
    schedule(2500);
}

void BackgroundValuingBanner::redraw() {
    const bool visible = m_raised && m_phase != Phase::Idle;
    setVisible(visible);
    if (!visible)
        return;
    const QColor colour = phaseColour(m_phase);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_message->setPalette(palette);
    m_message->setText(message());
    setAccessibleName(message());
    m_mark->update();
    update();
}

void BackgroundValuingBanner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The extra half pixel centres the one-pixel border on whole pixels, keeping its straight
    // edges sharp.
    const QRectF panel = QRectF(rect()).marginsRemoved(QMarginsF(kPanelInset) + 0.5);
    QColor border = phaseColour(m_phase);
    border.setAlphaF(0.45);
    painter.setPen(QPen(border, 1));
    painter.setBrush(theme::color(theme::Role::Surface));
    painter.drawRoundedRect(panel, 12, 12);
}

// Dropping the returned task does not cancel it: a QCoro coroutine runs on after its Task object
// is destroyed.
void BackgroundValuingBanner::schedule(int milliseconds) {
    (void)wait(milliseconds);
}

QCoro::Task<void> BackgroundValuingBanner::wait(int milliseconds) {
    QPointer<BackgroundValuingBanner> self(this);
    Clock& clock = m_clock;
    co_await clock.sleep(std::chrono::milliseconds(milliseconds));
    // While the vault is out of sight the next poll waits for it, rather than polling unseen.
    if (self && m_sight)
        co_await m_sight->whenInSight();
    if (self)
        co_await poll();
}

// Clears the shared flag instead of hiding the widget directly; the listener set up in the
// constructor then hides the banner through flagChanged.
QCoro::Task<void> BackgroundValuingBanner::hideLater() {
    QPointer<BackgroundValuingBanner> self(this);
    Clock& clock = m_clock;
    co_await clock.sleep(std::chrono::seconds(4));
    if (self)
        m_container.notifier(backgroundValuingProvider).setState(false);
}

QCoro::Task<void> BackgroundValuingBanner::poll() {
    QPointer<BackgroundValuingBanner> self(this);
    // Counted before the request, so a poll that fails still uses up one of the allowed polls.
    ++m_polls;
    try {
        const std::shared_ptr<VaultRepository> repository = m_container.read(vaultRepositoryProvider);
        const std::int64_t answer = co_await repository->unvaluedCount();
        if (!self)
            co_return;
        m_remaining = answer;
        // Answers of 12, 12 and 9 take the no-progress count to 0, 1 and 0, with a reload on the
        // first and third. A first answer of 0 is also a fall, so the list reloads before the
        // phase becomes Done.
        if (answer < m_lastCount) {
            m_withoutProgress = 0;
            // Awaited before the list provider is invalidated, so that the reload comes after the
            // collection has been marked stale.
            co_await repository->markCollectionStale();
            if (!self)
                co_return;
            m_container.invalidate(vaultListProvider);
        } else {
            ++m_withoutProgress;
        }
        // Reached only once the reload step has succeeded. If marking throws, the old count stays,
        // and the next poll sees the same fall and tries again.
        m_lastCount = answer;
        if (answer == 0) {
            m_phase = Phase::Done;
            redraw();
            (void)hideLater();
            co_return;
        }
        if (m_withoutProgress >= kMaxPollsWithoutProgress) {
            m_phase = Phase::Stalled;
            redraw();
            co_return;
        }
        redraw();
    } catch (const std::exception&) {
        // Never shown: the poll counts and the next one follows.
    }
    if (!self)
        co_return;
    // Failed polls arrive here too, having skipped the checks above, so a backend that keeps
    // failing still ends the chain.
    if (m_polls >= kMaxPolls) {
        m_phase = Phase::Stalled;
        redraw();
        co_return;
    }
    // Starts a fresh detached wait rather than awaiting it, so this poll finishes and coroutines
    // do not nest round after round.
    schedule(5000);
}

} // namespace dadav
