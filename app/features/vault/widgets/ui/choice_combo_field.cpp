// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/choice_combo_field.h"

#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "shared/icons.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kPanelMaxHeight = 240;

} // namespace

ChoiceComboField::ChoiceComboField(const QString& key, const QString& label, QStringList options,
                                   QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_options(std::move(options))
    , m_display([](const QString& option) { return option; }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, theme::spacing::md);
    layout->setSpacing(theme::spacing::xs);

    m_caption = new QLabel(label, this);
    m_caption->setFont(theme::uiFont(12));
    m_caption->setProperty(theme::kVariantProperty, QStringLiteral("muted"));
    layout->addWidget(m_caption);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(key);
    m_edit->setAccessibleName(label);
    m_edit->installEventFilter(this);
    m_caption->setBuddy(m_edit);
    layout->addWidget(m_edit);

    // The cross inside the field's right end.
    m_clear = new QToolButton(m_edit);
    m_clear->setObjectName(QStringLiteral("clear:") + label);
    m_clear->setToolTip(QStringLiteral("Clear ") + label);
    m_clear->setAccessibleName(QStringLiteral("Clear ") + label);
    m_clear->setIcon(makeIcon(Icon::Close, theme::color(theme::Role::MutedText), 16));
    m_clear->setCursor(Qt::ArrowCursor);
    m_clear->setFocusPolicy(Qt::NoFocus);
    m_clear->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"));
    theme::setSeeThrough(*m_clear);
    m_clear->hide();
    connect(m_clear, &QToolButton::clicked, this, &ChoiceComboField::clear);

    m_panel = new QListWidget(this);
    m_panel->setObjectName(QStringLiteral("choices:") + label);
    m_panel->setAccessibleName(label + QStringLiteral(" choices"));
    // Rows take clicks without taking the focus, so the field keeps it until the pick is made.
    m_panel->setFocusPolicy(Qt::NoFocus);
    m_panel->setUniformItemSizes(true);
    m_panel->setStyleSheet(QStringLiteral("QListWidget { background: #1E222D; border: 1px solid %1; "
                                          "border-radius: 8px; padding: 2px; }"
                                          "QListWidget::item { padding: 6px 10px; color: #E6E9EF; }"
                                          "QListWidget::item:hover { background: #272C38; }")
                               .arg(theme::color(theme::Role::Accent, 0.25).name(QColor::HexArgb)));
    m_panel->hide();
    layout->addWidget(m_panel);
    connect(m_panel, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { pick(item->data(Qt::UserRole).toString()); });

    connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        m_clear->move(m_edit->width() - m_clear->sizeHint().width() - 6,
                      (m_edit->height() - m_clear->sizeHint().height()) / 2);
        if (m_edit->hasFocus() && !m_picking) {
            m_edited = text != m_textAtFocusStart;
            refresh();
        }
        Q_EMIT textChanged(text);
    });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { m_edit->clearFocus(); });
    m_edit->setTextMargins(0, 0, 24, 0);
}

ChoiceComboField::~ChoiceComboField() = default;

void ChoiceComboField::setDisplay(Display display) {
    m_display = std::move(display);
    refresh();
}

void ChoiceComboField::setHint(const QString& hint) {
    m_edit->setPlaceholderText(hint);
}

void ChoiceComboField::setHaptics(std::shared_ptr<Haptics> haptics) {
    m_haptics = std::move(haptics);
}

void ChoiceComboField::setOptions(QStringList options) {
    m_options = std::move(options);
    refresh();
}

void ChoiceComboField::setValue(const std::optional<QString>& value) {
    if (value == m_value && !m_pendingSync)
        return;
    m_value = value;
    if (m_edit->hasFocus()) {
        m_pendingSync = true;
        return;
    }
    const QString text = value.value_or(QString());
    if (m_edit->text() != text)
        setText(text);
}

void ChoiceComboField::setText(const QString& text) {
    m_picking = true;
    m_edit->setText(text);
    m_picking = false;
    if (!m_edit->hasFocus())
        m_textAtFocusStart = text;
}

QString ChoiceComboField::text() const {
    return m_edit->text();
}

QStringList ChoiceComboField::visibleOptions() const {
    if (!m_edited)
        return m_options;
    const QString query = m_edit->text().trimmed().toLower();
    if (query.isEmpty())
        return m_options;
    QString joined = query;
    joined.replace(u' ', u'_');
    QStringList out;
    for (const QString& option : m_options)
        if (m_display(option).toLower().contains(query) || option.toLower().contains(joined))
            out.append(option);
    return out;
}

bool ChoiceComboField::panelShown() const {
    return !m_panel->isHidden();
}

bool ChoiceComboField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn)
            focusGained();
        else if (event->type() == QEvent::FocusOut)
            focusLost();
        else if (event->type() == QEvent::Resize)
            m_clear->move(m_edit->width() - m_clear->sizeHint().width() - 6,
                          (m_edit->height() - m_clear->sizeHint().height()) / 2);
    }
    return QWidget::eventFilter(watched, event);
}

void ChoiceComboField::focusGained() {
    m_textAtFocusStart = m_edit->text();
    m_edited = false;
    refresh();
}

void ChoiceComboField::focusLost() {
    if (m_edited) {
        Q_EMIT custom(m_edit->text());
    } else if (m_pendingSync) {
        m_pendingSync = false;
        setText(m_value.value_or(QString()));
    }
    m_edited = false;
    m_pendingSync = false;
    m_textAtFocusStart = m_edit->text();
    refresh();
}

void ChoiceComboField::pick(const QString& option) {
    if (m_haptics)
        m_haptics->selectionClick();
    const QString shown = m_display(option);
    m_textAtFocusStart = shown;
    m_edited = false;
    m_picking = true;
    m_edit->setText(shown);
    m_edit->setCursorPosition(int(shown.size()));
    m_picking = false;
    Q_EMIT selected(option);
    m_edit->clearFocus();
    refresh();
}

void ChoiceComboField::clear() {
    if (m_haptics)
        m_haptics->selectionClick();
    m_textAtFocusStart.clear();
    m_edited = false;
    m_picking = true;
    m_edit->clear();
    m_picking = false;
    Q_EMIT cleared();
    refresh();
}

void ChoiceComboField::refresh() {
    const QStringList visible = m_edit->hasFocus() ? visibleOptions() : QStringList();
    m_panel->setVisible(!visible.isEmpty());
    if (visible.isEmpty())
        return;
    m_panel->clear();
    for (const QString& option : visible) {
        auto* item = new QListWidgetItem(m_display(option), m_panel);
        item->setData(Qt::UserRole, option);
    }
    const int rows = m_panel->count();
    const int rowHeight = m_panel->sizeHintForRow(0);
    m_panel->setFixedHeight(std::min(kPanelMaxHeight, rows * rowHeight + 2 * m_panel->frameWidth() + 4));
}

} // namespace dadav
