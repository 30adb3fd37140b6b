// SPDX-License-Identifier: GPL-3.0-or-later
#include "features/intake/ui/intake_screen.h"

#include "core/async/detached.h"
#include "core/media/image_transcoding.h"
#include "core/platform/haptics.h"
#include "core/theme/theme.h"
#include "data/scan_code.h"
#include "desktop/camera/ui/desktop_photo_dialogs.h"
#include "desktop/files/desktop_file.h"
#include "features/intake/intake_repository.h"
#include "features/intake/ui/intake_entry_view.h"
#include "features/vault/widgets/ui/vault_page_parts.h"
#include "shared/frosted_app_bar.h"
#include "shared/icons.h"
#include "shared/page_parts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace dadav {

namespace {

// Limit for the chosen file in bytes, 8 × 1024 × 1024, applied while reading.
constexpr std::int64_t kIntakePhotoFileCap = 8'388'608;
// Limit for the decoded picture, separate from the file limit because a small compressed file can
// unpack to a huge image. A photo of 4000 × 4000 pixels is exactly at the limit.
constexpr std::int64_t kIntakePhotoPixelCap = 16'000'000;
constexpr int kIntakeColumnWidth = 760;

// Counts everything but committed entries, so failed ones and those still looking are included.
int notAdded(const std::vector<IntakeEntry>& entries) {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [](const IntakeEntry& e) {
        return e.status != IntakeStatus::committed;
    }));
}

} // namespace

// Photos are named by their place in the queue. Codes of up to 8 characters are shown whole and
// longer ones by their end: "4006381333931" becomes "…81333931".
QString intakeChipLabel(const IntakeEntry& entry, int position) {
    if (entry.source == IntakeSource::photo)
        return QStringLiteral("Photo %1").arg(position);
    if (!entry.code || entry.code->isEmpty())
        return QStringLiteral("Barcode");
    if (entry.code->size() <= 8)
        return *entry.code;
    return u'\u2026' + entry.code->right(8);
}

