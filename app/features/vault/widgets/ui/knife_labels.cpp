// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/vault/widgets/ui/knife_labels.h"

#include "core/async/detached.h"
#include "core/errors/ui_error_log.h"
#include "core/platform/haptics.h"
#include "core/router/router_provider.h"
#include "core/state/provider_container.h"
#include "core/theme/theme.h"
#include "features/labels/labels_providers.h"
#include "features/vault/vault_providers.h"
#include "shared/bottom_sheet.h"
#include "shared/error_state.h"
#include "shared/flow_layout.h"
#include "shared/knife_label_chip.h"
#include "shared/label_swatch.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

constexpr int kLabelsGap = theme::spacing::sm;
constexpr int kCatalogMaxHeight = 320;
const QColor kLabelsMuted(0x8A, 0x90, 0x9C);

void labelsPush(ProviderContainer& container, const KnifeLabelsNavigation& navigation,
                const QString& location) {
    if (navigation.push) {
        navigation.push(location);
        return;
    }
    if (const auto router = readOr(container, routerProvider, std::shared_ptr<Router>()))
        (void)router->push(location);
}

// The small dot of a label's colour in the picker's rows.
class LabelDot final : public QWidget {
public:
    LabelDot(QColor colour, QWidget* parent)
        : QWidget(parent)
        , m_colour(colour) {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// A label name on one line, cut with an ellipsis when the row is too narrow.
class ElidedLabel final : public QLabel {
public:
    ElidedLabel(QString text, QWidget* parent)
        : QLabel(parent)
        , m_full(std::move(text)) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(m_full);
        QLabel::setText(m_full);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// A tag: a pentagon pointing right with a punched hole, drawn in the muted grey.
QIcon tagIcon(qreal ratio) {
    QPixmap pixmap(QSize(14, 14) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kLabelsMuted, 1.3));
    painter.setBrush(Qt::NoBrush);
    QPolygonF tag;
    tag << QPointF(1.5, 3) << QPointF(8.5, 3) << QPointF(12.5, 7) << QPointF(8.5, 11) << QPointF(1.5, 11);
    painter.drawPolygon(tag);
    painter.drawEllipse(QPointF(4.5, 7), 1.2, 1.2);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// --- the row ---------------------------------------------------------------------------------------

KnifeLabelsRow::KnifeLabelsRow(ProviderContainer& container, QString knifeId,
                               KnifeLabelsNavigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_knifeId(std::move(knifeId))
    , m_navigation(std::move(navigation)) {
    setObjectName(QStringLiteral("knifeLabelsRow"));
    setAccessibleName(QStringLiteral("Labels"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_layout = new FlowLayout(this, kLabelsGap, kLabelsGap);
    m_layout->setOneLineSizeHint(true);
    render({});
    container.listen(this, knifeLabelsProvider(m_knifeId),
                     [this](const auto&, const AsyncValue<std::vector<KnifeLabel>>& labels) {
                         render(labels.isData() ? *labels.valueOrNull() : std::vector<KnifeLabel>{});
                     },
                     {.fireImmediately = true});
}

int KnifeLabelsRow::heightForWidth(int width) const {
    return m_layout->heightForWidth(width);
}

void KnifeLabelsRow::render(std::vector<KnifeLabel> labels) {
    if (labels == m_shown && m_layout->count() > 0)
        return;
    m_shown = std::move(labels);
    m_layout->clear();
    for (const KnifeLabel& label : m_shown) {
        auto* chip = new KnifeLabelChip(label, this);
        chip->setObjectName(QStringLiteral("knifeLabelChip-") + label.id);
        m_layout->addWidget(chip);
    }
    auto* action =
        new QPushButton(m_shown.empty() ? QStringLiteral("Add labels") : QStringLiteral("Edit"), this);
    action->setObjectName(QStringLiteral("knifeLabelsAction"));
    action->setAccessibleName(m_shown.empty() ? QStringLiteral("Add labels") : QStringLiteral("Edit labels"));
    action->setCursor(Qt::PointingHandCursor);
    // A tag mark before the text; the chip is grey on transparent with the neutral border.
    action->setIcon(tagIcon(devicePixelRatioF()));
    action->setIconSize(QSize(14, 14));
    action->setStyleSheet(
        QStringLiteral("QPushButton { color: #8A909C; border: 1px solid "
                       "#272C38; border-radius: 8px; padding: 3px 10px; font-family: \"%1\"; "
                       "font-size: 12px; } QPushButton:focus { border-color: #00E5FF; }")
            .arg(theme::kMonoFamily));
    theme::setSeeThrough(*action);
    connect(action, &QPushButton::clicked, this, &KnifeLabelsRow::openPicker);
    m_layout->addWidget(action);
    updateGeometry();
}

void KnifeLabelsRow::openPicker() {
    if (const auto haptics = readOr(m_container, hapticsProvider, std::shared_ptr<Haptics>()))
        haptics->selectionClick();
    auto* sheet = new LabelPickerSheet(m_container, m_knifeId, m_navigation);
    QPointer<KnifeLabelsRow> self(this);
    ProviderContainer* container = &m_container;
    const QString id = m_knifeId;
    // However the sheet closes, the row and the catalogue fetch again.
    BottomSheet::open(this, sheet, [self, container, id](const ModalResult&) {
        if (!self)
            return;
        container->invalidate(knifeLabelsProvider(id));
        container->invalidate(labelCatalogProvider);
    });
}

// --- the picker --------------------------------------------------------------------------------------

LabelPickerSheet::LabelPickerSheet(ProviderContainer& container, QString knifeId,
                                   KnifeLabelsNavigation navigation, QWidget* parent)
    : QWidget(parent)
    , m_container(container)
    , m_knifeId(std::move(knifeId))
    , m_navigation(std::move(navigation))
    , m_haptics(readOr(container, hapticsProvider, std::shared_ptr<Haptics>())) {
    setObjectName(QStringLiteral("labelPickerSheet"));
    setAccessibleName(QStringLiteral("Labels"));
    setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg,
                               theme::spacing::xxl);
    column->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("Labels"), this);
    title->setObjectName(QStringLiteral("labelPickerTitle"));
    title->setFont(theme::uiFont(18, QFont::DemiBold));
    column->addWidget(title);
    column->addSpacing(theme::spacing::md);

    m_catalogSlot = new QVBoxLayout;
    m_catalogSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_catalogSlot);

    m_errorText = new QLabel(this);
    m_errorText->setObjectName(QStringLiteral("labelPickerError"));
    m_errorText->setWordWrap(true);
    m_errorText->setFont(theme::uiFont(12));
    m_errorText->setStyleSheet(QStringLiteral("color: #FF5252;"));
    m_errorText->setContentsMargins(0, theme::spacing::xs, 0, 0);
    m_errorText->hide();
    column->addWidget(m_errorText);
    column->addSpacing(theme::spacing::sm);

    m_newLabel = new QPushButton(QStringLiteral("+  New label"), this);
    m_newLabel->setObjectName(QStringLiteral("labelPickerNewLabel"));
    m_newLabel->setAccessibleName(QStringLiteral("New label"));
    theme::setVariant(*m_newLabel, QStringLiteral("outlined"));
    connect(m_newLabel, &QPushButton::clicked, this, [this] {
        selectionClick();
        setCreating(true);
    });
    column->addWidget(m_newLabel, 0, Qt::AlignLeft);

    m_form = new QWidget(this);
    m_form->setObjectName(QStringLiteral("labelPickerForm"));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(0);
    m_name = new QLineEdit(m_form);
    m_name->setObjectName(QStringLiteral("labelPickerName"));
    m_name->setPlaceholderText(QStringLiteral("Label name"));
    m_name->setAccessibleName(QStringLiteral("Label name"));
    connect(m_name, &QLineEdit::returnPressed, this,
            [this] { runDetached(create(), QStringLiteral("label create")); });
    // Words start with a capital as the member types.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        QString capitalised = text;
        for (qsizetype i = 0; i < capitalised.size(); ++i)
            if ((i == 0 || capitalised.at(i - 1).isSpace()) && capitalised.at(i).isLower())
                capitalised[i] = capitalised.at(i).toUpper();
        if (capitalised != text) {
            const int cursor = m_name->cursorPosition();
            m_name->setText(capitalised);
            m_name->setCursorPosition(cursor);
        }
    });
    form->addWidget(m_name);
    form->addSpacing(theme::spacing::md);
    auto* swatches = new QWidget(m_form);
    auto* swatchLayout = new FlowLayout(swatches, theme::spacing::sm, theme::spacing::sm);
    swatchLayout->setOneLineSizeHint(true);
    for (const LabelColor& colour : labelPalette()) {
        auto* swatch =
            new LabelSwatch(colour, QStringLiteral("labelPickerSwatch-") + colour.key.toString(), swatches);
        const QString key = colour.key.toString();
        connect(swatch, &QAbstractButton::clicked, this, [this, key] {
            selectionClick();
            chooseColor(key);
        });
        swatchLayout->addWidget(swatch);
        m_swatches.push_back(swatch);
    }
    QSizePolicy swatchPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    swatchPolicy.setHeightForWidth(true);
    swatches->setSizePolicy(swatchPolicy);
    form->addWidget(swatches);
    form->addSpacing(theme::spacing::md);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(theme::spacing::md);
    m_create = new QPushButton(QStringLiteral("Create"), m_form);
    m_create->setObjectName(QStringLiteral("labelPickerCreate"));
    connect(m_create, &QPushButton::clicked, this,
            [this] { runDetached(create(), QStringLiteral("label create")); });
    m_cancel = new QPushButton(QStringLiteral("Cancel"), m_form);
    m_cancel->setObjectName(QStringLiteral("labelPickerCancel"));
    theme::setVariant(*m_cancel, QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_name->clear();
        setCreating(false);
    });
    buttons->addWidget(m_create);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    form->addLayout(buttons);
    column->addWidget(m_form);
    m_form->hide();

