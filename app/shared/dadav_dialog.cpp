// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/dadav_dialog.h"

#include "core/theme/theme.h"
#include "shared/glass_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dadav {

namespace {

// Builds a modal dialog from a DialogContent and turns a button press into a ModalResult. The
// constructor lays out the panel once and wires each button to finish the overlay with its own
// value, while open() creates the dialog, attaches the optional callback and only then opens the
// overlay. showDadavDialog() wraps that in a coroutine, and the confirm, choice and notice
// functions fill in the content and read the answer. An empty result means that no value was
// given, so confirm and choice test for it before they read one.
constexpr int kMargin = theme::spacing::xxl;

QString variantOf(DialogButton::Kind kind) {
    switch (kind) {
    case DialogButton::Kind::Filled:
        return QStringLiteral("filled");
    case DialogButton::Kind::Outlined:
        return QStringLiteral("outlined");
    case DialogButton::Kind::Text:
        return QStringLiteral("text");
    case DialogButton::Kind::Destructive:
        return QStringLiteral("destructive");
    }
    return {};
}

} // namespace

// The margins count towards the panel's width, so a contentWidth of 600 makes a panel of 600 + 2 *
// kMargin, while 0 or less gives kWidth, 440. Only accepts is moved out of content here; the body
// below still reads the other fields.
DadavDialog::DadavDialog(QWidget& window, DialogContent content)
    : ModalOverlay(window, QStringLiteral("dialogScrim"))
    , m_default(content.defaultButton)
    , m_width(content.contentWidth > 0 ? content.contentWidth + 2 * kMargin : kWidth)
    , m_hasBody(content.body != nullptr)
    , m_accepts(std::move(content.accepts)) {
    setDismissOnTapOutside(content.dismissOnTapOutside);
    auto* card = new GlassPanel(GlassPanel::Options{.margin = kMargin, .radius = theme::radius::hero}, this);
    card->setObjectName(QStringLiteral("dadavDialog"));
    card->setAccessibleName(content.title);
    auto* body = new QWidget(card);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::md);
    auto* title = new QLabel(content.title, body);
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setWordWrap(true);
    theme::setVariant(*title, QStringLiteral("title"));
    column->addWidget(title);
    // An empty message gets no label at all, as an empty one would still take up a row and its
    // spacing.
    if (!content.message.isEmpty()) {
        auto* message = new QLabel(content.message, body);
        message->setObjectName(QStringLiteral("dialogMessage"));
        message->setWordWrap(true);
        theme::setVariant(*message, QStringLiteral("muted"));
        column->addWidget(message);
    }
    if (content.body) {
        // The body becomes a child in the panel's tree and is destroyed with the dialog, so
        // callers must not delete it or read it once the dialog is gone.
        content.body->setParent(body);
        column->addWidget(content.body);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(theme::spacing::sm);
    row->addStretch(1);
    for (const DialogButton& each : content.buttons) {
        auto* button = new QPushButton(each.label, body);
        button->setObjectName(each.key);
        button->setAccessibleName(each.label);
        button->setAutoDefault(false);
        theme::setVariant(*button, variantOf(each.kind));
        // The value is copied into the lambda because content is gone by the time of a click.
        // m_accepts is asked at each click, so a form refused once can pass after a correction.
        connect(button, &QPushButton::clicked, this, [this, value = each.value] {
            if (!m_accepts || m_accepts(value))
                finish(value);
        });
        row->addWidget(button);
        // Appended in the order of content.buttons, which is what lets m_default serve as an index
        // into this list.
        m_buttons.append(button);
    }
    column->addSpacing(theme::spacing::xs);
    column->addLayout(row);
    card->setChild(body);
    // placePanel() uses m_card without a null check, so the field is set before the base class is
    // given the panel.
    m_card = card;
    setPanel(card);
    // A body that grows after opening (a reply arriving) gets its room.
    m_card->installEventFilter(this);
}

bool DadavDialog::eventFilter(QObject* watched, QEvent* event) {
    // Qt sends LayoutRequest to the card when the size needs of its contents change. The event
    // still goes on to the base class, so the card's own layout handles it as well.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placePanel();
    return ModalOverlay::eventFilter(watched, event);
}

DadavDialog* DadavDialog::open(QWidget* context, DialogContent content,
                               std::function<void(const ModalResult&)> onFinished) {
    // With no context no dialog is made to own the body, so it is deleted here; otherwise it would
    // leak. Callers get nullptr and onFinished is not called.
    if (!context) {
        delete content.body;
        return nullptr;
    }
    auto* dialog = new DadavDialog(*context->window(), std::move(content));
    // Attached before the overlay opens, so that no result can come ahead of the callback.
    if (onFinished)
        dialog->onFinished(std::move(onFinished));
    // The base class must be named: the static open() of this class hides the inherited one.
    dialog->ModalOverlay::open();
    return dialog;
}