// Builds the page and remembers which member it was opened for; later captures are compared with
// that member. Rows and state are filled in at the very end, because showState() touches widgets
// from all parts of the page.
IntakeScreen::IntakeScreen(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services)) {
    setObjectName(QStringLiteral("intakeScreen"));
    // Without the service both this value and the later readings are empty, so they compare as
    // equal and captures are not blocked.
    m_ownerId = m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    if (m_services.makeController)
        m_camera = m_services.makeController();

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* close = appBarCloseButton(QStringLiteral("intakeClose"), this, [this] {
        if (m_services.close)
            m_services.close();
    });
    close->setToolTip(QStringLiteral("Close"));
    // A chip that only shows the count: it takes no focus and does nothing when pressed.
    m_count = vaultPageButton(QStringLiteral("intakeCount"), QString(), QStringLiteral("chip"), this);
    m_count->setIcon(makeIcon(Icon::CategoryOutlined, theme::color(theme::Role::Accent), 16));
    m_count->setFocusPolicy(Qt::NoFocus);
    m_count->setCursor(Qt::ArrowCursor);
    page->addWidget(new FrostedAppBar(
        QStringLiteral("Rapid intake"),
        {.actions = {m_count}, .automaticallyImplyLeading = false, .leading = close}, this));

    const auto [scroll, content] = centredScrollColumn(
        kIntakeColumnWidth,
        QMargins(theme::spacing::xxl, theme::spacing::lg, theme::spacing::xxl, theme::spacing::xxl), this);
    page->addWidget(scroll, 1);
    // content is a layout, and a layout cannot be a widget's parent. The widgets below therefore
    // take the widget that the layout belongs to.
    QWidget* column = content->parentWidget();

    // The panel's callbacks hold this guarded pointer, so a code or photo that arrives after the
    // screen is gone is ignored.
    QPointer<IntakeScreen> self(this);
    DesktopCameraPanel::Options panel;
    panel.controller = m_camera;
    panel.makeController = m_services.makeController;
    panel.onCode = [self](const DesktopBarcode& code) {
        if (self)
            self->scanned(code);
    };
    panel.readCode = m_services.readCode;
    panel.onPhoto = [self](const QByteArray& jpeg) {
        if (self)
            self->capturePhoto(jpeg);
    };
    panel.confirmLabel = intake_text::kUsePhoto;
    m_panel = new DesktopCameraPanel(std::move(panel), column);
    content->addWidget(m_panel);

    auto* bottom = new QFrame(column);
    bottom->setObjectName(QStringLiteral("intakeBottom"));
    theme::setVariant(*bottom, QStringLiteral("card"));
    auto* b = new QVBoxLayout(bottom);
    b->setContentsMargins(theme::spacing::lg, theme::spacing::lg, theme::spacing::lg, theme::spacing::lg);
    b->setSpacing(theme::spacing::md);
    auto* hint =
        new QLabel(QStringLiteral("Photo scans cost 1 credit each. Barcode lookups are free."), bottom);
    hint->setObjectName(QStringLiteral("intakeHint"));
    hint->setWordWrap(true);
    theme::setVariant(*hint, QStringLiteral("muted"));
    b->addWidget(hint);

    m_choosePhoto =
        vaultPageButton(QStringLiteral("intakeChoosePhoto"), QStringLiteral("Choose photo file (1 credit)"),
                        QStringLiteral("text"), bottom);
    m_choosePhoto->setIcon(makeIcon(Icon::Image, theme::color(theme::Role::Accent), 20));
    connect(m_choosePhoto, &QPushButton::clicked, this,
            [this] { runDetached(choosePhoto(), QStringLiteral("Intake photo file failed")); });
    b->addWidget(m_choosePhoto, 0, Qt::AlignLeft);

    auto* codeRow = new QHBoxLayout();
    codeRow->setSpacing(theme::spacing::md);
    auto* field = new QVBoxLayout();
    field->setSpacing(theme::spacing::xs);
    m_code = new QLineEdit(bottom);
    m_code->setObjectName(QStringLiteral("intakeCode"));
    m_code->setPlaceholderText(QStringLiteral("\u2026or type the product code"));
    m_code->setAccessibleName(QStringLiteral("Product code"));
    // Enter in the field and the Add button share one path, so both get the same checks.
    connect(m_code, &QLineEdit::returnPressed, this, &IntakeScreen::submitManual);
    field->addWidget(m_code);
    m_codeError = new QLabel(bottom);
    m_codeError->setObjectName(QStringLiteral("intakeCodeError"));
    m_codeError->setWordWrap(true);
    theme::setVariant(*m_codeError, QStringLiteral("error"));
    m_codeError->hide();
    field->addWidget(m_codeError);
    codeRow->addLayout(field, 1);
    auto* add = vaultPageButton(QStringLiteral("intakeAdd"), QStringLiteral("Add"), QString(), bottom);
    connect(add, &QPushButton::clicked, this, &IntakeScreen::submitManual);
    codeRow->addWidget(add, 0, Qt::AlignTop);
    b->addLayout(codeRow);

    m_chipScroll = new QScrollArea(bottom);
    m_chipScroll->setObjectName(QStringLiteral("intakeChips"));
    m_chipScroll->setFrameShape(QFrame::NoFrame);
    m_chipScroll->setWidgetResizable(true);
    m_chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_chipScroll->setFixedHeight(52);
    m_chips = new QWidget();
    // The layout has to be in place before setWidget(); QScrollArea does not show a widget whose
    // layout is added later.
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(theme::spacing::sm);
    m_chipScroll->setWidget(m_chips);
    // The strip sits on the card: no ground of its own.
    theme::setSeeThrough(*m_chips);
    m_chipScroll->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget() switches this on for the widget it takes, so it can be switched off
    // just after that call and not before.
    m_chips->setAutoFillBackground(false);
    b->addWidget(m_chipScroll);

    m_review = vaultPageButton(QStringLiteral("intakeReview"), QString(), QString(), bottom);
    m_review->setIcon(makeIcon(Icon::List, theme::color(theme::Role::Background), 20));
    connect(m_review, &QPushButton::clicked, this,
            [this] { runDetached(openReview(), QStringLiteral("Intake review failed")); });
    b->addWidget(m_review);
    content->addWidget(bottom);
    content->addStretch(1);

    setTabOrder(m_choosePhoto, m_code);
    setTabOrder(m_code, add);

    // With this as context the connection ends with the screen. Each change needs both steps: new
    // chips, then the counts and the visibility of the strip.
    if (m_services.repository)
        connect(m_services.repository.get(), &IntakeRepository::entriesChanged, this, [this] {
            rebuildChips();
            showState();
        });
    rebuildChips();
    showState();
}

// Releasing the pointer would not be enough: the panel and a suspended resolveQr() or openReview()
// can hold the controller too. The explicit dispose() ends it together with the screen.
IntakeScreen::~IntakeScreen() {
    if (m_camera)
        m_camera->dispose();
}

