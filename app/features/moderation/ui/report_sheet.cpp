// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/moderation/ui/report_sheet.h"

#include "core/api/api_exception.h"
#include "core/async/detached.h"
#include "core/errors/failure_text.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/dadav_dialog.h"
#include "shared/flow_layout.h"
#include "shared/snack_bar.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace dadav {

namespace {

const QString kReported = QStringLiteral("Reported. Thanks \u2014 our team will review it.");

// Held by the coroutine, so that the pattern outlives a screen that goes meanwhile.
void playModerationError(std::shared_ptr<Haptics> haptics) {
    runDetached(
        [](std::shared_ptr<Haptics> h) -> QCoro::Task<void> { co_await h->error(); }(std::move(haptics)),
        QStringLiteral("moderation: error haptic"));
}

// The sheet's content: reasons, details and the submit button, and the send itself.
class ReportSheetBody final : public QWidget {
public:
    ReportSheetBody(ProviderContainer& container, QString targetId, QString targetType, const QString& title,
                    std::vector<ReportOption> options)
        : m_container(container)
        , m_targetId(std::move(targetId))
        , m_targetType(std::move(targetType))
        , m_options(std::move(options)) {
        setObjectName(QStringLiteral("reportSheet"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(theme::spacing::md);

        auto* heading = new QLabel(title, this);
        heading->setObjectName(QStringLiteral("reportSheetTitle"));
        heading->setFont(theme::uiFont(18, QFont::Bold));
        heading->setWordWrap(true);
        column->addWidget(heading);
        auto* note = new QLabel(QStringLiteral("Our team reviews every report."), this);
        theme::setVariant(*note, QStringLiteral("muted"));
        note->setWordWrap(true);
        column->addWidget(note);

        auto* chipBox = new QWidget(this);
        auto* chips = new FlowLayout(chipBox, theme::spacing::sm);
        for (std::size_t i = 0; i < m_options.size(); ++i) {
            auto* chip = new Chip(m_options[i].label, QStringLiteral("reportOption%1").arg(i), chipBox);
            chips->addWidget(chip);
            m_chips.append(chip);
            QObject::connect(chip, &QPushButton::clicked, this, [this, i] { select(static_cast<int>(i)); });
        }
        column->addWidget(chipBox);

        m_details = new QPlainTextEdit(this);
        m_details->setObjectName(QStringLiteral("reportDetails"));
        m_details->setAccessibleName(QStringLiteral("Add details (optional)"));
        m_details->setPlaceholderText(QStringLiteral("Add details (optional)"));
        m_details->setTabChangesFocus(true);
        const int line = m_details->fontMetrics().lineSpacing();
        const int frame =
            2 * (m_details->frameWidth() + static_cast<int>(m_details->document()->documentMargin())) +
            theme::spacing::md;
        m_details->setMinimumHeight(2 * line + frame);
        m_details->setMaximumHeight(4 * line + frame);
        column->addWidget(m_details);
        m_counter = new QLabel(this);
        m_counter->setObjectName(QStringLiteral("reportDetailsCounter"));
        theme::setVariant(*m_counter, QStringLiteral("muted"));
        column->addWidget(m_counter, 0, Qt::AlignRight);
        QObject::connect(m_details, &QPlainTextEdit::textChanged, this, [this] { capDetails(); });

        m_submit = new QPushButton(QStringLiteral("Submit report"), this);
        m_submit->setObjectName(QStringLiteral("reportSubmit"));
        m_submit->setAccessibleName(QStringLiteral("Submit report"));
        theme::setVariant(*m_submit, QStringLiteral("destructive"));
        m_submit->setAutoDefault(false);
        QObject::connect(m_submit, &QPushButton::clicked, this,
                         [this] { runDetached(submit(), QStringLiteral("report sheet")); });
        column->addWidget(m_submit);
        // Spare height of the sheet stays below the button rather than between the lines.
        for (QLabel* label : {heading, note, m_counter})
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        capDetails();
        render();
    }

    // Wrapped lines and chips measured at the sheet's width, so the sheet fits its content.
    [[nodiscard]] QSize sizeHint() const override {
        const int width =
            this->width() > 0 ? this->width() : BottomSheet::kMaxWidth - 2 * theme::spacing::xxl;
        return {width, layout()->totalHeightForWidth(width)};
    }

private:
    void select(int index) {
        // A second tap keeps the choice: there is no way back to none.
        m_selected = index;
        render();
    }

    // Pasted text past the cap is cut, so the field never holds more than is sent.
    void capDetails() {
        QString text = m_details->toPlainText();
        if (text.size() > kReportDetailsMax) {
            text.truncate(kReportDetailsMax);
            const QSignalBlocker quiet(m_details);
            m_details->setPlainText(text);
            m_details->moveCursor(QTextCursor::End);
        }
        m_counter->setText(QStringLiteral("%1/%2").arg(text.size()).arg(kReportDetailsMax));
    }

    void render() {
        for (qsizetype i = 0; i < m_chips.size(); ++i) {
            m_chips[i]->setSelected(m_selected == i);
            m_chips[i]->setEnabled(!m_busy);
        }
        m_details->setEnabled(!m_busy);
        m_submit->setText(m_busy ? QStringLiteral("Reporting\u2026") : QStringLiteral("Submit report"));
        m_submit->setEnabled(m_selected.has_value() && !m_busy);
    }

    QCoro::Task<void> submit() {
        if (!m_selected || m_busy)
            co_return;
        QPointer<ReportSheetBody> self(this);
        m_busy = true;
        render();
        const std::shared_ptr<Haptics> haptics = m_container.read(hapticsProvider);
        haptics->heavyImpact();
        const ReportOption& option = m_options[static_cast<std::size_t>(*m_selected)];
        const std::optional<QString> details = reportDetails(option.details, m_details->toPlainText());
        std::exception_ptr failure;
        try {
            const std::shared_ptr<ModerationRepository> repository =
                m_container.read(moderationRepositoryProvider);
            co_await repository->report(m_targetType, m_targetId, option.reason, details);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (!failure) {
            if (ModalOverlay* sheet = ModalOverlay::of(this))
                sheet->finish(true);
            co_return;
        }
        playModerationError(haptics);
        m_busy = false;
        render();
        showSnackBar(this, {.text = moderationFailureMessage(failure)});
    }

    ProviderContainer& m_container;
    QString m_targetId;
    QString m_targetType;
    std::vector<ReportOption> m_options;
    QList<Chip*> m_chips;
    QPlainTextEdit* m_details = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_submit = nullptr;
    std::optional<int> m_selected;
    bool m_busy = false;
};

} // namespace

QString moderationFailureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& e) {
        return e.message();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

QCoro::Task<bool> showReportSheet(QWidget* context, ProviderContainer& container, QString targetId,
                                  QString targetType, QString title,
                                  std::optional<std::vector<ReportOption>> options) {
    QPointer<QWidget> screen(context);
    auto* body = new ReportSheetBody(container, std::move(targetId), std::move(targetType), title,
                                     options ? std::move(*options) : defaultReportOptions());
    const ModalResult result = co_await showModalBottomSheet(context, body);
    const bool sent = result && result->toBool();
    if (sent && screen)
        showSnackBar(screen, {.text = kReported, .duration = std::chrono::seconds(4)});
    co_return sent;
}

namespace {

// Blocks or unblocks `memberId`. On success the blocked list is read again, the device buzzes
// (harder for a block) and `done` is shown; on failure the moderation error is shown.
QCoro::Task<bool> setBlocked(QPointer<QWidget> screen, ProviderContainer& container, QString memberId,
                             bool blocked, QString done) {
    const std::shared_ptr<Haptics> haptics = container.read(hapticsProvider);
    std::exception_ptr failure;
    try {
        const std::shared_ptr<ModerationRepository> repository = container.read(moderationRepositoryProvider);
        if (blocked)
            co_await repository->block(memberId);
        else
            co_await repository->unblock(memberId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        playModerationError(haptics);
        if (screen)
            showSnackBar(screen, {.text = moderationFailureMessage(failure)});
        co_return false;
    }
    container.invalidate(blockedUserIdsProvider);
    if (blocked)
        haptics->heavyImpact();
    else
        haptics->mediumImpact();
    if (screen)
        showSnackBar(screen, {.text = done});
    co_return true;
}

} // namespace

QCoro::Task<bool> confirmBlock(QWidget* context, ProviderContainer& container, QString name,
                               QString memberId) {
    QPointer<QWidget> screen(context);
    const bool confirmed = co_await confirmDialog(
        context, QStringLiteral("Block ") + name + u'?',
        QStringLiteral("They won't be able to message you or send you a friend request, and they'll be "
                       "hidden from you. You can unblock them later."),
        QStringLiteral("Block"), true);
    if (!confirmed)
        co_return false;
    co_return co_await setBlocked(screen, container, memberId, true,
                                  QStringLiteral("Blocked ") + name + u'.');
}

QCoro::Task<bool> unblockUser(QWidget* context, ProviderContainer& container, QString name,
                              QString memberId) {
    co_return co_await setBlocked(QPointer<QWidget>(context), container, memberId, false,
                                  QStringLiteral("Unblocked ") + name + u'.');
}

} // namespace dadav
