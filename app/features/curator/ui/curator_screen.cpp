// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/curator/ui/curator_screen.h"

#include "features/curator/ui/curator_marks.h"

#include "core/async/detached.h"
#include "core/platform/haptics.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "data/knife_label.h"
#include "features/credits/credit_state.h"
#include "features/curator/curator_chat_controller.h"
#include "features/inbox/ui/inbox_bell.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/chip.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/neural_orb.h"
#include "shared/section_label.h"
#include "shared/snack_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

const QStringList kSuggestions{
    QStringLiteral("How much is my collection worth?"), QStringLiteral("What's overdue for maintenance?"),
    QStringLiteral("Which steel is most represented?"), QStringLiteral("Value my newest pickup")};
const QString kThinking = QStringLiteral("The Curator is thinking…");
constexpr qreal kAssistantShare = 0.86;
constexpr int kInputMaxLines = 4;

QToolButton* barButton(const QIcon& icon, const QString& tip, const QString& key, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setIcon(icon);
    button->setIconSize(QSize(22, 22));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A bubble as wide as its text needs, up to `widest`, so that short answers do not wrap early.
void fitBubble(QLabel& text, int widest) {
    const QMargins m = text.contentsMargins();
    const int inner = widest - m.left() - m.right();
    const QRect needed =
        QFontMetrics(text.font()).boundingRect(QRect(0, 0, inner, 100000), Qt::TextWordWrap, text.text());
    text.setFixedWidth(std::min(widest, needed.width() + m.left() + m.right() + 2));
}

QPixmap dot(const QColor& colour) {
    QPixmap pixmap(20, 20);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(1, 1, 8, 8));
    return pixmap;
}

// The question field: Enter sends, Shift+Enter breaks the line; one to four lines tall.
class QuestionInput final : public QPlainTextEdit {
public:
    explicit QuestionInput(std::function<void()> send, QWidget* parent)
        : QPlainTextEdit(parent)
        , m_send(std::move(send)) {
        setTabChangesFocus(true);
        connect(document(), &QTextDocument::contentsChanged, this, [this] { fitLines(); });
        fitLines();
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QPlainTextEdit::event(event);
        // The style sheet's padding and font arrive with polishing: measure again then.
        if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::FontChange || event->type() == QEvent::Show)
            fitLines();
        return handled;
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
            !(event->modifiers() & Qt::ShiftModifier)) {
            m_send();
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    void fitLines() {
        const int lines = std::clamp(document()->lineCount(), 1, kInputMaxLines);
        const QMargins m = contentsMargins();
        const int chrome = int(document()->documentMargin() * 2) + m.top() + m.bottom() + frameWidth() * 2;
        setFixedHeight(lines * fontMetrics().lineSpacing() + chrome);
    }

    std::function<void()> m_send;
};

} // namespace