    column->addSpacing(theme::spacing::xs);
    m_manage = new QPushButton(QStringLiteral("Manage labels"), this);
    m_manage->setObjectName(QStringLiteral("labelPickerManage"));
    theme::setVariant(*m_manage, QStringLiteral("text"));
    connect(m_manage, &QPushButton::clicked, this, &LabelPickerSheet::manage);
    column->addWidget(m_manage, 0, Qt::AlignLeft);

    chooseColor(m_colorKey);
    renderCatalog();
    container.listen(this, labelCatalogProvider, [this](const auto&, const auto&) { renderCatalog(); },
                     {.fireImmediately = true});
    // The item's labels are read until they first arrive; from then on the sheet keeps its own set.
    m_itemLabels = container.listen(this, knifeLabelsProvider(m_knifeId),
                                    [this](const auto&, const AsyncValue<std::vector<KnifeLabel>>& labels) {
                                        if (m_selected || !labels.isData())
                                            return;
                                        QSet<QString> ids;
                                        for (const KnifeLabel& label : *labels.valueOrNull())
                                            ids.insert(label.id);
                                        m_selected = std::move(ids);
                                        // Closed on the next turn: a listener may not end itself while it is
                                        // being called.
                                        QMetaObject::invokeMethod(
                                            this,
                                            [this] {
                                                if (m_itemLabels)
                                                    m_itemLabels->close();
                                            },
                                            Qt::QueuedConnection);
                                        renderState();
                                    },
                                    {.fireImmediately = true});
}