// The quiet check, for use between the steps of a coroutine. Signing out counts as a change as
// well, since an empty ID differs from the remembered one.
bool IntakeScreen::ownerUnchanged() const {
    const std::optional<QString> now = m_services.currentUserId ? m_services.currentUserId() : std::nullopt;
    return now == m_ownerId;
}

// The check before a capture. True also means that there is a repository, which is why callers use
// it without testing it again; false has already put the message on the screen.
bool IntakeScreen::sameOwner() {
    if (ownerUnchanged() && m_services.repository)
        return true;
    setError(intake_text::kAccountChanged);
    return false;
}

// Sets text, visibility and the field's error look together, so they cannot disagree. An empty
// optional clears all three.
void IntakeScreen::setError(std::optional<QString> text) {
    m_error = std::move(text);
    m_codeError->setText(m_error.value_or(QString()));
    m_codeError->setVisible(m_error.has_value());
    theme::setFieldError(*m_code, m_error.has_value());
}

// A QR code is taken for a printed label and looked up among existing items; any other barcode
// goes into the batch as a new entry.
void IntakeScreen::scanned(const DesktopBarcode& code) {
    if (code.isQr)
        runDetached(resolveQr(code.text), QStringLiteral("Intake label lookup failed"));
    else
        captureBarcode(code.text);
}

void IntakeScreen::captureBarcode(const QString& text) {
    if (!sameOwner())
        return;
    // The queue may refuse a code, for instance one repeated within the cooldown. The impact then
    // stays out, so the member feels just the captures that were accepted.
    if (m_services.repository->addBarcode(text) && m_services.haptics)
        m_services.haptics->heavyImpact();
}

void IntakeScreen::capturePhoto(const QByteArray& jpeg) {
    if (!sameOwner())
        return;
    if (m_services.repository->addPhoto(jpeg) && m_services.haptics)
        m_services.haptics->heavyImpact();
}

void IntakeScreen::submitManual() {
    if (!sameOwner())
        return;
    const std::optional<ScanPayload> payload = classifyScanPayload(m_code->text());
    if (!payload) {
        setError(intake_text::kNotAProductCode);
        return;
    }
    // Cleared before the code is offered to the queue, so an error from an earlier attempt does
    // not linger beside a code that is valid but refused.
    setError(std::nullopt);
    // A code refused by the cooldown stays in the field, without a word.
    if (m_services.repository->addBarcode(payload->value)) {
        m_code->clear();
        if (m_services.haptics)
            m_services.haptics->heavyImpact();
    }
}

// Picks, reads, converts and confirms a photo file before it enters the queue. The screen can be
// closed during any of the waits, so self is tested after them before a member is used. A
// cancelled file dialog ends without an error.
QCoro::Task<void> IntakeScreen::choosePhoto() {
    if (m_processingPhoto || !sameOwner())
        co_return;
    // Set before the first wait: it disables the button and turns away a second call while this
    // one is open.
    m_processingPhoto = true;
    showState();
    QPointer<IntakeScreen> self(this);
    const std::shared_ptr<IntakeRepository> repository = m_services.repository;
    bool failed = false;
    try {
        const std::vector<DesktopFile> files =
            co_await pickDesktopFiles(m_services.dialogs, kDesktopPhotoExtensions);
        if (self && !files.empty()) {
            const QByteArray bytes = co_await readDesktopBytes(files.front(), kIntakePhotoFileCap);
            if (!self)
                co_return;
            const std::optional<QByteArray> jpeg =
                co_await transcodeToJpeg(bytes, kTranscodeMaxEdge, kIntakePhotoPixelCap);
            if (!self)
                co_return;
            // Throwing sends an undecodable picture down the same path as an unreadable file, so
            // both end in one message.
            if (!jpeg)
                throw std::runtime_error("the photo could not be decoded");
            if (ownerUnchanged()) {
                const bool confirmed =
                    m_services.confirmPhoto
                        ? co_await m_services.confirmPhoto(this, *jpeg, intake_text::kUsePhoto)
                        : co_await confirmDesktopPhoto(this, *jpeg, intake_text::kUsePhoto);
                // Asked again because the account can change while the confirmation is open. The
                // photo is then dropped, so it cannot land in another member's queue.
                if (self && confirmed && ownerUnchanged())
                    repository->addPhoto(*jpeg);
            }
        }
    } catch (const std::exception&) {
        failed = true;
    }
    // The catch block merely sets a local flag, so no member is touched before this test.
    if (!self)
        co_return;
    if (failed)
        setError(intake_text::kPhotoUnreadable);
    m_processingPhoto = false;
    showState();
}