CuratorScreen::CuratorScreen(ProviderContainer& container, std::function<void(const QString&)> push,
                             QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_push(std::move(push))
    , m_chat(new CuratorChatController(container, this)) {
    setObjectName(QStringLiteral("curatorScreen"));
    const QColor text = theme::color(theme::Role::Text);

    m_balance = new QToolButton(this);
    m_balance->setObjectName(QStringLiteral("curatorBalance"));
    m_balance->setIcon(curatorMark(CuratorMark::Bolt, theme::color(theme::Role::SecondAccent), 16));
    m_balance->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_balance->setAutoRaise(true);
    m_balance->setFocusPolicy(Qt::NoFocus);
    m_balance->setFont(theme::monoFont(13, QFont::DemiBold, true));
    m_newChat = barButton(curatorMark(CuratorMark::NewChat, text, 22), QStringLiteral("New chat"),
                          QStringLiteral("curatorNewChat"), this);
    auto* analysis =
        barButton(curatorMark(CuratorMark::Insights, text, 22), QStringLiteral("Collection analysis"),
                  QStringLiteral("curatorAnalysis"), this);
    auto* bell = new InboxBell(container, this);
    connect(m_newChat, &QToolButton::clicked, this, [this] {
        m_chat->newChat();
        m_input->clear();
    });
    connect(analysis, &QToolButton::clicked, this, [this] {
        if (m_push)
            m_push(QStringLiteral("/curator/assess"));
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(
        new FrostedAppBar(QStringLiteral("The Curator"),
                          FrostedAppBar::Options{.actions = {m_balance, m_newChat, analysis, bell},
                                                 .automaticallyImplyLeading = false},
                          this));
    m_body = new QStackedWidget(this);
    m_body->addWidget(buildIntro());
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("curatorTranscript"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* list = new QWidget(m_scroll);
    m_bubbles = new QVBoxLayout(list);
    m_bubbles->setContentsMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl,
                                  theme::spacing::lg);
    m_bubbles->setSpacing(theme::spacing::md);
    m_bubbles->addStretch();
    m_scroll->setWidget(list);
    m_body->addWidget(m_scroll);
    outer->addWidget(m_body, 1);
    outer->addWidget(buildComposer());

    connect(m_chat, &CuratorChatController::changed, this, [this] { render(); });
    connect(m_chat, &CuratorChatController::answerAdvanced, this, [this] {
        // After the frame that shows the new text.
        QTimer::singleShot(0, this, [this] { scrollToEnd(); });
    });
    connect(m_chat, &CuratorChatController::outOfCredits, this, [this] {
        showSnackBar(this,
                     SnackBarRequest{.text = kCuratorOutOfCredits, .duration = std::chrono::seconds(4)});
    });
    container.listen(this, creditBalanceProvider, [this](const auto&, const auto&) { renderBalance(); },
                     {.fireImmediately = true});
    setTabOrder(m_high, m_scope);
    setTabOrder(m_scope, m_input);
    setTabOrder(m_input, m_send);
    render();
}

QWidget* CuratorScreen::buildIntro() {
    auto* intro = new QWidget(m_body);
    intro->setObjectName(QStringLiteral("curatorIntro"));
    auto* column = new QVBoxLayout(intro);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                               theme::spacing::xxl);
    column->addStretch();
    auto* head = new QHBoxLayout;
    head->setSpacing(theme::spacing::lg);
    auto* orb =
        new NeuralOrb(m_container, NeuralOrbOptions{.size = 88, .active = false, .animate = true}, intro);
    orb->setObjectName(QStringLiteral("curatorIntroOrb"));
    head->addWidget(orb);
    auto* words = new QVBoxLayout;
    auto* heading = new QLabel(QStringLiteral("The Curator"), intro);
    theme::setVariant(*heading, QStringLiteral("headline"));
    auto* line = new QLabel(QStringLiteral("Ask about values, gaps, maintenance, or what to sell."), intro);
    theme::setVariant(*line, QStringLiteral("muted"));
    line->setWordWrap(true);
    words->addWidget(heading);
    words->addWidget(line);
    head->addLayout(words, 1);
    column->addLayout(head);
    column->addSpacing(theme::spacing::xl);
    column->addWidget(new SectionLabel(QStringLiteral("Try asking"), intro));
    auto* chips = new QVBoxLayout;
    chips->setSpacing(theme::spacing::sm);
    for (qsizetype i = 0; i < kSuggestions.size(); ++i) {
        auto* chip = new QPushButton(kSuggestions.at(i), intro);
        chip->setObjectName(QStringLiteral("curatorSuggestion%1").arg(i));
        theme::setVariant(*chip, QStringLiteral("chip"));
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, text = kSuggestions.at(i)] {
            if (const auto haptics = m_container.read(hapticsProvider))
                haptics->selectionClick();
            m_input->setPlainText(text);
            m_input->moveCursor(QTextCursor::End);
            m_input->setFocus();
        });
        chips->addWidget(chip, 0, Qt::AlignLeft);
    }
    column->addLayout(chips);
    column->addStretch(2);
    return intro;
}