void LabelPickerSheet::selectionClick() {
    if (m_haptics)
        m_haptics->selectionClick();
}

void LabelPickerSheet::renderCatalog() {
    const AsyncValue<std::vector<KnifeLabel>> catalog =
        readOr(m_container, labelCatalogProvider, AsyncValue<std::vector<KnifeLabel>>());
    delete m_catalogView;
    m_rows.clear();
    if (catalog.isLoading() && !catalog.hasValue()) {
        auto* loading = new QLabel(QStringLiteral("Loading\u2026"), this);
        loading->setObjectName(QStringLiteral("labelPickerLoading"));
        loading->setAlignment(Qt::AlignCenter);
        loading->setContentsMargins(theme::spacing::xxl, theme::spacing::xxl, theme::spacing::xxl,
                                    theme::spacing::xxl);
        theme::setVariant(*loading, QStringLiteral("muted"));
        m_catalogView = loading;
    } else if (catalog.isError()) {
        m_catalogView = new ErrorState(
            m_container,
            {.compact = true,
             .error = catalog.error(),
             .onRetry = [container = &m_container] { container->invalidate(labelCatalogProvider); },
             .message = kCatalogFailure},
            this);
    } else if (catalog.valueOrNull()->empty()) {
        auto* empty = new QLabel(kEmptyText, this);
        empty->setObjectName(QStringLiteral("labelPickerEmpty"));
        empty->setWordWrap(true);
        theme::setVariant(*empty, QStringLiteral("muted"));
        m_catalogView = empty;
    } else {
        m_catalog = *catalog.valueOrNull();
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("labelPickerList"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* list = new QWidget(scroll);
        list->setAutoFillBackground(false);
        list->setObjectName(QStringLiteral("labelPickerRows"));
        theme::setSeeThrough(*list);
        auto* rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(theme::spacing::xs);
        for (const KnifeLabel& label : m_catalog) {
            auto* row = new QWidget(list);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, theme::spacing::xs, 0, theme::spacing::xs);
            line->setSpacing(theme::spacing::sm);
            auto* box = new QCheckBox(row);
            box->setObjectName(QStringLiteral("labelPickerRow-") + label.id);
            box->setAccessibleName(label.name);
            const QString id = label.id;
            connect(box, &QCheckBox::clicked, this, [this, id] {
                // The box shows the sheet's set; the toggle changes it once the write has landed.
                renderState();
                runDetached(toggle(id), QStringLiteral("label toggle"));
            });
            line->addWidget(box);
            line->addWidget(new LabelDot(QColor::fromRgba(resolveLabelColor(label.color).argb), row));
            line->addWidget(new ElidedLabel(label.name, row), 1);
            rows->addWidget(row);
            m_rows.push_back(box);
        }
        rows->addStretch(1);
        scroll->setWidget(list);
        scroll->setMaximumHeight(kCatalogMaxHeight);
        scroll->setMinimumHeight(std::min(kCatalogMaxHeight, list->sizeHint().height()));
        m_catalogView = scroll;
    }
    m_catalogSlot->addWidget(m_catalogView);
    renderState();
}