// Settles the width first, because the height of wrapped labels depends on it. heightForWidth() is
// -1 when the layout has no such dependency, and then the size hint is used. Both sizes are capped
// to leave spacing::lg on each side: with room to spare, a 440 panel in a 1000 wide window starts
// at x = (1000 - 440) / 2 = 280.
void DadavDialog::placePanel() {
    const int width = std::min(m_width, this->width() - 2 * theme::spacing::lg);
    const int height = std::min(m_card->heightForWidth(width) > 0 ? m_card->heightForWidth(width)
                                                                  : m_card->sizeHint().height(),
                                this->height() - 2 * theme::spacing::lg);
    m_card->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

// Goes through click() rather than finish(), so the default button passes the same m_accepts check
// as a mouse press. An index of -1 or one past the end does nothing.
void DadavDialog::accept() {
    if (m_default >= 0 && m_default < m_buttons.size())
        m_buttons[m_default]->click();
}

QWidget* DadavDialog::initialFocus() const {
    // A field of the body first; otherwise the default button, so that Enter and Space agree.
    if (!m_hasBody && m_default >= 0 && m_default < m_buttons.size())
        return m_buttons[m_default];
    return nullptr;
}

QCoro::Task<ModalResult> showDadavDialog(QWidget* context, DialogContent content) {
    DadavDialog* dialog = DadavDialog::open(context, std::move(content));
    if (!dialog)
        co_return std::nullopt;
    // The future is kept in the coroutine's own frame, and nothing after the wait reads the dialog
    // pointer.
    const SharedFuture<ModalResult> result = dialog->result();
    co_return co_await result;
}

QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString message, QString confirmLabel,
                                bool destructive) {
    DialogContent content{.title = std::move(title), .message = std::move(message)};
    content.buttons.push_back(
        {QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), false, DialogButton::Kind::Text});
    content.buttons.push_back({std::move(confirmLabel), QStringLiteral("dialogConfirm"), true,
                               destructive ? DialogButton::Kind::Destructive : DialogButton::Kind::Filled});
    // Index 1 is the confirm button, the second one pushed.
    content.defaultButton = 1;
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // Cancel gives a result holding false and a dismissal gives none; both come out as false.
    co_return result && result->toBool();
}

QCoro::Task<std::optional<int>> choiceDialog(QWidget* context, QString title, QString message,
                                             QStringList choices) {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::spacing::sm);
    DialogContent content{.title = std::move(title), .message = std::move(message), .body = list};
    for (qsizetype i = 0; i < choices.size(); ++i) {
        auto* choice = new QPushButton(choices[i], list);
        choice->setObjectName(QStringLiteral("dialogChoice%1").arg(i));
        choice->setAccessibleName(choices[i]);
        choice->setAutoDefault(false);
        theme::setVariant(*choice, QStringLiteral("outlined"));
        // The overlay is looked up at click time because it does not exist yet when the choices
        // are built. The cast to int matters: the check on the result below accepts QMetaType::Int
        // and nothing else.
        QObject::connect(choice, &QPushButton::clicked, choice, [choice, i] {
            if (ModalOverlay* overlay = ModalOverlay::of(choice))
                overlay->finish(static_cast<int>(i));
        });
        column->addWidget(choice);
    }
    content.buttons.push_back(
        {QStringLiteral("Cancel"), QStringLiteral("dialogCancel"), QVariant(), DialogButton::Kind::Text});
    const ModalResult result = co_await showDadavDialog(context, std::move(content));
    // Cancel carries an invalid QVariant, whose toInt() would be 0, the same as the first choice.
    // Checking validity and type keeps the two apart.
    if (!result || !result->isValid() || result->typeId() != QMetaType::Int)
        co_return std::nullopt;
    co_return result->toInt();
}

// The result is dropped, so the OK button, a dismissal and a null context all simply complete the
// task.
QCoro::Task<void> noticeDialog(QWidget* context, QString title, QString message, QString okLabel) {
    DialogContent content{.title = std::move(title), .message = std::move(message)};
    content.buttons.push_back(
        {std::move(okLabel), QStringLiteral("dialogOk"), true, DialogButton::Kind::Filled});
    content.defaultButton = 0;
    (void)co_await showDadavDialog(context, std::move(content));
}

} // namespace dadav