// The text is taken by value because the coroutine can outlive the barcode it came from.
QCoro::Task<void> IntakeScreen::resolveQr(QString text) {
    const std::optional<QString> code = labelCodeFromQr(text);
    if (!code || m_resolving || !m_services.idForLabelCode)
        co_return;
    // Further reads of a label are ignored while this is set, and showState() pauses the panel. It
    // stays set until the pushed page's future finishes.
    m_resolving = true;
    showState();
    QPointer<IntakeScreen> self(this);
    const std::shared_ptr<DesktopCameraController> camera = m_camera;
    try {
        const std::optional<QString> id = co_await m_services.idForLabelCode(*code);
        if (self && id) {
            if (m_services.haptics)
                m_services.haptics->heavyImpact();
            // The camera is stopped before the item page opens. The local copy keeps the
            // controller alive during the wait even if the screen goes away.
            if (camera)
                co_await camera->stop();
            const QString location = QStringLiteral("/vault/") + *id;
            if (self && m_services.push)
                co_await m_services.push(location);
        }
    } catch (const std::exception&) {
        // A failed lookup opens nothing and says nothing; the member can scan again.
    }
    if (!self)
        co_return;
    m_resolving = false;
    showState();
}

// Reached from the Review button and from each chip; the flag makes a second press do nothing. The
// scanner is inactive until the push is over, and an exception on the way still leads to the reset
// below.
QCoro::Task<void> IntakeScreen::openReview() {
    if (m_reviewOpen)
        co_return;
    m_reviewOpen = true;
    showState();
    QPointer<IntakeScreen> self(this);
    const std::shared_ptr<DesktopCameraController> camera = m_camera;
    try {
        if (camera)
            co_await camera->stop();
        const QString location = QStringLiteral("/vault/intake/review");
        if (self && m_services.push)
            co_await m_services.push(location);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    m_reviewOpen = false;
    showState();
}

// Derives the visible state from the queue and the three flags, so whoever changes one of them
// calls this afterwards. With three entries, one of them added, the count is 2.
void IntakeScreen::showState() {
    const int count = m_services.repository ? notAdded(m_services.repository->entries()) : 0;
    m_count->setText(QString::number(count));
    m_count->setAccessibleName(QStringLiteral("%1 entries not yet added").arg(count));
    m_review->setText(QStringLiteral("Review (%1)").arg(count));
    m_review->setAccessibleName(m_review->text());
    m_choosePhoto->setEnabled(!m_processingPhoto);
    // The panel runs again just when neither a label lookup nor the list is open; either one alone
    // keeps it off.
    m_panel->setActive(!m_reviewOpen && !m_resolving);
    // The strip depends on there being entries at all, added ones included, so it can be visible
    // while the count is 0.
    m_chipScroll->setVisible(m_services.repository && !m_services.repository->entries().empty());
}

void IntakeScreen::rebuildChips() {
    while (QLayoutItem* item = m_chipRow->takeAt(0)) {
        // Out of the window at once, so that no key is found twice until the chip is deleted.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting it does not delete the chip. The
        // stretch at the end comes through here as well, as an item without a widget.
        delete item;
    }
    if (!m_services.repository)
        return;
    const qreal ratio = devicePixelRatioF();
    int position = 0;
    for (const IntakeEntry& entry : m_services.repository->entries()) {
        // Counts entries of both kinds, so a photo that follows one barcode is "Photo 2". The
        // number is also part of the chip's object name, which keeps those names distinct.
        ++position;
        const QString label = intakeChipLabel(entry, position);
        auto* chip = vaultPageButton(QStringLiteral("intakeChip%1").arg(position), label,
                                     QStringLiteral("chip"), m_chips);
        chip->setAccessibleName(label + QStringLiteral(", ") + intakeStatusText(entry));
        chip->setToolTip(intakeStatusText(entry));
        chip->setIcon(QIcon(QPixmap::fromImage(intakeStatusImage(entry.status, 16, ratio))));
        connect(chip, &QPushButton::clicked, this,
                [this] { runDetached(openReview(), QStringLiteral("Intake review failed")); });
        m_chipRow->addWidget(chip);
    }
    // Takes up the spare width so that a few chips stay together at the left. It is removed with
    // the chips at the next rebuild.
    m_chipRow->addStretch(1);
}

} // namespace dadav