void LabelPickerSheet::renderState() {
    for (QCheckBox* box : m_rows) {
        const QString id = box->objectName().mid(QStringLiteral("labelPickerRow-").size());
        box->setChecked(m_selected && m_selected->contains(id));
        box->setEnabled(!m_busy && m_selected.has_value());
    }
    m_errorText->setText(m_error.value_or(QString()));
    m_errorText->setVisible(m_error.has_value());
    m_newLabel->setVisible(!m_creating);
    m_newLabel->setEnabled(!m_busy);
    m_form->setVisible(m_creating);
    m_create->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    m_manage->setEnabled(!m_busy);
    for (QAbstractButton* swatch : m_swatches)
        swatch->setChecked(swatch->objectName() == QStringLiteral("labelPickerSwatch-") + m_colorKey);
}

void LabelPickerSheet::setCreating(bool creating) {
    m_creating = creating;
    renderState();
    if (creating)
        m_name->setFocus();
}

void LabelPickerSheet::chooseColor(const QString& key) {
    m_colorKey = key;
    renderState();
}

void LabelPickerSheet::manage() {
    if (m_busy)
        return;
    if (ModalOverlay* sheet = ModalOverlay::of(this))
        sheet->dismiss();
    labelsPush(m_container, m_navigation, kSettingsLocation);
}

void LabelPickerSheet::startAction() {
    m_busy = true;
    m_error.reset();
    renderState();
}

QCoro::Task<void> LabelPickerSheet::finishAction(QPointer<LabelPickerSheet> self,
                                                 std::shared_ptr<Haptics> haptics, std::exception_ptr failure,
                                                 QString logText, QString errorText) {
    if (failure) {
        if (haptics)
            co_await haptics->error();
        logUiError(logText, failure);
        if (self)
            self->m_error = std::move(errorText);
    }
    if (self) {
        self->m_busy = false;
        self->renderState();
    }
}

QCoro::Task<void> LabelPickerSheet::create() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty() || m_busy)
        co_return;
    QPointer<LabelPickerSheet> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString knifeId = m_knifeId;
    startAction();
    std::exception_ptr failure;
    try {
        const auto repository = container.read(labelsRepositoryProvider);
        // Kept out of the awaited expression: temporaries of a conditional there are not safe in GCC 12.
        const QString colorKey = m_colorKey;
        const KnifeLabel label = co_await repository->create(name, colorKey);
        co_await repository->assign(knifeId, label.id);
        if (self && m_selected)
            m_selected->insert(label.id);
        container.invalidate(labelCatalogProvider);
        container.invalidate(knifeLabelsProvider);
        container.invalidate(vaultListProvider);
        if (self) {
            m_name->clear();
            m_creating = false;
            m_colorKey = QStringLiteral("slate");
        }
        if (haptics)
            haptics->heavyImpact();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await finishAction(self, haptics, failure, QStringLiteral("Create knife label failed"),
                          kCreateFailure);
}

QCoro::Task<void> LabelPickerSheet::toggle(QString labelId) {
    if (m_busy || !m_selected)
        co_return;
    QPointer<LabelPickerSheet> self(this);
    ProviderContainer& container = m_container;
    const auto haptics = m_haptics;
    const QString knifeId = m_knifeId;
    const bool attached = m_selected->contains(labelId);
    startAction();
    std::exception_ptr failure;
    try {
        const auto repository = container.read(labelsRepositoryProvider);
        if (attached)
            co_await repository->remove(knifeId, labelId);
        else
            co_await repository->assign(knifeId, labelId);
        if (self && m_selected) {
            if (attached)
                m_selected->remove(labelId);
            else
                m_selected->insert(labelId);
        }
        if (haptics)
            haptics->mediumImpact();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await finishAction(self, haptics, failure, QStringLiteral("Update knife label failed"),
                          kToggleFailure);
}

} // namespace dadav