QWidget* CuratorScreen::buildComposer() {
    auto* composer = new QWidget(this);
    composer->setObjectName(QStringLiteral("curatorComposer"));
    auto* column = new QVBoxLayout(composer);
    column->setContentsMargins(theme::spacing::xxl, theme::spacing::sm, theme::spacing::xxl,
                               theme::spacing::lg);
    column->setSpacing(theme::spacing::sm);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(theme::spacing::sm);
    m_high = new QPushButton(QStringLiteral("High accuracy ×2"), composer);
    m_high->setObjectName(QStringLiteral("curatorHigh"));
    m_high->setCheckable(true);
    theme::setVariant(*m_high, QStringLiteral("chip"));
    connect(m_high, &QPushButton::clicked, this, [this] { m_chat->toggleHigh(); });
    m_scope = new QPushButton(composer);
    m_scope->setObjectName(QStringLiteral("curatorScope"));
    m_scope->setCheckable(true);
    theme::setVariant(*m_scope, QStringLiteral("chip"));
    connect(m_scope, &QPushButton::clicked, this, [this] {
        render(); // a click toggles the check; the highlight follows the scope alone
        openScopeSheet();
    });
    chips->addWidget(m_high);
    chips->addWidget(m_scope);
    chips->addStretch();
    column->addLayout(chips);

    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::sm);
    m_input = new QuestionInput([this] { sendInput(); }, composer);
    m_input->setObjectName(QStringLiteral("curatorInput"));
    m_input->setAccessibleName(QStringLiteral("Ask the Curator"));
    m_input->setPlaceholderText(QStringLiteral("Ask the Curator…"));
    row->addWidget(m_input, 1);
    m_send = new QPushButton(composer);
    m_send->setObjectName(QStringLiteral("curatorSend"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    m_send->setIcon(makeIcon(Icon::ChevronRight, theme::color(theme::Role::Background), 22));
    m_send->setFixedSize(44, 44);
    m_send->setStyleSheet(QStringLiteral("QPushButton { border-radius: 22px; padding: 0; }"));
    m_send->setCursor(Qt::PointingHandCursor);
    auto* spinnerBox = new QHBoxLayout(m_send);
    spinnerBox->setContentsMargins(10, 19, 10, 19);
    m_sendSpinner = new QProgressBar(m_send);
    m_sendSpinner->setObjectName(QStringLiteral("curatorSendSpinner"));
    m_sendSpinner->setRange(0, 0);
    m_sendSpinner->setTextVisible(false);
    m_sendSpinner->setAccessibleName(QStringLiteral("Answering"));
    spinnerBox->addWidget(m_sendSpinner);
    connect(m_send, &QPushButton::clicked, this, [this] { sendInput(); });
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(row);
    return composer;
}

void CuratorScreen::sendInput() {
    if (m_chat->send(m_input->toPlainText()))
        m_input->clear();
}

void CuratorScreen::renderBalance() {
    std::optional<int> balance;
    try {
        balance = m_container.read(creditBalanceProvider);
    } catch (const std::exception&) {
    }
    m_balance->setVisible(balance.has_value());
    if (balance) {
        m_balance->setText(QString::number(*balance));
        m_balance->setAccessibleName(QStringLiteral("AI credits: ") + QString::number(*balance));
    }
}

void CuratorScreen::render() {
    const bool busy = m_chat->busy();
    m_newChat->setEnabled(m_chat->canStartNewChat());
    m_high->setChecked(m_chat->high());
    m_scope->setText(m_chat->scopeChipText());
    m_scope->setChecked(m_chat->scopeHighlighted());
    m_scope->setEnabled(!busy);
    m_send->setEnabled(!busy);
    m_send->setIcon(busy ? QIcon() : makeIcon(Icon::ChevronRight, theme::color(theme::Role::Background), 22));
    m_sendSpinner->setVisible(busy);
    m_body->setCurrentIndex(m_chat->transcript().isEmpty() ? 0 : 1);
    renderTranscript();
}

void CuratorScreen::renderTranscript() {
    const QList<CuratorMessage>& transcript = m_chat->transcript();
    if (m_bubbleWidgets.size() > transcript.size()) {
        for (QWidget* bubble : m_bubbleWidgets)
            bubble->deleteLater();
        m_bubbleWidgets.clear();
    }
    const int bubbleWidth = int(width() * kAssistantShare);
    for (qsizetype i = 0; i < transcript.size(); ++i) {
        const CuratorMessage& message = transcript.at(i);
        const bool user = message.role == u"user";
        if (i >= m_bubbleWidgets.size()) {
            auto* row = new QWidget;
            row->setObjectName(user ? QStringLiteral("curatorUserBubble")
                                    : QStringLiteral("curatorAssistantBubble"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(theme::spacing::sm);
            auto* text = new QLabel(row);
            text->setObjectName(QStringLiteral("curatorBubbleText"));
            text->setWordWrap(true);
            text->setTextFormat(Qt::PlainText);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse);
            text->setContentsMargins(theme::spacing::md, theme::spacing::sm, theme::spacing::md,
                                     theme::spacing::sm);
            if (user) {
                text->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                                        .arg(theme::color(theme::Role::Accent, 0.16).name(QColor::HexArgb)));
                line->addStretch();
                line->addWidget(text);
            } else {
                auto* orb = new NeuralOrb(m_container,
                                          NeuralOrbOptions{.size = 22, .active = true, .animate = true}, row);
                orb->setObjectName(QStringLiteral("curatorBubbleOrb"));
                text->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                                        .arg(theme::color(theme::Role::Surface).name(QColor::HexArgb)));
                line->addWidget(orb, 0, Qt::AlignTop);
                line->addWidget(text);
                line->addStretch();
            }
            m_bubbles->insertWidget(m_bubbles->count() - 1, row);
            m_bubbleWidgets << row;
        }
        QWidget* row = m_bubbleWidgets.at(i);
        auto* text = row->findChild<QLabel*>(QStringLiteral("curatorBubbleText"));
        const bool empty = !user && message.content.isEmpty();
        QFont font = text->font();
        font.setItalic(empty);
        text->setFont(font);
        text->setText(empty ? kThinking : message.content);
        fitBubble(*text, std::max(240, bubbleWidth));
        if (auto* orb = row->findChild<NeuralOrb*>())
            orb->setAnimate(empty);
    }
}

void CuratorScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    renderTranscript();
}

void CuratorScreen::scrollToEnd() {
    if (!m_scroll->isVisible())
        return;
    QScrollBar* bar = m_scroll->verticalScrollBar();
    auto* slide = new QPropertyAnimation(bar, "value", bar);
    slide->setDuration(200);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setEndValue(bar->maximum());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void CuratorScreen::openScopeSheet() {
    if (m_chat->busy() || m_sheetOpening)
        return;
    m_sheetOpening = true;
    if (const auto haptics = m_container.read(hapticsProvider))
        haptics->selectionClick();
    const auto open = [](QPointer<CuratorScreen> self, ProviderContainer& container) -> QCoro::Task<void> {
        std::vector<SubVault> subVaults;
        std::vector<KnifeLabel> labels;
        try {
            subVaults = co_await container.future(subVaultsProvider);
            try {
                labels = co_await container.future(labelCatalogProvider);
            } catch (...) {
                labels.clear();
            }
        } catch (...) {
            subVaults.clear();
        }
        if (!self)
            co_return;
        self->m_sheetOpening = false;
        if (!self->isVisible())
            co_return;
        CuratorChatController* chat = self->m_chat;
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("curatorScopeSheet"));
        auto* column = new QVBoxLayout(content);
        column->setSpacing(theme::spacing::sm);
        column->addWidget(new SectionLabel(QStringLiteral("Ask about"), content));
        QList<std::pair<QString, QString>> rows{{QStringLiteral("all"), QStringLiteral("All items")}};
        if (!subVaults.empty())
            rows.push_back({QStringLiteral("main"), QStringLiteral("Main collection")});
        for (const SubVault& vault : subVaults)
            rows.push_back({vault.id, vault.name});
        for (const auto& [id, name] : rows) {
            auto* radio = new QRadioButton(name, content);
            radio->setObjectName(QStringLiteral("curatorScope_") + id);
            radio->setChecked(id == chat->scopeId());
            QObject::connect(radio, &QRadioButton::clicked, chat,
                             [chat, id, name] { chat->setScope(id, name); });
            column->addWidget(radio);
        }
        if (!labels.empty()) {
            column->addSpacing(theme::spacing::sm);
            column->addWidget(new SectionLabel(QStringLiteral("Filter by label"), content));
            auto* chips = new QHBoxLayout;
            chips->setSpacing(theme::spacing::sm);
            for (const KnifeLabel& label : labels) {
                auto* chip = new Chip(label.name, QStringLiteral("curatorLabel_") + label.id, content);
                chip->setIcon(QIcon(dot(QColor::fromRgba(resolveLabelColor(label.color).argb))));
                chip->setSelected(chat->labelIds().contains(label.id));
                QObject::connect(chip, &QPushButton::clicked, chat,
                                 [chat, id = label.id] { chat->toggleLabel(id); });
                chips->addWidget(chip);
            }
            chips->addStretch();
            column->addLayout(chips);
        }
        column->addSpacing(theme::spacing::sm);
        auto* note = new QLabel(QStringLiteral("Answers and credit cost cover only this scope."), content);
        note->setObjectName(QStringLiteral("curatorScopeNote"));
        theme::setVariant(*note, QStringLiteral("muted"));
        column->addWidget(note);
        (void)BottomSheet::open(self, content);
    };
    runDetached(open(this, m_container), QStringLiteral("Curator scope sheet"));
}

} // namespace dadav
